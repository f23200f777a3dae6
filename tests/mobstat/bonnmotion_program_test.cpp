// mobstat on BonnMotion's native files: the real scenarios of
// data/bonnmotion against BonnMotion's own link intervals and its own
// NS2 export of each; a generator's trace written as waypoints by the
// test against the trace itself; the traces written from a scenario; the
// faults.
#include "consumer_support.h"
#include "link_intervals.h"
#include "mobstat_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

using consumers::readFile;
using consumers::ScratchDir;
using consumers::writeFile;
using link_intervals::expectSameIntervals;
using link_intervals::Intervals;
using link_intervals::linkDump;
using link_intervals::linksFile;
using testing_support::ProgramRun;

namespace {

const auto mobstat = mobstat_support::runMobstat;
const auto mobstatFromPipe = mobstat_support::runMobstatFromPipe;

const std::string folder = BONNMOTION_DIR;
const char* const names[] = {"rwp30", "gm20", "mg25", "rpgm24"};

std::string movements(const std::string& name) { return folder + "/" + name + ".movements.gz"; }
std::string ns2Export(const std::string& name) { return folder + "/" + name + ".ns_movements"; }

// The text of a gzip file, through zlib's own file interface.
std::string gunzip(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    std::string text;
    char block[65536];
    for (int n; (n = gzread(f, block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(n));
    gzclose(f);
    return text;
}

void writeGzip(const std::string& path, const std::string& text)
{
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
}

// Each scenario as mobstat reads it: the gzip file beside its params,
// the same text uncompressed, and the gzip file through a pipe (no
// params: the end is the last waypoint's time, which BonnMotion may put
// past the duration, so --end 300).
struct Source {
    const char* name;
    std::string file; // empty: through a pipe
};

TEST(BonnMotionProgram, LinksAreThoseOfBonnMotionsLinkDump)
{
    ScratchDir dir;
    const std::string links = dir.file("links.txt");
    for (const char* name : names) {
        const Intervals expected = linkDump(readFile(folder + "/" + name + ".linkdump"));
        ASSERT_FALSE(expected.empty()) << name;
        const std::string plain = dir.file(std::string(name) + ".movements");
        writeFile(plain, gunzip(movements(name)));
        writeFile(dir.file(std::string(name) + ".params"), readFile(folder + "/" + name + ".params"));
        for (const Source& source : {Source{"gzip", movements(name)}, Source{"plain", plain}, Source{"pipe", ""}}) {
            std::remove(links.c_str());
            const std::string what = std::string(name) + ", " + source.name;
            const ProgramRun run = source.file.empty()
                                       ? mobstatFromPipe(movements(name), "--links " + links + " --inclusive -r 250 --end 300")
                                       : mobstat({"--links", links, "--inclusive", "-r", "250", source.file});
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            expectSameIntervals(linksFile(readFile(links)), expected, what);
        }
    }
}

// The words of an output, and for each whether it is a coordinate (the
// value of a min/max x/y figure, in the text report or in CSV) or a
// figure to leave out of the comparison.
struct Word {
    std::string text;
    bool coordinate = false;
    bool skipped = false;
};

bool hasAny(const std::string& line, const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return line.find(n) != std::string::npos; });
}

std::vector<Word> outputWords(const std::string& text, const std::vector<std::string>& skip)
{
    std::vector<Word> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string flat = line;
        std::replace(flat.begin(), flat.end(), ',', ' ');
        std::istringstream in(flat);
        std::vector<std::string> fields;
        for (std::string w; in >> w;)
            fields.push_back(w);
        const bool coordinate = hasAny(line, {"min x", "max x", "min y", "max y", ",min_x,", ",max_x,", ",min_y,",
                                              ",max_y,"});
        // A line left out counts as one word, whatever it says.
        if (hasAny(line, skip)) {
            words.push_back({"", false, true});
            continue;
        }
        const bool skipped = false;
        for (std::size_t k = 0; k < fields.size(); ++k)
            words.push_back({fields[k], coordinate && k + 1 == fields.size(), skipped});
    }
    return words;
}

// The outputs are the same word for word, numbers to `tolerance`
// (relative), but for the coordinates, which are `shift` more in `b`, and
// the lines that hold any of `skip`.
void expectSameFigures(const std::string& a, const std::string& b, double shift, double tolerance,
                       const std::string& what, const std::vector<std::string>& skip = {})
{
    const std::vector<Word> wa = outputWords(a, skip), wb = outputWords(b, skip);
    ASSERT_EQ(wa.size(), wb.size()) << what << "\n" << a << "\n=== against\n" << b;
    ASSERT_GT(wa.size(), 10u) << what;
    int coordinates = 0;
    for (std::size_t k = 0; k < wa.size(); ++k) {
        ASSERT_EQ(wa[k].coordinate, wb[k].coordinate) << what;
        ASSERT_EQ(wa[k].skipped, wb[k].skipped) << what;
        if (wa[k].skipped)
            continue;
        if (wa[k].coordinate) {
            ++coordinates;
            EXPECT_NEAR(std::stod(wa[k].text) + shift, std::stod(wb[k].text), 1e-9) << what;
            continue;
        }
        if (wa[k].text == wb[k].text)
            continue;
        char* end = nullptr;
        const double x = std::strtod(wa[k].text.c_str(), &end);
        const bool number = *end == '\0';
        const double y = std::strtod(wb[k].text.c_str(), &end);
        ASSERT_TRUE(number && *end == '\0') << what << ": \"" << wa[k].text << "\" against \"" << wb[k].text << "\"";
        EXPECT_NEAR(x, y, tolerance * std::max(1.0, std::fabs(y))) << what << ": word " << k;
    }
    if (shift != 0) {
        EXPECT_TRUE(coordinates == 0 || coordinates == 4) << what;
    }
}

// The moving legs of every node of a movements text: [start, arrive).
using Legs = std::vector<std::vector<std::pair<double, double>>>;

Legs movingLegs(const std::string& text)
{
    Legs legs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        if (v.empty())
            continue;
        auto& node = legs.emplace_back();
        for (std::size_t k = 3; k + 2 < v.size(); k += 3)
            if (v[k + 1] != v[k - 2] || v[k + 2] != v[k - 1])
                node.emplace_back(v[k - 3], v[k]);
    }
    return legs;
}

// The text report's value of a figure.
double figure(const std::string& report, const std::string& name)
{
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  " + name + " ", 0) == 0)
            return std::stod(line.substr(line.find_last_of(' ') + 1));
    ADD_FAILURE() << "no figure " << name;
    return 0;
}

// The figures of each scenario are those of BonnMotion's NS2 export of
// it read as NS2 (which places the arena 10 further in x and y, and has
// no end of its own: --end 300, the scenario's duration); but for what
// a few units in the last place decide. Where a leg arrives at a waypoint
// just as the next leaves it, the export's speeds, worked out from
// coordinates moved by 10 and rounded, have the leg arrive a little
// before (a pause of no length) or a little after (no pause) the next
// leg's start, as it happens; so the pauses, their mean, and a series
// instant at which a leg arrives are checked against the waypoints
// themselves instead: every such waypoint is a pause of no length, and
// at the instant a leg arrives its node no longer moves.
TEST(BonnMotionProgram, FiguresAreThoseOfItsNs2Export)
{
    ScratchDir dir;
    const std::string side = dir.file("side.csv");
    struct Mode {
        const char* name;
        std::vector<std::string> args;
        bool sideFile;
    };
    const Mode modes[] = {
        {"report", {"-r", "150,250"}, false},
        {"csv", {"--format", "csv", "--inclusive"}, false},
        {"series", {"--series", "12.5", "-r", "200"}, false},
        {"per-node", {"--per-node", side, "-r", "250"}, true},
        {"no links, a window", {"--no-links", "--begin", "40", "--end", "260"}, false},
    };
    for (const char* name : names) {
        const Legs legs = movingLegs(gunzip(movements(name)));
        // The series instants at which some leg arrives.
        std::vector<std::string> arrivals;
        for (const auto& node : legs)
            for (const auto& [start, arrive] : node)
                for (int k = 0; k <= 24; ++k)
                    if (arrive == 12.5 * k) {
                        char text[32];
                        std::snprintf(text, sizeof text, "%.6f,", arrive);
                        arrivals.push_back(text);
                    }
        for (const Mode& mode : modes) {
            std::vector<std::string> mine = mode.args, theirs = mode.args;
            mine.push_back(movements(name));
            if (std::find(theirs.begin(), theirs.end(), "--end") == theirs.end())
                theirs.insert(theirs.end(), {"--end", "300"});
            theirs.push_back(ns2Export(name));
            const ProgramRun a = mobstat(mine);
            ASSERT_EQ(a.status, 0) << name << " " << mode.name << ": " << a.err;
            const std::string sideA = mode.sideFile ? readFile(side) : "";
            const ProgramRun b = mobstat(theirs);
            ASSERT_EQ(b.status, 0) << name << " " << mode.name << ": " << b.err;
            const std::string sideB = mode.sideFile ? readFile(side) : "";
            const std::string what = std::string(name) + ", " + mode.name;
            const std::vector<std::string> skip =
                std::string(mode.name) == "series" ? arrivals
                                                   : std::vector<std::string>{"pauses", "mean pause", ",mean_pause,"};
            // The export's numbers have been through a translation by 10:
            // their last digits may differ.
            expectSameFigures(a.out, b.out, 10.0, 1e-9, what, skip);
            if (mode.sideFile)
                expectSameFigures(sideA, sideB, 10.0, 1e-9, what + " (side file)");
        }
        // The pauses and the series from the waypoints.
        const ProgramRun report = mobstat({"--no-links", movements(name)});
        ASSERT_EQ(report.status, 0) << report.err;
        double pauses = 0, pauseTime = 0;
        for (const auto& node : legs)
            for (std::size_t k = 0; k + 1 < node.size(); ++k)
                if (node[k].second < 300 && node[k + 1].first < 300) {
                    ++pauses;
                    pauseTime += node[k + 1].first - node[k].second;
                }
        EXPECT_EQ(figure(report.out, "pauses"), pauses) << name;
        EXPECT_NEAR(figure(report.out, "mean pause"), pauseTime / pauses, 1e-6) << name;
        const ProgramRun series = mobstat({"--no-links", "--series", "12.5", movements(name)});
        ASSERT_EQ(series.status, 0) << series.err;
        std::istringstream rows(series.out);
        std::string row;
        std::getline(rows, row);
        int instants = 0;
        for (; std::getline(rows, row); ++instants) {
            const double t = std::stod(row);
            int moving = 0;
            for (const auto& node : legs)
                for (const auto& [start, arrive] : node)
                    moving += start <= t && t < arrive;
            const std::string fraction = row.substr(row.rfind(',') + 1);
            EXPECT_NEAR(std::stod(fraction), moving / static_cast<double>(legs.size()), 1e-6) << name << " " << row;
        }
        EXPECT_EQ(instants, 25) << name;
    }
}

// A generator's trace written as BonnMotion waypoints: every node starts
// at its initial position at time 0; at each setdest it is where the
// trace puts it then, and it reaches the destination at distance over
// speed later, unless the next setdest comes first.
std::string waypointsOf(const consumers::Motion& motion)
{
    std::map<int, std::vector<consumers::SetDest>> byNode;
    for (const consumers::SetDest& d : motion.setdests)
        byNode[d.node].push_back(d);
    std::string text;
    char number[64];
    const auto put = [&](double t, consumers::Point p) {
        for (double v : {t, p.x, p.y}) {
            std::snprintf(number, sizeof number, "%.17g ", v);
            text += number;
        }
    };
    for (std::size_t node = 0; node < motion.initial.size(); ++node) {
        put(0.0, motion.initial[node]);
        auto& list = byNode[static_cast<int>(node)];
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
        for (std::size_t k = 0; k < list.size(); ++k) {
            const consumers::SetDest& d = list[k];
            const consumers::Point from = consumers::positionAt(motion, d.node, d.time);
            put(d.time, from);
            const double distance = std::hypot(d.target.x - from.x, d.target.y - from.y);
            if (d.speed == 0 || distance == 0)
                continue;
            const double arrive = d.time + distance / d.speed;
            if (k + 1 == list.size() || arrive <= list[k + 1].time)
                put(arrive, d.target);
        }
        text.back() = '\n';
    }
    return text;
}


TEST(BonnMotionProgram, AGeneratorTraceAsWaypointsGivesTheFiguresOfTheTrace)
{
    ScratchDir dir;
    const ProgramRun trace = testing_support::runProgram(
        testing_support::roamerPath(), {"12", "600", "400", "400", "6", "4", "20", "10", "N"},
        {.env = {"FAKE_TIME=1700000000", "FAKE_PID=4242"}});
    ASSERT_EQ(trace.status, 0) << trace.err;
    const consumers::Motion motion = consumers::parseNs2Trace(trace.out);
    ASSERT_EQ(motion.initial.size(), 12u);
    writeFile(dir.file("trace.tcl"), trace.out);
    writeGzip(dir.file("w.movements.gz"), waypointsOf(motion));
    writeFile(dir.file("w.params"), "model=RandomWaypoint\nx=600.0\ny=400.0\nduration=400.0\nnn=12\nJ=2D\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-r", "100,250", "--inclusive"}, {"--series", "20", "-r", "120"}, {"--format", "csv", "-r", "90"}}) {
        std::vector<std::string> a = args, b = args;
        a.push_back(dir.file("w.movements.gz"));
        b.push_back(dir.file("trace.tcl"));
        const ProgramRun ra = mobstat(a), rb = mobstat(b);
        ASSERT_EQ(ra.status, 0) << ra.err;
        ASSERT_EQ(rb.status, 0) << rb.err;
        // But for the counts of NS2 lines, and the settling warning, which
        // speaks of the trace's echo block when it has one.
        expectSameFigures(ra.out, rb.out, 0.0, 1e-9, args[0],
                          {"leg lines", "stop lines", "leg_lines", "stop_lines", "warning"});
    }
}

// --cut and --ns2-god write NS2 traces of a scenario: the nodes move as
// in BonnMotion's export (cut at the same time), and the god lines are
// those of the export's god trace.
TEST(BonnMotionProgram, CutAndGodTracesAreThoseOfItsNs2Export)
{
    for (const char* name : {"rwp30", "rpgm24"}) {
        const ProgramRun cut = mobstat({"--cut", "100.25", movements(name)});
        ASSERT_EQ(cut.status, 0) << cut.err;
        const ProgramRun theirCut = mobstat({"--cut", "100.25", ns2Export(name)});
        ASSERT_EQ(theirCut.status, 0) << theirCut.err;
        const consumers::Motion a = consumers::parseNs2Trace(cut.out), b = consumers::parseNs2Trace(theirCut.out);
        ASSERT_EQ(a.initial.size(), b.initial.size()) << name;
        for (double t : consumers::probeTimes(0.5, 3.7, 200))
            for (int node = 0; node < static_cast<int>(a.initial.size()); ++node) {
                const consumers::Point p = consumers::positionAt(a, node, t), q = consumers::positionAt(b, node, t);
                EXPECT_NEAR(p.x + 10, q.x, 1e-6) << name << " node " << node << " at " << t;
                EXPECT_NEAR(p.y + 10, q.y, 1e-6) << name << " node " << node << " at " << t;
            }
        const ProgramRun god = mobstat({"--ns2-god", "-r", "250", movements(name)});
        ASSERT_EQ(god.status, 0) << god.err;
        const ProgramRun theirGod = mobstat({"--ns2-god", "-r", "250", "--end", "300", ns2Export(name)});
        ASSERT_EQ(theirGod.status, 0) << theirGod.err;
        const consumers::Motion g = consumers::parseNs2Trace(god.out), h = consumers::parseNs2Trace(theirGod.out);
        ASSERT_EQ(g.god.size(), h.god.size()) << name;
        ASSERT_GT(g.god.size(), a.initial.size() * (a.initial.size() - 1) / 2) << name;
        for (std::size_t k = 0; k < g.god.size(); ++k) {
            EXPECT_EQ(g.god[k].timed, h.god[k].timed) << name << " " << k;
            EXPECT_NEAR(g.god[k].time, h.god[k].time, 1e-9) << name << " " << k;
            EXPECT_EQ(g.god[k].i, h.god[k].i) << name << " " << k;
            EXPECT_EQ(g.god[k].j, h.god[k].j) << name << " " << k;
            EXPECT_EQ(g.god[k].hops, h.god[k].hops) << name << " " << k;
        }
    }
}

// --to ns2: the scenario as an NS2 script in time order, with the end as
// an echo line; its nodes start and move as in BonnMotion's export.
TEST(BonnMotionProgram, ToNs2WritesTheScenarioAsATimeOrderedScript)
{
    for (const char* name : names) {
        const ProgramRun run = mobstat({"--to", "ns2", movements(name)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const consumers::Motion a = consumers::parseNs2Trace(run.out);
        const consumers::Motion b = consumers::parseNs2Trace(readFile(ns2Export(name)));
        EXPECT_EQ(a.unreadLines, 0);
        EXPECT_NE(run.out.find("\n# endTime = 300\n"), std::string::npos) << name;
        ASSERT_EQ(a.initial.size(), b.initial.size()) << name;
        for (std::size_t k = 0; k < a.initial.size(); ++k) {
            EXPECT_NEAR(a.initial[k].x + 10, b.initial[k].x, 1e-9) << name << " " << k;
            EXPECT_NEAR(a.initial[k].y + 10, b.initial[k].y, 1e-9) << name << " " << k;
        }
        ASSERT_EQ(a.setdests.size(), b.setdests.size()) << name;
        for (std::size_t k = 1; k < a.setdests.size(); ++k)
            EXPECT_LE(a.setdests[k - 1].time, a.setdests[k].time) << name << " line " << k;
        for (double t : consumers::probeTimes(0.5, 2.9, 310))
            for (int node = 0; node < static_cast<int>(a.initial.size()); ++node) {
                const consumers::Point p = consumers::positionAt(a, node, t), q = consumers::positionAt(b, node, t);
                EXPECT_NEAR(p.x + 10, q.x, 1e-9) << name << " node " << node << " at " << t;
                EXPECT_NEAR(p.y + 10, q.y, 1e-9) << name << " node " << node << " at " << t;
            }
    }
}

// The arena of the params file: the echo lines of the script, and the
// arena of a page of --view.
TEST(BonnMotionProgram, TheParamsArenaIsTheScriptsAndThePagesArena)
{
    ScratchDir dir;
    for (const char* name : names) {
        double x = 0, y = 0;
        std::istringstream params(readFile(folder + "/" + name + ".params"));
        for (std::string line; std::getline(params, line);) {
            if (line.rfind("x=", 0) == 0)
                x = std::stod(line.substr(2));
            if (line.rfind("y=", 0) == 0)
                y = std::stod(line.substr(2));
        }
        ASSERT_GT(x, 0) << name;
        const ProgramRun script = mobstat({"--to", "ns2", movements(name)});
        ASSERT_EQ(script.status, 0) << script.err;
        double echoX = -1, echoY = -1;
        std::istringstream lines(script.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("# maxX = ", 0) == 0)
                echoX = std::stod(line.substr(9));
            if (line.rfind("# maxY = ", 0) == 0)
                echoY = std::stod(line.substr(9));
        }
        EXPECT_EQ(echoX, x) << name;
        EXPECT_EQ(echoY, y) << name;
        const std::string page = dir.file("page.html");
        const ProgramRun view = mobstat({"-r", "250", "--view", page, movements(name)});
        ASSERT_EQ(view.status, 0) << view.err;
        const std::string text = readFile(page);
        const std::size_t at = text.find("\"arena\":[");
        ASSERT_NE(at, std::string::npos) << name;
        std::istringstream arena(text.substr(at + 9));
        double box[4] = {-1, -1, -1, -1};
        char comma = 0;
        arena >> box[0] >> comma >> box[1] >> comma >> box[2] >> comma >> box[3];
        EXPECT_EQ(box[0], 0) << name;
        EXPECT_EQ(box[1], 0) << name;
        EXPECT_EQ(box[2], x) << name;
        EXPECT_EQ(box[3], y) << name;
        EXPECT_NE(text.find("\"arenaFrom\":\"echo\"", at), std::string::npos) << name;
    }
}

// --memory bounds the waypoints too: 1K leaves 512 bytes, 21 waypoints;
// the line that holds the 22nd is refused.
TEST(BonnMotionProgram, MemoryBoundsTheWaypoints)
{
    std::istringstream lines(gunzip(movements("rwp30")));
    int line = 0;
    std::size_t numbers = 0;
    for (std::string text; std::getline(lines, text) && numbers <= 21 * 3;) {
        ++line;
        std::istringstream in(text);
        for (std::string w; in >> w;)
            ++numbers;
    }
    ASSERT_GT(numbers, 21u * 3);
    const ProgramRun run = mobstat({"--memory", "1K", movements("rwp30")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: " + movements("rwp30") + ":" + std::to_string(line) +
                           ": the waypoints take more than the memory they may have (0 MiB, 21 waypoints: half of the "
                           "memory the run may count on, which --memory sets for the report and the series)\n");
}

TEST(BonnMotionProgram, FaultsNameTheFileLineAndFieldWithStatus1)
{
    ScratchDir dir;
    const std::string rwp = gunzip(movements("rwp30"));
    writeGzip(dir.file("whole.movements.gz"), rwp);
    const std::string packed = readFile(dir.file("whole.movements.gz"));
    struct Case {
        const char* name;
        std::string movements; // the file's bytes
        std::string params;    // empty: no params file
        std::vector<std::string> args;
        int status;
        std::string err; // FILE stands for the movements file, PARAMS for the params
    };
    const std::string rest = rwp.substr(rwp.find('\n') + 1);
    const Case cases[] = {
        {"a bad field", "0.0 1 2 5.0 3 x4\n", "", {}, 1,
         "mobstat: FILE:1: node 0, field 6 (the y of waypoint 2): bad number \"x4\" for y\n"},
        {"a bad field on node 3", "0 1 1\n0 1 1\n0 1 1\n0 1 1 -5 2 2\n", "", {}, 1,
         "mobstat: FILE:4: node 3, field 4 (the time of waypoint 2): time \"-5\" is before the time of the "
         "waypoint before it (0)\n"},
        {"3D", rwp, "x=1000.0\nJ=3D\n", {}, 1,
         "mobstat: PARAMS:2: J=3D: a 3D scenario (four numbers a waypoint), which mobstat does not read; it reads "
         "2D scenarios (J=2D)\n"},
        {"a gzip file cut short", packed.substr(0, packed.size() / 2), "", {}, 1, ""},
        {"empty, as BonnMotion", "", "", {"--from", "bonnmotion"}, 1, "mobstat: FILE: the input is empty\n"},
        {"empty gzip", "", "", {}, 1, "mobstat: FILE: the input is empty\n"},
        {"an NS2 script as gzip", "\n$node_(0) set X_ 1\n", "", {}, 1,
         "mobstat: FILE:2: a gzip file of an NS2 script, not of a BonnMotion scenario; mobstat reads an NS2 "
         "script uncompressed (gunzip it first)\n"},
        {"fewer nodes than nn", rest, "nn=30\n", {}, 1, "mobstat: FILE: 29 node lines, but PARAMS says nn=30\n"},
        {"beyond --max-nodes", rwp, "", {"--max-nodes", "12"}, 1,
         "mobstat: FILE:13: node 12 makes 13 nodes, more than --max-nodes allows (12)\n"},
        {"an NS2 trace as BonnMotion", "$node_(0) set X_ 1\n", "", {"--from", "bonnmotion"}, 1,
         "mobstat: FILE:1: node 0, field 1 (the time of waypoint 1): bad number \"$node_(0)\" for time\n"},
        {"a scenario as NS2", "0 1 2 3 4 5\n", "", {"--from", "ns2"}, 1, "mobstat: FILE:1: unknown line\n"},
        {"an unknown input format", "0 1 2\n", "", {"--from", "bonn"}, 2,
         "mobstat: unknown input format 'bonn' (ns2 or bonnmotion)\n"},
        {"an unknown output format", "0 1 2\n", "", {"--to", "ns3"}, 2,
         "mobstat: unknown output format 'ns3' (ns2)\n"},
        {"--to with --cut", "0 1 2\n", "", {"--to", "ns2", "--cut", "5"}, 2,
         "mobstat: --to and --cut exclude each other\n"},
        {"--to with a range", "0 1 2\n", "", {"--to", "ns2", "-r", "5"}, 2,
         "mobstat: option -r does not apply to --to\n"},
        {"--to of an NS2 trace", "$node_(0) set X_ 1\n", "", {"--to", "ns2"}, 1,
         "mobstat: FILE: an NS2 trace already: --to ns2 writes a BonnMotion scenario as one\n"},
    };
    for (const Case& c : cases) {
        const bool gzip = std::string(c.name).find("gzip") != std::string::npos;
        const std::string file = dir.file(gzip ? "s.movements.gz" : "s.movements");
        std::remove(dir.file("s.movements.gz").c_str());
        std::remove(dir.file("s.movements").c_str());
        std::remove(dir.file("s.params").c_str());
        if (gzip && (c.movements.empty() || c.movements[0] == '\n'))
            writeGzip(file, c.movements);
        else
            writeFile(file, c.movements);
        if (!c.params.empty())
            writeFile(dir.file("s.params"), c.params);
        std::vector<std::string> args = c.args;
        args.push_back(file);
        const ProgramRun run = mobstat(args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        std::string expected = c.err;
        for (std::size_t at; (at = expected.find("FILE")) != std::string::npos;)
            expected.replace(at, 4, file);
        for (std::size_t at; (at = expected.find("PARAMS")) != std::string::npos;)
            expected.replace(at, 6, dir.file("s.params"));
        if (c.err.empty()) {
            // Cut in the middle: the line the text reached, which the test
            // does not know beforehand, but what happened it does.
            EXPECT_EQ(run.err.rfind("mobstat: " + file + ":", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(": the gzip stream is cut short: the file ends inside it\n"), std::string::npos)
                << run.err;
        } else if (c.status == 2) {
            EXPECT_EQ(run.err.substr(0, expected.size()), expected) << c.name;
        } else {
            EXPECT_EQ(run.err, expected) << c.name;
        }
    }
}

} // namespace
