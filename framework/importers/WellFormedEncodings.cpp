// The encodings a file is read in: the name its declaration gives, its byte order
// mark or the form of its first character, and its text as UTF-8 for the check and
// the parser.
#include "importers/WellFormedScan.hpp"

#include "ostrel/importers/EncodingDeclaration.hpp"

#include <algorithm>
#include <initializer_list>

namespace ostrel::importers {
namespace {

// lower is never folded, so it must be written in lowercase; only ASCII capitals in text are
// folded.
bool EqualIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

bool IsAnyOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return EqualIgnoringCase(name, n); });
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Maps a declared name, ignoring case, to its family: "UTF-16BE" and "utf-16" both give kUtf16. An
// empty name gives kNone, any unlisted one kOther.
NamedEncoding EncodingNamed(std::string_view name)
{
    if (IsAnyOf(name, {"utf-8", "utf8"}))
        return NamedEncoding::kUtf8;
    // The registered names of ISO-8859-1, and two that are often written.
    if (IsAnyOf(name, {"iso-8859-1", "iso_8859-1", "iso_8859-1:1987", "iso-ir-100", "latin1", "l1", "ibm819",
                       "cp819", "csisolatin1", "iso8859-1", "latin-1"}))
        return NamedEncoding::kLatin1;
    // The registered names of US-ASCII; they map to kUsAscii, which ReadingEncoding reads as
    // UTF-8.
    if (IsAnyOf(name, {"us-ascii", "ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991",
                       "iso646-us", "us", "ibm367", "cp367", "csascii"}))
        return NamedEncoding::kUsAscii;
    if (IsAnyOf(name, {"utf-16", "utf-16le", "utf-16be"}))
        return NamedEncoding::kUtf16;
    if (IsAnyOf(name, {"utf-32", "utf-32le", "utf-32be"}))
        return NamedEncoding::kUtf32;
    return name.empty() ? NamedEncoding::kNone : NamedEncoding::kOther;
}

// Reads the encoding pseudo-attribute from a declaration in ASCII-compatible bytes at the very
// start; UTF-16 or UTF-32 text never matches "<?xml" here. Any step that does not fit ends the
// read with the declaration as built so far, so a missing encoding, an unclosed quote or a
// malformed attribute all leave its initial values.
EncodingDeclaration ReadEncodingDeclaration(std::string_view bytes)
{
    EncodingDeclaration declaration;
    const std::size_t size = bytes.size();
    if (size < 6 || bytes.substr(0, 5) != "<?xml" || !IsBlank(static_cast<unsigned char>(bytes[5])))
        return declaration;
    // Its pseudo-attributes in turn: a name, "=" and a quoted value.
    std::size_t at = 5;
    for (;;) {
        while (at < size && IsBlank(static_cast<unsigned char>(bytes[at])))
            ++at;
        const std::size_t name = at;
        // Pseudo-attribute names are read as ASCII letters only, which covers version, encoding
        // and standalone.
        while (at < size && ((bytes[at] | 0x20) >= 'a' && (bytes[at] | 0x20) <= 'z'))
            ++at;
        // Reached at the "?" of "?>" when the attributes end without an encoding, or at any other
        // non-letter.
        if (at == name)
            return declaration;
        const std::string_view attribute = bytes.substr(name, at - name);
        while (at < size && IsBlank(static_cast<unsigned char>(bytes[at])))
            ++at;
        if (at >= size || bytes[at] != '=')
            return declaration;
        ++at;
        while (at < size && IsBlank(static_cast<unsigned char>(bytes[at])))
            ++at;
        if (at >= size || (bytes[at] != '"' && bytes[at] != '\''))
            return declaration;
        const std::size_t close = bytes.find(bytes[at], at + 1);
        // A value is read only when its closing quote lies within 128 bytes of the opening one.
        if (close == std::string_view::npos || close - at > 128)
            return declaration;
        if (attribute == "encoding") {
            // offset is the index of the value's first byte: for <?xml version="1.0"
            // encoding="UTF-8"?> the opening quote is at 29, so offset is 30 and name is "UTF-8".
            declaration.name = bytes.substr(at + 1, close - at - 1);
            declaration.offset = at + 1;
            declaration.encoding = EncodingNamed(declaration.name);
            return declaration;
        }
        // Any other attribute, such as version, is passed over after its closing quote.
        at = close + 1;
    }
}

// Public entry that defers to the scanner's own choice of reading encoding.
pugi::xml_encoding DetectXmlEncoding(std::string_view bytes)
{
    return scan::ReadingEncoding(bytes);
}

namespace scan {

// Chooses how to read the bytes: a byte order mark first, then the byte pattern of a leading "<",
// then the declared name. Fewer than four bytes are read as UTF-8.
pugi::xml_encoding ReadingEncoding(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const Byte*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 4)
        return pugi::encoding_utf8;
    const Byte d0 = data[0], d1 = data[1], d2 = data[2], d3 = data[3];
    if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF)
        return pugi::encoding_utf32_be;
    // The UTF-32LE mark must be tested before the UTF-16LE one, which shares its first bytes FF
    // FE; otherwise every UTF-32LE file would read as UTF-16LE.
    if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0)
        return pugi::encoding_utf32_le;
    if (d0 == 0xFE && d1 == 0xFF)
        return pugi::encoding_utf16_be;
    if (d0 == 0xFF && d1 == 0xFE)
        return pugi::encoding_utf16_le;
    if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF)
        return pugi::encoding_utf8;
    // Without a mark, a "<" in UTF-32 or UTF-16 shows as zero bytes beside 0x3C; the four-byte
    // patterns again come first.
    if (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<')
        return pugi::encoding_utf32_be;
    if (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0)
        return pugi::encoding_utf32_le;
    if (d0 == 0 && d1 == '<')
        return pugi::encoding_utf16_be;
    if (d0 == '<' && d1 == 0)
        return pugi::encoding_utf16_le;
    // ASCII-compatible text is read as Latin-1 only when its declaration names Latin-1; every
    // other name, US-ASCII and unknown ones included, is read as UTF-8.
    return ReadEncodingDeclaration(bytes).encoding == NamedEncoding::kLatin1 ? pugi::encoding_latin1
                                                                              : pugi::encoding_utf8;
}

// Writes the source as UTF-8 into out, starting after its byte order mark, and returns the bytes
// written; each character takes one to four, so out needs room for that. Bytes that form no
// character go to fault at their source offset and become U+FFFD, and conversion goes on after
// them. Example: Latin-1 0xE9 becomes C3 A9.
std::size_t Source::Convert(Byte* out, Fault& fault) const
{
    Byte* o = out;
    std::size_t at = Bom();
    while (at < size_) {
        char32_t c = 0;
        bool sound = true;
        const std::size_t length = Next(at, c, sound);
        if (!sound) {
            fault.Take(at, IsSurrogate(c) ? NoXmlChar(c) : std::string("a byte sequence that is no ") + Name());
            c = 0xFFFD;
        }
        // The output length follows the code point: below 0x80 one byte, below 0x800 two, below
        // 0x10000 three, else four.
        if (c < 0x80) {
            *o++ = static_cast<Byte>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<Byte>(0xC0 | (c >> 6));
            *o++ = static_cast<Byte>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<Byte>(0xE0 | (c >> 12));
            *o++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<Byte>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<Byte>(0xF0 | (c >> 18));
            *o++ = static_cast<Byte>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<Byte>(0x80 | (c & 0x3F));
        }
        // at advances by what Next consumed: 2 or 4 for UTF-16, or all bytes left for a cut-off
        // trailing unit.
        at += length;
    }
    return static_cast<std::size_t>(o - out);
}

// Maps an offset in the converted UTF-8 back to a source byte offset by stepping through
// characters as Convert does and adding the same lengths, U+FFFD counting 3. An offset inside a
// character's UTF-8 gives the start of the next source character. Example: UTF-16LE FF FE 3C 00 E9
// 00: offset 1 gives 4, offsets 2 and 3 give 6.
std::size_t Source::FileOffset(std::size_t utf8Offset) const
{
    if (IsUtf8())
        return utf8Offset;
    std::size_t at = Bom();
    std::size_t converted = 0;
    while (at < size_ && converted < utf8Offset) {
        char32_t c = 0;
        bool sound = true;
        const std::size_t length = Next(at, c, sound);
        c = sound ? c : 0xFFFD;
        converted += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        at += length;
    }
    return at;
}

// Returns a message when a byte order mark disagrees with the text after it, or empty when it
// agrees, when there is none or when nothing follows. The UTF-8 mark is sought here itself, since
// Bom() gives 0 for UTF-8.
std::string Source::ForeignByteOrderMark() const
{
    const std::size_t bom = Bom();
    const bool utf8Bom = IsUtf8() && size_ >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF;
    if ((bom == 0 && !utf8Bom) || size_ <= (utf8Bom ? 3 : bom))
        return std::string();
    const std::size_t at = utf8Bom ? 3 : bom;
    const auto opens = [](char32_t c) { return c == '<' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const Byte* rest = bytes_ + at;
    const std::size_t left = size_ - at;
    // Example: EF BB BF 3C 00 is UTF-16LE text behind a UTF-8 mark.
    if (utf8Bom) {
        // UTF-16 or UTF-32 after it: "<" or a blank beside a zero byte.
        if (left >= 2 && ((opens(rest[0]) && rest[1] == 0) || (rest[0] == 0 && opens(rest[1]))))
            return "a UTF-8 byte order mark before text that is not UTF-8";
        return std::string();
    }
    char32_t c = 0;
    bool sound = true;
    Next(at, c, sound);
    // A first character of "<" or a blank, read as the mark says, confirms the mark.
    if (sound && opens(c))
        return std::string();
    // The text after it in another form: 8-bit, or UTF-16 after a UTF-32 mark.
    const bool eightBit = left >= 2 && opens(rest[0]) && rest[1] != 0;
    const bool sixteen = left >= 2 && ((opens(rest[0]) && rest[1] == 0) || (rest[0] == 0 && opens(rest[1])));
    // A zero beside the opening byte is UTF-16's own form, so that pattern counts only after a
    // UTF-32 mark.
    if (eightBit || (sixteen && std::string_view(Name()) == "UTF-32"))
        return std::string("a ") + Name() + " byte order mark before text that is not " + Name();
    return std::string();
}

// Length of the mark for the chosen encoding: 2 for UTF-16, 4 for UTF-32 when present; any other
// encoding, UTF-8 included, gives 0.
std::size_t Source::Bom() const
{
    const auto starts = [&](std::initializer_list<Byte> bom) {
        return size_ >= bom.size() && std::equal(bom.begin(), bom.end(), bytes_);
    };
    switch (encoding_) {
    case pugi::encoding_utf16_le:
        return starts({0xFF, 0xFE}) ? 2 : 0;
    case pugi::encoding_utf16_be:
        return starts({0xFE, 0xFF}) ? 2 : 0;
    case pugi::encoding_utf32_le:
        return starts({0xFF, 0xFE, 0, 0}) ? 4 : 0;
    case pugi::encoding_utf32_be:
        return starts({0, 0, 0xFE, 0xFF}) ? 4 : 0;
    default:
        return 0;
    }
}

// Every encoding other than UTF-16 and UTF-32 is named ISO-8859-1, the form Next's default case
// reads byte by byte.
const char* Source::Name() const
{
    switch (encoding_) {
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be:
        return "UTF-16";
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be:
        return "UTF-32";
    default:
        return "ISO-8859-1";
    }
}

// One character of the source at `at` and its length in bytes; sound is false when
// the bytes are none (then c is a surrogate where it is a lone one).
std::size_t Source::Next(std::size_t at, char32_t& c, bool& sound) const
{
    const Byte* p = bytes_ + at;
    const std::size_t left = size_ - at;
    sound = true;
    switch (encoding_) {
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be: {
        const bool le = encoding_ == pugi::encoding_utf16_le;
        const auto unit = [&](const Byte* u) {
            return static_cast<char32_t>(le ? u[0] | (u[1] << 8) : (u[0] << 8) | u[1]);
        };
        // A single byte left at the end is no character; the whole rest is consumed as one unsound
        // piece.
        if (left < 2) {
            sound = false;
            return left;
        }
        c = unit(p);
        // A high surrogate followed by a low one gives one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && left >= 4) {
            const char32_t trail = unit(p + 2);
            if (trail >= 0xDC00 && trail <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (trail - 0xDC00);
                return 4;
            }
        }
        // An unpaired surrogate is unsound and two bytes long, with c kept as the surrogate, so
        // the next unit is read on its own.
        sound = !IsSurrogate(c);
        return 2;
    }
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be: {
        if (left < 4) {
            sound = false;
            return left;
        }
        const std::uint32_t value = encoding_ == pugi::encoding_utf32_le
                                        ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24)
                                        : (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        // Values past 0x10FFFF are unsound and leave c 0, so they are never taken for surrogates.
        c = value <= 0x10FFFF ? static_cast<char32_t>(value) : 0;
        sound = value <= 0x10FFFF && !IsSurrogate(c);
        return 4;
    }
    default:  // ISO-8859-1: every byte is its character
        c = *p;
        return 1;
    }
}

}  // namespace scan
}  // namespace ostrel::importers
