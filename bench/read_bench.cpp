// The reading benchmark of mobstat: the time it takes to read a large
// roamer trace from a file and compute the movement figures (--no-links),
// against the time roamer takes to write that trace to the file, measured
// side by side in one run, and mobstat's peak memory.
//
//   build/bench/read_bench            roamer 1000000 1000 1000 900 10 5 30 10 N
//   build/bench/read_bench --quick    1,000 nodes, a smoke run that judges nothing
//   build/bench/read_bench --against OLD
//                                     also OLD (another build's mobstat) on the same
//                                     file, alternated with this one, and the ratio
//
// The trace (about 2.2 GB) goes to a scratch file next to the build
// (TMPDIR, else /tmp) and is removed at the end. Each program runs twice
// and the better time counts, since other work on the machine only ever
// adds time.
#include "child_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using bench::best;
using bench::run;
using bench::Run;

int main(int argc, char* argv[])
{
    bool quick = false;
    std::string against;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
            against = argv[++i];
        } else {
            std::fprintf(stderr, "usage: read_bench [--quick] [--against OLD_MOBSTAT]\n");
            return 2;
        }
    }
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
    std::vector<std::string> older = mobstat;
    if (!against.empty())
        older[0] = against;
    Run write = run(roamer, trace.c_str());
    Run read = run(mobstat, "/dev/null");
    Run readBefore = against.empty() ? Run{} : run(older, "/dev/null");
    write = best(write, run(roamer, trace.c_str()));
    // After the write the older build goes first, so neither always
    // finds the trace in the page cache that the other left.
    if (!against.empty())
        readBefore = best(readBefore, run(older, "/dev/null"));
    read = best(read, run(mobstat, "/dev/null"));
    unlink(trace.c_str());
    if (write.status != 0 || read.status != 0 || (!against.empty() && readBefore.status != 0)) {
        std::fprintf(stderr, "read_bench: roamer exited with %d, mobstat with %d, the older one with %d\n",
                     write.status, read.status, readBefore.status);
        return 1;
    }
    const double ratio = read.seconds / write.seconds;
    const double peakMiB = static_cast<double>(read.peakKiB) / 1024.0;
    std::printf("roamer writes the trace     %8.2f s\n", write.seconds);
    std::printf("mobstat reads it            %8.2f s\n", read.seconds);
    std::printf("time ratio, read / write    %8.2f   (bound 1.5)\n", ratio);
    std::printf("mobstat peak memory         %8.1f MiB (bound 256)\n", peakMiB);
    if (!against.empty()) {
        std::printf("the older mobstat reads it  %8.2f s\n", readBefore.seconds);
        std::printf("time ratio, this / older    %8.2f\n", read.seconds / readBefore.seconds);
    }
    if (quick)
        return 0;
    return ratio <= 1.5 && peakMiB <= 256 ? 0 : 1;
}
