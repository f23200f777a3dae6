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
//     both ways when the windows agree.
//
// Node tables that cannot be had are part of the input space: the
// sanitizer allocator returns null above 1 GiB (set below), so the
// program's own "cannot allocate" path runs.
#include "analysis.h"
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
bool analyse(std::FILE* f, bool piped, const trace_fuzz::Options& given, mobstat::Analysis& a, std::string& error)
{
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, f, "t.tcl");
    mobstat::AnalysisOptions options;
    options.begin = given.begin;
    options.endGiven = piped || given.endGiven;
    options.end = given.endGiven ? given.end : given.begin + 1000;
    options.seriesStep = piped ? (options.end - options.begin) / 4 : 0;
    if (given.rangeGiven)
        options.ranges = {given.range};
    options.inclusive = given.inclusive;
    options.threads = 1;
    const bool ok = mobstat::analyseTrace(reader, options, a);
    error = reader.error;
    std::fclose(f);
    return ok;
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

    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    mobstat::Analysis read;
    std::string readError;
    const bool readOk = analyse(file, false, given, read, readError);
    if (readOk)
        checkFigures(read);
    else
        checkError(readError, lines);
    if (pipedOk && readOk && read.end == piped.end && read.begin == piped.begin) {
        if (read.nodes != piped.nodes || read.movement.legs != piped.movement.legs ||
            !(read.movement.totalDistance == piped.movement.totalDistance ||
              (std::isnan(read.movement.totalDistance) && std::isnan(piped.movement.totalDistance))))
            fault("a file and a stream differ", std::to_string(read.nodes) + " " + std::to_string(piped.nodes));
    }
    return 0;
}
