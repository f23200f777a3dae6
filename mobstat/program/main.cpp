// mobstat: what an NS2 mobility script means for a wireless network.
#include "analysis.h"
#include "bonnmotion_source.h"
#include "cut.h"
#include "god_table.h"
#include "god_trace.h"
#include "ns2_script.h"
#include "output_file.h"
#include "report.h"
#include "spill_file.h"
#include "trace_reader.h"
#include "trace_writer.h"
#include "view.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

using namespace mobstat;

const char usageText[] =
    "Usage: mobstat [OPTION]... [FILE]\n"
    "Reports what an NS2 mobility script means for a wireless network: its\n"
    "movement, whether the movement has settled, and the links between nodes.\n"
    "With no FILE, or when FILE is -, reads standard input.\n"
    "FILE may also be a BonnMotion scenario (NAME.movements[.gz], NAME.params beside it).\n"
    "\n"
    "  -r R[,R...]       radio ranges (default 250)\n"
    "  --inclusive       nodes at exactly the range are linked too\n"
    "  --no-links        leave the link figures out\n"
    "  --begin T         start of the window (default 0)\n"
    "  --end T           end of the window (default the trace's endTime, else its last event)\n"
    "  --interval DT     step of the connectivity samples (default a thousandth of the window)\n"
    "  --format F        text (default), json or csv\n"
    "  --per-node FILE   one CSV row per node into FILE\n"
    "  --links FILE      every link interval of the one range into FILE\n"
    "  --series DT       a time series at begin, begin + DT, ... instead of the report\n"
    "  --view FILE       a page that plays the scenario with its links into FILE (HTML)\n"
    "  --gnuplot         the series as a gnuplot command that draws the mean speed\n"
    "  --memory SIZE     the memory the link analysis may count on, as 512M or 16G\n"
    "                    (default the machine's)\n"
    "  --threads N       worker threads of the link analysis, all ranges together (default one per core)\n"
    "  --cut T           instead of the report, the trace from time T on, with times T less\n"
    "  --ns2-god         instead of the report, the trace with ns-2's god table of hop counts\n"
    "                    merged in (at one range, -r, default 250)\n"
    "  --from F          the input's format: ns2 or bonnmotion (default: what its first byte shows)\n"
    "  --to ns2          instead of the report, the scenario as an NS2 mobility script\n"
    "  --max-nodes N     the most nodes the trace may name (default 10000000; with\n"
    "                    --ns2-god 2000, at most 65534)\n"
    "  -h, --help        this text\n";

struct Settings {
    AnalysisOptions analysis;
    bool links = true;
    ReportFormat format = ReportFormat::text;
    bool formatGiven = false;
    bool gnuplot = false;
    std::string perNodePath, linksPath, viewPath, input;
    bool inputGiven = false;
    bool cutGiven = false;
    double cut = 0.0;
    bool god = false;
    bool toNs2 = false;
    FormatChoice from = FormatChoice::detect;
    bool maxNodesGiven = false;
    std::int64_t maxNodes = 0; // when maxNodesGiven
    std::vector<std::string> optionsGiven;
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "mobstat: %s\n%s", message.c_str(), usageText);
    return 2;
}

bool finiteNumber(std::string_view text, double& v) { return parseNumber(text, v) && std::isfinite(v); }

// Plain decimal digits, at least one and at most maxDigits of them.
bool wholeNumber(std::string_view text, std::size_t maxDigits, long& n)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    n = std::stol(std::string(text));
    return true;
}

// A size as 512M or 1.5G: a number above 0, then K, M, G or T (powers
// of 1024).
bool parseSize(std::string_view text, double& bytes)
{
    if (text.empty())
        return false;
    const std::string_view units = "KMGT";
    const std::size_t unit = units.find(text.back());
    double v = 0;
    if (unit == std::string_view::npos || !finiteNumber(text.substr(0, text.size() - 1), v) || !(v > 0) ||
        v > 1e9)
        return false;
    bytes = v * std::pow(1024.0, static_cast<double>(unit + 1));
    return true;
}

bool parseRanges(std::string_view text, std::vector<double>& ranges)
{
    ranges.clear();
    for (;;) {
        const std::size_t comma = text.find(',');
        double r = 0;
        if (!finiteNumber(text.substr(0, comma), r) || !(r >= minRange && r <= maxMagnitude))
            return false;
        ranges.push_back(r);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// Returns 0 when the command line is good, else the exit status (2, or
// 0 after --help with `help` set).
int parseCommandLine(int argc, char* argv[], Settings& s, bool& help)
{
    s.analysis.ranges = {250.0};
    bool beginGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            const std::size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        } else if (arg.size() > 2 && arg.substr(0, 2) == "-r") {
            value = arg.substr(2);
            arg = "-r";
            hasValue = true;
        }
        const std::string name(arg);
        auto needValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        auto number = [&](double& v) -> int {
            if (!needValue())
                return usageError("option " + name + " needs a value");
            if (!finiteNumber(value, v))
                return usageError("option " + name + ": not a finite number: '" + std::string(value) + "'");
            if (!inDomain(v))
                return usageError("option " + name + ": '" + std::string(value) +
                                  "' is out of range (at most 1e150 in magnitude)");
            return 0;
        };
        auto noValue = [&]() -> int {
            return hasValue ? usageError("option " + name + " takes no value") : 0;
        };
        if (arg == "-h" || arg == "--help") {
            if (int e = noValue())
                return e;
            help = true;
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-')
            s.optionsGiven.push_back(name);
        if (arg == "-r" || arg == "--range") {
            if (!needValue())
                return usageError("option " + name + " needs a value");
            if (!parseRanges(value, s.analysis.ranges))
                return usageError("option " + name + ": ranges must be numbers from 1e-150 to 1e150: '" +
                                  std::string(value) + "'");
        } else if (arg == "--inclusive") {
            if (int e = noValue())
                return e;
            s.analysis.inclusive = true;
        } else if (arg == "--no-links") {
            if (int e = noValue())
                return e;
            s.links = false;
        } else if (arg == "--gnuplot") {
            if (int e = noValue())
                return e;
            s.gnuplot = true;
        } else if (arg == "--begin") {
            if (int e = number(s.analysis.begin))
                return e;
            beginGiven = true;
        } else if (arg == "--end") {
            if (int e = number(s.analysis.end))
                return e;
            s.analysis.endGiven = true;
        } else if (arg == "--interval" || arg == "--series") {
            double v = 0;
            if (int e = number(v))
                return e;
            if (!(v > 0))
                return usageError("option " + name + " must be above 0");
            (arg == "--interval" ? s.analysis.interval : s.analysis.seriesStep) = v;
        } else if (arg == "--format") {
            if (!needValue())
                return usageError("option --format needs a value");
            s.formatGiven = true;
            if (value == "text")
                s.format = ReportFormat::text;
            else if (value == "json")
                s.format = ReportFormat::json;
            else if (value == "csv")
                s.format = ReportFormat::csv;
            else
                return usageError("unknown format '" + std::string(value) + "' (text, json or csv)");
        } else if (arg == "--per-node" || arg == "--links") {
            if (!needValue() || value.empty())
                return usageError("option " + name + " needs a file name");
            (arg == "--per-node" ? s.perNodePath : s.linksPath) = value;
        } else if (arg == "--view") {
            if (!needValue() || value.empty())
                return usageError("option --view needs a file name");
            s.viewPath = value;
        } else if (arg == "--memory") {
            if (!needValue())
                return usageError("option --memory needs a value");
            if (!parseSize(value, s.analysis.memory))
                return usageError("option --memory needs a size in bytes with K, M, G or T after it, such as 16G: '" +
                                  std::string(value) + "'");
        } else if (arg == "--threads") {
            if (!needValue())
                return usageError("option --threads needs a value");
            long n = 0;
            if (!wholeNumber(value, 4, n) || n < 1 || n > 1024)
                return usageError("option --threads needs a whole number from 1 to 1024");
            s.analysis.threads = static_cast<unsigned>(n);
        } else if (arg == "--cut") {
            if (int e = number(s.cut))
                return e;
            if (s.cut < 0)
                return usageError("option --cut must not be negative");
            s.cutGiven = true;
        } else if (arg == "--ns2-god") {
            if (int e = noValue())
                return e;
            s.god = true;
        } else if (arg == "--from") {
            if (!needValue())
                return usageError("option --from needs a value");
            if (value == "ns2")
                s.from = FormatChoice::ns2;
            else if (value == "bonnmotion")
                s.from = FormatChoice::bonnmotion;
            else
                return usageError("unknown input format '" + std::string(value) + "' (ns2 or bonnmotion)");
        } else if (arg == "--to") {
            if (!needValue())
                return usageError("option --to needs a value");
            if (value != "ns2")
                return usageError("unknown output format '" + std::string(value) + "' (ns2)");
            s.toNs2 = true;
        } else if (arg == "--max-nodes") {
            if (!needValue())
                return usageError("option --max-nodes needs a value");
            long n = 0;
            constexpr long most = std::int64_t{maxNodeNumber} + 1;
            if (!wholeNumber(value, 10, n) || n < 1 || n > most)
                return usageError("option --max-nodes needs a whole number from 1 to " + std::to_string(most));
            s.maxNodes = n;
            s.maxNodesGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + std::string(argv[i]));
        } else {
            if (s.inputGiven)
                return usageError("only one input file can be given");
            s.input = arg;
            s.inputGiven = true;
        }
    }
    if (s.toNs2 && (s.cutGiven || s.god))
        return usageError(std::string("--to and ") + (s.cutGiven ? "--cut" : "--ns2-god") + " exclude each other");
    if (s.toNs2 && s.from == FormatChoice::ns2)
        return usageError("--to ns2 writes a BonnMotion scenario as an NS2 script: not with --from ns2");
    if (s.cutGiven || s.god || s.toNs2) {
        if (s.cutGiven && s.god)
            return usageError("--cut and --ns2-god exclude each other");
        // The trace writers take only the options that shape their trace.
        const std::string mode = s.cutGiven ? "--cut" : s.god ? "--ns2-god" : "--to";
        for (const std::string& o : s.optionsGiven) {
            const bool godOption = o == "-r" || o == "--range" || o == "--inclusive" || o == "--end" ||
                                   o == "--threads";
            if (o != mode && o != "--max-nodes" && o != "--from" && !(s.god && godOption))
                return usageError("option " + o + " does not apply to " + mode);
        }
        if (s.god && s.analysis.ranges.size() != 1)
            return usageError("--ns2-god needs exactly one range");
    }
    // The god table holds every pair of nodes: its bound is far lower.
    if (s.god && s.maxNodes > godMaxNodes)
        return usageError("option --max-nodes needs a whole number from 1 to " + std::to_string(godMaxNodes) +
                          " with --ns2-god");
    if (!s.maxNodesGiven)
        s.maxNodes = s.god ? 2000 : defaultMaxNodes;
    if (s.analysis.endGiven && !(s.analysis.end > s.analysis.begin))
        return usageError(beginGiven ? "--end must be after --begin" : "--end must be after the begin, 0");
    if (s.gnuplot && s.analysis.seriesStep <= 0)
        return usageError("--gnuplot goes with --series");
    if (s.formatGiven && s.analysis.seriesStep > 0)
        return usageError("--format does not apply to --series (CSV, or --gnuplot)");
    if (!s.links && !s.linksPath.empty())
        return usageError("--links and --no-links exclude each other");
    if (!s.linksPath.empty() && s.analysis.ranges.size() != 1)
        return usageError("--links needs exactly one range");
    if (!s.viewPath.empty() && s.links && s.analysis.ranges.size() != 1)
        return usageError("--view needs exactly one range");
    if (!s.links)
        s.analysis.ranges.clear();
    return 0;
}

struct Writers {
    scenario::TraceWriter output, perNode;
};

int fail(const std::string& message)
{
    std::fprintf(stderr, "mobstat: %s\n", message.c_str());
    return 1;
}

// Hands what is left of the output to standard output: 0, or 1 with the
// message of the first failed write.
int flushOutput(scenario::TraceWriter& output)
{
    if (!scenario::flushTrace(output))
        return fail(std::string("error writing output: ") + std::strerror(output.error));
    return 0;
}

// The files the run writes, each with the option that names it.
std::vector<std::pair<std::string, std::string>> sideFiles(const Settings& s)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (!s.perNodePath.empty())
        files.emplace_back("--per-node", s.perNodePath);
    if (!s.linksPath.empty())
        files.emplace_back("--links", s.linksPath);
    if (!s.viewPath.empty())
        files.emplace_back("--view", s.viewPath);
    return files;
}

// A run must not write over its own input: 0, or the usage error for an
// output that is the input file (by device and inode, so also through a
// link or another path) or that another output names too.
int checkOutputs(const Settings& s)
{
    const FileIdentity input = identifyFile(s.input);
    if (sameFile(identifyRegularStream(STDOUT_FILENO), input))
        return usageError("standard output is the input trace");
    const auto files = sideFiles(s);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileIdentity id = identifyFile(files[i].second);
        if (sameFile(id, input))
            return usageError(files[i].first + " " + files[i].second + " is the input trace");
        for (std::size_t j = 0; j < i; ++j)
            if (files[j].second == files[i].second || sameFile(identifyFile(files[j].second), id))
                return usageError(files[j].first + " and " + files[i].first + " name the same file");
    }
    return 0;
}

// --cut and --ns2-god: a trace instead of the report.
int writeTrace(const Settings& s, scenario::TraceWriter& output)
{
    TraceReader reader;
    std::unique_ptr<BonnMotionSource> bonnmotion;
    if (!openScenario(reader, s.input, s.from, static_cast<std::int32_t>(s.maxNodes), bonnmotion))
        return fail(reader.fault.text());
    reader.threads = s.analysis.threads;
    // What the passes report their faults through: the reader, or the
    // BonnMotion scenario read from it.
    const TraceInput& input = bonnmotion ? bonnmotion->input() : reader;
    scenario::initTraceWriter(output, stdout);
    bool read = false;
    // As for the report: the god table and the link engine are not sized
    // with a check.
    try {
        if (s.cutGiven) {
            read = bonnmotion ? writeCutTrace(*bonnmotion, s.cut, output, isatty(STDERR_FILENO) != 0)
                              : writeCutTrace(reader, s.cut, output, isatty(STDERR_FILENO) != 0);
        } else {
            GodTraceOptions god;
            god.range = s.analysis.ranges[0];
            god.inclusive = s.analysis.inclusive;
            god.endGiven = s.analysis.endGiven;
            god.end = s.analysis.end;
            god.threads = s.analysis.threads;
            god.maxNodes = static_cast<std::int32_t>(s.maxNodes);
            god.progress = isatty(STDERR_FILENO) != 0;
            read = bonnmotion ? writeGodTrace(*bonnmotion, god, output) : writeGodTrace(reader, god, output);
        }
    } catch (const std::bad_alloc&) {
        return fail(input.name + ": cannot allocate the memory the analysis needs");
    }
    // What was written before an input fault was found stays; nothing
    // after it.
    if (!read)
        return fail(input.fault.text());
    return flushOutput(output);
}

// --to ns2: a BonnMotion scenario as an NS2 mobility script.
int writeNs2(const Settings& s, scenario::TraceWriter& output)
{
    TraceReader reader;
    if (!openTrace(reader, s.input))
        return fail(reader.fault.text());
    if (formatOf(reader, s.from) == InputFormat::ns2) {
        failFile(reader, FaultKind::input, "an NS2 trace already: --to ns2 writes a BonnMotion scenario as one");
        return fail(reader.fault.text());
    }
    BonnMotionScenario scenario;
    if (!readScenarioOf(reader, s.input, static_cast<std::int32_t>(s.maxNodes), scenario))
        return fail(reader.fault.text());
    scenario::initTraceWriter(output, stdout);
    writeNs2Script(scenario, output);
    return flushOutput(output);
}

} // namespace

int main(int argc, char* argv[])
{
    Settings s;
    bool help = false;
    if (int status = parseCommandLine(argc, argv, s, help))
        return status;
    if (help) {
        errno = 0;
        std::fputs(usageText, stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return fail(std::string("error writing output: ") + std::strerror(errno != 0 ? errno : EIO));
        return 0;
    }
    if (int status = checkOutputs(s))
        return status;
    // The writers of standard output and of --per-node, taken before
    // the analysis leaves the memory short: their buffers are large.
    const auto writers = std::make_unique<Writers>();
    scenario::TraceWriter& output = writers->output;
    if (s.toNs2)
        return writeNs2(s, output);
    if (s.cutGiven || s.god)
        return writeTrace(s, output);
    TraceReader reader;
    std::unique_ptr<BonnMotionSource> bonnmotion;
    if (!openScenario(reader, s.input, s.from, static_cast<std::int32_t>(s.maxNodes), bonnmotion))
        return fail(reader.fault.text());
    reader.threads = s.analysis.threads;
    // What the passes report their faults through: the reader, or the
    // BonnMotion scenario read from it.
    const TraceInput& input = bonnmotion ? bonnmotion->input() : reader;
    // The side files are opened before the analysis, so that one that
    // cannot be had stops the run at once; they replace the files they
    // name only once everything has been written.
    std::string error;
    OutputFile linksFile, perNodeFile, viewFile;
    if (!s.linksPath.empty() && !linksFile.open(s.linksPath, error))
        return fail(error);
    if (!s.perNodePath.empty() && !perNodeFile.open(s.perNodePath, error))
        return fail(error);
    if (!s.viewPath.empty() && !viewFile.open(s.viewPath, error))
        return fail(error);
    ViewRecorder view;
    if (!s.viewPath.empty())
        s.analysis.view = &view;
    s.analysis.linksFile = linksFile.stream();
    s.analysis.linksName = s.linksPath;
    s.analysis.progress = isatty(STDERR_FILENO) != 0;

    Analysis analysis;
    bool read = false;
    // The node tables are sized with a check; the link engine's records
    // of every node and of the links alive are not, and a trace of very
    // many nodes may find no room for them.
    try {
        read = bonnmotion ? analyseTrace(*bonnmotion, s.analysis, analysis) : analyseTrace(reader, s.analysis, analysis);
    } catch (const std::bad_alloc&) {
        return fail(input.name + ": cannot allocate the memory the analysis needs");
    } catch (const SpillError& e) {
        return fail(e.what());
    }
    if (!read)
        return fail(input.fault.text());
    if (!linksFile.close(error))
        return fail(error);
    if (!s.viewPath.empty()) {
        const std::string tooLarge = viewTooLarge(view, analysis.nodes);
        if (!tooLarge.empty())
            return fail(input.name + ": " + tooLarge);
        const double range = s.analysis.ranges.empty() ? -1.0 : s.analysis.ranges[0];
        const std::string page = viewPage(view, analysis, range, s.analysis.inclusive);
        errno = 0;
        const bool written = std::fwrite(page.data(), 1, page.size(), viewFile.stream()) == page.size();
        if (!viewFile.close(error, written ? 0 : (errno != 0 ? errno : EIO)))
            return fail(error);
    }

    if (!s.perNodePath.empty()) {
        scenario::TraceWriter& perNode = writers->perNode;
        scenario::initTraceWriter(perNode, perNodeFile.stream());
        writePerNode(perNode, analysis);
        // The writer's own errno says why a write failed; the stream's
        // error flag alone does not.
        const bool written = scenario::flushTrace(perNode);
        if (!perNodeFile.close(error, written ? 0 : perNode.error))
            return fail(error);
    }
    scenario::initTraceWriter(output, stdout);
    if (s.analysis.seriesStep > 0)
        writeSeries(output, analysis, s.gnuplot);
    else
        writeReport(output, analysis, s.analysis.inclusive, s.format);
    if (int status = flushOutput(output))
        return status;
    if (!perNodeFile.commit(error) || !linksFile.commit(error) || !viewFile.commit(error))
        return fail(error);
    return 0;
}
