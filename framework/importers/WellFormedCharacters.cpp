// Characters, names, references, comments and processing instructions, as the
// prolog, the document type and the body have them alike.
#include "importers/WellFormedScan.hpp"

#include <cstdint>
#include <cstdio>

namespace ostrel::importers::scan {

// Formats a code point for messages as "U+" and at least four uppercase hex digits, e.g. 0xE9
// gives "U+00E9" and 0x1F600 gives "U+1F600"; 16 bytes hold any 32-bit value.
std::string CodePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Surrogates get their own wording; every other code point is reported as one XML cannot carry.
std::string NoXmlChar(char32_t c)
{
    return IsSurrogate(c) ? "a lone surrogate (" + CodePoint(c) + ")"
                          : "a character XML cannot carry (" + CodePoint(c) + ")";
}

// ASCII goes by the kNameStartBytes table, indexed by the byte; above it only these ranges start a
// name, which leave out, among others, 0xD7, 0xF7, 0x37E and every surrogate, since 0xD7FF ends
// one range and 0xF900 starts the next.
bool IsNameStartChar(char32_t c)
{
    if (c < 0x80)
        return kNameStartBytes[c];
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Every name-start character is a name character; above ASCII only U+00B7, U+0300 to U+036F,
// U+203F and U+2040 are added, while ASCII goes by kNameBytes alone.
bool IsNameChar(char32_t c)
{
    if (c < 0x80)
        return kNameBytes[c];
    return IsNameStartChar(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

namespace {

bool IsContinuation(Byte c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Decodes one UTF-8 sequence of two to four bytes at p, never reading at or past end, and returns
// its length, or 0 when the bytes form no sound sequence. Any lead byte below 0xC2 (ASCII,
// continuations, always-overlong C0 and C1) or from 0xF5 up gives 0, so callers handle ASCII
// first. On 0, c keeps a decoded value only in the three-byte case (a surrogate or an overlong
// form); elsewhere it is 0.
std::size_t DecodeUtf8(const Byte* p, const Byte* end, char32_t& c)
{
    const Byte b0 = p[0];
    const std::size_t left = static_cast<std::size_t>(end - p);
    c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left < 2 || !IsContinuation(p[1]))
            return 0;
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        c = static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2]))
            return 0;
        c = static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        // E0 80 80 decodes to 0 and ED A0 80 to 0xD800; both are refused.
        if (c < 0x800 || IsSurrogate(c))
            return 0;  // overlong, or a surrogate (c tells which)
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]))
            return 0;
        c = static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                  (p[3] & 0x3F));
        // F0 80 80 80 falls below 0x10000 (overlong) and F4 90 80 80 gives 0x110000, past the last
        // code point.
        if (c < 0x10000 || c > 0x10FFFF) {
            c = 0;
            return 0;
        }
        return 4;
    }
    return 0;
}

// Returns the place after the character at p, or the failure. An ASCII byte here is always
// reported as one XML cannot carry, so callers pass ASCII only when kClasses marks it not plain;
// above ASCII the bytes must decode and pass IsXmlChar.
const Byte* CheckCharacter(const Text& text, const Byte* p)
{
    if (*p < 0x80)
        return text.Fail(p, NoXmlChar(*p));
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(p, text.end, c);
    // A failed decode that left a surrogate in c is reported as a lone surrogate, not as bad
    // UTF-8.
    if (length == 0)
        return text.Fail(p, IsSurrogate(c) ? NoXmlChar(c) : "a byte sequence that is no UTF-8");
    if (!IsXmlChar(c))
        return text.Fail(p, NoXmlChar(c));
    return p + length;
}

// Skips to just past the first terminator, checking each non-plain character on the way; the
// terminator is matched only at plain bytes. If the text ends first, Cut reports the construct
// named by inside as unfinished.
const Byte* SkipChecked(const Text& text, const Byte* p, std::string_view terminator, const char* inside)
{
    const Byte first = static_cast<Byte>(terminator[0]);
    while (p < text.end) {
        const Byte c = *p;
        if (kClasses[c] != kPlain) {
            // CheckCharacter steps over a whole multi-byte sequence, so the loop never lands
            // inside one.
            p = CheckCharacter(text, p);
            if (p == nullptr)
                return nullptr;
            continue;
        }
        if (c == first && text.StartsWith(p, terminator))
            return p + terminator.size();
        ++p;
    }
    return text.Cut(inside);
}

// p is just after "<!--". "a-->" ends after its ">"; "a--b-->" stops at the first "--" and, since
// "b" follows, fails there.
const Byte* SkipComment(const Text& text, const Byte* p)
{
    p = SkipChecked(text, p, "--", "a comment");
    if (p == nullptr)
        return nullptr;
    // Text ending right after "--" may have been about to close with ">", so it is cut rather than
    // failed.
    if (p == text.end)
        return text.Cut("a comment");
    if (*p == '>')
        return p + 1;
    // p - 2 points back at the "--" itself.
    return text.Fail(p - 2, "\"--\" inside a comment");
}

// Returns the first ASCII byte after the name that kNameBytes refuses; ASCII runs are never
// decoded. A name cannot end the text, so reaching end is cut. Bytes that do not decode, or decode
// to a character XML cannot carry, are left to CheckCharacter for its message.
const Byte* SkipNameByCharacters(const Text& text, const Byte* p, const char* inside)
{
    const Byte* const end = text.end;
    if (p == end)
        return text.Cut(inside);
    if (*p < 0x80) {
        // Control bytes get the cannot-carry message; other ASCII has the name's first byte
        // quoted.
        if (!kNameStartBytes[*p])
            return text.Fail(p, *p < 0x20 || *p == 0x7F ? NoXmlChar(*p)
                                                        : "a name that begins with \"" + std::string(1, *p) + "\"");
        ++p;
    } else {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(p, end, c);
        if (length == 0 || !IsXmlChar(c))
            return CheckCharacter(text, p);
        if (!IsNameStartChar(c))
            return text.Fail(p, "a character names cannot begin with (" + CodePoint(c) + ")");
        p += length;
    }
    for (;;) {
        while (p < end && kNameBytes[*p])
            ++p;
        if (p == end)
            return text.Cut(inside);
        if (*p < 0x80)
            return p;
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(p, end, c);
        if (length == 0 || !IsXmlChar(c))
            return CheckCharacter(text, p);
        // Whatever may follow a name is ASCII: a character beyond it is the name's.
        if (!IsNameChar(c))
            return text.Fail(p, "a character names cannot hold (" + CodePoint(c) + ")");
        p += length;
    }
}

// p is just after "<?". A target of "xml" in any case is refused, pointing back at the "<?"; only
// the exact lowercase form is called a misplaced declaration, since ScanProlog takes that form at
// the start as the XML declaration.
const Byte* SkipProcessingInstruction(const Text& text, const Byte* p)
{
    const Byte* const target = p;
    p = SkipName(text, p, "a processing instruction");
    if (p == nullptr)
        return nullptr;
    if (p - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return text.Fail(target - 2, target[0] == 'x' && target[1] == 'm' && target[2] == 'l'
                                         ? "an XML declaration that is not at the start of the file"
                                         : "a processing instruction named \"xml\"");
    if (text.StartsWith(p, "?>"))
        return p + 2;
    // Text ending at the target, or with only "?" after it, might still have closed with "?>", so
    // it is cut; e.g. "<?pi?" at the end.
    if (p + 1 >= text.end && (p == text.end || *p == '?'))
        return text.Cut("a processing instruction");
    if (!IsXmlSpace(*p))
        return text.Fail(p, "a processing instruction without a blank after its target");
    return SkipChecked(text, p, "?>", "a processing instruction");
}

// The name is shown only when non-empty and all ASCII: '&' with "nbsp" adds " (&nbsp;)".
std::string OtherEntity(char sigil, std::string_view name)
{
    bool ascii = true;
    for (const char c : name)
        ascii &= static_cast<Byte>(c) < 0x80;
    return "a reference to an entity other than the five predefined ones" +
           (ascii && !name.empty() ? " (" + std::string(1, sigil) + std::string(name) + ";)" : std::string());
}

// p is at the "&"; returns the place after the reference's ";".
const Byte* SkipReference(const Text& text, const Byte* p)
{
    const Byte* const end = text.end;
    const Byte* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        // Only lowercase "x" marks hexadecimal; "&#X41;" fails as malformed, since "X" is no
        // decimal digit and no digits were read.
        const bool hex = q < end && *q == 'x';
        q += hex ? 1 : 0;
        const Byte* digits = q;
        std::uint32_t value = 0;
        for (; q < end; ++q) {
            unsigned digit = 0;
            if (*q >= '0' && *q <= '9')
                digit = *q - '0';
            else if (hex && (*q | 0x20) >= 'a' && (*q | 0x20) <= 'f')
                digit = (*q | 0x20) - 'a' + 10;
            else
                break;
            // Once past 0x110000 the value stops growing, so any run of digits stays within 32
            // bits (at most 0x110000 * 16 + 15) and out of range for IsXmlChar.
            value = value > 0x110000 ? value : value * (hex ? 16 : 10) + digit;
        }
        // Reaching end among digits is cut, since more digits and the ";" could follow.
        if (q == end)
            return text.Cut("a character reference");
        if (q == digits || *q != ';')
            return text.Fail(p, "a malformed character reference");
        ++q;
        if (!IsXmlChar(value)) {
            const std::string written(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
            // The reference is quoted as written, shortened to its first 12 bytes and "..." when
            // longer than 16.
            return text.Fail(p, "a character reference to a character XML cannot carry (" +
                                    (q - p <= 16 ? written : written.substr(0, 12) + "...") + ")");
        }
        return q;
    }
    const Byte* name = q;
    // Bytes of 0x80 and above are taken without decoding, and the scan stops 65 bytes in, so a
    // longer name fails below as no reference because no ";" stands there.
    while (q < end && q - name <= 64 && (kNameBytes[*q] || *q >= 0x80))
        ++q;
    if (q == end)
        return text.Cut("a reference");
    const std::string_view written(reinterpret_cast<const char*>(name), static_cast<std::size_t>(q - name));
    if (q == name || *q != ';')
        return text.Fail(p, "a \"&\" that begins no reference");
    // Only the five predefined names pass; a declared entity is refused as well.
    if (written != "lt" && written != "gt" && written != "amp" && written != "apos" && written != "quot")
        return text.Fail(p, OtherEntity('&', written));
    return q + 1;
}

}  // namespace ostrel::importers::scan
