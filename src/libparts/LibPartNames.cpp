/*
 * Builds and checks names for new library parts. A typed name is trimmed of blanks and sanitized.
 * A name is free only when neither the active libraries (FindLibPartIndex) nor the files of the
 * product library folder hold it. Folder names are compared upper-cased as code points, and each
 * file counts both as it stands and with its %HH escapes decoded. ProposeUniqueName reads the
 * folder once and tries counters on the base until one gives a free name; PreviewPathFor derives a
 * picture path from a CAD-data path.
 */
#include "libparts/LibPartNames.hpp"

#include "Main/Globals.hpp"
#include "libparts/LibPartSpec.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/Interop.hpp"
#include "transfer/LocalNames.hpp"

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <exception>
#include <string_view>

namespace tarvel {
namespace {

namespace fs = boost::filesystem;

// Value of one hex digit of either case, or -1, which PercentDecoded takes as no escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%': "a%41b" becomes "aAb", while "%4G" and a
        // trailing "%4" are copied as they stand.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A file name's bytes as the host reads UTF-8 (a malformed byte U+FFFD).
std::wstring FileNameText(const std::string& bytes)
{
    return ostrel::ac::interop::ToWString(GS::UniString(bytes.c_str(), GS::CC_UTF8));
}

}  // namespace

void SanitizeFileName(std::wstring& name)
{
    constexpr std::wstring_view forbidden = L"*\"<>:/\\?|";
    for (wchar_t& c : name)
        if (forbidden.find(c) != std::wstring_view::npos || ostrel::IsLayoutControl(static_cast<char32_t>(c)))
            c = L'_';
}

bool IsBlank(wchar_t unit)
{
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
           unit == 0x205F || unit == 0x3000;
}

std::wstring CleanLibPartName(std::wstring name)
{
    std::size_t first = 0;
    while (first < name.size() && IsBlank(name[first]))
        ++first;
    std::size_t last = name.size();
    while (last > first && IsBlank(name[last - 1]))
        --last;
    // Trimming comes before sanitizing because a tab at either end is both a blank and a layout
    // control; sanitized first, it would become "_" and stay. A name of only blanks leaves first
    // at the end and gives an empty name.
    name = name.substr(first, last - first);
    SanitizeFileName(name);
    return name;
}

std::u32string FoldCase(const std::wstring& text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = static_cast<char32_t>(text[i]) & 0xFFFF;
        // A high surrogate followed by a low one is joined into one code point, so D801 DC00 gives
        // 0x10400; a lone surrogate is folded as its own value.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
            const char32_t trail = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
            if (trail >= 0xDC00 && trail <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (trail - 0xDC00);
                ++i;
            }
        }
        out.push_back(UpperCaseOf(code));
    }
    return out;
}

bool LibraryFolderNames::Holds(const std::wstring& name) const
{
    // An unreadable folder holds every name, so no name passes as free.
    return unreadable || names.count(FoldCase(name)) != 0;
}

LibraryFolderNames ReadLibraryFolderNames()
{
    LibraryFolderNames result;
    // With no product library folder set, the result is empty and readable, so only the active
    // libraries decide.
    if (libraryFolder.empty())
        return result;
    try {
        const fs::path folder = ostrel::WStringToPath(FullDataPath(libraryFolder));
        boost::system::error_code error;
        fs::directory_iterator it(folder, error);
        // No folder yet holds no file.
        if (error == boost::system::errc::no_such_file_or_directory)
            return result;
        // An error opening the folder, other than its absence, leaves error set, so the loop never
        // runs and the folder is marked unreadable; an error while stepping ends the loop the same
        // way.
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            boost::system::error_code ignored;
            if (fs::is_directory(it->path(), ignored))
                continue;
            const std::string stem = it->path().stem().string();
            result.names.insert(FoldCase(FileNameText(stem)));
            // A file "A%42.gsm" blocks both "A%42" and "AB".
            result.names.insert(FoldCase(FileNameText(PercentDecoded(stem))));
        }
        result.unreadable = static_cast<bool>(error);
    } catch (const std::exception&) {
        // No data root to look in: no name is known free.
        result.unreadable = true;
    }
    return result;
}

bool IsLibPartNameFree(const std::wstring& name)
{
    return !ReadLibraryFolderNames().Holds(name) && FindLibPartIndex(name) == 0;
}

bool IsDeviceLibPartName(const std::wstring& name) { return IsDeviceName(ostrel::WStringToUtf8(name)); }

bool IsShortLibPartName(const std::wstring& name) { return HasShortNameShape(ostrel::WStringToUtf8(name)); }

std::wstring ProposeUniqueName(const std::wstring& base)
{
    // The folder is read once for all counters, while the active libraries are asked again for
    // each candidate.
    const LibraryFolderNames files = ReadLibraryFolderNames();
    if (files.unreadable)
        return std::wstring();
    // The counter stops at its last value instead of wrapping, so the search ends.
    for (std::uint32_t counter = 10; counter <= 0xFFFF; ++counter) {
        const std::wstring digits = std::to_wstring(counter);
        const auto cut = [&](const std::wstring& text) {
            // Leaves room for the counter's digits: with a 120-unit base and counter 10, the base
            // keeps at most 97 units, for 99 in all.
            return text.substr(0, CutLength(text, kMaxLibPartNameUnits - digits.size())) + digits;
        };
        std::wstring candidate = cut(base);
        if (IsDeviceLibPartName(candidate))
            candidate = cut(L"_" + base);
        // The counter may complete the shape ("A~" and 10).
        if (IsShortLibPartName(candidate))
            candidate = ostrel::Utf8ToWString(WithoutShortNameShape(ostrel::WStringToUtf8(candidate)));
        if (FindLibPartIndex(candidate) == 0 && !files.Holds(candidate))
            return candidate;
    }
    return std::wstring();
}

std::string PreviewPathFor(const std::string& cadPath)
{
    // Only a dot after the last '/' or '\' counts: "dir/part.cad" gives "dir/part.png",
    // "part.tar.gz" gives "part.tar.png", and "dir.v2/part" gives empty.
    const std::size_t separator = cadPath.find_last_of("/\\");
    const std::size_t dot = cadPath.rfind('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return std::string();
    return cadPath.substr(0, dot) + ".png";
}

}  // namespace tarvel
