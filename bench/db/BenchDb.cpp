// Times and peak memory of loading a generated CAD-data file into the product
// database plus generating its GDL text, against a bare pugixml parse of the same
// file: in one process (load, generation and import alone, heap peaks), and as
// whole processes (cad2gdl FILE against a program that only calls load_file), in
// rounds of a shuffled order, medians of the rounds, with the machine's load.
//
//   bench_db [--kind regular|rough|exporter] [--pairs N] [--instructions] [--keep DIR]
//            [--against CAD2GDL]... [--pin CPU] [--processes-only] [MEGABYTES...]
//   bench_db --profile-import MEGABYTES   (the import alone, for a profiler)
//
// Every kind of file and 5 and 50 MB by default; --instructions also counts the
// instructions of one run of each program under callgrind (independent of the load).
// --against adds another build's cad2gdl to the whole processes (and to the
// instructions), in the same rounds, so that the builds meet the same load; --pin runs
// every program on one core; --processes-only leaves out the measures in this process.
#include "CadGenerator.hpp"

#include "HostSession.hpp"

#include "db/TarvelDB.hpp"
#include "db/gdl/GdlGeneration.hpp"
#include "db/import/ImportTarvelDB.hpp"

#include <boost/filesystem.hpp>
#include <malloc.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The heap is counted only in the runs that measure memory, so that counting does
// not slow the timed runs (it would burden many small allocations more than few big ones).
bool tracking = true;
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void Count(long long delta)
{
    if (!tracking)
        return;
    const long long now = liveBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* Allocate(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    if (tracking)
        Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void Release(void* p)
{
    if (p == nullptr)
        return;
    if (tracking)
        Count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

void* PugiAllocate(std::size_t size)
{
    void* p = std::malloc(size);
    if (p != nullptr)
        if (tracking)
            Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

// Peak heap above what was live when the measurement began.
class PeakScope {
public:
    PeakScope() : base_(liveBytes.load()) { peakBytes.store(base_); }
    long long Peak() const { return peakBytes.load() - base_; }

private:
    long long base_;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Measure {
    double seconds = 1e30;
    long long peak = 0;
    double load = 1e30;
    double generate = 1e30;
    bool valid = false;
    std::size_t textBytes = 0;
};

// Each run in a fresh child process, so that every measurement starts from the
// same cold heap (a library part is created once per product, in a process whose
// heap has not held such a file before). The fastest run counts; the peak is the
// child's heap peak during the work.
template <typename F>
Measure Best(int runs, F&& f)
{
    Measure best;
    for (int i = 0; i < runs; ++i) {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            Measure m;
            PeakScope scope;
            const auto start = std::chrono::steady_clock::now();
            f(m);
            m.seconds = Seconds(start);
            m.peak = scope.Peak();
            if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m))
                _exit(2);
            _exit(0);
        }
        close(fds[1]);
        Measure m;
        if (read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m))
            std::abort();
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (m.seconds < best.seconds) {
            const long long peak = std::max(best.peak, m.peak);
            best = m;
            best.peak = peak;
        } else {
            best.peak = std::max(best.peak, m.peak);
        }
    }
    return best;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }


namespace {

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct ProcessRun {
    double seconds = 0;
    long maxRssKb = 0;
    int status = 0;
};

int pinnedCpu = -1;  // the core every measured program runs on, or none

// Runs a program with its output sent to /dev/null (or to logPath), and waits for it.
ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& logPath = "")
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int err = logPath.empty() ? null : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 1);
        dup2(err, 2);
        if (pinnedCpu >= 0) {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(pinnedCpu, &cpus);
            sched_setaffinity(0, sizeof cpus, &cpus);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProcessRun run;
    struct rusage usage {};
    wait4(child, &run.status, 0, &usage);
    run.seconds = Seconds(start);
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

// Whether a run of cad2gdl (or of the bare parse) went to its end: exit 0, or 4 when
// cad2gdl read the file whole but not all of it could be made as written (the
// generated files hold revolves whose profile crosses their axis).
bool Finished(int status)
{
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The instructions of one run under callgrind, or 0 when valgrind is not there.
double Instructions(const std::vector<std::string>& args, const boost::filesystem::path& folder)
{
    const std::string log = (folder / "callgrind.log").string();
    std::vector<std::string> command = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                        "--log-file=" + log};
    command.insert(command.end(), args.begin(), args.end());
    if (!boost::filesystem::exists(command[0]) || !Finished(RunProcess(command).status))
        return 0;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find("Collected : ");
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + 12);
    }
    return 0;
}

struct Against {
    double seconds = 0;
    double ratio = 0;  // the median of the rounds' ratios of this build to that one
    double mb = 0;
};

struct ProcessFigures {
    double cad2gdl = 0;
    double parse = 0;
    double ratio = 0;
    double cad2gdlMb = 0;
    double parseMb = 0;
    std::vector<Against> against;  // the other builds' cad2gdl, in the order given
};

// cad2gdl FILE against the bare parse of FILE (and against other builds' cad2gdl),
// in rounds of a shuffled order, the medians of the rounds.
ProcessFigures CompareProcesses(const std::string& path, int pairs, const std::vector<std::string>& against)
{
    std::vector<std::vector<std::string>> programs = {{CAD2GDL_PATH, path}, {BARE_PARSE_PATH, path}};
    for (const auto& other : against)
        programs.push_back({other, path});
    const std::size_t n = programs.size();
    for (std::size_t k = 0; k < n; ++k)  // the file into the page cache, the programs too
        if (!Finished(RunProcess(programs[k]).status))
            std::printf("         %s did not finish cleanly on %s\n", programs[k][0].c_str(), path.c_str());
    std::vector<std::vector<double>> seconds(n), rss(n), ratios(n);
    std::mt19937 shuffler(1);
    for (int i = 0; i < pairs; ++i) {
        // A new order each round, so that none always meets another's after-effects
        // (a turned order keeps who runs before whom).
        std::vector<std::size_t> order(n);
        for (std::size_t k = 0; k < n; ++k)
            order[k] = k;
        std::shuffle(order.begin(), order.end(), shuffler);
        std::vector<ProcessRun> runs(n);
        for (const std::size_t k : order)
            runs[k] = RunProcess(programs[k]);
        for (std::size_t k = 0; k < n; ++k) {
            seconds[k].push_back(runs[k].seconds);
            rss[k].push_back(static_cast<double>(runs[k].maxRssKb) / 1024);
            ratios[k].push_back(runs[0].seconds / runs[k].seconds);
        }
    }
    ProcessFigures f;
    f.cad2gdl = Median(seconds[0]);
    f.parse = Median(seconds[1]);
    f.ratio = Median(ratios[1]);
    f.cad2gdlMb = Median(rss[0]);
    f.parseMb = Median(rss[1]);
    for (std::size_t k = 2; k < n; ++k)
        f.against.push_back({Median(seconds[k]), Median(ratios[k]), Median(rss[k])});
    return f;
}

struct InProcessFigures {
    double total = 0;
};

// Load plus generation and the bare parse inside this process (each run a fresh child).
InProcessFigures CompareInProcess(const std::string& path, int runs)
{
    const auto parseOnce = [&](Measure&) {
        std::ifstream stream(path, std::ios::binary);
        pugi::xml_document document;
        if (!document.load(stream))
            std::abort();
    };
    const auto totalOnce = [&](Measure& m) {
        const auto start = std::chrono::steady_clock::now();
        tarvel::TarvelDB database = tarvel::TarvelDB::LoadFromFile(path);
        m.load = Seconds(start);
        const auto generateStart = std::chrono::steady_clock::now();
        tarvel::GdlWriter writer;
        tarvel::GenerateGdlFromDatabase(database, writer);
        const std::string master = writer.GetMasterScript();
        const std::string script = writer.GetScript();
        m.generate = Seconds(generateStart);
        m.valid = database.valid;
        m.textBytes = script.size() + master.size();
    };
    // Parse and load alternate, so that both meet the same load of the machine;
    // the ratio is the median of the pairs.
    Measure parse;
    Measure total;
    std::vector<double> ratios;
    for (int i = 0; i <= runs; ++i) {
        tracking = i == runs;  // the last pair measures memory only
        const Measure p = Best(1, parseOnce);
        const Measure t = Best(1, totalOnce);
        if (tracking) {
            parse.peak = p.peak;
            total.peak = t.peak;
            break;
        }
        ratios.push_back(t.seconds / p.seconds);
        parse.seconds = std::min(parse.seconds, p.seconds);
        if (t.seconds < total.seconds) {
            const long long peak = total.peak;
            total = t;
            total.peak = peak;
        }
    }
    tracking = false;
    std::printf("  in one process: parse %.3f s, load %.3f s + generation %.3f s = %.3f s (fastest runs), "
                "ratio %.2f (median of %d pairs)\n",
                parse.seconds, total.load, total.generate, total.seconds, Median(ratios), runs);
    std::printf("                  heap peak %.1f MB against the parse's %.1f MB: %.2f; text %.1f MB; valid %s\n",
                static_cast<double>(total.peak) / 1048576.0, static_cast<double>(parse.peak) / 1048576.0,
                static_cast<double>(total.peak) / static_cast<double>(parse.peak),
                static_cast<double>(total.textBytes) / 1048576.0, total.valid ? "yes" : "NO");
    const Measure import = Best(runs, [&](Measure& m) {
        std::ifstream stream(path, std::ios::binary);
        pugi::xml_document document;
        document.load(stream);
        tarvel::ImportContext context;
        tarvel::TarvelDB database;
        const auto start = std::chrono::steady_clock::now();
        tarvel::ImportTarvelDB(context, document.child("geom"), database);
        m.load = Seconds(start);
    });
    std::printf("                  import alone %.3f s\n", import.load);
    return {total.seconds};
}

constexpr const char* kUsage =
    "usage: bench_db [--kind regular|rough|exporter] [--pairs N] [--instructions] [--keep DIR]\n"
    "                [--against CAD2GDL]... [--pin CPU] [--processes-only] [MEGABYTES...]\n"
    "       bench_db --profile-import MEGABYTES\n";
constexpr const char* kHelp =
    "Times and peak memory of loading generated CAD data plus generating its GDL text,\n"
    "against a bare pugixml parse of the same file: in this process, and as whole\n"
    "processes (cad2gdl against a program that only parses), in rounds of a shuffled order.\n"
    "\n"
    "  --kind KIND          only files of this kind (default: regular, rough and exporter)\n"
    "  --pairs N            rounds (and pairs in this process) per file (default 7)\n"
    "  --instructions       also the instructions of one run of each program, under callgrind\n"
    "  --keep DIR           keeps a copy of each generated file in DIR\n"
    "  --against CAD2GDL    another build's cad2gdl in the same rounds (may be given again)\n"
    "  --pin CPU            runs every measured program on that core\n"
    "  --processes-only     leaves out the measures in this process\n"
    "  MEGABYTES            the sizes of the files (default 5 and 50)\n"
    "  --profile-import MB  for a profiler: the import alone of a rough file, five times\n"
    "  --help               this text\n";

// One line naming what is wrong with the options, the usage, and exit status 2.
int Refuse(const std::string& line)
{
    std::fprintf(stderr, "bench_db: %s\n%s", line.c_str(), kUsage);
    return 2;
}

// The whole text as a number, or nothing.
std::optional<double> Number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> Whole(const char* text, int least)
{
    const std::optional<double> value = Number(text);
    if (!value || *value != std::floor(*value) || *value < least || *value > 1'000'000)
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

int main(int argc, char** argv)
{
    pugi::set_memory_management_functions(&PugiAllocate, &Release);
    tracking = false;
    std::vector<double> sizes;
    std::vector<tarvel::bench::CadKind> kinds = {tarvel::bench::CadKind::Regular, tarvel::bench::CadKind::Rough,
                                                 tarvel::bench::CadKind::Exporter};
    int pairs = 7;
    bool instructions = false;
    bool inProcess = true;
    std::string keep;
    std::vector<std::string> against;
    std::optional<double> profile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        const bool valued = arg == "--kind" || arg == "--against" || arg == "--pin" || arg == "--pairs" ||
                            arg == "--keep" || arg == "--profile-import";
        if (valued && i + 1 >= argc)
            return Refuse(arg + " needs a value after it");
        if (arg == "--kind") {
            const std::string kind = argv[++i];
            if (kind != "regular" && kind != "rough" && kind != "exporter")
                return Refuse("no kind " + kind + " (regular, rough or exporter)");
            kinds = {kind == "rough"      ? tarvel::bench::CadKind::Rough
                     : kind == "exporter" ? tarvel::bench::CadKind::Exporter
                                          : tarvel::bench::CadKind::Regular};
        } else if (arg == "--against") {
            against.push_back(argv[++i]);
        } else if (arg == "--pin") {
            const std::optional<int> cpu = Whole(argv[++i], 0);
            if (!cpu)
                return Refuse(std::string(argv[i]) + " is no core number for --pin");
            pinnedCpu = *cpu;
        } else if (arg == "--processes-only") {
            inProcess = false;
        } else if (arg == "--pairs") {
            const std::optional<int> n = Whole(argv[++i], 1);
            if (!n)
                return Refuse(std::string(argv[i]) + " is no number of pairs for --pairs");
            pairs = *n;
        } else if (arg == "--instructions") {
            instructions = true;
        } else if (arg == "--keep") {
            keep = argv[++i];
        } else if (arg == "--profile-import") {
            profile = Number(argv[++i]);
            if (!profile || *profile <= 0)
                return Refuse(std::string(argv[i]) + " is no size in megabytes for --profile-import");
        } else if (arg.rfind("-", 0) == 0 && !Number(arg.c_str())) {
            return Refuse("unknown option " + arg);
        } else {
            const std::optional<double> mb = Number(arg.c_str());
            if (!mb || *mb <= 0)
                return Refuse(arg + " is no size in megabytes");
            sizes.push_back(*mb);
        }
    }
    if (profile) {
        if (argc != 3)
            return Refuse("--profile-import takes no other option");
        // For a profiler: the import alone, a few times in this process.
        const auto cad = tarvel::bench::GenerateRoughCad(static_cast<std::size_t>(*profile * 1048576));
        pugi::xml_document document;
        document.load_buffer(cad.xml.data(), cad.xml.size());
        tarvel::tools::HostSession session;
        for (int i = 0; i < 5; ++i) {
            tarvel::ImportContext context;
            tarvel::TarvelDB database;
            const auto start = std::chrono::steady_clock::now();
            tarvel::ImportTarvelDB(context, document.child("geom"), database);
            std::printf("import %.3f s\n", Seconds(start));
            session.Report().Clear();
        }
        return 0;
    }
    if (sizes.empty())
        sizes = {5, 50};

    tarvel::tools::HostSession session;
    const auto folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bench_db_%%%%%%");
    boost::filesystem::create_directories(folder);
    std::printf("cores %ld; load at start %s\n", sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());

    for (const auto kind : kinds) {
        const char* kindName = kind == tarvel::bench::CadKind::Rough      ? "rough"
                               : kind == tarvel::bench::CadKind::Exporter ? "exporter"
                                                                          : "regular";
        ProcessFigures first;
        double firstMb = 0;
        for (double mb : sizes) {
            const auto cad = tarvel::bench::GenerateCad(kind, static_cast<std::size_t>(mb * 1024 * 1024));
            const std::string name = std::string(kindName) + "_" + std::to_string(static_cast<int>(mb)) + ".xml";
            const std::string path = (folder / name).string();
            {
                std::ofstream(path, std::ios::binary) << cad.xml;
            }
            if (!keep.empty())
                boost::filesystem::copy_file(path, boost::filesystem::path(keep) / name,
                                             boost::filesystem::copy_options::overwrite_existing);
            const double fileMb = static_cast<double>(cad.xml.size()) / 1048576.0;
            std::printf("\n%s file, %.1f MB: %zu materials, %zu sketches, %zu parts, %zu solids, %zu assemblies "
                        "(%zu components, %zu levels), %zu optional values missing, %zu unknown elements\n",
                        kindName, fileMb, cad.materials, cad.sketches, cad.parts, cad.solids, cad.assemblies,
                        cad.components, cad.depth, cad.omissions, cad.unknown);
            std::printf("  load before %s\n", LoadAverage().c_str());
            if (inProcess)
                CompareInProcess(path, pairs);
            const ProcessFigures f = CompareProcesses(path, pairs, against);
            std::printf("  whole processes: cad2gdl %.3f s, bare load_file %.3f s, ratio %.2f (median of %d "
                        "rounds in shuffled order)\n",
                        f.cad2gdl, f.parse, f.ratio, pairs);
            std::printf("                   peak RSS %.1f MiB against %.1f MiB: %.2f\n", f.cad2gdlMb, f.parseMb,
                        f.cad2gdlMb / f.parseMb);
            for (std::size_t k = 0; k < against.size(); ++k)
                std::printf("                   against %s: %.3f s, ratio %.3f (median of the rounds' ratios), "
                            "%.3f (of the medians), %.2fx the bare parse against %.2fx; peak RSS %.1f MiB\n",
                            against[k].c_str(), f.against[k].seconds, f.against[k].ratio,
                            f.cad2gdl / f.against[k].seconds, f.cad2gdl / f.parse, f.against[k].seconds / f.parse,
                            f.against[k].mb);
            if (instructions) {
                const double t = Instructions({CAD2GDL_PATH, path}, folder);
                const double p = Instructions({BARE_PARSE_PATH, path}, folder);
                if (t > 0 && p > 0)
                    std::printf("                   instructions %.4g against %.4g: %.2f\n", t, p, t / p);
                for (const auto& other : against) {
                    const double a = Instructions({other, path}, folder);
                    if (t > 0 && a > 0)
                        std::printf("                   instructions %.0f against %.0f of %s: %.4f\n", t, a,
                                    other.c_str(), t / a);
                }
            }
            if (firstMb == 0) {
                first = f;
                firstMb = fileMb;
            } else {
                const double scale = fileMb / firstMb;
                std::printf("                   %.2fx the size of the first file: cad2gdl %.2fx its time and %.2fx "
                            "its peak (the bare parse %.2fx and %.2fx)\n",
                            scale, f.cad2gdl / first.cad2gdl, f.cad2gdlMb / first.cad2gdlMb, f.parse / first.parse,
                            f.parseMb / first.parseMb);
            }
            std::printf("  load after %s\n", LoadAverage().c_str());
            std::fflush(stdout);
        }
    }
    boost::filesystem::remove_all(folder);
    return 0;
}
