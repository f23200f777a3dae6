// A benchmarked program run as a child process: its wall-clock time, its
// peak resident memory and its exit status.
#pragma once

#include <chrono>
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

} // namespace bench
