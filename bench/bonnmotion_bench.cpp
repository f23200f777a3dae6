// mobstat on a BonnMotion scenario against the same scenario as an NS2
// script: roamer's trace, and its waypoints written as BonnMotion's
// native files (gzip and plain, with a params file), read side by side
// in one run, with the peak memory of each.
//
//   build/bench/bonnmotion_bench           roamer 10000 10000 10000 900 10 5 30 10 N
//   build/bench/bonnmotion_bench --quick   500 nodes, a smoke run that judges nothing
//
// The files go to scratch files (TMPDIR, else /tmp), removed at the end.
// Each run is made twice and the better time counts.
#include "child_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using bench::best;
using bench::run;
using bench::Run;

namespace {

std::string scratchDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/bonnmotion_bench-XXXXXX";
    return mkdtemp(path.data()) != nullptr ? path : std::string();
}

struct Setdest {
    double time, x, y, speed;
};

// The trace's waypoints: every node at its start at 0, where the trace
// puts it at each setdest, and at the destination on arrival unless the
// next setdest comes first. One line a node.
std::string waypointsOf(const std::string& tracePath)
{
    std::ifstream in(tracePath);
    std::vector<std::pair<double, double>> start;
    std::map<int, std::vector<Setdest>> legs;
    for (std::string line; std::getline(in, line);) {
        int node = 0;
        char axis = 0;
        double v = 0;
        Setdest d{};
        if (std::sscanf(line.c_str(), "$node_(%d) set %c_ %lf", &node, &axis, &v) == 3) {
            if (static_cast<std::size_t>(node) >= start.size())
                start.resize(static_cast<std::size_t>(node) + 1);
            if (axis == 'X')
                start[static_cast<std::size_t>(node)].first = v;
            else if (axis == 'Y')
                start[static_cast<std::size_t>(node)].second = v;
        } else if (std::sscanf(line.c_str(), "$ns_ at %lf \"$node_(%d) setdest %lf %lf %lf", &d.time, &node, &d.x,
                               &d.y, &d.speed) == 5) {
            legs[node].push_back(d);
        }
    }
    std::string text;
    char number[96];
    for (std::size_t node = 0; node < start.size(); ++node) {
        double fromX = start[node].first, fromY = start[node].second, toX = fromX, toY = fromY;
        double begin = 0, arrive = 0;
        std::snprintf(number, sizeof number, "0 %.17g %.17g", fromX, fromY);
        text += number;
        auto& list = legs[static_cast<int>(node)];
        std::stable_sort(list.begin(), list.end(), [](const Setdest& a, const Setdest& b) { return a.time < b.time; });
        for (std::size_t k = 0; k < list.size(); ++k) {
            const Setdest& d = list[k];
            double x = toX, y = toY;
            if (d.time < arrive) {
                const double f = (d.time - begin) / (arrive - begin);
                x = fromX + (toX - fromX) * f;
                y = fromY + (toY - fromY) * f;
            }
            std::snprintf(number, sizeof number, " %.17g %.17g %.17g", d.time, x, y);
            text += number;
            const double length = std::hypot(d.x - x, d.y - y);
            fromX = toX = x;
            fromY = toY = y;
            begin = arrive = d.time;
            if (d.speed == 0 || length == 0)
                continue;
            toX = d.x;
            toY = d.y;
            arrive = d.time + length / d.speed;
            if (k + 1 == list.size() || arrive <= list[k + 1].time) {
                std::snprintf(number, sizeof number, " %.17g %.17g %.17g", arrive, d.x, d.y);
                text += number;
            }
        }
        text += '\n';
    }
    return text;
}

Run measure(const std::vector<std::string>& mode, const std::string& input)
{
    std::vector<std::string> args = {BONNMOTION_BENCH_MOBSTAT};
    args.insert(args.end(), mode.begin(), mode.end());
    args.push_back(input);
    return best(run(args, "/dev/null"), run(args, "/dev/null"));
}

} // namespace

int main(int argc, char* argv[])
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::string nodes = quick ? "500" : "10000", side = quick ? "2000" : "10000";
    const std::string dir = scratchDir();
    if (dir.empty()) {
        std::fprintf(stderr, "bonnmotion_bench: no scratch folder\n");
        return 1;
    }
    const std::string trace = dir + "/s.tcl", packed = dir + "/s.movements.gz", plainDir = dir + "/plain",
                      plain = plainDir + "/s.movements";
    const Run gen = run({BONNMOTION_BENCH_ROAMER, nodes, side, side, "900", "10", "5", "30", "10", "N"}, trace.c_str());
    if (gen.status != 0 || mkdir(plainDir.c_str(), 0755) != 0) {
        std::fprintf(stderr, "bonnmotion_bench: roamer exited with %d\n", gen.status);
        return 1;
    }
    // The waypoints are made by a child of their own: their memory would
    // count in the peak of every later child.
    const pid_t maker = fork();
    if (maker == 0) {
        const std::string text = waypointsOf(trace);
        gzFile f = gzopen(packed.c_str(), "wb");
        if (f == nullptr || gzwrite(f, text.data(), static_cast<unsigned>(text.size())) != static_cast<int>(text.size()) ||
            gzclose(f) != Z_OK)
            _exit(1);
        std::ofstream(plain) << text;
        const std::string params = "model=RandomWaypoint\nx=" + side + "\ny=" + side + "\nduration=900\nnn=" + nodes +
                                   "\nJ=2D\n";
        std::ofstream(dir + "/s.params") << params;
        std::ofstream(plainDir + "/s.params") << params;
        std::printf("roamer %s %s %s 900 10 5 30 10 N, as NS2 and as BonnMotion waypoints (%zu bytes)\n", nodes.c_str(),
                    side.c_str(), side.c_str(), text.size());
        std::fflush(stdout);
        _exit(0);
    }
    int made = -1;
    if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0) {
        std::fprintf(stderr, "bonnmotion_bench: the waypoints could not be written\n");
        return 1;
    }
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"NS2 script", trace},
        {"BonnMotion, gzip", packed},
        {"BonnMotion, plain", plain},
    };
    // The links of the one range that BonnMotion's LinkDump finds, all
    // written out; the movement alone; the script of --to ns2.
    const std::vector<std::vector<std::string>> modes = {
        {"--inclusive", "-r", "250", "--links", "/dev/null"}, {"--no-links"}, {"--cut", "450"}};
    int status = bench::printModeTable("bonnmotion_bench", modes, cases,
                                       [](const std::vector<std::string>& mode, const Case& c) {
                                           return measure(mode, c.input);
                                       },
                                       20, 3);
    const Run to = measure({"--to", "ns2"}, packed);
    std::printf("\nmobstat --to ns2 (gzip)  %8.3f s  peak %7.1f MiB\n", to.seconds,
                static_cast<double>(to.peakKiB) / 1024.0);
    if (to.status != 0)
        status = 1;
    for (const char* f : {"/s.tcl", "/s.movements.gz", "/s.params", "/plain/s.movements", "/plain/s.params"})
        unlink((dir + f).c_str());
    rmdir(plainDir.c_str());
    rmdir(dir.c_str());
    return status;
}
