// mobstat's command line: every option in one table (options.cpp), with
// its names, whether it takes an argument, the modes it applies to and
// what it sets. An option given in a mode it does not apply to is a
// usage error that the table words; a new option is one row.
#pragma once

#include "analysis.h"
#include "bonnmotion_source.h"
#include "report.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mobstat {

// What a run writes: the report (text, JSON or CSV), the series, or a
// trace instead of either (--to ns2, --cut, --ns2-god). Two modes that
// write a trace exclude each other; the message names them in this order.
enum class Mode { report, series, toNs2, cut, god };

// A set of modes.
using Modes = unsigned;
constexpr Modes modes(Mode m) { return 1u << static_cast<unsigned>(m); }
template <typename... More>
constexpr Modes modes(Mode m, More... more)
{
    return modes(m) | modes(more...);
}
constexpr Modes everyMode = modes(Mode::report, Mode::series, Mode::toNs2, Mode::cut, Mode::god);

// Whether the mode writes a trace rather than figures.
constexpr bool writesTrace(Mode m) { return m == Mode::toNs2 || m == Mode::cut || m == Mode::god; }

struct Option;

// An option as the command line gave it, under the name it was given by.
struct GivenOption {
    const Option* option = nullptr;
    std::string name;
};

struct Settings {
    Mode mode = Mode::report;
    bool help = false; // -h, --help: the usage text and nothing else
    AnalysisOptions analysis;
    bool links = true;
    ReportFormat format = ReportFormat::text;
    bool gnuplot = false;
    std::string perNodePath, linksPath, viewPath;
    std::optional<std::string> input; // none, "" or "-": standard input
    double cut = 0.0;                  // --cut
    FormatChoice from = FormatChoice::detect;
    std::optional<std::int64_t> maxNodes;
    std::vector<GivenOption> given; // in the order of the command line
};

enum class Argument {
    none,  // a flag; "--name=value" is a usage error
    value, // the next argument, or after '=' ("--end=5"), or joined to a short name ("-r250")
    file,  // a value that names a file, so not empty
};

struct Option {
    std::string_view names[2]; // the second empty when it has one
    Argument argument = Argument::none;
    Modes applies = everyMode;
    // The mode the option asks for. Of the modes asked for, one that
    // writes a trace wins; two of those exclude each other.
    std::optional<Mode> selects;
    // The message when the option is given with the report or the series
    // it does not apply to; empty: "option NAME does not apply to MODE".
    std::string_view misplaced;
    // Takes the value (empty for a flag) given under `name`; returns the
    // usage error it makes, or "" when it is good.
    std::string (*take)(Settings& s, const std::string& name, std::string_view value);
};

// The table, in the order of the usage text.
std::span<const Option> optionTable();

extern const char usageText[];

// Writes "mobstat: MESSAGE" and the usage text to standard error; returns
// the status of a usage error, 2.
int usageError(const std::string& message);

// Reads the command line into `s` and checks that its options go
// together. Returns 0 when it is good (s.help for --help), else 2 after
// the usage error.
int parseCommandLine(int argc, char* argv[], Settings& s);

} // namespace mobstat
