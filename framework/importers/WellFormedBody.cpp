// The root element and what follows it: tags by their grammar, every end tag matching
// its start tag, text and attribute values character by character. Most of a CAD file
// is tags with short values and blanks between them: names and values are taken a
// byte at a time through tables, and runs of text 16 bytes at once; only markup gets
// the exact grammar's work.
#include "importers/WellFormedScan.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::importers::scan {
namespace {

// Bytes that end a run of text: "<", "&", "]" (of "]]>"), controls, and the bytes
// beyond ASCII; and those that end an attribute value: both quotes, "<", "&",
// controls and the bytes beyond ASCII.
constexpr std::array<bool, 256> MakeStops(std::string_view marks)
{
    std::array<bool, 256> stops{};
    for (std::size_t c = 0; c < 256; ++c)
        stops[c] = kClasses[c] != kPlain;
    for (const char m : marks)
        stops[static_cast<Byte>(m)] = true;
    return stops;
}
constexpr std::array<bool, 256> kTextStops = MakeStops("<&]");
constexpr std::array<bool, 256> kValueStops = MakeStops("<&\"'");

// The first byte from p on that ends a run of text, or end.
const Byte* SkipTextRun(const Byte* p, const Byte* end)
{
#if defined(__SSE2__)
    // Signed, the bytes from 0x80 on are below 0x20 as well; tab, line feed and
    // carriage return are the bytes below 0x20 that stand for themselves.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low = _mm_cmpgt_epi8(space, v);
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('\r')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(']')));
        const int stops = _mm_movemask_epi8(_mm_or_si128(marks, _mm_andnot_si128(blank, low)));
        if (stops != 0)
            return p + __builtin_ctz(static_cast<unsigned>(stops));
        p += 16;
    }
#endif
    while (p < end && !kTextStops[*p])
        ++p;
    return p;
}

class Body {
public:
    explicit Body(const Text& text) : text_(text) { open_.reserve(64); }

    bool Scan(const Byte* p)
    {
        p = StartTag(p);
        while (p != nullptr && !open_.empty())
            p = Content(p);
        return p != nullptr && AfterRoot(p);
    }

private:
    // A start tag or an empty-element tag from its "<"; gives the place after it.
    const Byte* StartTag(const Byte* p)
    {
        const Byte* const name = p + 1;
        p = SkipName(text_, name, "a start tag");
        if (p == nullptr)
            return nullptr;
        const Byte* const end = text_.end;
        const std::pair<const Byte*, std::size_t> element(name, static_cast<std::size_t>(p - name));
        for (bool value = false;; value = true) {
            const bool blank = p < end && IsXmlSpace(*p);
            p = SkipSpace(p, end);
            if (p == end)
                return text_.Cut("a start tag");
            if (*p == '>') {
                open_.push_back(element);
                return p + 1;
            }
            if (*p == '/') {
                if (p + 1 == end)
                    return text_.Cut("a start tag");
                return p[1] == '>' ? p + 2 : text_.Fail(p, "a malformed start tag");
            }
            if (!blank)
                return text_.Fail(p, value ? "no blank between attributes" : "a malformed start tag");
            p = Attribute(p);
            if (p == nullptr)
                return nullptr;
        }
    }

    // An attribute from its name: Eq, then the quoted value, its characters and
    // references checked and no "<" in it.
    const Byte* Attribute(const Byte* p)
    {
        const Byte* const end = text_.end;
        p = SkipName(text_, p, "a start tag");
        if (p == nullptr)
            return nullptr;
        p = SkipSpace(p, end);
        if (p == end)
            return text_.Cut("a start tag");
        if (*p != '=')
            return text_.Fail(p, "an attribute without \"=\" after its name");
        p = SkipSpace(p + 1, end);
        if (p == end)
            return text_.Cut("a start tag");
        const Byte quote = *p;
        if (quote != '"' && quote != '\'')
            return text_.Fail(p, "an attribute value without quotes");
        for (++p;;) {
            while (p < end && !kValueStops[*p])
                ++p;
            if (p == end)
                return text_.Cut("an attribute value");
            const Byte c = *p;
            if (c == quote)
                return p + 1;
            if (c == '&')
                p = SkipReference(text_, p);
            else if (c == '<')
                return text_.Fail(p, "a \"<\" in an attribute value");
            else if (kClasses[c] != kPlain)
                p = CheckCharacter(text_, p);
            else
                ++p;  // the other quote
            if (p == nullptr)
                return nullptr;
        }
    }

    // An end tag from its "<": the name of the element it closes.
    const Byte* EndTag(const Byte* p)
    {
        const Byte* const name = p + 2;
        const Byte* q = SkipName(text_, name, "an end tag");
        if (q == nullptr)
            return nullptr;
        const auto& [open, length] = open_.back();
        if (static_cast<std::size_t>(q - name) != length || std::memcmp(name, open, length) != 0)
            return text_.Fail(p, "an end tag that does not match its start tag (" +
                                     std::string(reinterpret_cast<const char*>(open), std::min<std::size_t>(length, 64)) +
                                     ")");
        q = SkipSpace(q, text_.end);
        if (q == text_.end)
            return text_.Cut("an end tag");
        if (*q != '>')
            return text_.Fail(q, "a malformed end tag");
        open_.pop_back();
        return q + 1;
    }

    // Content up to and including the next tag.
    const Byte* Content(const Byte* p)
    {
        const Byte* const end = text_.end;
        for (;;) {
            p = SkipTextRun(p, end);
            if (p == end)
                return text_.Cut("an element");
            const Byte c = *p;
            if (c == '<')
                break;
            if (c == '&') {
                p = SkipReference(text_, p);
            } else if (c == ']') {
                if (text_.StartsWith(p, "]]>"))
                    return text_.Fail(p, "\"]]>\" in text");
                ++p;
            } else {
                p = CheckCharacter(text_, p);
            }
            if (p == nullptr)
                return nullptr;
        }
        if (p + 1 == end)
            return text_.Cut("an element");
        switch (p[1]) {
        case '/':
            return EndTag(p);
        case '?':
            return SkipProcessingInstruction(text_, p + 2);
        case '!':
            if (text_.StartsWith(p, "<!--"))
                return SkipComment(text_, p + 4);
            if (text_.StartsWith(p, "<![CDATA["))
                return SkipChecked(text_, p + 9, "]]>", "a CDATA section");
            if (text_.StartsWith(p, "<!DOCTYPE"))
                return text_.Fail(p, "a document type declaration inside the root element");
            if (EndsWithin(p, {"<!--", "<![CDATA[", "<!DOCTYPE"}))
                return text_.Cut("an element");
            return text_.Fail(p, "markup XML does not know");
        default:
            return StartTag(p);
        }
    }

    // Comments, processing instructions and blanks after the root element.
    bool AfterRoot(const Byte* p)
    {
        const Byte* const end = text_.end;
        for (;;) {
            // Text is told from its first byte, the blanks before it too.
            const Byte* const blanks = p;
            p = SkipSpace(p, end);
            if (p == end)
                return true;
            if (*p != '<' || p + 1 == end) {
                if (*p == '<')
                    return text_.Cut("what follows the root element"), false;
                return text_.Fail(blanks, "text after the root element"), false;
            }
            if (text_.StartsWith(p, "<!--"))
                p = SkipComment(text_, p + 4);
            else if (p[1] == '?')
                p = SkipProcessingInstruction(text_, p + 2);
            else if (text_.StartsWith(p, "<!DOCTYPE"))
                return text_.Fail(p, "a document type declaration after the root element"), false;
            else if (EndsWithin(p, {"<!--", "<![CDATA[", "<!DOCTYPE"}))
                return text_.Cut("what follows the root element"), false;
            else if (p[1] == '!')
                return text_.Fail(p, "text after the root element"), false;
            else if (p[1] == '/')
                return text_.Fail(p, "an end tag after the root element"), false;
            else
                return text_.Fail(p, "a second root element"), false;
            if (p == nullptr)
                return false;
        }
    }

    bool EndsWithin(const Byte* p, std::initializer_list<std::string_view> markup) const
    {
        const std::size_t left = static_cast<std::size_t>(text_.end - p);
        for (const std::string_view m : markup)
            if (left < m.size() && std::memcmp(p, m.data(), left) == 0)
                return true;
        return false;
    }

    const Text& text_;
    std::vector<std::pair<const Byte*, std::size_t>> open_;  // the names of the open elements
};

}  // namespace

bool ScanBody(const Text& text, const Byte* root)
{
    return Body(text).Scan(root);
}

}  // namespace ostrel::importers::scan
