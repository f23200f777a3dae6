// Fuzz target over the parallel parse of a regular file: any bytes, read
// by one thread and by several in stretches of a size the input's length
// picks (1 byte to more than a line's bound), give the same lines with
// every field to the bit, the same fault (message and kind), and end at
// the same line. No crash, no sanitizer report, no hang.
#include "trace_fuzz_support.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) { trace_fuzz::fault("parse", what, detail); }

struct Read {
    std::vector<std::string> lines; // every field of each line, as text
    std::string error;
    int faultKind = 0;
    mobstat::LineKind last = mobstat::LineKind::end;
    std::int64_t lastNumber = 0;
    bool parallel = false;
};

std::string fields(const mobstat::TraceLine& l)
{
    std::string s;
    auto add = [&s](std::string_view part) {
        s.append(part);
        s.push_back('|');
    };
    add(std::to_string(static_cast<int>(l.kind)));
    add(l.text);
    add(l.timeText);
    for (const std::int64_t v : {l.number, l.offset, std::int64_t{l.node}, std::int64_t{l.axis}, std::int64_t{l.hasTime},
                                 std::int64_t{l.head}})
        add(std::to_string(v));
    for (const double v : {l.value, l.time, l.x, l.y, l.speed})
        add(std::to_string(std::bit_cast<std::uint64_t>(v)));
    return s;
}

Read readAll(std::FILE* f, unsigned threads, std::size_t chunk)
{
    std::rewind(f);
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, f, "t.tcl");
    reader.threads = threads;
    reader.chunkBytes = chunk;
    Read r;
    mobstat::TraceLine line;
    for (;;) {
        const mobstat::LineKind kind = mobstat::readTraceLine(reader, line);
        r.parallel = r.parallel || reader.parallel != nullptr;
        if (kind == mobstat::LineKind::end || kind == mobstat::LineKind::error) {
            r.last = kind;
            r.lastNumber = line.number;
            break;
        }
        r.lines.push_back(fields(line));
    }
    r.error = reader.fault.text();
    r.faultKind = static_cast<int>(reader.fault.kind);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::tmpfile();
    if (f == nullptr)
        return 0;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return 0;
    }
    std::fflush(f);
    constexpr std::size_t chunks[] = {1, 2, 13, 100, 4097, 4099};
    const std::size_t chunk = chunks[(size * 2654435761u >> 5) % std::size(chunks)];
    const unsigned threads = 2 + static_cast<unsigned>(size % 3);
    const Read one = readAll(f, 1, chunk);
    const Read many = readAll(f, threads, chunk);
    std::fclose(f);
    if (one.parallel || many.parallel != (size > chunk))
        fault("the parallel parse where it should not be, or not where it should", std::to_string(size));
    if (many.error != one.error || many.faultKind != one.faultKind)
        fault("another fault", many.error + " | against one thread's | " + one.error);
    if (many.last != one.last || many.lastNumber != one.lastNumber)
        fault("another end", std::to_string(many.lastNumber) + " against " + std::to_string(one.lastNumber));
    if (many.lines.size() != one.lines.size())
        fault("another line count", std::to_string(many.lines.size()) + " against " + std::to_string(one.lines.size()));
    for (std::size_t i = 0; i < one.lines.size(); ++i)
        if (many.lines[i] != one.lines[i])
            fault("another line", many.lines[i] + " against " + one.lines[i]);
    return 0;
}
