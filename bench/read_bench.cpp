// The reading benchmark of mobstat: the time it takes to read a large
// roamer trace from a file and compute the movement figures (--no-links),
// against the time roamer takes to write that trace to the file, measured
// side by side in one run, and mobstat's peak memory.
//
//   build/bench/read_bench            roamer 1000000 1000 1000 900 10 5 30 10 N
//   build/bench/read_bench --quick    1,000 nodes, a smoke run that judges nothing
//
// The trace (about 2.2 GB) goes to a scratch file next to the build
// (TMPDIR, else /tmp) and is removed at the end. Each program runs twice
// and the better time counts, since other work on the machine only ever
// adds time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs `args` with standard output into `outPath`.
Run run(const std::vector<std::string>& args, const char* outPath)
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

Run best(const Run& a, const Run& b) { return b.status == 0 && b.seconds < a.seconds ? b : a; }

} // namespace

int main(int argc, char* argv[])
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::string nodes = quick ? "1000" : "1000000";
    const char* tmp = std::getenv("TMPDIR");
    std::string trace = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/read_bench-XXXXXX";
    const int fd = mkstemp(trace.data());
    if (fd < 0) {
        std::perror("read_bench: scratch file");
        return 1;
    }
    close(fd);

    const std::vector<std::string> roamer = {READ_BENCH_ROAMER, nodes, "1000", "1000", "900", "10", "5",
                                             "30", "10", "N"};
    const std::vector<std::string> mobstat = {READ_BENCH_MOBSTAT, "--no-links", trace};
    std::printf("roamer %s 1000 1000 900 10 5 30 10 N, written to a file and read by mobstat --no-links\n",
                nodes.c_str());
    Run write = run(roamer, trace.c_str());
    Run read = run(mobstat, "/dev/null");
    write = best(write, run(roamer, trace.c_str()));
    read = best(read, run(mobstat, "/dev/null"));
    unlink(trace.c_str());
    if (write.status != 0 || read.status != 0) {
        std::fprintf(stderr, "read_bench: roamer exited with %d, mobstat with %d\n", write.status, read.status);
        return 1;
    }
    const double ratio = read.seconds / write.seconds;
    const double peakMiB = static_cast<double>(read.peakKiB) / 1024.0;
    std::printf("roamer writes the trace     %8.2f s\n", write.seconds);
    std::printf("mobstat reads it            %8.2f s\n", read.seconds);
    std::printf("time ratio, read / write    %8.2f   (bound 1.5)\n", ratio);
    std::printf("mobstat peak memory         %8.1f MiB (bound 256)\n", peakMiB);
    if (quick)
        return 0;
    return ratio <= 1.5 && peakMiB <= 256 ? 0 : 1;
}
