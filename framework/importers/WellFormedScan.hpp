// The well-formedness check's own pieces, shared by its prolog, body and encoding
// files: the fault found first, characters, names and references of UTF-8 text.
#pragma once

#include "ostrel/importers/WellFormed.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::importers::scan {

constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

using Kind = XmlFault::Kind;
using Byte = unsigned char;

// The first thing found wrong, with its offset in the text being scanned.
struct Fault {
    std::size_t offset = kNowhere;
    std::string what;
    Kind kind = Kind::kNotWellFormed;
    bool cut = false;  // the text ends where more must follow

    bool Found() const { return offset != kNowhere; }
    void Take(std::size_t at, std::string text, Kind as = Kind::kNotWellFormed, bool ended = false)
    {
        if (at < offset) {
            offset = at;
            what = std::move(text);
            kind = as;
            cut = ended;
        }
    }
};

// UTF-8 text being checked, from begin to end; every step that finds a fault takes it
// and gives null.
struct Text {
    const Byte* begin;
    const Byte* end;
    Fault& fault;

    std::size_t At(const Byte* p) const { return static_cast<std::size_t>(p - begin); }
    const Byte* Fail(const Byte* p, std::string what) const
    {
        fault.Take(At(p), std::move(what));
        return nullptr;
    }
    // The text ends inside what `inside` names.
    const Byte* Cut(const char* inside) const
    {
        fault.Take(At(end), std::string("the file ends inside ") + inside, Kind::kNotWellFormed, true);
        return nullptr;
    }
    bool StartsWith(const Byte* p, std::string_view prefix) const
    {
        return static_cast<std::size_t>(end - p) >= prefix.size() &&
               std::memcmp(p, prefix.data(), prefix.size()) == 0;
    }
};

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

inline bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

inline bool IsXmlSpace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string CodePoint(char32_t c);
std::string NoXmlChar(char32_t c);

// The bytes of UTF-8 text by what they ask of a scan. kPlain: a character of its own
// that needs no look; kControl: a control XML does not carry (tab, line feed and
// carriage return are plain); kHigh: the first byte of a sequence beyond ASCII.
enum ByteClass : Byte { kPlain, kControl, kHigh };
constexpr std::array<Byte, 256> MakeClasses()
{
    std::array<Byte, 256> classes{};
    for (int c = 0; c < 0x20; ++c)
        classes[static_cast<std::size_t>(c)] = kControl;
    classes['\t'] = classes['\n'] = classes['\r'] = kPlain;
    for (int c = 0x80; c < 0x100; ++c)
        classes[static_cast<std::size_t>(c)] = kHigh;
    return classes;
}
inline constexpr std::array<Byte, 256> kClasses = MakeClasses();

// Names by XML 1.0's fifth edition: the ASCII bytes that may begin one, and that may
// continue one; a byte beyond ASCII is looked at as its character.
constexpr std::array<bool, 256> MakeNameBytes(bool start)
{
    std::array<bool, 256> bytes{};
    for (int c = 'a'; c <= 'z'; ++c)
        bytes[static_cast<std::size_t>(c)] = bytes[static_cast<std::size_t>(c - 'a' + 'A')] = true;
    bytes[':'] = bytes['_'] = true;
    if (!start) {
        for (int c = '0'; c <= '9'; ++c)
            bytes[static_cast<std::size_t>(c)] = true;
        bytes['-'] = bytes['.'] = true;
    }
    return bytes;
}
inline constexpr std::array<bool, 256> kNameStartBytes = MakeNameBytes(true);
inline constexpr std::array<bool, 256> kNameBytes = MakeNameBytes(false);

bool IsNameStartChar(char32_t c);
bool IsNameChar(char32_t c);

// One UTF-8 sequence beginning with a byte of 0x80 or above: its length, or 0 when the
// bytes are no UTF-8 (then `c` is a surrogate where they encode one).
std::size_t DecodeUtf8(const Byte* p, const Byte* end, char32_t& c);

// Checks the character at p, whose first byte is a control or beyond ASCII; gives the
// place after it, or null with the fault taken.
const Byte* CheckCharacter(const Text& text, const Byte* p);

// Checks the characters from p up to and including the terminator; gives the place
// after it, or null with the fault taken (a cut one, naming `inside`, at the end).
const Byte* SkipChecked(const Text& text, const Byte* p, std::string_view terminator, const char* inside);

// A comment from after its "<!--" up to and including its "-->": no "--" inside.
const Byte* SkipComment(const Text& text, const Byte* p);

// A processing instruction from after its "<?": its target a name other than "xml"
// in any letter case, then a blank and its text, or "?>" at once.
const Byte* SkipProcessingInstruction(const Text& text, const Byte* p);

// A name at p; gives the place after it (where a character that is no name character
// stands), or null with the fault taken (a cut one at the end). Names of ASCII are
// taken here, any other by its characters.
const Byte* SkipNameByCharacters(const Text& text, const Byte* p, const char* inside);
inline const Byte* SkipName(const Text& text, const Byte* p, const char* inside)
{
    const Byte* q = p;
    if (q < text.end && kNameStartBytes[*q]) {
        for (++q; q < text.end && kNameBytes[*q];)
            ++q;
        if (q < text.end && *q < 0x80)
            return q;
    }
    return SkipNameByCharacters(text, p, inside);
}

// Whether the reference at p ("&") is sound: a character reference to a character XML
// carries, or a reference to one of the five predefined entities; gives the place
// after it, or null with the fault taken.
const Byte* SkipReference(const Text& text, const Byte* p);

// A reference to an entity the XML library does not know, named where its name is ASCII.
std::string OtherEntity(char sigil, std::string_view name);

inline const Byte* SkipSpace(const Byte* p, const Byte* end)
{
    while (p < end && IsXmlSpace(*p))
        ++p;
    return p;
}

// The prolog from the start of the text (after a byte order mark) up to the root
// element's "<": the XML declaration, comments, processing instructions, blanks and
// the document type declaration, each by its grammar. Gives that "<", or null with the
// fault taken.
const Byte* ScanProlog(const Text& text, const Byte* p);

// The document type declaration from after its "<!DOCTYPE".
const Byte* SkipDoctype(const Text& text, const Byte* p);

// The root element from its "<", and what follows it up to the end. Gives false with
// the fault taken.
bool ScanBody(const Text& text, const Byte* root);

// The quick look at the same: every character and reference sound, comments,
// processing instructions and CDATA sections read exactly, double quotes only in tags
// and in pairs there, no "<" in a value, no byte beyond ASCII and no apostrophe in a
// tag outside its values, no ">" in text (of "]]>" too), no document type. What the
// XML library checks of tags (ASCII names, "=", quoted values, blanks between
// attributes, end tags matching) is left to it: the body is sound when the library
// also reads it whole with one root element and no text beside it, for then the quotes
// paired as values and every "<" began a tag. False where the careful pass must
// decide, also at every fault.
bool QuickScanBody(const Text& text, const Byte* root);

// The file's bytes, and the UTF-8 text the check and the parser read (the same bytes
// for a UTF-8 file).
class Source {
public:
    Source(const Byte* bytes, std::size_t size, pugi::xml_encoding encoding)
        : bytes_(bytes), size_(size), encoding_(encoding)
    {
    }

    bool IsUtf8() const { return encoding_ == pugi::encoding_utf8; }

    // Writes the UTF-8 of the source into out (room for twice the source and 4 bytes
    // more) and gives its size. A byte sequence that is no character is taken as the
    // fault (at its offset in the file) and written as U+FFFD, so that the rest is
    // still read.
    std::size_t Convert(Byte* out, Fault& fault) const;

    // The offset in the file of the place at utf8Offset in the converted text.
    std::size_t FileOffset(std::size_t utf8Offset) const;

    // A byte order mark of one encoding before text in another (the first character
    // after it is neither "<" nor a blank, but it is read in another form): what is
    // wrong, or "".
    std::string ForeignByteOrderMark() const;

private:
    std::size_t Bom() const;
    const char* Name() const;
    std::size_t Next(std::size_t at, char32_t& c, bool& sound) const;

    const Byte* bytes_;
    std::size_t size_;
    pugi::xml_encoding encoding_;
};

// The encoding a file is read in: by its byte order mark, or by the form of its first
// character (UTF-16 and UTF-32 without one), else ISO-8859-1 when its declaration
// names it by any of its names, else UTF-8.
pugi::xml_encoding ReadingEncoding(std::string_view bytes);

}  // namespace ostrel::importers::scan
