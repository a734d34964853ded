// The options of a benchmark that takes a number of runs and --help, read as the
// tools read theirs: --help on standard output, a wrong one named in one line with
// the usage on standard error (exit 2).
#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

namespace tarvel::bench {

// The exit status when the options end the program here; none when runs holds the
// number of runs to make (it keeps its default without a number).
inline std::optional<int> ReadRunsOption(int argc, char** argv, const char* program, const char* usage,
                                         const char* help, int& runs)
{
    const auto refuse = [&](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n%s", program, line.c_str(), usage);
        return 2;
    };
    bool counted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", usage, help);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9'))
            return refuse("unknown option " + arg);
        if (counted)
            return refuse("one number of runs at most");
        // No run measures nothing, and no median is taken of none.
        const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), runs);
        if (error != std::errc() || end != arg.data() + arg.size() || runs < 1)
            return refuse(arg + " is no number of runs");
        counted = true;
    }
    return std::nullopt;
}

}  // namespace tarvel::bench
