// What the fuzz targets over trace text share: stopping with a finding,
// the line count of an input, and the check of a message about it.
#pragma once

#include "trace_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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

// The options an input may give on its first line: "#!mobstat", then
// any of "-r R", "--inclusive", "--begin T" and "--end T", as on
// mobstat's command line (the line is a comment to the reader).
struct Options {
    bool given = false; // the line is there
    bool rangeGiven = false;
    double range = 250.0;
    bool inclusive = false;
    bool beginGiven = false, endGiven = false;
    double begin = 0.0, end = 0.0;
};

// False for options that mobstat refuses with a usage error (a number
// outside its domain, an end not after the begin, an unknown word): such
// an input never reaches the analysis.
inline bool readOptions(const std::string& text, Options& o)
{
    if (text.rfind("#!mobstat", 0) != 0)
        return true;
    o.given = true;
    std::istringstream words(text.substr(9, text.find('\n') == std::string::npos ? std::string::npos
                                                                                 : text.find('\n') - 9));
    std::string word, value;
    auto number = [&](double& v) {
        return static_cast<bool>(words >> value) && mobstat::parseNumber(value, v) && mobstat::inDomain(v);
    };
    while (words >> word) {
        if (word == "--inclusive")
            o.inclusive = true;
        else if (word == "-r" && number(o.range) && o.range >= mobstat::minRange)
            o.rangeGiven = true;
        else if (word == "--begin" && number(o.begin))
            o.beginGiven = true;
        else if (word == "--end" && number(o.end))
            o.endGiven = true;
        else
            return false;
    }
    return !o.endGiven || o.end > o.begin;
}

} // namespace trace_fuzz
