// mobstat: what an NS2 mobility script means for a wireless network.
// The command line (options.h) chooses the mode; main runs it and ends
// the run in one place.
#include "analysis.h"
#include "bonnmotion_source.h"
#include "cut.h"
#include "god_trace.h"
#include "ns2_script.h"
#include "options.h"
#include "output_file.h"
#include "report.h"
#include "spill_file.h"
#include "trace_reader.h"
#include "trace_writer.h"
#include "view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>
#include <malloc.h>
#include <unistd.h>

namespace {

using namespace mobstat;

// How a run ends: its exit status, and the message of a failure.
struct Ending {
    int status = 0;
    std::string message;
};

Ending failure(std::string message) { return {1, std::move(message)}; }

struct Writers {
    scenario::TraceWriter output, perNode;
};

// Hands what is left of the output to standard output: 0, or 1 with the
// message of the first failed write.
Ending flushOutput(scenario::TraceWriter& output)
{
    if (!scenario::flushTrace(output))
        return failure(std::string("error writing output: ") + std::strerror(output.error));
    return {};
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
    const FileIdentity input = identifyFile(s.input.value_or(""));
    // A BonnMotion scenario's params file beside it is read too.
    FileIdentity params;
    if (s.input && *s.input != "-" && s.from != FormatChoice::ns2)
        if (const std::string path = paramsPathFor(*s.input); !path.empty())
            if (FileIdentity id = identifyFile(path); id.exists)
                params = id;
    const FileIdentity out = identifyRegularStream(STDOUT_FILENO);
    if (sameFile(out, input))
        return usageError("standard output is the input trace");
    if (sameFile(out, params))
        return usageError("standard output is the input's params file");
    const auto files = sideFiles(s);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileIdentity id = identifyFile(files[i].second);
        if (sameFile(id, input))
            return usageError(files[i].first + " " + files[i].second + " is the input trace");
        if (sameFile(id, params))
            return usageError(files[i].first + " " + files[i].second + " is the input's params file");
        for (std::size_t j = 0; j < i; ++j)
            if (files[j].second == files[i].second || sameFile(identifyFile(files[j].second), id))
                return usageError(files[j].first + " and " + files[i].first + " name the same file");
    }
    return 0;
}

// The input of a mode that reads a trace: an NS2 trace, or a BonnMotion
// scenario read whole from the reader's file.
struct Input {
    TraceReader reader;
    std::unique_ptr<BonnMotionSource> bonnmotion;

    // What the passes report their faults through: the reader, or the
    // BonnMotion scenario read from it.
    const TraceInput& faults() const
    {
        if (bonnmotion)
            return bonnmotion->input();
        return reader;
    }

    // `pass` (a mode, for a TraceReader and for an EventSource) on it.
    template <typename Pass>
    bool read(Pass pass)
    {
        if (bonnmotion)
            return pass(*bonnmotion);
        return pass(reader);
    }
};

bool openInput(const Settings& s, Input& in)
{
    // --memory (the report's and the series') bounds a BonnMotion
    // scenario's waypoints too.
    if (!openScenario(in.reader, s.input.value_or(""), s.from, static_cast<std::int32_t>(*s.maxNodes),
                      in.bonnmotion, s.analysis.memory))
        return false;
    in.reader.threads = s.analysis.threads;
    return true;
}

// --cut and --ns2-god: a trace instead of the report.
Ending writeTrace(const Settings& s, scenario::TraceWriter& output)
{
    Input in;
    if (!openInput(s, in))
        return failure(in.reader.fault.text());
    const TraceInput& input = in.faults();
    scenario::initTraceWriter(output, stdout);
    bool read = false;
    // As for the report: the god table and the link engine are not sized
    // with a check.
    try {
        if (s.mode == Mode::cut) {
            const bool progress = isatty(STDERR_FILENO) != 0;
            read = in.read([&](auto& source) { return writeCutTrace(source, s.cut, output, progress); });
        } else {
            GodTraceOptions god;
            god.range = s.analysis.ranges[0];
            god.inclusive = s.analysis.inclusive;
            god.endGiven = s.analysis.endGiven;
            god.end = s.analysis.end;
            god.threads = s.analysis.threads;
            god.maxNodes = static_cast<std::int32_t>(*s.maxNodes);
            god.progress = isatty(STDERR_FILENO) != 0;
            read = in.read([&](auto& source) { return writeGodTrace(source, god, output); });
        }
    } catch (const std::bad_alloc&) {
        return failure(input.name + ": cannot allocate the memory the analysis needs");
    }
    // What was written before an input fault was found stays; nothing
    // after it.
    if (!read)
        return failure(input.fault.text());
    return flushOutput(output);
}

// --to ns2: a BonnMotion scenario as an NS2 mobility script.
Ending writeNs2(const Settings& s, scenario::TraceWriter& output)
{
    const std::string input = s.input.value_or("");
    TraceReader reader;
    if (!openTrace(reader, input))
        return failure(reader.fault.text());
    if (formatOf(reader, s.from) == InputFormat::ns2) {
        failFile(reader, FaultKind::input, "an NS2 trace already: --to ns2 writes a BonnMotion scenario as one");
        return failure(reader.fault.text());
    }
    BonnMotionScenario scenario;
    if (!readScenarioOf(reader, input, static_cast<std::int32_t>(*s.maxNodes), scenario))
        return failure(reader.fault.text());
    scenario::initTraceWriter(output, stdout);
    writeNs2Script(scenario, output);
    return flushOutput(output);
}

// The report or the series, with the side files.
Ending writeFigures(Settings& s, Writers& writers)
{
    scenario::TraceWriter& output = writers.output;
    Input in;
    if (!openInput(s, in))
        return failure(in.reader.fault.text());
    const TraceInput& input = in.faults();
    // The side files are opened before the analysis, so that one that
    // cannot be had stops the run at once; they replace the files they
    // name only once everything has been written.
    std::string error;
    OutputFile linksFile, perNodeFile, viewFile;
    if (!s.linksPath.empty() && !linksFile.open(s.linksPath, error))
        return failure(error);
    if (!s.perNodePath.empty() && !perNodeFile.open(s.perNodePath, error))
        return failure(error);
    if (!s.viewPath.empty() && !viewFile.open(s.viewPath, error))
        return failure(error);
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
        read = in.read([&](auto& source) { return analyseTrace(source, s.analysis, analysis); });
    } catch (const std::bad_alloc&) {
        return failure(input.name + ": cannot allocate the memory the analysis needs");
    } catch (const SpillError& e) {
        return failure(e.what());
    }
    if (!read)
        return failure(input.fault.text());
    if (!linksFile.close(error))
        return failure(error);
    if (!s.viewPath.empty()) {
        const std::string tooLarge = viewTooLarge(view, analysis.nodes);
        if (!tooLarge.empty())
            return failure(input.name + ": " + tooLarge);
        const double range = s.analysis.ranges.empty() ? -1.0 : s.analysis.ranges[0];
        const std::string page = viewPage(view, analysis, range, s.analysis.inclusive);
        errno = 0;
        const bool written = std::fwrite(page.data(), 1, page.size(), viewFile.stream()) == page.size();
        if (!viewFile.close(error, written ? 0 : (errno != 0 ? errno : EIO)))
            return failure(error);
    }

    if (!s.perNodePath.empty()) {
        scenario::TraceWriter& perNode = writers.perNode;
        scenario::initTraceWriter(perNode, perNodeFile.stream());
        writePerNode(perNode, analysis);
        // The writer's own errno says why a write failed; the stream's
        // error flag alone does not.
        const bool written = scenario::flushTrace(perNode);
        if (!perNodeFile.close(error, written ? 0 : perNode.error))
            return failure(error);
    }
    scenario::initTraceWriter(output, stdout);
    if (s.analysis.seriesStep > 0)
        writeSeries(output, analysis, s.gnuplot);
    else
        writeReport(output, analysis, s.analysis.inclusive, s.format);
    if (Ending e = flushOutput(output); e.status != 0)
        return e;
    if (!perNodeFile.commit(error) || !linksFile.commit(error) || !viewFile.commit(error))
        return failure(error);
    return {};
}

Ending writeHelp()
{
    errno = 0;
    std::fputs(usageText, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return failure(std::string("error writing output: ") + std::strerror(errno != 0 ? errno : EIO));
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    // Blocks of 4 MiB and more come from the system and go back to it
    // when freed. glibc's default raises that bound to the largest block
    // freed so far, up to 32 MiB, after which the link analysis's buffers
    // of a busy window stay in the heaps of the threads that had them:
    // with many workers on a million nodes, half a gigabyte more at the
    // peak.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    Settings s;
    if (int status = parseCommandLine(argc, argv, s))
        return status;
    if (!s.help)
        if (int status = checkOutputs(s))
            return status;
    // The writers of standard output and of --per-node, taken before
    // the analysis leaves the memory short: their buffers are large.
    const auto writers = std::make_unique<Writers>();
    const Ending end = s.help                   ? writeHelp()
                       : s.mode == Mode::toNs2 ? writeNs2(s, writers->output)
                       : writesTrace(s.mode)   ? writeTrace(s, writers->output)
                                               : writeFigures(s, *writers);
    // The one way out of a run. A progress line is gone by now: each
    // pass clears its own when it ends, however it ends.
    if (end.status != 0) {
        // A control character of the input quoted in the message is
        // shown escaped: a NUL byte would end the message there, others a
        // terminal would act on.
        std::string shown;
        for (const char c : end.message) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0)
                shown += "\\0";
            else if (c == '\r')
                shown += "\\r";
            else if (byte < 0x20 || byte == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                shown += escaped;
            } else
                shown += c;
        }
        std::fprintf(stderr, "mobstat: %s\n", shown.c_str());
    }
    return end.status;
}
