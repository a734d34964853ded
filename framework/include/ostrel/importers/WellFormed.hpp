// Reading an XML file strictly. The XML library builds what it can of almost any
// text: it cuts a value at "&#0;", keeps an unknown entity reference as text, drops a
// lone surrogate, takes a second root element, skips a damaged comment up to the next
// comment's end and reads a name of any bytes. A file read for its values is checked
// as XML 1.0 asks before a reader takes anything from it.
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
        kWrongEncoding,    // the file declares the encoding `what`, which its bytes are not in, from `offset` on
        kEndsBeforeRoot,   // the file ends before its root element (or inside its name)
        kNoXml,            // the file holds no XML: its first character but blanks is no "<"
    };
    Kind kind = Kind::kNone;
    std::string what;
    std::size_t offset = 0;  // a byte of the file: a fault at or past its end names its last byte
    // The root element's name, when the file is well-formed up to the end of it.
    std::string root;

    explicit operator bool() const { return kind != Kind::kNone; }
};

// Reads the whole stream into the document and checks it as a well-formed XML 1.0
// document read without its external subset: the XML declaration, the document type
// declaration with its internal subset, tags, names, attributes, comments, processing
// instructions, CDATA sections and text each by its grammar, and every character one
// XML carries (raw, as UTF-8 or UTF-16, or as a character reference). Beyond XML, a
// reference to an entity other than the five predefined ones is refused (the XML
// library does not read the DTD), and so are a parameter entity reference and an
// attribute list declared in the DTD; of two attributes of one name the first counts.
// The encoding is the one DetectXmlEncoding names; a file declaring US-ASCII with a byte
// beyond it, or UTF-16 or UTF-32 in 8-bit bytes, is refused, and so is a file declaring
// an encoding that is not read where it holds a byte beyond ASCII.
// The first fault in the file is told; a file that ends before its root element is
// told so, one that holds no XML at all too. The document holds what the parser built
// in every case but kUnreadable.
XmlFault LoadWellFormed(pugi::xml_document& document, std::istream& stream);
// The same for bytes in memory.
XmlFault LoadWellFormed(pugi::xml_document& document, std::string_view bytes);

// The encoding a file beginning with these bytes is read in, as the XML library
// detects it (a byte order mark, UTF-16 or UTF-32 without one, UTF-8 otherwise), but
// ISO-8859-1 wherever the declaration names it, by any of its names.
pugi::xml_encoding DetectXmlEncoding(std::string_view bytes);

}  // namespace ostrel::importers
