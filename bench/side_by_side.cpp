#include "side_by_side.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

#ifdef SCENARIO_FAKE_LIBRARY_PATH

namespace {

// The clock and the process id are fixed through the test suite's preload
// library (rand stays the C library's own), so that both builds draw the
// same scenario and write the same lines.
const std::vector<std::string> fixedClock = {"LD_PRELOAD=" SCENARIO_FAKE_LIBRARY_PATH,
                                             "FAKE_TIME=1766000000", "FAKE_PID=4321"};

struct Case {
    const char* program;
    int nodes;
    double endTime;
    double floor; // the ratio it must reach
    int rounds;   // runs of each build
};

struct Output {
    long long lines = 0;
    long long bytes = 0;
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a of every byte
};

std::vector<std::string> argumentsOf(const Case& c)
{
    char end[64];
    std::snprintf(end, sizeof end, "%.17g", c.endTime);
    return {std::to_string(c.nodes), "1000", "1000", end, "10", "5", "30", "10", "N"};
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

// One run into /dev/null; keeps the fastest wall time in best. False when
// the program failed.
bool timeRun(const std::string& path, const Case& c, double& best)
{
    const int devNull = open("/dev/null", O_WRONLY);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = start(path, argumentsOf(c), devNull);
    close(devNull);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    best = std::min(best, seconds);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One run into a pipe: the lines, the bytes and their hash.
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
    }
    close(fds[0]);
    int status = 0;
    return pid >= 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

int compareBuilds(const char* baseDirectory, const char* currentDirectory, bool quick)
{
    // About 4,000,000 lines at each node count (0.027 events per node and
    // time unit for roamer, 0.0335 for zigwalk), and the two sizes the
    // targets are set at: 100 nodes for 1,060,000 time units and 1,000,000
    // nodes for 900 (about 2.4 and 24 million lines).
    std::vector<Case> cases;
    for (const char* program : {"roamer", "zigwalk"}) {
        const double rate = std::strcmp(program, "roamer") == 0 ? 0.027 : 0.0335;
        if (quick) {
            // A smoke run: the same bytes, no timing judged.
            cases.push_back({program, 100, 2000, 0.0, 1});
            cases.push_back({program, 40000, 20, 0.0, 1});
            continue;
        }
        cases.push_back({program, 100, 1060000, 1.4, 5});
        cases.push_back({program, 1000000, 900, 1.8, 5});
        for (int n : {10, 1000, 10000, 32767, 32768, 100000})
            cases.push_back({program, n, 4e6 / (n * rate), 1.0, 3});
    }
    int rounds = 0;
    for (const Case& c : cases)
        rounds = std::max(rounds, c.rounds);
    const std::string base = baseDirectory;
    const std::string current = currentDirectory;
    std::printf("\nWhole programs, this build against %s (NS2 mode, arena 1000 x 1000, speed "
                "10 +- 5, pause 30 +- 10; output to /dev/null; the fastest of the runs, the "
                "two builds taking turns):\n",
                baseDirectory);
    std::vector<double> before(cases.size(), 1e300);
    std::vector<double> after(cases.size(), 1e300);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (round < cases[i].rounds &&
                (!timeRun(base + "/" + cases[i].program, cases[i], before[i]) ||
                 !timeRun(current + "/" + cases[i].program, cases[i], after[i]))) {
                std::printf("  %s with %d nodes failed\n", cases[i].program, cases[i].nodes);
                return 1;
            }
    std::printf("  %-8s %8s %10s %10s %6s %12s %12s %7s %6s %6s\n", "program", "nodes",
                "end time", "lines", "runs", "before ns", "after ns", "ratio", "floor", "same");
    bool met = true;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Output a;
        Output b;
        const bool ran = captureRun(base + "/" + c.program, c, a) &&
                         captureRun(current + "/" + c.program, c, b);
        const bool same = ran && a.bytes == b.bytes && a.hash == b.hash;
        const double lines = static_cast<double>(a.lines);
        const double ratio = before[i] / after[i];
        const bool ok = same && ratio >= c.floor;
        met = met && ok;
        std::printf("  %-8s %8d %10.0f %10lld %6d %12.1f %12.1f %7.2f %6.1f %6s%s\n", c.program,
                    c.nodes, c.endTime, a.lines, c.rounds, before[i] * 1e9 / lines,
                    after[i] * 1e9 / lines, ratio, c.floor, same ? "yes" : "NO",
                    ok ? "" : "  NOT MET");
    }
    std::printf("  every ratio at its floor and every trace the same: %s\n", met ? "met" : "NOT MET");
    return quick || met ? 0 : 1;
}

#else

int compareBuilds(const char*, const char*, bool)
{
    std::printf("\nThe side-by-side runs need the test suite's preload library "
                "(SCENARIO_BUILD_TESTS).\n");
    return 1;
}

#endif

} // namespace bench
