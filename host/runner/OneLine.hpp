// A text from outside in one line of the transcript: a name, a path, a page's or a
// dialog's text, a Session Report line. The runner is the host, not the add-on, so it
// does not link the add-on's framework; its lines show such a text exactly as the
// add-on's report lines do (ostrel::OneLineText), which a test holds.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::runner {

// The C0 and C1 controls, DEL, U+2028 and U+2029, the bidirectional controls and bytes
// that begin no character as %HH of their bytes: the text can neither end the line,
// begin one of its own, steer the terminal nor read in another order than stored. The
// rest, the runner's own words among it, stands as it is.
std::string OneLine(std::string_view utf8);

}  // namespace tarvel::runner
