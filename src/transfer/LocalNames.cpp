#include "transfer/LocalNames.hpp"

#include <locale.h>
#include <utf8.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tarvel {
namespace {

bool IsForbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// The first "~" from `from` on that digits follow up to a dot or the end: where a short
// name's shape is.
std::size_t ShortNameTilde(const std::string& name, std::size_t from)
{
    for (std::size_t tilde = name.find('~', from); tilde != std::string::npos; tilde = name.find('~', tilde + 1)) {
        std::size_t end = tilde + 1;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        if (end > tilde + 1 && (end == name.size() || name[end] == '.'))
            return tilde;
    }
    return std::string::npos;
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The simple upper-case mappings of the C.UTF-8 locale, which has Unicode's case
// table. One for the process, freed when the library is unloaded or the process ends:
// every thread that folds names has been joined by then.
class CaseMapping {
public:
    CaseMapping() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {}
    ~CaseMapping()
    {
        if (locale_ != locale_t{})
            freelocale(locale_);
    }
    CaseMapping(const CaseMapping&) = delete;
    CaseMapping& operator=(const CaseMapping&) = delete;

    static const CaseMapping& Instance()
    {
        static const CaseMapping mapping;
        return mapping;
    }

    char32_t Upper(char32_t code) const
    {
        if (code < 0x80)
            return code >= 'a' && code <= 'z' ? code - 32 : code;
        if (code >= 0xD800 && code <= 0xDFFF)
            return code;
        // Without the table, every character outside ASCII is taken as one letter:
        // names are then kept apart more often than needed, never less.
        if (locale_ == locale_t{})
            return U'\uFFFD';
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), locale_));
    }

private:
    locale_t locale_;
};

}  // namespace

char32_t UpperCaseOf(char32_t code) { return CaseMapping::Instance().Upper(code); }

std::string FoldedName(const std::string& name)
{
    if (!utf8::is_valid(name.begin(), name.end()))
        return name;
    std::u16string units;
    utf8::utf8to16(name.begin(), name.end(), std::back_inserter(units));
    // Unit by unit, as the host's table maps them: a pair's halves stay as they are.
    for (char16_t& unit : units) {
        const char32_t upper = UpperCaseOf(unit);
        if (upper <= 0xFFFF && !IsSurrogate(static_cast<char16_t>(upper)))
            unit = static_cast<char16_t>(upper);
    }
    std::string folded;
    utf8::utf16to8(units.begin(), units.end(), std::back_inserter(folded));
    return folded;
}

bool IsDeviceName(const std::string& name)
{
    // The part before the first dot, without the blanks that end it.
    std::string base = name.substr(0, name.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    // The devices' names are ASCII letters; only those are folded.
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c); });
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == device)
            return true;
    if (base.rfind("COM", 0) != 0 && base.rfind("LPT", 0) != 0)
        return false;
    const std::string_view number = std::string_view(base).substr(3);
    static constexpr std::array<std::string_view, 3> superscripts{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
           std::find(superscripts.begin(), superscripts.end(), number) != superscripts.end();
}

bool HasShortNameShape(const std::string& name) { return ShortNameTilde(name, 0) != std::string::npos; }

std::string WithoutShortNameShape(std::string name)
{
    for (std::size_t tilde = ShortNameTilde(name, 0); tilde != std::string::npos; tilde = ShortNameTilde(name, tilde + 1))
        name[tilde] = '_';
    return name;
}

std::string MakeSafeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "artifact";
    std::string safe;
    safe.reserve(name.size() + 1);
    auto it = name.begin();
    while (it != name.end()) {
        auto next = it;
        // One code point at a time; a malformed sequence costs one byte.
        if (utf8::internal::validate_next(next, name.end()) != utf8::internal::UTF8_OK) {
            safe.push_back('_');
            ++it;
            continue;
        }
        if (next - it == 1 && IsForbidden(static_cast<unsigned char>(*it)))
            safe.push_back('_');
        else
            safe.append(it, next);
        it = next;
    }
    // The host's file system drops them: "model.xml." would be "model.xml" there.
    for (auto end = safe.rbegin(); end != safe.rend() && (*end == '.' || *end == ' '); ++end)
        *end = '_';
    // Whatever stands in front: "~1.png" too, which a free-name step would make "0~1.png".
    safe = WithoutShortNameShape(std::move(safe));
    if (IsDeviceName(safe))
        safe.insert(safe.begin(), '_');
    return safe;
}

std::string LocalNameFromUrl(const std::string& url)
{
    const std::size_t slash = url.find_last_of("/\\");
    return MakeSafeFileName(slash == std::string::npos ? url : url.substr(slash + 1));
}

std::string MakeUniqueName(const std::string& name, std::set<std::string>& used)
{
    std::string candidate = name;
    const std::size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (int n = 2; used.count(FoldedName(candidate)) != 0; ++n)
        candidate = stem + "_" + std::to_string(n) + extension;
    used.insert(FoldedName(candidate));
    return candidate;
}

}  // namespace tarvel
