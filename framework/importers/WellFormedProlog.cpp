// What stands before the root element, each piece by its grammar: the XML
// declaration, comments, processing instructions, blanks and the document type
// declaration with its internal subset. The XML library reads none of the subset's
// declarations: an attribute list would give attributes values it does not (a default,
// blanks collapsed), and a parameter entity's text may declare one, so both are faults;
// element, entity and notation declarations only need to be sound.
#include "importers/WellFormedScan.hpp"

#include <initializer_list>

namespace ostrel::importers::scan {
namespace {

// Whether what is left of the text begins one of these and ends before it is whole.
bool EndsInside(const Text& text, const Byte* p, std::initializer_list<std::string_view> markup)
{
    // With nothing left every entry counts as begun, so a call at the end gives true. Example:
    // text ending in "<!DOC" begins "<!DOCTYPE" and is cut rather than failed.
    const std::size_t left = static_cast<std::size_t>(text.end - p);
    for (const std::string_view m : markup)
        if (left < m.size() && std::memcmp(p, m.data(), left) == 0)
            return true;
    return false;
}

bool IsAsciiLetter(Byte c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsDigit(Byte c) { return c >= '0' && c <= '9'; }

// A quoted literal from its quote: gives the place after the closing quote, with the
// text between in `value`; `allowed` tells the bytes it may hold (null: any character).
const Byte* SkipLiteral(const Text& text, const Byte* p, const char* inside, std::string_view& value,
                        bool (*allowed)(Byte) = nullptr, const char* notAllowed = nullptr)
{
    if (p == text.end)
        return text.Cut(inside);
    const Byte quote = *p;
    if (quote != '"' && quote != '\'')
        return text.Fail(p, std::string("a literal without quotes in ") + inside);
    const Byte* const start = ++p;
    while (p < text.end && *p != quote) {
        // A byte the filter refuses goes to CheckCharacter when it is ASCII and not plain, so
        // control bytes keep their own message; anything else gets notAllowed.
        if (allowed != nullptr && !allowed(*p))
            return kClasses[*p] != kPlain && *p < 0x80 ? CheckCharacter(text, p) : text.Fail(p, notAllowed);
        // Without a filter, non-plain bytes are checked and multi-byte characters stepped over
        // whole.
        if (kClasses[*p] != kPlain) {
            p = CheckCharacter(text, p);
            if (p == nullptr)
                return nullptr;
            continue;
        }
        ++p;
    }
    if (p == text.end)
        return text.Cut(inside);
    // value holds the text between the quotes and is set only on success.
    value = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    return p + 1;
}

// "=" with blanks around it, as between a name and its value.
const Byte* SkipEq(const Text& text, const Byte* p, const char* inside)
{
    // Returns the first byte after the blanks that follow "="; text ending there is cut, since a
    // value must come.
    p = SkipSpace(p, text.end);
    if (p == text.end)
        return text.Cut(inside);
    if (*p != '=')
        return text.Fail(p, std::string("no \"=\" after a name in ") + inside);
    p = SkipSpace(p + 1, text.end);
    return p == text.end ? text.Cut(inside) : p;
}

// At least one blank; null with the fault taken when there is none.
const Byte* SkipRequiredSpace(const Text& text, const Byte* p, const char* inside, const char* before)
{
    if (p == text.end)
        return text.Cut(inside);
    if (!IsXmlSpace(*p))
        return text.Fail(p, std::string("no blank ") + before + " in " + inside);
    p = SkipSpace(p, text.end);
    return p == text.end ? text.Cut(inside) : p;
}

bool IsVersionByte(Byte c) { return IsDigit(c) || c == '.'; }
bool IsEncodingByte(Byte c) { return IsAsciiLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-'; }
bool IsStandaloneByte(Byte c) { return IsAsciiLetter(c); }

// The XML declaration from after its "<?xml": version, then the encoding and
// standalone when given, in that order.
const Byte* SkipXmlDeclaration(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "the XML declaration";
    p = SkipRequiredSpace(text, p, kInside, "before the version");
    if (p == nullptr)
        return nullptr;
    // "version" must come first; text ending partway through the word is cut.
    if (!text.StartsWith(p, "version"))
        return EndsInside(text, p, {"version"}) ? text.Cut(kInside)
                                                : text.Fail(p, "an XML declaration without its version first");
    std::string_view value;
    // p + 7 steps over "version".
    const Byte* at = SkipEq(text, p + 7, kInside);
    if (at == nullptr)
        return nullptr;
    p = SkipLiteral(text, at, kInside, value, IsVersionByte, "an XML declaration whose version is not 1.x");
    if (p == nullptr)
        return nullptr;
    // The filter left only digits and dots; this needs "1." and at least one more byte with no
    // second dot, so "1.0" and "1.10" pass while "1.", "2.0" and "1.0.1" fail.
    if (value.size() < 3 || value.substr(0, 2) != "1." || value.find('.', 2) != std::string_view::npos)
        return text.Fail(at + 1, "an XML declaration whose version is not 1.x");
    // last holds the most recent pseudo-attribute, so encoding may follow only version, and
    // standalone either, each at most once; standalone then encoding fails as malformed.
    enum { kVersion, kEncoding, kStandalone } last = kVersion;
    for (;;) {
        // A blank must separate each pseudo-attribute from the value before it, so it is noted
        // before blanks are skipped; version="1.0"encoding="UTF-8" fails.
        const bool blank = p < text.end && IsXmlSpace(*p);
        p = SkipSpace(p, text.end);
        if (text.StartsWith(p, "?>"))
            return p + 2;
        // Text ending partway through "?>" or either name is cut rather than called malformed.
        if (p == text.end || EndsInside(text, p, {"?>", "encoding", "standalone"}))
            return text.Cut(kInside);
        const bool encoding = text.StartsWith(p, "encoding") && last < kEncoding;
        const bool standalone = text.StartsWith(p, "standalone") && last < kStandalone;
        if (!blank || (!encoding && !standalone))
            return text.Fail(p, "a malformed XML declaration");
        // Steps over "encoding" (8 bytes) or "standalone" (10).
        at = SkipEq(text, p + (encoding ? 8 : 10), kInside);
        if (at == nullptr)
            return nullptr;
        if (encoding) {
            p = SkipLiteral(text, at, kInside, value, IsEncodingByte, "a malformed encoding name");
            if (p == nullptr)
                return nullptr;
            // The filter allowed letters, digits, ".", "_" and "-"; the name must also be
            // non-empty and start with a letter.
            if (value.empty() || !IsAsciiLetter(static_cast<Byte>(value[0])))
                return text.Fail(at + 1, "a malformed encoding name");
            last = kEncoding;
        } else {
            p = SkipLiteral(text, at, kInside, value, IsStandaloneByte,
                            "an XML declaration whose standalone is neither yes nor no");
            if (p == nullptr)
                return nullptr;
            // Only lowercase "yes" and "no" pass.
            if (value != "yes" && value != "no")
                return text.Fail(at + 1, "an XML declaration whose standalone is neither yes nor no");
            last = kStandalone;
        }
    }
}

// The bytes a public id may hold; the apostrophe is among them, so a literal quoted with "'" ends
// at its first one.
bool IsPubidByte(Byte c)
{
    return c == ' ' || c == '\r' || c == '\n' || IsAsciiLetter(c) || IsDigit(c) ||
           std::string_view("-'()+,./:=?;!*#@$_%").find(static_cast<char>(c)) != std::string_view::npos;
}

// "SYSTEM" and its literal, or "PUBLIC" and its two (the second optional where
// `systemOptional`, as a notation's public id alone); p at the keyword.
const Byte* SkipExternalId(const Text& text, const Byte* p, const char* inside, bool systemOptional = false)
{
    std::string_view value;
    // Callers have found SYSTEM or PUBLIC; anything not PUBLIC is handled as SYSTEM, and both
    // keywords are six bytes.
    const bool isPublic = text.StartsWith(p, "PUBLIC");
    p = SkipRequiredSpace(text, p + 6, inside, isPublic ? "after PUBLIC" : "after SYSTEM");
    if (p == nullptr)
        return nullptr;
    if (isPublic) {
        // SkipRequiredSpace returns null rather than end, so *p can be read.
        if (*p == '"' || *p == '\'') {
            // A public id's quote of the other kind is one of its characters.
            const Byte quote = *p;
            const Byte* q = p + 1;
            while (q < text.end && *q != quote) {
                // A byte outside the public id set fails; a non-plain one goes through
                // CheckCharacter for its own message.
                if (!IsPubidByte(*q))
                    return kClasses[*q] != kPlain ? CheckCharacter(text, q)
                                                  : text.Fail(q, "a character a public id cannot hold");
                ++q;
            }
            if (q == text.end)
                return text.Cut(inside);
            p = q + 1;
        } else {
            return text.Fail(p, std::string("a literal without quotes in ") + inside);
        }
        const Byte* q = SkipSpace(p, text.end);
        if (q == text.end)
            return text.Cut(inside);
        // With the system id optional, as for a notation, no quote after the public id means none
        // follows: p just after the public id is returned and the caller skips the blanks.
        if (*q != '"' && *q != '\'')
            return systemOptional ? p : text.Fail(q, std::string("a literal without quotes in ") + inside);
        // Rescans from just after the public id so that a blank is required between the two
        // literals.
        p = SkipRequiredSpace(text, p, inside, "between the public and the system id");
        if (p == nullptr)
            return nullptr;
    }
    // The system literal may hold any character XML carries, the other quote included.
    return SkipLiteral(text, p, inside, value);
}

// A reference within an entity's value: "&#...;" to a character XML carries, or
// "&name;", whatever it names (it is not read until it is used, and a use is refused).
const Byte* SkipValueReference(const Text& text, const Byte* p)
{
    // A character reference gets SkipReference's full value check; a named one only needs a sound
    // name and ";".
    if (text.StartsWith(p, "&#"))
        return SkipReference(text, p);
    const Byte* q = SkipName(text, p + 1, "an entity declaration");
    if (q == nullptr)
        return nullptr;
    if (*q != ';')
        return text.Fail(p, "a \"&\" that begins no reference");
    return q + 1;
}

const Byte* SkipEntityValue(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "an entity declaration";
    // p is at the opening quote; the value ends at the next byte equal to it, and the place after
    // it is returned.
    const Byte quote = *p++;
    while (p < text.end && *p != quote) {
        const Byte c = *p;
        if (c == '&') {
            p = SkipValueReference(text, p);
        } else if (c == '%') {
            // A parameter-entity reference is refused wherever it stands in a value; its name is
            // quoted only when a ";" ends it within 65 bytes.
            const Byte* q = p + 1;
            while (q < text.end && q - p <= 64 && (kNameBytes[*q] || *q >= 0x80))
                ++q;
            const bool named = q < text.end && *q == ';' && q > p + 1;
            return text.Fail(p, OtherEntity('%', named ? std::string_view(reinterpret_cast<const char*>(p + 1),
                                                                          static_cast<std::size_t>(q - p - 1))
                                                       : std::string_view()));
        } else if (kClasses[c] != kPlain) {
            p = CheckCharacter(text, p);
        } else {
            ++p;
        }
        if (p == nullptr)
            return nullptr;
    }
    return p == text.end ? text.Cut(kInside) : p + 1;
}

// "<!ENTITY" S ("%" S)? Name S (EntityValue | ExternalID (S "NDATA" S Name)?) S? ">",
// from after "<!ENTITY".
const Byte* SkipEntityDeclaration(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "an entity declaration";
    p = SkipRequiredSpace(text, p, kInside, "after <!ENTITY");
    if (p == nullptr)
        return nullptr;
    // p is readable here, since SkipRequiredSpace never hands back end.
    const bool parameter = *p == '%';
    if (parameter && (p = SkipRequiredSpace(text, p + 1, kInside, "after \"%\"")) == nullptr)
        return nullptr;
    p = SkipName(text, p, kInside);
    if (p == nullptr || (p = SkipRequiredSpace(text, p, kInside, "after the entity's name")) == nullptr)
        return nullptr;
    if (*p == '"' || *p == '\'') {
        p = SkipEntityValue(text, p);
    } else if (text.StartsWith(p, "SYSTEM") || text.StartsWith(p, "PUBLIC")) {
        p = SkipExternalId(text, p, kInside);
        // NDATA is looked for only on general entities; after a parameter entity it is left to the
        // ">" test below, which refuses it.
        if (p != nullptr && !parameter) {
            const Byte* q = SkipSpace(p, text.end);
            // q > p requires a blank before NDATA; without one "NDATA" stays in place and fails as
            // malformed.
            if (q > p && text.StartsWith(q, "NDATA")) {
                q = SkipRequiredSpace(text, q + 5, kInside, "after NDATA");
                p = q == nullptr ? nullptr : SkipName(text, q, kInside);
            }
        }
    } else {
        // Text ending partway through SYSTEM or PUBLIC is cut.
        return EndsInside(text, p, {"SYSTEM", "PUBLIC"}) ? text.Cut(kInside)
                                                          : text.Fail(p, "a malformed entity declaration");
    }
    if (p == nullptr)
        return nullptr;
    p = SkipSpace(p, text.end);
    if (p == text.end)
        return text.Cut(kInside);
    return *p == '>' ? p + 1 : text.Fail(p, "a malformed entity declaration");
}

// "<!NOTATION" S Name S (ExternalID | PUBLIC S PubidLiteral) S? ">", from after "<!NOTATION".
const Byte* SkipNotationDeclaration(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "a notation declaration";
    p = SkipRequiredSpace(text, p, kInside, "after <!NOTATION");
    if (p == nullptr || (p = SkipName(text, p, kInside)) == nullptr ||
        (p = SkipRequiredSpace(text, p, kInside, "after the notation's name")) == nullptr)
        return nullptr;
    if (!text.StartsWith(p, "SYSTEM") && !text.StartsWith(p, "PUBLIC"))
        return EndsInside(text, p, {"SYSTEM", "PUBLIC"}) ? text.Cut(kInside)
                                                          : text.Fail(p, "a malformed notation declaration");
    // true lets a notation give a public id alone.
    p = SkipExternalId(text, p, kInside, true);
    if (p == nullptr)
        return nullptr;
    p = SkipSpace(p, text.end);
    if (p == text.end)
        return text.Cut(kInside);
    return *p == '>' ? p + 1 : text.Fail(p, "a malformed notation declaration");
}

// Steps over at most one quantifier.
const Byte* SkipQuantifier(const Byte* p, const Byte* end)
{
    return p < end && (*p == '?' || *p == '*' || *p == '+') ? p + 1 : p;
}

// A content model from its "(": mixed content ("#PCDATA" first, then names joined by
// "|", closed by ")*" when it names any), or groups of names joined all by "|" or all
// by ",", each with its "?", "*" or "+".
const Byte* SkipContentModel(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "an element declaration";
    const Byte* const end = text.end;
    // p is at the "("; q is the first byte of the model inside it.
    const Byte* q = SkipSpace(p + 1, end);
    if (text.StartsWith(q, "#PCDATA")) {
        bool names = false;
        // After "#PCDATA" each "|" must be followed by a name; names records whether any was.
        for (q = SkipSpace(q + 7, end); q < end && *q == '|'; q = SkipSpace(q, end)) {
            q = SkipName(text, SkipSpace(q + 1, end), kInside);
            if (q == nullptr)
                return nullptr;
            names = true;
        }
        // A ")" at the very end after names might still get its "*", so it is cut, e.g.
        // "(#PCDATA|a)" ending the text.
        if (q == end || (*q == ')' && q + 1 == end && names))
            return text.Cut(kInside);
        if (*q != ')')
            return text.Fail(q, "a malformed content model");
        // "(#PCDATA)" and "(#PCDATA)*" both pass; "(#PCDATA|a)" without the "*" fails.
        const bool star = q + 1 < end && q[1] == '*';
        if (names && !star)
            return text.Fail(q, "mixed content with names not closed by \")*\"");
        return q + (star ? 2 : 1);
    }
    // "#PCDATA" is recognised only first in the outer group; text ending partway through it, or
    // right after the "(", is cut.
    if (EndsInside(text, q, {"#PCDATA"}))
        return text.Cut(kInside);
    // One entry per open group, starting with the outer one whose "(" is at p; it keeps the first
    // join seen in that group so a different later one is refused, e.g. "(a,b|c)" fails at "|".
    std::vector<Byte> joins{0};  // per open group: 0, "|" or ","
    p = q;
    for (;;) {
        // A content particle: a group, or a name.
        p = SkipSpace(p, end);
        // A nested "(" opens a group; its first particle is read on the next turn.
        if (p < end && *p == '(') {
            joins.push_back(0);
            ++p;
            continue;
        }
        p = SkipName(text, p, kInside);
        if (p == nullptr)
            return nullptr;
        p = SkipQuantifier(p, end);
        // What follows it: the group's close, or its join and the next particle.
        for (;;) {
            p = SkipSpace(p, end);
            if (p == end)
                return text.Cut(kInside);
            // A ")" closes the innermost group with its quantifier; when the outer group closes
            // the model ends there, and otherwise a ")" or join must follow.
            if (*p == ')') {
                joins.pop_back();
                p = SkipQuantifier(p + 1, end);
                if (joins.empty())
                    return p;
                continue;
            }
            if (*p != '|' && *p != ',')
                return text.Fail(p, "a malformed content model");
            if (joins.back() != 0 && joins.back() != *p)
                return text.Fail(p, "a content model that joins by both \"|\" and \",\"");
            // break returns to the outer loop to read the particle after the join.
            joins.back() = *p++;
            break;
        }
    }
}

// "<!ELEMENT" S Name S ("EMPTY" | "ANY" | model) S? ">", from after "<!ELEMENT".
const Byte* SkipElementDeclaration(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "an element declaration";
    p = SkipRequiredSpace(text, p, kInside, "after <!ELEMENT");
    if (p == nullptr || (p = SkipName(text, p, kInside)) == nullptr ||
        (p = SkipRequiredSpace(text, p, kInside, "after the element's name")) == nullptr)
        return nullptr;
    if (text.StartsWith(p, "EMPTY"))
        p += 5;
    else if (text.StartsWith(p, "ANY"))
        p += 3;
    else if (*p == '(')
        p = SkipContentModel(text, p);
    else
        return EndsInside(text, p, {"EMPTY", "ANY"}) ? text.Cut(kInside)
                                                      : text.Fail(p, "a malformed element declaration");
    if (p == nullptr)
        return nullptr;
    p = SkipSpace(p, text.end);
    if (p == text.end)
        return text.Cut(kInside);
    return *p == '>' ? p + 1 : text.Fail(p, "a malformed element declaration");
}

// The internal subset from after its "[" up to and including its "]".
const Byte* SkipInternalSubset(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "the document type declaration";
    for (;;) {
        p = SkipSpace(p, text.end);
        if (p == text.end)
            return text.Cut(kInside);
        const Byte c = *p;
        if (c == ']')
            return p + 1;
        // Parameter-entity references are refused, their names quoted as in entity values.
        if (c == '%') {
            const Byte* name = p + 1;
            const Byte* q = name;
            while (q < text.end && q - name <= 64 && (kNameBytes[*q] || *q >= 0x80))
                ++q;
            const bool named = q < text.end && *q == ';' && q > name;
            return text.Fail(p, OtherEntity('%', named ? std::string_view(reinterpret_cast<const char*>(name),
                                                                          static_cast<std::size_t>(q - name))
                                                       : std::string_view()));
        }
        // Full prefixes are tried before EndsInside, so a truncated keyword is cut only when none
        // matches; a ">" there means the declaration closed with its subset still open.
        if (text.StartsWith(p, "<!--"))
            p = SkipComment(text, p + 4);
        else if (text.StartsWith(p, "<?"))
            p = SkipProcessingInstruction(text, p + 2);
        else if (text.StartsWith(p, "<!ELEMENT"))
            p = SkipElementDeclaration(text, p + 9);
        else if (text.StartsWith(p, "<!ENTITY"))
            p = SkipEntityDeclaration(text, p + 8);
        else if (text.StartsWith(p, "<!NOTATION"))
            p = SkipNotationDeclaration(text, p + 10);
        else if (text.StartsWith(p, "<!ATTLIST")) {
            // An attribute list is recorded as its own kind of fault, kAttributeLists, with no
            // message, at the offset text.At gives, and the scan stops.
            text.fault.Take(text.At(p), "", Kind::kAttributeLists);
            return nullptr;
        } else if (text.StartsWith(p, "<!["))
            return text.Fail(p, "a conditional section, which an internal subset cannot hold");
        else if (EndsInside(text, p, {"<!--", "<!ELEMENT", "<!ENTITY", "<!NOTATION", "<!ATTLIST", "<!["}))
            return text.Cut(kInside);
        else if (c == '>')
            return text.Fail(p, "an internal subset that is not closed by \"]\"");
        else
            return text.Fail(p, "markup an internal subset cannot hold");
        if (p == nullptr)
            return nullptr;
    }
}

}  // namespace

const Byte* SkipDoctype(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "the document type declaration";
    // p is just after "<!DOCTYPE"; the place after its ">" is returned.
    p = SkipRequiredSpace(text, p, kInside, "before the name");
    if (p == nullptr || (p = SkipName(text, p, kInside)) == nullptr)
        return nullptr;
    const Byte* q = SkipSpace(p, text.end);
    // q > p requires a blank between the name and SYSTEM or PUBLIC.
    if (q > p && (text.StartsWith(q, "SYSTEM") || text.StartsWith(q, "PUBLIC"))) {
        p = SkipExternalId(text, q, kInside);
        if (p == nullptr)
            return nullptr;
        q = SkipSpace(p, text.end);
    }
    // The internal subset is optional, with or without an external id before it.
    if (q < text.end && *q == '[') {
        q = SkipInternalSubset(text, q + 1);
        if (q == nullptr)
            return nullptr;
        q = SkipSpace(q, text.end);
    }
    // Text ending at q or partway through SYSTEM or PUBLIC is cut; anything but ">" fails.
    if (q == text.end || EndsInside(text, q, {"SYSTEM", "PUBLIC"}))
        return text.Cut(kInside);
    return *q == '>' ? q + 1 : text.Fail(q, "a malformed document type declaration");
}

const Byte* ScanProlog(const Text& text, const Byte* p)
{
    constexpr const char* kInside = "the prolog";
    // Returns the "<" that opens the root element, after the declaration, comments, processing
    // instructions, blanks and at most one document type declaration; start marks where the scan
    // began.
    const Byte* const start = p;
    bool doctype = false;
    for (;;) {
        p = SkipSpace(p, text.end);
        if (p == text.end)
            return text.Cut(kInside);
        if (*p != '<')
            return text.Fail(p, "text before the root element");
        if (text.StartsWith(p, "<?")) {
            const Byte* const target = p + 2;
            const Byte* q = SkipName(text, target, "a processing instruction");
            // "<?xml" is the declaration only at start, before any blank: " <?xml ..." reaches
            // SkipProcessingInstruction, which refuses it as not at the start. Only lowercase
            // "xml" of exactly three bytes counts, so "xml-stylesheet" is an ordinary instruction;
            // a null from SkipName ends the scan.
            if (q != nullptr && p == start && q - target == 3 && std::memcmp(target, "xml", 3) == 0)
                p = SkipXmlDeclaration(text, q);
            else if (q != nullptr)
                p = SkipProcessingInstruction(text, target);
            else
                return nullptr;
        } else if (text.StartsWith(p, "<!--")) {
            p = SkipComment(text, p + 4);
        } else if (text.StartsWith(p, "<!DOCTYPE")) {
            // A second "<!DOCTYPE" fails.
            if (doctype)
                return text.Fail(p, "a second document type declaration");
            doctype = true;
            p = SkipDoctype(text, p + 9);
        } else if (text.StartsWith(p, "<![CDATA[")) {
            // A CDATA section before the root counts as text.
            return text.Fail(p, "text before the root element");
        } else if (p + 1 == text.end || EndsInside(text, p, {"<!--", "<!DOCTYPE", "<![CDATA["})) {
            // A lone "<" at the end, or a truncated "<!--", "<!DOCTYPE" or "<![CDATA[", is cut.
            return text.Cut(kInside);
        } else if (p[1] == '!') {
            return text.Fail(p, "markup XML does not know");
        } else {
            // Any other "<" not followed by "!" is handed back as the root element's start.
            return p;
        }
        if (p == nullptr)
            return nullptr;
    }
}

}  // namespace ostrel::importers::scan
