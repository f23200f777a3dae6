// Fuzz target over the traces mobstat writes instead of a report: the
// input with ns-2's god table merged in (--ns2-god, at most 40 nodes; a
// first line "#!mobstat -r R --inclusive --end E", any of them, gives its
// options) and the input cut at time 1.5 (--cut), each from a regular
// file and from a stream that cannot seek.
//
// What must hold for every input:
//   - no crash, no sanitizer report, no hang (libFuzzer's -timeout);
//   - a rejected input has one message "t.tcl:LINE: what" (or "t.tcl:
//     what"), with LINE a line of the input;
//   - an accepted one gives a trace that mobstat's reader takes without a
//     fault; a merged one holds one untimed set-dist line for every pair
//     of its nodes;
//   - when the file and the stream are both accepted, the two traces are
//     the same.
//
// The output goes to a buffer of 1 MiB; a trace that does not fit ends at
// a failed write and is not judged.
//
// An input whose first byte shows a BonnMotion scenario (a digit, a sign,
// a point, gzip's magic byte) is read as one, as mobstat reads it by
// default, and its traces are made from its moves.
#include "bonnmotion_source.h"
#include "cut.h"
#include "god_trace.h"
#include "trace_fuzz_support.h"
#include "trace_reader.h"
#include "trace_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) { trace_fuzz::fault("god", what, detail); }

void checkError(const std::string& error, std::int64_t lines) { trace_fuzz::checkError("god", error, lines); }

using trace_fuzz::countLines;

enum class Mode { god, cut };

// The trace written from `input`; `written` is false when the output did
// not fit, `error` set when the input was rejected.
struct Result {
    bool ok = false;
    bool written = false;
    std::string text;
    std::string error;
};

Result write(std::FILE* input, Mode mode, const trace_fuzz::Options& given)
{
    static std::vector<char> sink(1 << 20);
    static scenario::TraceWriter w;
    Result r;
    std::FILE* out = fmemopen(sink.data(), sink.size(), "w");
    if (out == nullptr) {
        std::fclose(input);
        return r;
    }
    std::setvbuf(out, nullptr, _IONBF, 0);
    scenario::initTraceWriter(w, out);
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, input, "t.tcl");
    reader.maxNodes = 40;
    std::unique_ptr<mobstat::BonnMotionSource> bonnmotion;
    if (mobstat::formatOf(reader, mobstat::FormatChoice::detect) == mobstat::InputFormat::bonnmotion) {
        mobstat::BonnMotionScenario scenario;
        if (!mobstat::readScenarioOf(reader, "t.tcl", 40, scenario, 64.0 * (1 << 20))) {
            r.error = reader.fault.text();
            std::fclose(out);
            std::fclose(input);
            return r;
        }
        bonnmotion = std::make_unique<mobstat::BonnMotionSource>(std::move(scenario), 40);
    }
    if (mode == Mode::god) {
        mobstat::GodTraceOptions options;
        options.maxNodes = 40;
        options.threads = 1;
        options.range = given.range;
        options.inclusive = given.inclusive;
        options.endGiven = given.endGiven;
        options.end = given.end;
        r.ok = bonnmotion ? mobstat::writeGodTrace(*bonnmotion, options, w)
                          : mobstat::writeGodTrace(reader, options, w);
    } else {
        r.ok = bonnmotion ? mobstat::writeCutTrace(*bonnmotion, 1.5, w) : mobstat::writeCutTrace(reader, 1.5, w);
    }
    r.error = bonnmotion ? bonnmotion->input().fault.text() : reader.fault.text();
    if (r.error.empty())
        r.error = reader.fault.text();
    r.written = r.ok && scenario::flushTrace(w);
    const long length = std::ftell(out);
    std::fclose(out);
    std::fclose(input);
    if (r.written && length >= 0)
        r.text.assign(sink.data(), static_cast<std::size_t>(length));
    return r;
}

// The written trace read back: no fault, and for a merged one a table of
// every pair.
void checkTrace(const std::string& text, Mode mode)
{
    std::string copy = text;
    std::FILE* f = copy.empty() ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
    if (f == nullptr)
        return;
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, f, "out.tcl");
    mobstat::TraceLine line;
    std::int64_t nodes = 0, table = 0;
    for (;;) {
        const mobstat::LineKind kind = mobstat::readTraceLine(reader, line);
        if (kind == mobstat::LineKind::error)
            fault("the written trace does not read back", reader.fault.text());
        if (kind == mobstat::LineKind::end)
            break;
        if (kind == mobstat::LineKind::position || kind == mobstat::LineKind::setdest)
            nodes = std::max<std::int64_t>(nodes, std::int64_t{line.node} + 1);
        if (kind == mobstat::LineKind::god && !line.hasTime && line.text.rfind("$god_ set-dist ", 0) == 0)
            ++table;
    }
    std::fclose(f);
    if (mode == Mode::god && table != nodes * (nodes - 1) / 2)
        fault("a table without every pair", std::to_string(table) + " lines for " + std::to_string(nodes) + " nodes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The lines of a gzip input are those of the text inside it, which a
    // message may name although the bytes here hold fewer line ends.
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::int64_t lines = gzip ? std::numeric_limits<std::int64_t>::max() : countLines(data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    // --ns2-god takes -r, --inclusive and --end; --cut none of them, and
    // the line is a comment to it.
    trace_fuzz::Options given;
    const bool godOptions = trace_fuzz::readOptions(text, given) && !given.beginGiven;
    for (const Mode mode : {Mode::god, Mode::cut}) {
        if (mode == Mode::god && !godOptions)
            continue;
        std::FILE* stream = size > 0 ? fmemopen(text.data(), size, "r") : std::fopen("/dev/null", "r");
        std::FILE* file = std::tmpfile();
        if (stream == nullptr || file == nullptr) {
            if (stream != nullptr)
                std::fclose(stream);
            if (file != nullptr)
                std::fclose(file);
            return 0;
        }
        std::fwrite(data, 1, size, file);
        std::rewind(file);
        const Result piped = write(stream, mode, given);
        const Result read = write(file, mode, given);
        for (const Result* r : {&piped, &read}) {
            if (!r->ok)
                checkError(r->error, lines);
            else if (r->written)
                checkTrace(r->text, mode);
        }
        if (piped.written && read.written && piped.text != read.text)
            fault("a file and a stream give different traces", mode == Mode::god ? "--ns2-god" : "--cut");
    }
    return 0;
}
