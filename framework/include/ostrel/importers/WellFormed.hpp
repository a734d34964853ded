// Reading an XML file strictly. The XML library builds what it can of almost any
// text: it cuts a value at "&#0;", keeps an unknown entity reference as text, drops a
// lone surrogate, takes a second root element and skips a damaged comment up to the
// next comment's end. A file read for its values is checked as XML 1.0 asks before a
// reader takes anything from it.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace ostrel::importers {

// What keeps a file from being read whole as the XML it is.
struct XmlFault {
    enum class Kind {
        kNone,
        kUnreadable,       // the file could not be read from `offset` on
        kNotWellFormed,    // `what` is wrong at `offset`
        kAttributeLists,   // the document type declares attribute lists, the first at `offset`
        kUnreadEncoding,   // the file declares the encoding `what`, not read, and holds bytes beyond ASCII
        kEndsBeforeRoot,   // the file ends before its root element (or inside its name)
    };
    Kind kind = Kind::kNone;
    std::string what;
    std::size_t offset = 0;  // a byte of the file: a fault at or past its end names its last byte

    explicit operator bool() const { return kind != Kind::kNone; }
};

// Reads the whole stream into the document, in the encoding the XML library would
// detect (a byte order mark, UTF-16 or UTF-32 without one, a declared ISO-8859-1,
// UTF-8 otherwise), and checks it as well-formed XML 1.0: every character one XML
// carries (raw, as UTF-8 or UTF-16, or as a character reference), every "&" the start
// of a character reference or of one of the five predefined entity references (the
// DTD is not read: a parameter entity reference and an attribute list declared in it
// are faults too), no "--" inside a comment, one root element and no text beside it,
// and what the parser itself checks. A file that ends before its root element is told
// so; else of several faults the first in the file, else the parser's error, else what
// stands beside the root. The document holds what the parser built in every case but
// kUnreadable.
XmlFault LoadWellFormed(pugi::xml_document& document, std::istream& stream);
// The same for bytes in memory.
XmlFault LoadWellFormed(pugi::xml_document& document, std::string_view bytes);

// The encoding the XML library detects for a file beginning with these bytes.
pugi::xml_encoding DetectXmlEncoding(std::string_view bytes);

}  // namespace ostrel::importers
