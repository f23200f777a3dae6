// Fuzz target over mobstat's reader and analysis: the input is a trace.
//
// Each input is analysed twice: as a stream that cannot seek, with the
// window [0, 1000] given and a series of five instants, and as a regular
// file, with the window taken from the trace (its echo block, else its
// last event) and a first pass over it. A first line "#!mobstat -r R
// --inclusive --begin B --end E" (any of them) gives the options: links
// at range R, and the window. What must hold for every input:
//
//   - no crash, no sanitizer report, no hang (libFuzzer's -timeout);
//   - a rejected input has one message "t.tcl:LINE: what" (or "t.tcl:
//     what" for a fault of the whole trace), with LINE a line of the
//     input;
//   - an accepted one has fractions in [0, 1], counts, durations and
//     distances not negative, and the same node count, legs and distance
//     both ways when the windows agree;
//   - the file analysed again for a page of --view (up to the page's
//     node bound) gives the same figures, and a page whose data cannot
//     end its script block.
//
// Node tables that cannot be had are part of the input space: the
// sanitizer allocator returns null above 1 GiB (set below), so the
// program's own "cannot allocate" path runs.
#include "analysis.h"
#include "view.h"
#include "trace_fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) { trace_fuzz::fault("mobstat", what, detail); }

void checkError(const std::string& error, std::int64_t lines) { trace_fuzz::checkError("mobstat", error, lines); }

using trace_fuzz::countLines;

void checkFigures(const mobstat::Analysis& a)
{
    const mobstat::MovementFigures& m = a.movement;
    auto fraction = [](double v) { return v >= 0 && v <= 1 + 1e-9; };
    if (a.nodes < 0 || m.legs < 0 || m.pauses < 0 || m.legLines < 0 || m.stopLines < 0)
        fault("negative count", std::to_string(a.nodes));
    if (!fraction(m.movingFraction))
        fault("moving fraction outside [0, 1]", std::to_string(m.movingFraction));
    if (!(m.totalDistance >= 0) && !std::isnan(m.totalDistance))
        fault("negative distance", std::to_string(m.totalDistance));
    // Means over the pauses and the legs: a value not negative when there
    // are some, none without.
    if ((m.pauses > 0) != mobstat::hasValue(m.meanPause) || (m.legs > 0) != mobstat::hasValue(m.meanLegDuration))
        fault("a mean over no pause or leg with a value, or one over some without", std::to_string(m.meanPause));
    if (m.meanPause < 0 || m.meanLegDuration < 0)
        fault("negative pause or leg duration", std::to_string(m.meanPause));
    for (const double f : m.nodeMovingFraction)
        if (!fraction(f))
            fault("node moving fraction outside [0, 1]", std::to_string(f));
    for (const mobstat::SeriesRow& row : a.series)
        if (!fraction(row.movingFraction))
            fault("series moving fraction outside [0, 1]", std::to_string(row.movingFraction));
}

// `piped`: the window given (by the options, else [begin, begin + 1000])
// with a series of five instants; else the window the options give, if
// any, else the trace's. Links at the range of the options, if any.
bool analyse(std::FILE* f, bool piped, const trace_fuzz::Options& given, mobstat::Analysis& a, std::string& error,
             mobstat::ViewRecorder* view = nullptr)
{
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, f, "t.tcl");
    // The link analysis does work that grows with the links alive at once,
    // up to n^2 / 2 for n nodes at one point: a few bytes naming a high
    // node would keep it busy beyond any timeout. With links asked for,
    // the node count is held where every input ends in well under a
    // second; a higher node is a fault of its line, as above the default.
    if (given.rangeGiven)
        reader.maxNodes = 256;
    mobstat::AnalysisOptions options;
    options.begin = given.begin;
    options.endGiven = piped || given.endGiven;
    options.end = given.endGiven ? given.end : given.begin + 1000;
    options.seriesStep = piped ? (options.end - options.begin) / 4 : 0;
    if (given.rangeGiven)
        options.ranges = {given.range};
    options.inclusive = given.inclusive;
    options.threads = 1;
    options.view = view;
    const bool ok = mobstat::analyseTrace(reader, options, a);
    error = reader.fault.text();
    std::fclose(f);
    return ok;
}

// A regular file holding the input, read from its start; null if none
// can be had.
std::FILE* fileWith(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::tmpfile();
    if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::rewind(f);
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::int64_t lines = countLines(data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    trace_fuzz::Options given;
    if (!trace_fuzz::readOptions(text, given))
        return 0; // a usage error of the program

    mobstat::Analysis piped;
    std::string pipedError;
    std::FILE* stream = size > 0 ? fmemopen(text.data(), size, "r") : std::fopen("/dev/null", "r");
    const bool pipedOk = analyse(stream, true, given, piped, pipedError);
    if (pipedOk)
        checkFigures(piped);
    else
        checkError(pipedError, lines);

    std::FILE* file = fileWith(data, size);
    if (file == nullptr)
        return 0;
    mobstat::Analysis read;
    std::string readError;
    const bool readOk = analyse(file, false, given, read, readError);
    if (readOk)
        checkFigures(read);
    else
        checkError(readError, lines);
    if (readOk && read.nodes <= mobstat::viewMaxNodes) {
        std::FILE* again = fileWith(data, size);
        if (again == nullptr)
            return 0;
        mobstat::ViewRecorder view;
        mobstat::Analysis viewed;
        std::string viewError;
        if (!analyse(again, false, given, viewed, viewError, &view))
            fault("the analysis for a page fails where the report's does not", viewError);
        if (viewed.nodes != read.nodes || viewed.movement.legs != read.movement.legs ||
            viewed.links.size() != read.links.size() ||
            (!read.links.empty() && viewed.links[0].ups != read.links[0].ups))
            fault("a page changes the figures", std::to_string(viewed.nodes) + " " + std::to_string(read.nodes));
        if (mobstat::viewTooLarge(view, viewed.nodes).empty()) {
            const std::string page = mobstat::viewPage(view, viewed, given.rangeGiven ? given.range : -1.0,
                                                       given.inclusive);
            // The first end of a script after the data is the data's own,
            // before the page's scripts.
            const std::string next = "</script>\n<script>\n// The model of the page";
            const std::size_t from = page.find("application/json\">");
            const std::size_t to = page.find("</script>", from);
            if (from == std::string::npos || to == std::string::npos || page.compare(to, next.size(), next) != 0 ||
                page.find("@MOBSTAT_DATA@") != std::string::npos)
                fault("a page whose data ends its script block", page.substr(0, 200));
        }
    }
    if (pipedOk && readOk && read.end == piped.end && read.begin == piped.begin) {
        if (read.nodes != piped.nodes || read.movement.legs != piped.movement.legs ||
            !(read.movement.totalDistance == piped.movement.totalDistance ||
              (std::isnan(read.movement.totalDistance) && std::isnan(piped.movement.totalDistance))))
            fault("a file and a stream differ", std::to_string(read.nodes) + " " + std::to_string(piped.nodes));
    }
    return 0;
}
