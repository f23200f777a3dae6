// Fuzz target over the command line of roamer (built with FUZZ_ROAMER) or
// zigwalk (FUZZ_ZIGWALK).
//
// Input: lines separated by '\n'. The first line is the seed of the run
// (decimal; anything else reads as 0), every further line one argument, so
// any number of arguments of any text can be given (a NUL byte ends an
// argument early, as it would on a real command line).
//
// Each input runs the whole program in-process, with standard output going
// to a memory sink that fails with ENOSPC after outputBudget bytes (a
// huge trace then ends at its first failed write, as on a full disk). What
// must hold for every input:
//
//   - the run returns 0 or -1 (exit status 0 or 255) and does not crash
//     (the target is built with AddressSanitizer and
//     UndefinedBehaviorSanitizer; libFuzzer's -timeout bounds the time);
//   - a wrong argument count gives the usage text and nothing else;
//   - -1 comes with exactly one known message on standard error, and the
//     write error only when the sink really failed;
//   - 0 comes with a complete trace, nothing on standard error, and the
//     trace passes the independent trace checker.
//
// Node counts whose table cannot be had are part of the input space: the
// sanitizer allocator is told (below) to return null above 1 GiB instead of
// aborting, so the program's own "Cannot allocate" path runs.
#include "memory_sink.h"
#include "program.h"
#include "trace_check.h"

#if defined(FUZZ_ROAMER)
#include "random_waypoint.h"
#elif defined(FUZZ_ZIGWALK)
#include "random_direction.h"
#else
#error "define FUZZ_ROAMER or FUZZ_ZIGWALK"
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

namespace {

constexpr long long outputBudget = 512 * 1024;
constexpr std::size_t maxArguments = 12;

unsigned fuzzSeed = 0;

// The program's model with the seed taken from the input instead of the
// clock, so every input replays exactly.
template <scenario::MovementModel Base>
struct Seeded : Base {
    static unsigned clockSeed() { return fuzzSeed; }
};

#if defined(FUZZ_ROAMER)
using Model = Seeded<roamer::RandomWaypoint>;
constexpr auto checkedProgram = trace_check::Program::roamer;
constexpr const char* usageStart = "Usage:  roamer <number of nodes>\n";
#else
using Model = Seeded<zigwalk::RandomDirection>;
constexpr auto checkedProgram = trace_check::Program::zigwalk;
constexpr const char* usageStart = "Usage:  zigwalk <number of nodes>\n";
#endif

using Sink = testing_support::MemorySink;
using testing_support::openSink;

const char* const knownMessages[] = {
    "Unknown output type requested\n",
    "Gnuplot output is only possible with one mobile node.\n",
    "The number of nodes must be at least 1.\n",
    "The arena sides must be finite and not negative.\n",
    "The arena must not have both sides 0.\n",
    "The speed range must be finite.\n",
    "The speed range must not reach below 0.\n",
    "The speed range must include a speed above 0.\n",
    "The pause range must be finite.\n",
    "The pause range must not reach below 0.\n",
    "The end time must not be infinite.\n",
    "The end time is out of reach of the speed and pause ranges.\n",
#if defined(FUZZ_ZIGWALK)
    "The arena sides must be more than twice the edge margin of 0.00001.\n",
    "The arena sides must be less than 2^37 (137438953472).\n",
#endif
};

bool isKnownMessage(const std::string& err)
{
    for (const char* m : knownMessages)
        if (err == m)
            return true;
    const std::string_view alloc = "Cannot allocate the node table for ";
    return err.compare(0, alloc.size(), alloc) == 0 && err.back() == '\n' &&
           err.find('\n') == err.size() - 1;
}

[[noreturn]] void fault(const char* what, const std::vector<std::string>& args, const Sink& out,
                        const Sink& err, const std::string& detail = {})
{
    std::fprintf(stderr, "FUZZ FAULT: %s\nseed %u, %zu arguments:", what, fuzzSeed, args.size());
    for (const auto& a : args)
        std::fprintf(stderr, " [%s]", a.c_str());
    std::fprintf(stderr, "\nstderr: [%s]\nstdout (%zu bytes, first 2000):\n%.2000s\n%s\n",
                 err.data.c_str(), out.data.size(), out.data.c_str(), detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
#if defined(FUZZ_ZIGWALK)
    zigwalk::initAngles();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty())
        lines.push_back(current);
    if (lines.empty() || lines.size() > maxArguments + 1)
        return 0;
    fuzzSeed = static_cast<unsigned>(std::strtoul(lines[0].c_str(), nullptr, 10));
    std::vector<std::string> args(lines.begin() + 1, lines.end());
    for (auto& a : args)
        a = a.c_str(); // a NUL ends the argument, as in argv

    std::vector<char*> argv;
    static char name[] = "fuzz";
    argv.push_back(name);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size()) + 1;

    Sink out;
    out.keep = true;
    out.budget = outputBudget;
    Sink err;
    err.keep = true;
    err.budget = 1 << 20;
    std::FILE* outStream = openSink(out);
    std::FILE* errStream = openSink(err);
    const int result = scenario::runProgram<Model>(argc, argv.data(), outStream, errStream);
    std::fclose(outStream);
    std::fclose(errStream);

    if (result != 0 && result != -1)
        fault("result other than 0 and -1", args, out, err);
    if (argc != 10) {
        if (result != -1 || !err.data.empty() || out.data.rfind(usageStart, 0) != 0)
            fault("wrong argument count without the usage text alone", args, out, err);
        return 0;
    }
    if (result == -1) {
        const std::string writeError = std::string("Error writing output: ") + std::strerror(ENOSPC) + "\n";
        if (out.overflowed) {
            if (err.data != writeError)
                fault("failed output without its message", args, out, err);
        } else if (!isKnownMessage(err.data)) {
            fault("-1 without a known message", args, out, err);
        } else if (out.data.find("#\tInitial positions:") != std::string::npos) {
            fault("rejected run that wrote a trace", args, out, err);
        }
        return 0;
    }
    if (out.overflowed || !err.data.empty())
        fault("0 after failed output or with a message", args, out, err);
    const auto report =
        trace_check::checkTrace(checkedProgram, trace_check::readArguments(args), out.data);
    if (!report.ok())
        fault("trace fails the checker", args, out, err, report.describe());
    return 0;
}
