// cad2gdl: loads one CAD-data file into the product database and prints the GDL
// master text and 3D text the add-on generates for it, running inside the stand-in
// host like the add-on does.
//
// See kHelp for the options and the exit statuses.
#include "HostSession.hpp"

#include "db/TarvelDB.hpp"
#include "db/gdl/GdlGeneration.hpp"

#include <json/json.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Appends the UTF-8 of a report line; plain ASCII is narrowed directly. The test and
// the copy are separate loops, each simple enough to run on whole vectors of units.
void AppendUtf8(std::string& out, const std::u16string& units)
{
    // ORing every unit gives a value of 0x80 or more exactly when some unit is outside ASCII: "ab"
    // gives 0x61|0x62 = 0x63 and is narrowed, while a unit such as 0xE9 sets the high bit and the
    // whole string goes through UniString. An empty string leaves high at 0 and appends nothing.
    char16_t high = 0;
    for (const char16_t unit : units)
        high |= unit;
    if (high >= 0x80) {
        out += GS::UniString(units).ToUtf8();
        return;
    }
    // Each unit is below 0x80 here, so narrowing char16_t to char keeps its value and the bytes
    // are already valid UTF-8.
    const std::size_t at = out.size();
    out.resize(at + units.size());
    std::copy(units.begin(), units.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Used for the JSON values, which need a string of their own per entry.
std::string Utf8(const std::u16string& units)
{
    std::string text;
    AppendUtf8(text, units);
    return text;
}

constexpr const char* kUsage = "usage: cad2gdl [--master | --3d | --json] FILE\n";
constexpr const char* kHelp =
    "Loads a CAD data file into the product database and prints the GDL texts the add-on\n"
    "generates for it: the master script, a separating comment line, then the 3D script.\n"
    "The Session Report's lines go to standard error.\n"
    "\n"
    "  --master  only the master script\n"
    "  --3d      only the 3D script\n"
    "  --json    one JSON object: master, script, report, alerts, exception, valid\n"
    "  --help    this text\n"
    "\n"
    "Exit status (the same with --json): 0 the import was whole and the scripts were\n"
    "generated; 1 the file could not be read (missing, a folder, unreadable, a read\n"
    "error, no XML at all, a root element other than geom) or generation failed; 2 wrong\n"
    "options; 3 the import was not whole (the file is cut, broken or not well-formed XML,\n"
    "declares attribute lists or an encoding that are not read, or an encoding its bytes\n"
    "are not in); 4 the import was whole but not all of it was\n"
    "made as written (a solid was refused, a reference named nothing, a number was not\n"
    "plain, a unit, element or operation was unknown; the report's warnings say which).\n"
    "With 3 and 4 what was generated is printed all the same, with the report's lines.\n";

// The separator between the two scripts; a comment in GDL.
constexpr const char* kSeparator = "! ---------------- 3D script ----------------\n";

// Every option error goes through here, so each one gets exit status 2 and the usage line on
// standard error.
int Usage(const std::string& wrong)
{
    std::cerr << "cad2gdl: " << wrong << '\n' << kUsage;
    return 2;
}

// What keeps the file from being read, or nothing.
std::optional<std::string> Unreadable(const char* file)
{
    // errno is read straight after the failing call. The checks run in order (existence, folder,
    // read permission), so a missing path never reaches the folder test.
    struct stat info {};
    if (stat(file, &info) != 0)
        return std::string(file) + (errno == ENOENT ? " does not exist" : ": " + std::string(std::strerror(errno)));
    if (S_ISDIR(info.st_mode))
        return std::string(file) + " is a folder, not a CAD data file";
    if (access(file, R_OK) != 0)
        return std::string(file) + " cannot be read: " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    // With no mode option both scripts are printed as text.
    bool json = false;
    bool master = true;
    bool script = true;
    const char* mode = nullptr;
    const char* file = nullptr;
    // The file and the option may come in any order. The first wrong argument returns at once, so
    // a later --help is never reached.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << '\n' << kHelp;
            return 0;
        }
        if (arg == "--json" || arg == "--master" || arg == "--3d") {
            // mode == arg compares the text, because arg is a std::string. "--3d --3d" is reported
            // as given twice, and "--3d --json" as excluding each other.
            if (mode != nullptr)
                return Usage(mode == arg ? arg + " is given twice" : std::string(mode) + " and " + arg + " exclude each other");
            mode = argv[i];
            json = arg == "--json";
            master = arg != "--3d";
            script = arg != "--master";
        } else if (arg.rfind("--", 0) == 0) {
            return Usage("unknown option " + arg);
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return Usage("one file at a time");
        }
    }
    if (file == nullptr)
        return Usage("no file given");
    // With --json an unreadable file does not stop the run: the load is still attempted, and what
    // comes of it goes into the JSON object, so JSON output is always produced.
    if (const auto wrong = Unreadable(file); wrong && !json) {
        std::cerr << "cad2gdl: " << *wrong << '\n';
        return 1;
    }

    // The session has to exist before the load and stay alive until its report is read below.
    tarvel::tools::HostSession session;
    std::optional<std::string> exception;
    tarvel::GdlWriter writer;
    // valid stays false if the load throws; the exception is tested first when choosing the exit
    // status, so that case ends with 1.
    bool valid = false;
    std::size_t losses = 0;
    try {
        tarvel::TarvelDB database = tarvel::TarvelDB::LoadFromFile(file);
        valid = database.valid;
        losses = database.lossWarnings;
        // Whatever was generated before an error is printed too.
        tarvel::GenerateGdlFromDatabase(database, writer);
    } catch (const std::exception& error) {
        exception = error.what();
    } catch (...) {
        exception = "unknown exception";
    }

    // Both scripts are always included in JSON, whatever was generated before an exception.
    if (json) {
        Json::Value out(Json::objectValue);
        out["master"] = writer.GetMasterScript();
        out["script"] = writer.GetScript();
        out["report"] = Json::Value(Json::arrayValue);
        out["alerts"] = Json::Value(Json::arrayValue);
        // Every entry goes into "report", and alert entries are also copied to "alerts", so
        // "alerts" is a subset of "report" in the same order.
        session.Report().ForEach([&](const standin::ReportEntry& entry) {
            out["report"].append(Utf8(entry.text));
            if (entry.alert)
                out["alerts"].append(Utf8(entry.text));
        });
        // exception is null in JSON when nothing was thrown.
        out["exception"] = exception ? Json::Value(*exception) : Json::Value(Json::nullValue);
        out["valid"] = valid;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        std::cout << Json::writeString(builder, out) << '\n';
    } else {
        if (master)
            writer.WriteMasterScript(std::cout);
        if (master && script)
            std::cout << kSeparator;
        if (script)
            writer.WriteScript(std::cout);
        // Flushing standard output first keeps the scripts ahead of the report when both streams
        // go to the same terminal.
        std::cout.flush();
        // The report in one write: a file can give many thousand lines.
        std::string report;
        std::size_t size = 0;
        // This first pass only sums a size to reserve; the string still grows if the UTF-8 text
        // turns out longer than the units count.
        session.Report().ForEach([&](const standin::ReportEntry& entry) { size += entry.text.size() + 8; });
        report.reserve(size);
        session.Report().ForEach([&](const standin::ReportEntry& entry) {
            report += entry.alert ? "alert: " : "report: ";
            AppendUtf8(report, entry.text);
            report += '\n';
        });
        if (exception)
            report += "error: " + *exception + '\n';
        std::cerr.write(report.data(), static_cast<std::streamsize>(report.size()));
    }
    // The statuses have a fixed precedence: an exception gives 1 before an incomplete import gives
    // 3, and that comes before losses giving 4.
    if (exception)
        return 1;
    if (!valid) {
        if (!json)
            std::cerr << "cad2gdl: the import of " << file << " was not whole; the scripts above are incomplete\n";
        return 3;
    }
    // Losses from the load and solids refused by the writer both lead to status 4.
    if (losses + writer.refusedSolids > 0) {
        if (!json)
            std::cerr << "cad2gdl: not all of " << file << " was made as written; the warnings above say what\n";
        return 4;
    }
    return 0;
}
