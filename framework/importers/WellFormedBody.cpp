// The root element and what follows it, in two passes. The careful one reads tags by
// their grammar, every end tag matching its start tag, text and attribute values
// character by character. Most of a CAD file is tags with short values and blanks
// between them, and the XML library that builds the document checks most of a tag's
// grammar itself: the quick pass looks at 64 bytes at once, pairs quotes and tags by
// masks and leaves to the library what it checks (see QuickScanBody); where it cannot
// tell, the careful pass reads the body again.
#include "importers/WellFormedScan.hpp"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

// One block of 64 bytes, from the state the block before left: a byte in a value
// (from its opening quote), a byte in a tag (from its "<"), a "<" as its last byte.
struct State {
    std::uint64_t inValue = 0;
    std::uint64_t inTag = 0;
    std::uint64_t open = 0;
};

// What the quick pass asks of a block: whether its markup is plain (double quotes pair
// in tags as values, "<" begins a tag outside them and ">" ends it, no "<!" or "<?"),
// and if not, where it is not (`unplain`; `markup`: the "!" or "?" after a "<"); its
// bytes that ask for a look (controls, bytes beyond ASCII, "&", "'": `odd`), and where
// names stand (in tags outside values). An apostrophe there may open a value the
// pairing does not know: one there leaves the body to the careful pass.
struct Masks {
    bool plain = false;
    std::uint64_t unplain = 0;
    std::uint64_t markup = 0;
    std::uint64_t odd = 0;
    std::uint64_t names = 0;
};

// Values from their opening quote up to their closing one (`value`, the parity of the
// quotes); tags from "<" up to ">" outside values (`tag`, the parity of those). A quote
// outside a tag (in text), a "<" in a value or in a tag, a ">" outside one (of "]]>"
// too), "<!" and "<?": the careful pass tells.
inline void Judge(std::uint64_t value, std::uint64_t tag, std::uint64_t quotes, std::uint64_t opens,
                  std::uint64_t closes, std::uint64_t marks, State& state, Masks& masks)
{
    masks.markup = ((opens << 1) | state.open) & marks;
    masks.unplain = (opens & (value | ~tag)) | (closes & tag) | (quotes & ~tag) | masks.markup;
    masks.plain = masks.unplain == 0;
    masks.names = tag & ~value;
    state.inValue = (value >> 63) != 0 ? ~std::uint64_t{0} : 0;
    state.inTag = (tag >> 63) != 0 ? ~std::uint64_t{0} : 0;
    state.open = opens >> 63;
}

std::uint64_t PrefixXor(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// Goes over whole blocks of 64 bytes from p while their markup is plain and they hold no
// byte that asks for a look; gives the block where it stops (its masks taken), or where
// the whole blocks end.
const Byte* RunPlain(const Byte* p, const Byte* end, State& state, Masks& masks)
{
    for (; end - p >= 64; p += 64) {
        std::uint64_t quotes = 0, opens = 0, closes = 0, marks = 0, odd = 0;
#if defined(__SSE2__)
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            const int shift = 16 * i;
            // Signed, the bytes from 0x80 on are below 0x20 as well; tab, line feed and
            // carriage return are the bytes below it that stand for themselves; "&" and
            // "'" are the bytes that give "'" with bit 0 set.
            const __m128i low = _mm_cmpgt_epi8(_mm_set1_epi8(0x20), v);
            const __m128i blank =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('\r')),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
            const __m128i amp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('\''));
            const __m128i mark =
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?')));
            const auto bits = [](int mask) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)); };
            odd |= bits(_mm_movemask_epi8(_mm_or_si128(amp, _mm_andnot_si128(blank, low)))) << shift;
            quotes |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')))) << shift;
            opens |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')))) << shift;
            closes |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')))) << shift;
            marks |= bits(_mm_movemask_epi8(mark)) << shift;
        }
#else
        for (int i = 0; i < 64; ++i) {
            const Byte c = p[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            odd |= kClasses[c] != kPlain || c == '&' || c == '\'' ? bit : 0;
            quotes |= c == '"' ? bit : 0;
            opens |= c == '<' ? bit : 0;
            closes |= c == '>' ? bit : 0;
            marks |= c == '!' || c == '?' ? bit : 0;
        }
#endif
        masks.odd = odd;
        const std::uint64_t value = PrefixXor(quotes) ^ state.inValue;
        closes &= ~value;
        Judge(value, PrefixXor(opens | closes) ^ state.inTag, quotes, opens, closes, marks, state, masks);
        if (!masks.plain || odd != 0)
            return p;
    }
    return p;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same 32 bytes at once, the parities by carry-less multiplication, where the
// processor has them.
[[gnu::target("avx2,pclmul"), gnu::always_inline]] inline std::uint64_t CarrylessParity(std::uint64_t x)
{
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0)));
}

[[gnu::target("avx2,pclmul")]] const Byte* RunWide(const Byte* p, const Byte* end, State& state, Masks& masks)
{
    const auto bits = [](int mask) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)); };
    for (; end - p >= 64; p += 64) {
        std::uint64_t quotes = 0, opens = 0, closes = 0, marks = 0, odd = 0;
        for (int i = 0; i < 2; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
            const int shift = 32 * i;
            const __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v);
            const __m256i blank =
                _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(4)), _mm256_set1_epi8('\r')),
                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
            const __m256i amp = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)), _mm256_set1_epi8('\''));
            const __m256i mark = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('!')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('?')));
            odd |= bits(_mm256_movemask_epi8(_mm256_or_si256(amp, _mm256_andnot_si256(blank, low)))) << shift;
            quotes |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')))) << shift;
            opens |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')))) << shift;
            closes |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('>')))) << shift;
            marks |= bits(_mm256_movemask_epi8(mark)) << shift;
        }
        masks.odd = odd;
        const std::uint64_t value = CarrylessParity(quotes) ^ state.inValue;
        closes &= ~value;
        Judge(value, CarrylessParity(opens | closes) ^ state.inTag, quotes, opens, closes, marks, state, masks);
        if (!masks.plain || odd != 0)
            return p;
    }
    return p;
}

using Run = const Byte* (*)(const Byte*, const Byte*, State&, Masks&);
Run PickRun()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") ? RunWide : RunPlain;
}
#else
using Run = const Byte* (*)(const Byte*, const Byte*, State&, Masks&);
Run PickRun() { return RunPlain; }
#endif

}  // namespace

bool QuickScanBody(const Text& text, const Byte* root)
{
    static const Run run = PickRun();
    const Byte* p = root;
    const Byte* const end = text.end;
    State state;
    Masks masks;
    Byte padded[64];
    while (p < end) {
        const Byte* start = run(p, end, state, masks);
        const Byte* next = start + 64;
        if (end - start < 64) {
            if (start == end)
                break;
            // The last bytes, with blanks after them.
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, start, static_cast<std::size_t>(end - start));
            if (run(padded, padded + 64, state, masks) == padded + 64)
                break;
            next = end;
        }
        // Markup other than tags where the block is plain up to it: its "<" opened no
        // value and no tag, so it is markup indeed; read exactly, and the quick pass goes
        // on after it. Anything else the careful pass tells.
        const Byte* markup = nullptr;
        std::uint64_t odds = masks.odd;
        if (!masks.plain) {
            const int first = __builtin_ctzll(masks.unplain);
            if ((masks.markup >> first & 1) == 0)
                return false;
            markup = start + first - 1;
            odds &= (std::uint64_t{1} << (first > 0 ? first - 1 : 0)) - 1;
        }
        // A name is what stands in a tag outside its values: a byte beyond ASCII there is
        // left to the careful pass, which reads names by their characters.
        p = start;
        for (std::uint64_t odd = odds; odd != 0; odd &= odd - 1) {
            const int bit = __builtin_ctzll(odd);
            const Byte* at = start + bit;
            if (at < p)
                continue;  // inside a character or reference already taken
            const Byte c = *at;
            const bool inName = (masks.names >> bit & 1) != 0;
            if (c == '&')
                p = SkipReference(text, at);
            else if (kClasses[c] == kHigh)
                p = inName ? nullptr : CheckCharacter(text, at);
            else if (c == '\'')
                p = inName ? nullptr : at + 1;  // in a tag it may quote a value, which the pairing does not know
            else
                p = nullptr;  // a control
            if (p == nullptr)
                return false;
        }
        if (markup != nullptr) {
            // Its "<" may be the last byte of the block before.
            if (markup >= start && p > markup)
                return false;
            if (text.StartsWith(markup, "<!--"))
                p = SkipComment(text, markup + 4);
            else if (text.StartsWith(markup, "<![CDATA["))
                p = SkipChecked(text, markup + 9, "]]>", "a CDATA section");
            else if (markup[1] == '?')
                p = SkipProcessingInstruction(text, markup + 2);
            else
                p = nullptr;  // a document type, or markup XML does not know
            if (p == nullptr)
                return false;
            state = State();
            continue;
        }
        // A character or reference taken whole may reach into the next block: it holds
        // no quote, "<" or ">", so the next block begins after it.
        p = std::max(p, next);
    }
    return state.inValue == 0 && state.inTag == 0;
}

bool ScanBody(const Text& text, const Byte* root)
{
    return Body(text).Scan(root);
}

}  // namespace ostrel::importers::scan
