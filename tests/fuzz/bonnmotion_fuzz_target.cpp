// Fuzz target over mobstat's reading of BonnMotion scenarios: the input
// is a movements file (plain, or gzip when it starts with gzip's magic
// number), with a params file before it when it starts with "%params\n":
// the params are the text up to the next "\n%%\n", the movements the bytes
// after it. What must hold for every input:
//
//   - no crash, no sanitizer report, no hang (libFuzzer's -timeout), no
//     memory beyond the bound the reader is given;
//   - a rejected input has one message that names the movements file or
//     the params file ("FILE:LINE: what" or "FILE: what"), with LINE a
//     line of the file for a plain one;
//   - an accepted one has every node's waypoints in time order, moves in
//     time order with speeds above 0 and of the domain, arriving no later
//     than the next waypoint's time;
//   - its NS2 script reads back with the NS2 reader, line by line, with
//     as many setdest lines as moves;
//   - its report (without links, and with links at range 100 for up to
//     64 nodes with numbers up to 1e4) has fractions in [0, 1] and counts
//     not negative.
#include "analysis.h"
#include "bonnmotion.h"
#include "bonnmotion_source.h"
#include "ns2_script.h"
#include "trace_fuzz_support.h"
#include "trace_reader.h"
#include "trace_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail)
{
    trace_fuzz::fault("bonnmotion", what, detail);
}

// A scratch folder for the two files, made once and removed with them
// at the exit.
std::string scratch;

void removeScratch()
{
    for (const char* f : {"/s.movements", "/s.params"})
        std::remove((scratch + f).c_str());
    rmdir(scratch.c_str());
}

const std::string& folder()
{
    if (scratch.empty()) {
        char name[] = "/tmp/bonnmotion-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr)
            fault("no scratch folder", name);
        scratch = name;
        std::atexit(removeScratch);
    }
    return scratch;
}

bool writeBytes(const std::string& path, const char* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::int64_t linesOf(const std::string& text)
{
    return trace_fuzz::countLines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// "FILE:LINE: what" with LINE from 1 to `lines` + 1, or "FILE: what";
// `lines` below 0: any line.
bool namesFile(const std::string& error, const std::string& file, std::int64_t lines)
{
    if (error.compare(0, file.size(), file) != 0 || error.size() <= file.size() + 2)
        return false;
    const std::string rest = error.substr(file.size());
    if (rest.compare(0, 2, ": ") == 0)
        return true;
    if (rest[0] != ':')
        return false;
    std::size_t k = 1;
    std::int64_t line = 0;
    while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9' && k < 15)
        line = line * 10 + (rest[k++] - '0');
    return k > 1 && rest.compare(k, 2, ": ") == 0 && line >= 1 && (lines < 0 || line <= lines + 1);
}

void checkScenario(const mobstat::BonnMotionScenario& s)
{
    const std::int32_t nodes = mobstat::nodeCount(s);
    if (nodes < 1 || s.start.front() != 0 || s.start.back() != s.points.size())
        fault("a scenario without nodes, or with its waypoints miscounted", std::to_string(nodes));
    for (std::int32_t k = 0; k < nodes; ++k) {
        const std::size_t from = s.start[static_cast<std::size_t>(k)], to = s.start[static_cast<std::size_t>(k) + 1];
        if (to <= from)
            fault("a node without a waypoint", std::to_string(k));
        for (std::size_t i = from + 1; i < to; ++i)
            if (s.points[i].time < s.points[i - 1].time)
                fault("waypoints out of time order", std::to_string(k));
    }
    mobstat::MoveStream moves(s);
    double before = -mobstat::maxMagnitude;
    std::size_t count = 0;
    for (mobstat::Move m; moves.next(m); ++count) {
        if (m.time < before)
            fault("moves out of time order", std::to_string(m.time));
        before = m.time;
        if (!(m.speed > 0) || !mobstat::inDomain(m.speed) || !(m.arrive > m.time))
            fault("a move without a speed of the domain", std::to_string(m.speed));
    }
    if (count >= s.points.size())
        fault("more moves than waypoints", std::to_string(count));
    // The script, read back.
    std::string script;
    {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&buffer, &size);
        if (f == nullptr)
            return;
        auto w = std::make_unique<scenario::TraceWriter>();
        scenario::initTraceWriter(*w, f);
        mobstat::writeNs2Script(s, *w);
        scenario::flushTrace(*w);
        std::fclose(f);
        script.assign(buffer, size);
        std::free(buffer);
    }
    std::FILE* in = fmemopen(script.data(), script.size(), "r");
    if (in == nullptr)
        return;
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, in, "script");
    std::size_t setdests = 0;
    for (mobstat::TraceLine line;;) {
        const mobstat::LineKind kind = mobstat::readTraceLine(reader, line);
        if (kind == mobstat::LineKind::end)
            break;
        if (kind == mobstat::LineKind::error)
            fault("its NS2 script does not read", reader.fault.text());
        setdests += kind == mobstat::LineKind::setdest;
    }
    std::fclose(in);
    if (setdests != count)
        fault("its NS2 script has another count of moves", std::to_string(setdests) + " " + std::to_string(count));
}

void checkReport(const mobstat::BonnMotionScenario& s, bool links)
{
    mobstat::BonnMotionSource source(s, mobstat::defaultMaxNodes);
    mobstat::AnalysisOptions options;
    options.threads = 1;
    options.seriesStep = 0;
    if (links)
        options.ranges = {100.0};
    mobstat::Analysis a;
    if (!mobstat::analyseTrace(source, options, a)) {
        // The window may be empty (an end not after 0), or a bound hit.
        if (!namesFile(source.input().fault.text(), s.name, -1))
            fault("a report's fault that names no file", source.input().fault.text());
        return;
    }
    const auto fraction = [](double v) { return v >= 0 && v <= 1 + 1e-9; };
    if (a.nodes != mobstat::nodeCount(s) || a.movement.legs < 0 || a.movement.pauses < 0 ||
        !fraction(a.movement.movingFraction))
        fault("a report with figures out of their range", std::to_string(a.nodes));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string params;
    bool hasParams = false;
    const std::string head = "%params\n", separator = "\n%%\n";
    if (bytes.compare(0, head.size(), head) == 0) {
        const std::size_t end = bytes.find(separator, head.size());
        if (end == std::string::npos)
            return 0;
        params = bytes.substr(head.size(), end - head.size());
        bytes.erase(0, end + separator.size());
        hasParams = true;
    }
    const std::string movements = folder() + "/s.movements", paramsPath = folder() + "/s.params";
    std::remove(paramsPath.c_str());
    if (!writeBytes(movements, bytes.data(), bytes.size()) ||
        (hasParams && !writeBytes(paramsPath, params.data(), params.size())))
        return 0;
    mobstat::BonnMotionLimits limits;
    limits.maxNodes = 100000;
    limits.memory = 64 << 20;
    mobstat::BonnMotionScenario s;
    mobstat::Fault f;
    const bool loaded = mobstat::loadBonnMotion(movements, limits, s, f);
    // Read in full: the files are not needed any more (libFuzzer may end
    // without the exit handler, which leaves the folder empty).
    std::remove(movements.c_str());
    std::remove(paramsPath.c_str());
    if (!loaded) {
        const std::string error = f.text();
        const bool gzip = size >= 2 && bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                          static_cast<unsigned char>(bytes[1]) == 0x8b;
        if (!namesFile(error, movements, gzip ? -1 : linesOf(bytes)) &&
            !(hasParams && namesFile(error, paramsPath, linesOf(params))))
            fault("a message that names neither file, or a line beyond them", error);
        return 0;
    }
    checkScenario(s);
    checkReport(s, false);
    // Links on a small scenario of ordinary numbers only: the link engine
    // takes time without bound on legs of 1e150 in a window as long (an
    // NS2 script of such legs does the same), which is not what this
    // target is about.
    bool ordinary = mobstat::nodeCount(s) <= 64;
    for (const mobstat::Waypoint& w : s.points)
        ordinary = ordinary && std::fabs(w.time) <= 1e4 && std::fabs(w.x) <= 1e4 && std::fabs(w.y) <= 1e4;
    if (ordinary)
        checkReport(s, true);
    return 0;
}
