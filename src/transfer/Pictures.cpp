#include "transfer/Pictures.hpp"

#include "Main/Globals.hpp"
#include "ostrel/Text.hpp"
#include "transfer/Http.hpp"
#include "transfer/LocalNames.hpp"

#include <boost/filesystem/operations.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace tarvel {
namespace {

std::streamoff Length(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return stream ? length : -1;
}

// The names in the folder by the key the host's file system compares them by.
std::map<std::string, std::string> NamesIn(const boost::filesystem::path& folder)
{
    std::map<std::string, std::string> names;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        names.emplace(FoldedName(name), name);
    }
    return names;
}

void RemoveQuietly(const boost::filesystem::path& path)
{
    boost::system::error_code ignored;
    boost::filesystem::remove(path, ignored);
}

}  // namespace

bool IsOwnImageName(const std::string& name) { return FoldedName(name) == FoldedName(kInterfacePictureName); }

bool IsPlainImageName(const std::string& name)
{
    return !name.empty() && MakeSafeFileName(name) == name && !IsOwnImageName(name);
}

bool StreamsEqual(std::istream& first, std::istream& second)
{
    if (!first || !second)
        return false;
    const std::streamoff length = Length(first);
    if (length < 0 || length != Length(second))
        return false;
    std::array<char, 64 * 1024> a{}, b{};
    for (std::streamoff left = length; left > 0;) {
        const auto piece = static_cast<std::streamsize>(std::min<std::streamoff>(left, a.size()));
        if (!first.read(a.data(), piece) || !second.read(b.data(), piece) ||
            !std::equal(a.begin(), a.begin() + piece, b.begin()))
            return false;
        left -= piece;
    }
    return true;
}

std::wstring DownloadImage(const std::string& url)
{
    if (!IsHttpUrl(url))
        return L"";
    if (HoldsControlCharacter(url)) {
        RecordControlCharacterLine(url);
        return L"";
    }
    const std::wstring folder = FullDataPath(imagesFolder) + L"\\";
    auto pathOf = [&folder](const std::string& name) { return ostrel::WStringToPath(folder + ostrel::Utf8ToWString(name)); };
    std::string urlName = LocalNameFromUrl(url);
    while (IsOwnImageName(urlName))
        urlName.insert(urlName.begin(), '_');
    std::string name = urlName;
    // The file that bears the URL's name, as it is written there; "" for none.
    std::string known;
    std::ofstream out;
    {
        // Two threads fetching the same picture must not pick the same free name.
        std::lock_guard lock(DataFilesMutex());
        const std::map<std::string, std::string> present = NamesIn(ostrel::WStringToPath(FullDataPath(imagesFolder)));
        auto taken = [&present](const std::string& candidate) {
            return present.count(FoldedName(candidate)) != 0 || IsOwnImageName(candidate);
        };
        // "0" in front first, then the first character counts 1 to 9; every tenth step
        // makes the name longer, so the search ends.
        for (std::uint16_t k = 0; taken(name); k = static_cast<std::uint16_t>(k == 9 ? 0 : k + 1)) {
            if (k == 0)
                name.insert(name.begin(), '0');
            else
                name[0] = static_cast<char>('0' + k);
        }
        if (const auto it = present.find(FoldedName(urlName)); it != present.end())
            known = it->second;
        out = ostrel::OpenOutputStream(pathOf(name));
    }
    if (!out.is_open())
        return L"";
    // Only a 2xx answer is a picture: a redirect's or an error's page is not.
    const bool fetched = FetchToStream(url, out, PictureBounds());
    out.close();
    if (!fetched || out.fail()) {
        // A broken picture would stand as the comparison base of every later download.
        RemoveQuietly(pathOf(name));
        return L"";
    }
    if (!known.empty()) {
        bool equal = false;
        {
            std::ifstream fresh = ostrel::OpenInputStream(pathOf(name));
            std::ifstream earlier = ostrel::OpenInputStream(pathOf(known));
            equal = StreamsEqual(fresh, earlier);
        }
        if (equal) {
            RemoveQuietly(pathOf(name));
            name = known;
        }
    }
    return ostrel::Utf8ToWString(name);
}

}  // namespace tarvel
