#include "side_by_side.h"

#include "floor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// The clock and the process id are fixed through the benchmark's preload
// library (rand stays the C library's own, not wrapped), so that both
// builds draw the same scenario and write the same lines.
const std::vector<std::string> fixedClock = {"LD_PRELOAD=" BENCH_FIXED_CLOCK_PATH,
                                             "FAKE_TIME=1766000000", "FAKE_PID=4321"};

struct Case {
    const char* program;
    int nodes;
    double endTime;
    double floorTarget; // this build's cost per line at most this many floors; 0: none
    bool noSlower;      // this build at least as fast as the earlier one
    int rounds;         // runs of each build and of the floor
};

struct Output {
    long long lines = 0;
    long long bytes = 0;
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a of every byte
    ShapeCounter shape;
};

// The seed each program draws from under the fixed clock.
unsigned seedOf(const char* program)
{
    return std::strcmp(program, "roamer") == 0 ? 1766000000u : 1766000000u + 4321u;
}

std::vector<std::string> argumentsOf(const Case& c)
{
    char end[64];
    std::snprintf(end, sizeof end, "%.17g", c.endTime);
    return {std::to_string(c.nodes), "1000", "1000", end, "10", "5", "30", "10", "N"};
}

// The floor's run: this program, told the shape of the trace.
std::vector<std::string> floorArguments(const TraceShape& s, unsigned seed)
{
    char end[64];
    std::snprintf(end, sizeof end, "%.17g", s.endTime);
    return {"--floor-child",           std::to_string(s.nodes),    std::to_string(s.legLines),
            std::to_string(s.stopLines), std::to_string(s.legDraws), end,
            std::to_string(seed)};
}

// Starts path with the arguments and the fixed clock, standard output on
// descriptor out. Returns the process id, or -1.
pid_t start(const std::string& path, const std::vector<std::string>& args, int out)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), fixedClock.begin(), fixedClock.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStorage = {path};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// One run into /dev/null; keeps the fastest in best. The time is the
// processor time of the run (user and system), which other work on a
// shared machine disturbs less than the wall-clock time; the programs use
// one thread, so the two are the same on an idle machine. False when the
// program failed.
bool timeRun(const std::string& path, const std::vector<std::string>& args, double& best)
{
    const int devNull = open("/dev/null", O_WRONLY);
    const pid_t pid = start(path, args, devNull);
    close(devNull);
    int status = 0;
    struct rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    best = std::min(best, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident memory of one run of path into /dev/null, in bytes,
// or -1. The run is started by a fresh process of this program
// (--peak-child), since a process started from this one directly would
// count this one's own peak as well: the kernel carries the peak over an
// exec that replaces memory shared with the parent.
long long peakMemory(const std::string& self, const std::string& path,
                     const std::vector<std::string>& args)
{
    std::string command = "'" + self + "' --peak-child '" + path + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    return peakFromCommand(command);
}

// One run into a pipe: the lines, the bytes, their hash and their kinds.
bool captureRun(const std::string& path, const Case& c, Output& o)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = start(path, argumentsOf(c), fds[1]);
    close(fds[1]);
    static char buffer[1 << 16];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        o.bytes += n;
        for (ssize_t i = 0; i < n; ++i) {
            o.lines += buffer[i] == '\n';
            o.hash = (o.hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        }
        o.shape.feed(buffer, n);
    }
    close(fds[0]);
    int status = 0;
    return pid >= 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

long long peakFromCommand(const std::string& command)
{
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return -1;
    long long kib = -1;
    if (std::fscanf(child, "%lld", &kib) != 1)
        kib = -1;
    return pclose(child) == 0 && kib > 0 ? kib * 1024 : -1;
}

int compareBuilds(const char* baseDirectory, const char* currentDirectory, bool quick)
{
    // The two sizes the targets are set at, 100 nodes for 1,060,000 time
    // units and 1,000,000 nodes for 900 (2.4 and 24 million lines for
    // roamer, 3.1 and 30 million for zigwalk), and about 4,000,000 lines
    // at other node counts (0.027 events per node and time unit for
    // roamer, 0.0335 for zigwalk), where this build must not be slower.
    std::vector<Case> cases;
    for (const char* program : {"roamer", "zigwalk"}) {
        const double rate = std::strcmp(program, "roamer") == 0 ? 0.027 : 0.0335;
        if (quick) {
            // A smoke run: the same bytes, no timing judged.
            cases.push_back({program, 100, 2000, 0, false, 1});
            cases.push_back({program, 40000, 20, 0, false, 1});
            continue;
        }
        cases.push_back({program, 100, 1060000, 1.5, true, 5});
        cases.push_back({program, 1000000, 900, 2.0, true, 3});
        for (int n : {10, 1000, 10000, 32767, 32768, 100000})
            cases.push_back({program, n, 4e6 / (n * rate), 0, true, 3});
    }
    const std::string base = baseDirectory;
    const std::string current = currentDirectory;
    const std::string self = selfPath();
    std::printf("\nWhole programs, the floor, the build in %s (\"old\") and this build (\"new\") "
                "(NS2 mode, arena 1000 x 1000, speed 10 +- 5, pause 30 +- 10; output to "
                "/dev/null; the least processor time of the runs, the three taking turns; ns per "
                "line):\n",
                baseDirectory);
    // The traces first: both builds must write the same bytes, and the
    // floor needs the kinds of lines.
    std::vector<Output> outputs(cases.size());
    std::vector<bool> same(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Output a;
        Output& b = outputs[i];
        same[i] = captureRun(base + "/" + cases[i].program, cases[i], a) &&
                  captureRun(current + "/" + cases[i].program, cases[i], b) &&
                  a.bytes == b.bytes && a.hash == b.hash;
        b.shape.shape.nodes = cases[i].nodes;
        b.shape.shape.legDraws = std::strcmp(cases[i].program, "roamer") == 0 ? 3 : 2;
        b.shape.shape.endTime = cases[i].endTime;
    }
    int rounds = 0;
    for (const Case& c : cases)
        rounds = std::max(rounds, c.rounds);
    std::vector<double> before(cases.size(), 1e300);
    std::vector<double> after(cases.size(), 1e300);
    std::vector<double> floor(cases.size(), 1e300);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (round >= c.rounds)
                continue;
            const auto args = argumentsOf(c);
            if (!timeRun(base + "/" + c.program, args, before[i]) ||
                !timeRun(current + "/" + c.program, args, after[i]) ||
                !timeRun(self, floorArguments(outputs[i].shape.shape, seedOf(c.program)),
                         floor[i])) {
                std::printf("  %s with %d nodes failed\n", c.program, c.nodes);
                return 1;
            }
        }
    std::printf("  %-8s %8s %9s %5s %7s %7s %7s %9s %9s %7s %7s %6s\n", "program", "nodes",
                "lines", "runs", "floor", "old", "new", "old/floor", "new/floor", "target",
                "old/new", "same");
    bool met = true;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const double lines = static_cast<double>(outputs[i].lines);
        const double overFloor = after[i] / floor[i];
        // Other work on the machine makes the same build differ by a few
        // per cent between runs: "no slower" allows 3 per cent.
        const bool ok = same[i] && (c.floorTarget == 0 || overFloor <= c.floorTarget) &&
                        (!c.noSlower || after[i] <= before[i] * 1.03);
        met = met && ok;
        char target[16] = "-";
        if (c.floorTarget > 0)
            std::snprintf(target, sizeof target, "<= %.1f", c.floorTarget);
        std::printf("  %-8s %8d %9.0f %5d %7.1f %7.1f %7.1f %9.2f %9.2f %7s %7.2f %6s%s\n",
                    c.program, c.nodes, lines, c.rounds, floor[i] * 1e9 / lines,
                    before[i] * 1e9 / lines, after[i] * 1e9 / lines, before[i] / floor[i],
                    overFloor, target, before[i] / after[i], same[i] ? "yes" : "NO",
                    ok ? "" : "  NOT MET");
    }
    // The peak memory at the largest node count, once per build.
    for (const Case& c : cases) {
        if (c.nodes != 1000000)
            continue;
        const long long old = peakMemory(self, base + "/" + c.program, argumentsOf(c));
        const long long now = peakMemory(self, current + "/" + c.program, argumentsOf(c));
        const bool small = now > 0 && now <= 96000000;
        met = met && small;
        std::printf("  %-8s peak memory at 1,000,000 nodes: old %.1f MB, new %.1f MB (at most 96: "
                    "%s)\n",
                    c.program, static_cast<double>(old) / 1e6, static_cast<double>(now) / 1e6,
                    small ? "met" : "NOT MET");
    }
    std::printf("  every target met, no slower anywhere, every trace the same: %s\n",
                met ? "met" : "NOT MET");
    return quick || met ? 0 : 1;
}

int peakChild(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const int devNull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(devNull);
    int status = 0;
    struct rusage usage{};
    if (failed != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

int floorChild(int argc, char* argv[])
{
    if (argc != 8)
        return 2;
    TraceShape s;
    s.nodes = std::atoll(argv[2]);
    s.legLines = std::atoll(argv[3]);
    s.stopLines = std::atoll(argv[4]);
    s.legDraws = std::atoi(argv[5]);
    s.endTime = std::atof(argv[6]);
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10));
    runFloor(s, seed, stdout);
    return std::ferror(stdout) ? 1 : 0;
}


} // namespace bench
