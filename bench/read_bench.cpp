// The reading benchmark of mobstat: the time it takes to read a large
// roamer trace from a file and compute the movement figures (--no-links),
// on one thread (--threads 1) and on the default count (one per core,
// which parses the file's lines on several), against the time roamer
// takes to write that trace to the file, measured side by side in one
// run, and mobstat's peak memory.
//
//   build/bench/read_bench            roamer 1000000 1000 1000 900 10 5 30 10 N
//   build/bench/read_bench --quick    1,000 nodes, a smoke run that judges nothing
//   build/bench/read_bench --against OLD
//                                     also OLD (another build's mobstat) on the same
//                                     file, alternated with this one, and the ratios
//   build/bench/read_bench --repeat N each run N times (default 3)
//
// The trace (about 2.2 GB) goes to a scratch file next to the build
// (TMPDIR, else /tmp) and is removed at the end. The runs alternate and
// the best time of each counts, since other work on the machine only ever
// adds time. Bounds: one thread at most as long as the write, the default
// thread count at most 0.4 times as long.
#include "child_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using bench::run;
using bench::Run;

int main(int argc, char* argv[])
{
    bool quick = false;
    std::string against;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
            against = argv[++i];
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: read_bench [--quick] [--against OLD_MOBSTAT] [--repeat N]\n");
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
    const std::vector<std::string> many = {READ_BENCH_MOBSTAT, "--no-links", trace};
    const std::vector<std::string> one = {READ_BENCH_MOBSTAT, "--threads", "1", "--no-links", trace};
    std::vector<std::string> older = many;
    if (!against.empty())
        older[0] = against;
    std::printf("roamer %s 1000 1000 900 10 5 30 10 N, written to a file and read by mobstat --no-links\n",
                nodes.c_str());
    Run write, readOne, readMany, readOlder;
    bool failed = false;
    auto take = [&](Run& best, const Run& r) {
        failed = failed || r.status != 0;
        if (best.status != 0 || (r.status == 0 && r.seconds < best.seconds))
            best = r;
    };
    for (int i = 0; i < repeat && !failed; ++i) {
        take(write, run(roamer, trace.c_str()));
        // In turn, each first in one round, so that none always finds the
        // page cache as another left it.
        std::vector<std::pair<Run*, const std::vector<std::string>*>> reads = {{&readOne, &one}, {&readMany, &many}};
        if (!against.empty())
            reads.push_back({&readOlder, &older});
        std::rotate(reads.begin(), reads.begin() + static_cast<long>(static_cast<std::size_t>(i) % reads.size()),
                    reads.end());
        for (auto& [best, args] : reads)
            take(*best, run(*args, "/dev/null"));
    }
    unlink(trace.c_str());
    if (failed) {
        std::fprintf(stderr, "read_bench: roamer exited with %d, mobstat with %d and %d, the older one with %d\n",
                     write.status, readOne.status, readMany.status, readOlder.status);
        return 1;
    }
    const double ratioOne = readOne.seconds / write.seconds;
    const double ratioMany = readMany.seconds / write.seconds;
    const double peakMiB = static_cast<double>(std::max(readOne.peakKiB, readMany.peakKiB)) / 1024.0;
    std::printf("best of %d runs each, alternated\n", repeat);
    std::printf("roamer writes the trace                 %8.2f s\n", write.seconds);
    std::printf("mobstat reads it, one thread            %8.2f s   read / write %5.2f   (bound 1.0)\n",
                readOne.seconds, ratioOne);
    std::printf("mobstat reads it, default threads       %8.2f s   read / write %5.2f   (bound 0.4)\n",
                readMany.seconds, ratioMany);
    std::printf("mobstat peak memory                     %8.1f MiB (bound 256)\n", peakMiB);
    if (!against.empty()) {
        std::printf("the older mobstat reads it              %8.2f s   read / write %5.2f\n", readOlder.seconds,
                    readOlder.seconds / write.seconds);
        std::printf("this / older: one thread %5.2f, default threads %5.2f\n", readOne.seconds / readOlder.seconds,
                    readMany.seconds / readOlder.seconds);
    }
    if (quick)
        return 0;
    return ratioOne <= 1.0 && ratioMany <= 0.4 && peakMiB <= 256 ? 0 : 1;
}
