// What the fuzz targets over trace text share: stopping with a finding,
// the line count of an input, and the check of a message about it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trace_fuzz {

// Reports a finding on standard error, named after `target`, and aborts,
// which libFuzzer records as a crash.
[[noreturn]] inline void fault(const char* target, const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s fuzz: %s: %s\n", target, what, detail.c_str());
    std::abort();
}

inline std::int64_t countLines(const std::uint8_t* data, std::size_t size)
{
    std::int64_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n += data[i] == '\n';
    return n + (size > 0 && data[size - 1] != '\n');
}

// A message about the input read as "t.tcl": "t.tcl:LINE: what" with LINE
// one of its `lines`, or "t.tcl: what" for a fault of the whole trace.
inline void checkError(const char* target, const std::string& error, std::int64_t lines)
{
    if (error.rfind("t.tcl:", 0) != 0)
        fault(target, "message without the file name", error);
    const char* p = error.c_str() + 6;
    if (*p == ' ')
        return;
    char* end = nullptr;
    const long long line = std::strtoll(p, &end, 10);
    if (end == p || *end != ':' || line < 1 || line > lines)
        fault(target, "message with a bad line number", error + " (lines: " + std::to_string(lines) + ")");
}

} // namespace trace_fuzz
