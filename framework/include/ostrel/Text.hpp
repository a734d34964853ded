// Text conversions (UTF-8 narrow, UTF-16 wide), paths, binary streams, folders and
// the number text of every generated script.
//
// A std::wstring holds UTF-16 code units, one per element, even where wchar_t is
// wider. Paths are built from UTF-8; a backslash in a path text is a separator.
#pragma once

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <locale>
#include <string>
#include <string_view>

namespace ostrel {

// Validating conversions: the first malformed sequence throws utfcpp's exception.
std::wstring Utf8ToWString(std::string text);
std::wstring Utf8ToWString(const char* text);
std::string WStringToUtf8(std::wstring text);

boost::filesystem::path WStringToPath(const std::wstring& text);
boost::filesystem::path Utf8StringToPath(const std::string& text);
boost::filesystem::path MakePathFromCString(const char* text);
std::wstring PathToWString(const boost::filesystem::path& path);
std::string PathToUtf8String(const boost::filesystem::path& path);

// Never throw for a file that cannot be opened: the stream is then not open.
std::ifstream OpenInputStream(const boost::filesystem::path& path);
std::ofstream OpenOutputStream(const boost::filesystem::path& path);

// True when a folder was created, false when it already existed; throws
// boost::filesystem::filesystem_error when it cannot be created.
bool CreateDirectories(const boost::filesystem::path& path);

// The stream's default text of the value (six significant digits for doubles).
template <typename T>
std::wstring ToString(const T& value, const std::locale& locale);

// Standard stream extraction: leading white space skipped, trailing characters
// ignored, 0 for a text that does not begin with a number.
template <typename T>
T FromString(const char* text, const std::locale& locale);

// What the classic-locale stream extraction of one value makes of a text, found
// without a stream: the value it stores, whether it fails, where the number begins
// (after the white space it skips) and the first character it leaves. A text of white
// space only fails with the value 0, beginning and ending at its end.
template <typename T>
struct ClassicNumber {
    T value{};
    bool failed = false;
    const char* begin = nullptr;
    const char* end = nullptr;
};
template <typename T>
ClassicNumber<T> ReadClassicNumber(const char* text);

extern template ClassicNumber<int> ReadClassicNumber<int>(const char*);
extern template ClassicNumber<double> ReadClassicNumber<double>(const char*);
extern template ClassicNumber<unsigned short> ReadClassicNumber<unsigned short>(const char*);
extern template std::wstring ToString<short>(const short&, const std::locale&);
extern template std::wstring ToString<unsigned short>(const unsigned short&, const std::locale&);
extern template std::wstring ToString<double>(const double&, const std::locale&);
extern template int FromString<int>(const char*, const std::locale&);
extern template double FromString<double>(const char*, const std::locale&);
extern template unsigned short FromString<unsigned short>(const char*, const std::locale&);

// The number text as UTF-8, with the classic locale; the same characters as ToString.
std::string ToUtf8Number(double value);

// UTF-8 text as one line of a report shows it: the layout controls (IsLayoutControl:
// C0, DEL and C1, the line and paragraph separators, the bidirectional controls) and
// bytes that begin no character as %HH of their bytes, so that a text from outside can
// neither end the line, begin one of its own, nor read in another order than stored.
std::string OneLineText(std::string_view utf8);

// The text ends with the suffix, byte for byte.
bool EndsWith(const std::string& text, const char* suffix);

// The line and paragraph separators beyond ASCII (U+0085, U+2028, U+2029) and the
// bidirectional controls: a text holding one breaks a line where none is, or reads in
// another order than it is stored.
constexpr bool IsBreakOrBidiControl(char32_t code)
{
    return code == 0x85 || code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}
// Those and the C0 and C1 controls and DEL: what a text from outside never carries
// into a script, a name or a line of its own.
constexpr bool IsLayoutControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || IsBreakOrBidiControl(code);
}

}  // namespace ostrel
