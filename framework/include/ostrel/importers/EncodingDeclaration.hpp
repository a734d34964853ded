// The encoding an XML declaration names. CAD data and data sheets read the name alike,
// so that a name read in one is read in the other.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel::importers {

enum class NamedEncoding {
    kNone,     // no XML declaration, or one without an encoding
    kUtf8,     // UTF-8 (also written utf8)
    kLatin1,   // ISO-8859-1 by any of its registered names (latin1, l1, ISO_8859-1, cp819, ...)
    kUsAscii,  // US-ASCII by any of its registered names, and ascii
    kUtf16,    // UTF-16, UTF-16LE, UTF-16BE
    kUtf32,    // UTF-32, UTF-32LE, UTF-32BE
    kOther,    // any other name
};

struct EncodingDeclaration {
    NamedEncoding encoding = NamedEncoding::kNone;
    std::string_view name;   // as written, within the bytes read
    std::size_t offset = 0;  // of the name in those bytes
};

// The encoding named by the XML declaration at the very start of the bytes ("<?xml"
// and a blank; a byte order mark is the caller's to skip). Letter case does not count.
EncodingDeclaration ReadEncodingDeclaration(std::string_view bytes);

// Which encoding a name names, in any letter case.
NamedEncoding EncodingNamed(std::string_view name);

}  // namespace ostrel::importers
