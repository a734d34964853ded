/*
 * Converts text between UTF-8, UTF-16 wide strings and boost paths, and formats and reads numbers.
 * In the classic locale, numbers avoid streams: doubles are written as %.6g with to_chars, and
 * they are read by a hand scanner that mirrors the stream's extraction and reports where the
 * number began and ended and whether it failed. Any other locale goes through an imbued stream.
 * OneLineText makes text printable on one line by percent-escaping invalid bytes and layout
 * controls.
 */
#include "ostrel/Text.hpp"

#include <boost/filesystem/operations.hpp>
#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <locale.h>
#include <sstream>
#include <string_view>

namespace ostrel {

std::wstring Utf8ToWString(std::string text)
{
    std::wstring out;
    out.reserve(text.size());
    // utf8cpp's checked conversion throws on invalid UTF-8 instead of substituting.
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

// A null pointer gives an empty string.
std::wstring Utf8ToWString(const char* text) { return Utf8ToWString(std::string(text != nullptr ? text : "")); }

std::string WStringToUtf8(std::wstring text)
{
    // Elements are UTF-16 units: anything wider is no UTF-16 at all.
    for (wchar_t unit : text)
        if (static_cast<std::uint32_t>(unit) > 0xFFFF)
            throw utf8::invalid_utf16(static_cast<std::uint16_t>(unit));
    std::string out;
    out.reserve(text.size());
    // Surrogate pairs are joined into one four-byte sequence; an unpaired surrogate makes utf8cpp
    // throw.
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

boost::filesystem::path WStringToPath(const std::wstring& text)
{
    std::string utf8 = WStringToUtf8(text);
    // Backslashes become forward slashes, so a path written with '\\' separators, such as the temp
    // folder given to DownloadArtifact, splits into components.
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return boost::filesystem::path(utf8);
}

// The round trip through the wide string rejects invalid UTF-8 before a path is built.
boost::filesystem::path Utf8StringToPath(const std::string& text) { return WStringToPath(Utf8ToWString(text)); }

boost::filesystem::path MakePathFromCString(const char* text) { return Utf8StringToPath(std::string(text)); }

std::wstring PathToWString(const boost::filesystem::path& path) { return Utf8ToWString(path.string()); }

std::string PathToUtf8String(const boost::filesystem::path& path) { return WStringToUtf8(PathToWString(path)); }

std::ifstream OpenInputStream(const boost::filesystem::path& path)
{
    // Binary mode keeps bytes exactly, with no newline translation.
    return std::ifstream(path.string(), std::ios::in | std::ios::binary);
}

std::ofstream OpenOutputStream(const boost::filesystem::path& path)
{
    return std::ofstream(path.string(), std::ios::out | std::ios::binary);
}

bool CreateDirectories(const boost::filesystem::path& path)
{
    const boost::filesystem::path copy = path;
    // create_directories is true only when it created something, false when the path already
    // existed, and it throws on errors.
    return boost::filesystem::create_directories(copy);
}

namespace {

bool IsClassic(const std::locale& locale) { return locale == std::locale::classic(); }

template <typename T>
std::wstring StreamToString(const T& value, const std::locale& locale)
{
    std::ostringstream stream;
    stream.imbue(locale);
    stream << value;
    return Utf8ToWString(stream.str());
}

std::wstring AsciiToWide(const char* begin, const char* end) { return std::wstring(begin, end); }

// %.6g, as the classic stream writes it; fixed texts for the non-finite values.
std::size_t FormatDouble(double value, char* buffer, std::size_t size)
{
    if (std::isnan(value)) {
        // A NaN of either sign is written as "nan", with no sign.
        std::copy_n("nan", 3, buffer);
        return 3;
    }
    // General format with precision 6 matches %.6g: 0.1 becomes "0.1", 1e6 becomes "1e+06", and
    // 6.123233995736766e-17 becomes "6.12323e-17".
    const auto result = std::to_chars(buffer, buffer + size, value, std::chars_format::general, 6);
    return static_cast<std::size_t>(result.ptr - buffer);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Past the white space the extraction skips.
const char* SkipSpace(const char* p)
{
    // The text must be null-terminated; the set matches isspace in the C locale.
    while (IsSpace(*p))
        ++p;
    return p;
}

template <typename T>
T StreamFromString(const char* text, const std::locale& locale)
{
    std::istringstream stream{std::string(text)};
    stream.imbue(locale);
    T value{};
    stream >> value;
    return value;
}

// The double the stream's extraction takes when from_chars cannot give it: the
// conversion the extraction itself uses, strtod in the C locale, whatever locale the
// process set. A value past the doubles fails with the largest of its sign.
[[gnu::noinline]] void ReadOutOfRange(const char* number, const char* end, ClassicNumber<double>& reading)
{
    // The C locale is created once; if newlocale fails, it yields a null locale_t and the stream
    // path below is used instead.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(number, end);
    if (cLocale == locale_t{}) {
        reading.value = StreamFromString<double>(copy.c_str(), std::locale::classic());
        // The stream stores the largest double on overflow, so reaching that magnitude is taken as
        // failure.
        reading.failed = std::fabs(reading.value) == std::numeric_limits<double>::max();
        return;
    }
    const double value = strtod_l(copy.c_str(), nullptr, cLocale);
    // strtod_l gives infinity on overflow, so "1e400" fails with DBL_MAX; underflow gives zero or
    // a subnormal, so "1e-400" does not fail.
    reading.failed = std::isinf(value);
    reading.value = !reading.failed ? value : std::copysign(std::numeric_limits<double>::max(), value);
}

// The extraction takes [sign] digits [. digits] [e [sign] digits], the exponent only
// after a digit, and converts that. Without a digit in the mantissa, or in an exponent
// it took, it fails with 0.
ClassicNumber<double> ReadDouble(const char* text)
{
    ClassicNumber<double> reading;
    // begin marks the first character past white space, so a caller can tell leading blanks apart
    // from the number.
    const char* p = reading.begin = SkipSpace(text);
    const char* number = p;  // from_chars takes no '+'
    if (*p == '+')
        number = ++p;
    else if (*p == '-')
        ++p;
    bool mantissa = false;
    for (; IsDigit(*p); ++p)
        mantissa = true;
    if (*p == '.')
        for (++p; IsDigit(*p); ++p)
            mantissa = true;
    bool exponent = true;
    if (mantissa && (*p == 'e' || *p == 'E')) {
        ++p;
        // "1e" and "1e+" leave exponent false and fail, while end still points past what was
        // taken.
        if (*p == '+' || *p == '-')
            ++p;
        exponent = IsDigit(*p);
        while (IsDigit(*p))
            ++p;
    }
    // For "  -1.5e3x", begin is at '-', end at 'x', and the value is -1500.
    reading.end = p;
    if (!mantissa || !exponent) {
        reading.failed = true;
        return reading;
    }
    // from_chars rounds as strtod does; it declines what rounds to zero or infinity.
    const auto result = std::from_chars(number, p, reading.value);
    // An error here, or a stop short of p, hands the digits to the strtod path, so the boundary
    // cases use the same rounding the extraction uses.
    if (result.ec != std::errc() || result.ptr != p)
        ReadOutOfRange(number, p, reading);
    return reading;
}

// The extraction takes [sign] digits; a value past the type's range fails with the
// nearest bound (through long for int), and an unsigned type takes a negative number's
// magnitude negated, wrapped into its range.
template <typename T>
ClassicNumber<T> ReadInteger(const char* text)
{
    ClassicNumber<T> reading;
    const char* p = reading.begin = SkipSpace(text);
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // A lone sign or a non-digit fails with 0, and end stays just past the sign.
    if (!IsDigit(*p)) {
        reading.end = p;
        reading.failed = true;
        return reading;
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; IsDigit(*p); ++p) {
        // Past 1e17, digits are no longer added and overflow is set; the largest value multiplied
        // is 1e17, so magnitude * 10 + 9 always fits in 64 bits.
        if (magnitude > 100'000'000'000'000'000u)
            overflow = true;
        else
            magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
    reading.end = p;
    using Limits = std::numeric_limits<T>;
    const bool toMinimum = negative && std::is_signed_v<T>;
    // For int, 0 - (uint64)INT_MIN is 2,147,483,648, so "-2147483648" is accepted and one more
    // fails with INT_MIN.
    const std::uint64_t largest = toMinimum ? std::uint64_t{0} - static_cast<std::uint64_t>(Limits::min())
                                            : static_cast<std::uint64_t>(Limits::max());
    if (overflow || magnitude > largest) {
        reading.failed = true;
        reading.value = toMinimum ? Limits::min() : Limits::max();
        return reading;
    }
    // For unsigned short, "-1" passes the bound check as magnitude 1 and wraps to 65535.
    reading.value = static_cast<T>(negative ? std::uint64_t{0} - magnitude : magnitude);
    return reading;
}

}  // namespace

template <typename T>
std::wstring ToString(const T& value, const std::locale& locale)
{
    // Only the classic locale bypasses streams; any other locale keeps its own digits, separators
    // and grouping.
    if (!IsClassic(locale))
        return StreamToString(value, locale);
    char buffer[64];
    if constexpr (std::is_same_v<T, double>) {
        const std::size_t n = FormatDouble(value, buffer, sizeof buffer);
        return AsciiToWide(buffer, buffer + n);
    } else {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        // The 64-byte buffer holds any short or unsigned short in decimal.
        return AsciiToWide(buffer, result.ptr);
    }
}

std::string ToUtf8Number(double value)
{
    char buffer[64];
    // Always classic %.6g, whatever the process or stream locale.
    const std::size_t n = FormatDouble(value, buffer, sizeof buffer);
    return std::string(buffer, n);
}

template <typename T>
ClassicNumber<T> ReadClassicNumber(const char* text)
{
    if constexpr (std::is_floating_point_v<T>)
        return ReadDouble(text);
    else
        return ReadInteger<T>(text);
}

template <typename T>
T FromString(const char* text, const std::locale& locale)
{
    if (text == nullptr)
        return T{};
    if (IsClassic(locale))
        return ReadClassicNumber<T>(text).value;
    return StreamFromString<T>(text, locale);
}

// The templates are defined only in this file, so these listed types are the only ones other files
// can link against.
template ClassicNumber<int> ReadClassicNumber<int>(const char*);
template ClassicNumber<double> ReadClassicNumber<double>(const char*);
template ClassicNumber<unsigned short> ReadClassicNumber<unsigned short>(const char*);
template std::wstring ToString<short>(const short&, const std::locale&);
template std::wstring ToString<unsigned short>(const unsigned short&, const std::locale&);
template std::wstring ToString<double>(const double&, const std::locale&);
template int FromString<int>(const char*, const std::locale&);
template double FromString<double>(const char*, const std::locale&);
template unsigned short FromString<unsigned short>(const char*, const std::locale&);

std::string OneLineText(std::string_view utf8)
{
    // Most texts are printable ASCII: they stand as they are.
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    };
    const std::size_t size = utf8.size();
    // i is the first byte that is not printable ASCII, and everything before it is copied in one
    // step.
    std::size_t i = static_cast<std::size_t>(std::find_if_not(utf8.begin(), utf8.end(), plain) - utf8.begin());
    std::string shown(utf8.substr(0, i));
    if (i == size)
        return shown;
    shown.reserve(size + 8);
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto escape = [&](std::size_t from, std::size_t to) {
        for (; from < to; ++from) {
            const auto byte = static_cast<unsigned char>(utf8[from]);
            // Each escaped byte becomes three characters, for example 0xFF becomes "%FF".
            shown += {'%', hex[byte >> 4], hex[byte & 0xF]};
        }
    };
    while (i < size) {
        if (plain(utf8[i])) {
            shown.push_back(utf8[i++]);
            continue;
        }
        auto next = utf8.begin() + static_cast<std::ptrdiff_t>(i);
        utf8::uint32_t code = 0;
        // A byte that begins no character is shown as itself, so the line stays valid text.
        if (utf8::internal::validate_next(next, utf8.end(), code) != utf8::internal::UTF8_OK) {
            escape(i, i + 1);
            ++i;
            continue;
        }
        const auto end = static_cast<std::size_t>(next - utf8.begin());
        // A layout control is escaped byte by byte; any other valid multi-byte character is copied
        // whole.
        if (IsLayoutControl(code))
            escape(i, end);
        else
            shown.append(utf8, i, end - i);
        i = end;
    }
    return shown;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    // A null suffix counts as empty, so EndsWith then always returns true.
    const std::string_view tail(suffix != nullptr ? suffix : "");
    return text.size() >= tail.size() && std::string_view(text).substr(text.size() - tail.size()) == tail;
}

}  // namespace ostrel
