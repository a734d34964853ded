// Zip extraction of a downloaded archive. The archive lies in the target folder, as
// a download leaves it in Temp; after each input nothing may have been written
// outside that folder: the scratch folder around it holds only the target folder and
// a canary file, and no entry name came into being where the system itself would put
// it (an absolute name, or a relative one from the working folder) or where it leads
// from the target folder.
#include "FuzzSupport.hpp"

#include "ostrel/Text.hpp"
#include "transfer/Deployment.hpp"
#include "transfer/Zip.hpp"

#include <boost/filesystem.hpp>
#include <minizip/unzip.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const std::string kCanary = "canary: must stay as it is\n";

fs::path Sandbox() { return fs::path(tarvel::fuzz::ScratchFolder()) / "zip"; }

// The names the archive's central directory gives, as far as it can be read.
std::vector<std::string> EntryNames(const std::string& archive)
{
    std::vector<std::string> names;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr)
        return names;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && names.size() < 10000; status = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

// Where a careless extraction would write an entry outside the target folder: the
// name as the system takes it (absolute, or from the working folder), and the name
// from the target folder; each also with backslashes as separators.
std::vector<fs::path> PlacesOutside(const std::string& name, const fs::path& target)
{
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::vector<fs::path> places;
    for (const std::string& text : {name, slashed}) {
        if (text.empty())
            continue;
        for (const fs::path& place : {fs::absolute(fs::path(text)), target / text})
            if (const fs::path normal = place.lexically_normal(); normal.string().rfind(target.string() + "/", 0) != 0)
                places.push_back(normal);
    }
    return places;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarvel::fuzz::StartHost();
    fs::remove_all(Sandbox());
    fs::create_directories(Sandbox() / "outside");
    std::ofstream(Sandbox() / "outside" / "canary.txt", std::ios::binary) << kCanary;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Small limits: a larger archive is refused the same way, sooner.
    tarvel::Deployment deployment = tarvel::CurrentDeployment();
    deployment.maxZipEntries = 64;
    deployment.maxZipBytes = std::uint64_t{4} << 20;
    const tarvel::ScopedDeployment scoped(deployment);

    const fs::path target = Sandbox() / "target";
    fs::remove_all(target);
    fs::create_directories(target);
    const fs::path archive = target / "download.zip";
    {
        std::ofstream out(archive.string(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::pair<fs::path, bool>> outside;
    for (const auto& name : EntryNames(archive.string()))
        for (const fs::path& place : PlacesOutside(name, target)) {
            boost::system::error_code error;
            outside.emplace_back(place, fs::exists(fs::symlink_status(place, error)));
        }

    std::string entry;
    tarvel::ExtractZip(ostrel::Utf8ToWString(archive.string()), ostrel::Utf8ToWString(target.string() + "/"), entry);

    // Nothing in the scratch folder outside the target folder.
    const fs::path scratch = tarvel::fuzz::ScratchFolder();
    for (fs::recursive_directory_iterator it(scratch), end; it != end; ++it) {
        const fs::path path = it->path();
        const std::string text = path.string();
        const bool inTarget = text.rfind(target.string(), 0) == 0;
        const bool known = path == Sandbox() || path == Sandbox() / "outside" ||
                           path == Sandbox() / "outside" / "canary.txt" || path == target;
        if (!inTarget && !known) {
            std::fprintf(stderr, "written outside the target folder: %s\n", text.c_str());
            __builtin_trap();
        }
    }
    if (tarvel::fuzz::ReadWholeFile((Sandbox() / "outside" / "canary.txt").string()) != kCanary)
        __builtin_trap();
    for (const auto& [place, existedBefore] : outside) {
        boost::system::error_code error;
        if (!existedBefore && fs::exists(fs::symlink_status(place, error))) {
            std::fprintf(stderr, "written outside the target folder: %s\n", place.string().c_str());
            __builtin_trap();
        }
    }
    tarvel::fuzz::ClearReport();
    return 0;
}
