// check_trace roamer|zigwalk <nine arguments> < trace
// Reads a trace on standard input and lists what it breaks; exits 0 when
// the trace passes, 1 when it does not, 2 on a wrong command line.
#include "trace_check.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 11 || (std::strcmp(argv[1], "roamer") != 0 && std::strcmp(argv[1], "zigwalk") != 0)) {
        std::fprintf(stderr, "usage: check_trace roamer|zigwalk <nine arguments> < trace\n");
        return 2;
    }
    const auto program = std::strcmp(argv[1], "roamer") == 0 ? trace_check::Program::roamer
                                                              : trace_check::Program::zigwalk;
    const std::vector<std::string> args(argv + 2, argv + 11);
    const std::string trace{std::istreambuf_iterator<char>(std::cin), {}};
    const auto report = trace_check::checkTrace(program, trace_check::readArguments(args), trace);
    std::printf("%ld legs, %ld stops\n", report.legs, report.stops);
    if (report.ok())
        return 0;
    std::fputs(report.describe().c_str(), stdout);
    return 1;
}
