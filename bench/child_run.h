// A benchmarked program run as a child process: its wall-clock time, its
// peak resident memory and its exit status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs `args` (the program's path first) with standard output into
// `outPath`.
inline Run run(const std::vector<std::string>& args, const char* outPath)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run r;
    int status = 0;
    struct rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0)
        return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The better of two runs: other work on the machine only ever adds time.
inline Run best(const Run& a, const Run& b) { return b.status == 0 && b.seconds < a.seconds ? b : a; }

// For every mode (mobstat's options), a heading "mobstat MODE" and a row
// for every case: its time, its ratio to the first case's time, and its
// peak memory, the case's name `nameWidth` wide and the seconds with
// `decimals` decimals. measure(mode, c) runs case c (a struct with a
// `name`); a run that fails is said on standard error, after `bench`'s
// name, and makes the status returned 1.
template <typename Case, std::size_t N, typename Measure>
int printModeTable(const char* bench, const std::vector<std::vector<std::string>>& modes, const Case (&cases)[N],
                   Measure measure, int nameWidth, int decimals)
{
    int status = 0;
    for (const std::vector<std::string>& mode : modes) {
        std::string name;
        for (const std::string& m : mode)
            name += m + " ";
        std::printf("\nmobstat %s\n", name.c_str());
        double base = 0;
        for (const Case& c : cases) {
            const Run r = measure(mode, c);
            if (r.status != 0) {
                std::fprintf(stderr, "%s: mobstat exited with %d on %s\n", bench, r.status, c.name);
                status = 1;
                continue;
            }
            if (base == 0)
                base = r.seconds;
            std::printf("  %-*s %8.*f s  ratio %5.2f  peak %7.1f MiB\n", nameWidth, c.name, decimals, r.seconds,
                        r.seconds / base, static_cast<double>(r.peakKiB) / 1024.0);
        }
    }
    return status;
}

} // namespace bench
