// Settings.xml, the add-on's settings in the data root: the one reader and the one
// writer that every user of the file goes through.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// The full path text of Settings.xml (the special location followed by settingsFile).
std::wstring SettingsFilePath();

enum class SettingsLoad { Missing, Loaded, Damaged };

// The names of values that lost characters XML 1.0 cannot carry: `Element attribute`,
// `Element "id" attribute` for an element with an id, `Element text`.
using LeftOutValues = std::vector<std::string>;

// The UTF-8 text as XML 1.0 can carry it: without control characters other than tab,
// line feed and carriage return (NUL among them), U+FFFE and U+FFFF; a text with bytes
// that are no UTF-8 (an encoded lone surrogate among them), which reads as no text, is
// empty. `leftOut` tells whether anything went.
std::string XmlCarriableText(std::string_view text, bool& leftOut);

// Parses the file into the document (pugixml's default options, automatic encoding).
// A damaged file leaves in the document what parsed before the damage. Values are read
// as pugixml gives them, also what XML 1.0 cannot carry (a reference such as "&#1;",
// which earlier versions wrote): the next write leaves that out and says so.
SettingsLoad LoadSettingsDocument(const std::wstring& path, pugi::xml_document& document);

// Sets the element's attribute (appended when missing) to the text as XML 1.0 can carry
// it; the value is added to `leftOut` when characters were left out. The wide text is
// UTF-16: a lone surrogate is left out too.
void SetSettingsValue(pugi::xml_node element, const char* attribute, std::string_view text, LeftOutValues& leftOut);
void SetSettingsValue(pugi::xml_node element, const char* attribute, const std::wstring& text, LeftOutValues& leftOut);

// Where a write says which values it wrote without some of their characters: one line
// (UTF-8), after the file is written.
using SettingsReport = std::function<void(const std::string& line)>;

// One read-modify-write of the file under DataFilesMutex: reads it, hands `change` its
// root element `Settings` (appended when missing), and writes the whole document,
// indented with tabs, into a temporary file in the same folder, forced to the disk and
// given the file's mode, that is then renamed over the file. A symbolic link stays: the
// file at the end of its chain is the one replaced. A file that exists but does not
// parse is kept as "Settings.xml.bad" first; the new file is built from what of it
// parsed. False when nothing could be written; the file then stays as it was.
//
// The file holds only what XML 1.0 can carry: `change` sets its values through
// SetSettingsValue, which names in `leftOut` those that lost characters; every other
// value, read from the file or set otherwise, is cleaned before the write. When any
// value lost characters, `report` gets one line naming them all, once the file is
// written.
bool RewriteSettings(const std::wstring& path,
                     const std::function<void(pugi::xml_node settings, LeftOutValues& leftOut)>& change,
                     const SettingsReport& report);

// Removes the temporary files that writes killed before their rename left beside the
// file (at start-up); one whose write is under way (in another host process) stays.
void RemoveStaleSettingsTemporaries(const std::wstring& path);

}  // namespace tarvel
