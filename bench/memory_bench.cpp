// The peak memory of mobstat's link figures against an earlier build's,
// side by side in one run: a roamer trace of 100,000 nodes on 1,000 by
// 1,000 (range 5) analysed over its first 100, 300 and 900 seconds, and
// with --million the trace of 1,000,000 nodes at 50 per 1,000,000 square
// units (range 250) on one thread and on 15. The link figures of each
// report are compared byte for byte with the earlier build's.
//
//   build/bench/memory_bench --against OLD_BIN    OLD_BIN holds the earlier mobstat
//   build/bench/memory_bench --quick              a small run of this build alone
//   options: --threads N (default 8), --million, --ends 100,300,900
//   bash bench/links-memory [COMMIT]              builds COMMIT (default 1b9dbd2) and runs it
//
// The traces go to scratch files (TMPDIR, else /tmp), removed at the end;
// the 1,000,000-node one takes some 2 GB.
#include "child_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string scratchFile(const char* stem)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("memory_bench: scratch file");
        std::exit(1);
    }
    close(fd);
    return path;
}

// The report's link sections: from the first one to the end.
std::string linkFigures(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("\nlinks, range");
    return at == std::string::npos ? std::string() : text.substr(at);
}

struct Scratch {
    std::vector<std::string> files;
    ~Scratch()
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
    }
    std::string make(const char* stem)
    {
        files.push_back(scratchFile(stem));
        return files.back();
    }
};

double megabytes(long kib) { return static_cast<double>(kib) / 1024.0; }

// One analysis by both builds (or this one alone): peaks and times.
struct Pair {
    bench::Run old, now;
};

bool failed = false;

Pair analyse(const std::string& oldMobstat, const std::vector<std::string>& args, Scratch& scratch)
{
    Pair p;
    const std::string outNew = scratch.make("memory_bench-new");
    std::vector<std::string> command{MEMORY_BENCH_MOBSTAT};
    command.insert(command.end(), args.begin(), args.end());
    p.now = bench::run(command, outNew.c_str());
    if (p.now.status != 0) {
        std::fprintf(stderr, "memory_bench: this build's mobstat failed (status %d)\n", p.now.status);
        failed = true;
    }
    if (!oldMobstat.empty()) {
        const std::string outOld = scratch.make("memory_bench-old");
        command[0] = oldMobstat;
        p.old = bench::run(command, outOld.c_str());
        const std::string figures = linkFigures(outNew);
        if (p.old.status != 0 || figures.empty() || linkFigures(outOld) != figures) {
            std::fprintf(stderr, "memory_bench: the link figures differ (statuses %d and %d)\n", p.old.status,
                         p.now.status);
            failed = true;
        }
        std::remove(outOld.c_str());
    }
    std::remove(outNew.c_str());
    return p;
}

void printRow(const char* label, const Pair& p, bool withOld)
{
    if (withOld)
        std::printf("  %-22s %9.0f MB %7.1f s   %9.0f MB %7.1f s   %6.3f\n", label, megabytes(p.old.peakKiB),
                    p.old.seconds, megabytes(p.now.peakKiB), p.now.seconds,
                    static_cast<double>(p.now.peakKiB) / static_cast<double>(p.old.peakKiB));
    else
        std::printf("  %-22s %9.0f MB %7.1f s\n", label, megabytes(p.now.peakKiB), p.now.seconds);
}

void header(bool withOld)
{
    if (withOld)
        std::printf("  %-22s %12s %9s   %12s %9s   %6s\n", "", "old peak", "time", "new peak", "time", "new/old");
    else
        std::printf("  %-22s %12s %9s\n", "", "peak", "time");
}

} // namespace

int main(int argc, char** argv)
{
    std::string against;
    bool quick = false, million = false;
    std::string threads = "8";
    std::vector<std::string> ends{"100", "300", "900"};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            quick = true;
        } else if (!std::strcmp(argv[i], "--million")) {
            million = true;
        } else if (!std::strcmp(argv[i], "--against") && i + 1 < argc) {
            against = std::string(argv[++i]) + "/mobstat";
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = argv[++i];
        } else if (!std::strcmp(argv[i], "--ends") && i + 1 < argc) {
            ends.clear();
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                ends.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr, "usage: memory_bench [--quick] [--against OLD_BIN] [--threads N] "
                                 "[--ends T,T,...] [--million]\n");
            return 2;
        }
    }
    const bool withOld = !against.empty();
    Scratch scratch;
    const std::string nodes = quick ? "3000" : "100000";
    const std::string side = quick ? "173" : "1000"; // 0.1 nodes per square unit either way
    const std::string last = quick ? "60" : ends.back();
    if (quick)
        ends = {"20", "60"};
    const std::string trace = scratch.make("memory_bench-trace");
    const bench::Run made =
        bench::run({MEMORY_BENCH_ROAMER, nodes, side, side, last, "10", "5", "30", "10", "N"}, trace.c_str());
    if (made.status != 0) {
        std::fprintf(stderr, "memory_bench: roamer failed\n");
        return 1;
    }
    std::printf("mobstat -r 5 --end T --threads %s on roamer %s %s %s %s 10 5 30 10 N\n", threads.c_str(),
                nodes.c_str(), side.c_str(), side.c_str(), last.c_str());
    header(withOld);
    std::vector<Pair> byEnd;
    for (const std::string& end : ends) {
        byEnd.push_back(analyse(against, {"-r", "5", "--end", end, "--threads", threads, trace}, scratch));
        printRow(("--end " + end).c_str(), byEnd.back(), withOld);
        std::fflush(stdout);
    }
    if (byEnd.size() >= 2) {
        const Pair& a = byEnd[byEnd.size() - 2];
        const Pair& b = byEnd.back();
        const std::string label = "--end " + ends.back() + " / " + ends[ends.size() - 2];
        if (withOld)
            std::printf("  peak %-17s %12.3f %9s   %12.3f   (target at most 1.2)\n", label.c_str(),
                        static_cast<double>(b.old.peakKiB) / static_cast<double>(a.old.peakKiB), "",
                        static_cast<double>(b.now.peakKiB) / static_cast<double>(a.now.peakKiB));
        else
            std::printf("  peak %-17s %12.3f\n", label.c_str(),
                        static_cast<double>(b.now.peakKiB) / static_cast<double>(a.now.peakKiB));
    }
    std::remove(trace.c_str());
    if (million && !quick) {
        const std::string big = scratch.make("memory_bench-million");
        std::printf("\ngenerating roamer 1000000 141421 141421 900 10 5 30 10 N ...\n");
        std::fflush(stdout);
        if (bench::run({MEMORY_BENCH_ROAMER, "1000000", "141421", "141421", "900", "10", "5", "30", "10", "N"},
                       big.c_str())
                .status != 0) {
            std::fprintf(stderr, "memory_bench: roamer failed\n");
            return 1;
        }
        std::printf("mobstat -r 250 --threads N on it (target at most 2 GB)\n");
        header(withOld);
        for (const char* t : {"1", "15"}) {
            const Pair p = analyse(against, {"-r", "250", "--threads", t, big}, scratch);
            printRow((std::string("--threads ") + t).c_str(), p, withOld);
            std::fflush(stdout);
        }
        std::remove(big.c_str());
    }
    return failed ? 1 : 0;
}
