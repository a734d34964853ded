// Fetches and unpacks a 50 MB zip artifact from the loopback server through
// DownloadArtifact, and the same with the curl command line and unzip; prints both
// times (best of several runs) and their ratio.
#include "CatalogueServer.hpp"
#include "HostSession.hpp"
#include "RunsOption.hpp"
#include "Main/Globals.hpp"
#include "TempDir.hpp"
#include "ostrel/Text.hpp"
#include "transfer/Download.hpp"

#include <boost/filesystem/operations.hpp>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Entries of random bytes with a little repetition, so deflate has work but the
// archive stays about as large as its content.
void MakeArchive(const std::string& path, std::size_t totalBytes)
{
    // Writes a ZIP64-capable archive at path with libminizip. The generator's fixed seed of 42
    // makes every run of the benchmark build byte-for-byte the same content.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    std::mt19937_64 random(42);
    const std::vector<std::pair<std::string, std::size_t>> entries = {
        {"model.xml", totalBytes * 9 / 10}, {"model.png", totalBytes / 10}};
    std::vector<char> chunk(1 << 20);
    for (const auto& [name, size] : entries) {
        zip_fileinfo info{};
        // The final argument 1 turns on zip64 records for the entry.
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 1);
        for (std::size_t done = 0; done < size; done += chunk.size()) {
            // Each 1 MiB chunk is refilled eight bytes at a time from fresh 64-bit random values;
            // 1 << 20 divides by 8, so no bytes are left stale.
            for (std::size_t i = 0; i < chunk.size(); i += 8) {
                const std::uint64_t value = random();
                std::copy_n(reinterpret_cast<const char*>(&value), 8, chunk.data() + i);
            }
            // The last write of an entry is cut to what remains, so an entry size that is not a
            // whole number of chunks still comes out exact.
            zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(std::min(chunk.size(), size - done)));
        }
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr const char* kUsage = "usage: bench_transfer [RUNS]\n";
constexpr const char* kHelp =
    "Fetches and unpacks a 50 MB zip artifact from the loopback server through\n"
    "DownloadArtifact, and the same with the curl command line and unzip: the best times\n"
    "of the runs and their ratio.\n"
    "\n"
    "  RUNS    runs of each, a whole number from 1 (default 5)\n"
    "  --help  this text\n";


}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    if (const auto exit = tarvel::bench::ReadRunsOption(argc, argv, "bench_transfer", kUsage, kHelp, runs))
        return *exit;
    tarvel::testing::TempDir temp;
    const auto special = temp.Path() / "special";
    const auto cli = temp.Path() / "cli";
    boost::filesystem::create_directories(special);
    boost::filesystem::create_directories(cli);
    const std::string archive = (temp.Path() / "artifact.zip").string();
    // 50u << 20 is 52,428,800 bytes of content before compression.
    MakeArchive(archive, 50u << 20);
    const auto archiveBytes = boost::filesystem::file_size(archive);

    standin::HostOptions options;
    options.specialLocation = special.string();
    tarvel::tools::HostSession session(options);
    tarvel::InitializeAddOnGlobals();
    standin::services::CatalogueServer server;
    server.AddFileFromDisk("/files/artifact.zip", archive);
    const std::string url = server.Url("/files/artifact.zip");

    // Both bests start far above any real time, so the first run's times always replace them.
    double addOn = 1e9, reference = 1e9;
    for (int run = 0; run < runs; ++run) {
        std::string localPath;
        auto start = Clock::now();
        // The artifact is fetched into the add-on's temp folder, with a trailing backslash as the
        // separator; a true return with an empty localPath still counts as failure.
        if (!tarvel::DownloadArtifact(url, localPath, tarvel::FullDataPath(tarvel::tempFolder) + L"\\") ||
            localPath.empty()) {
            std::fprintf(stderr, "DownloadArtifact failed\n");
            return 1;
        }
        addOn = std::min(addOn, Seconds(Clock::now() - start));
        // localPath must name the unpacked model.xml, whose size is 47,185,920 bytes; a different
        // size stops the benchmark before any timing is printed.
        if (boost::filesystem::file_size(ostrel::Utf8StringToPath(localPath)) != (50u << 20) * 9 / 10) {
            std::fprintf(stderr, "unpacked entry has the wrong size\n");
            return 1;
        }

        // Paths and URL are single-quoted for the shell; unzip's -o overwrites the previous run's
        // files without asking, and -q keeps its output off the timing.
        const std::string command = "curl -s -o '" + (cli / "artifact.zip").string() + "' '" + url +
                                    "' && unzip -o -q '" + (cli / "artifact.zip").string() + "' -d '" +
                                    cli.string() + "'";
        start = Clock::now();
        // Because of &&, a nonzero status means either curl or unzip failed; the measured time
        // includes starting the shell.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "curl or unzip failed\n");
            return 1;
        }
        reference = std::min(reference, Seconds(Clock::now() - start));
    }
    std::printf("archive %.1f MB, best of %d runs\n", archiveBytes / 1048576.0, runs);
    std::printf("DownloadArtifact   %.3f s\n", addOn);
    std::printf("curl + unzip       %.3f s\n", reference);
    // A ratio above 1 means DownloadArtifact was slower than curl and unzip.
    std::printf("ratio              %.2f (goal at most 1.3)\n", addOn / reference);
    return 0;
}
