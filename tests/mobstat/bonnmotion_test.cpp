// The reader of BonnMotion's native files: the gzip input, the params,
// the waypoints of every node, their moves in time order, and every fault
// with its file, line, node and field. The real scenarios of
// data/bonnmotion are checked against BonnMotion's own NS2 export of
// them.
#include "bonnmotion.h"
#include "consumer_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <limits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

// The bytes this program has allocated with new and not freed, and the
// most at once since the last reset: what a reading takes at its peak.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* allocate(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    const std::size_t now = liveBytes += malloc_usable_size(p);
    for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

using namespace mobstat;
using consumers::ScratchDir;
using consumers::readFile;
using consumers::writeFile;

namespace {

// `text` gzip-compressed into `path` by zlib's own file interface.
void writeGzip(const std::string& path, const std::string& text)
{
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!text.empty()) {
        ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    }
    ASSERT_EQ(gzclose(f), Z_OK);
}

// Everything a GzipInput gives, with its fault.
std::string readAll(const std::string& path, std::string& fault, bool& compressed)
{
    GzipInput in;
    std::string error;
    EXPECT_TRUE(in.open(path, error)) << error;
    std::string all;
    char block[7]; // small, so that reads end anywhere
    for (std::size_t n; (n = in.read(block, sizeof block)) > 0;)
        all.append(block, n);
    fault = in.error();
    compressed = in.compressed();
    return all;
}

struct Read {
    bool ok = false;
    std::string error;
    BonnMotionScenario scenario;
};

// The movements in `text`, from a file named NAME.movements in a scratch
// folder, with NAME.params holding `params` when it is not empty.
Read readText(const std::string& text, const std::string& params = "", BonnMotionLimits limits = {})
{
    ScratchDir dir;
    const std::string path = dir.file("s.movements");
    writeFile(path, text);
    if (!params.empty())
        writeFile(dir.file("s.params"), params);
    Read r;
    Fault fault;
    r.ok = loadBonnMotion(path, limits, r.scenario, fault);
    r.error = fault.text();
    // Messages name the scratch folder; the cases compare what follows it.
    for (std::size_t at; (at = r.error.find(dir.path + "/")) != std::string::npos;)
        r.error.erase(at, dir.path.size() + 1);
    r.scenario.name.clear();
    return r;
}

std::vector<Move> movesOf(const BonnMotionScenario& s)
{
    std::vector<Move> moves;
    MoveStream stream(s);
    for (Move m; stream.next(m);)
        moves.push_back(m);
    return moves;
}

TEST(BonnMotionInput, PlainAndGzipGiveTheSameBytes)
{
    ScratchDir dir;
    std::string text;
    for (int k = 0; k < 50000; ++k)
        text += std::to_string(k) + " 1.5 2.25\n";
    const std::string plain = dir.file("a"), packed = dir.file("a.gz");
    writeFile(plain, text);
    writeGzip(packed, text);
    std::string fault;
    bool compressed = true;
    EXPECT_EQ(readAll(plain, fault, compressed), text);
    EXPECT_EQ(fault, "");
    EXPECT_FALSE(compressed);
    EXPECT_EQ(readAll(packed, fault, compressed), text);
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(compressed);
    // Two members, as `cat a.gz b.gz` makes: their contents in turn.
    writeGzip(dir.file("b.gz"), "7 8 9\n");
    writeFile(dir.file("ab.gz"), readFile(packed) + readFile(dir.file("b.gz")));
    EXPECT_EQ(readAll(dir.file("ab.gz"), fault, compressed), text + "7 8 9\n");
    EXPECT_EQ(fault, "");
}

TEST(BonnMotionInput, BrokenGzipStreamsAreFaults)
{
    ScratchDir dir;
    std::string text;
    for (int k = 0; k < 2000; ++k)
        text += std::to_string(k * 7919 % 10007) + " ";
    writeGzip(dir.file("whole.gz"), text);
    const std::string whole = readFile(dir.file("whole.gz"));
    struct Case {
        const char* name;
        std::string bytes;
        std::string fault;
    };
    std::string corrupt = whole;
    corrupt[whole.size() / 2] = static_cast<char>(corrupt[whole.size() / 2] ^ 0x55);
    std::string badCheck = whole;
    badCheck[whole.size() - 6] = static_cast<char>(badCheck[whole.size() - 6] ^ 1); // the CRC-32
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() - 5), "the gzip stream is cut short: the file ends inside it"},
        {"magic only", whole.substr(0, 2), "the gzip stream is cut short: the file ends inside it"},
        {"garbage after", whole + "xyz", "bytes after the end of the gzip stream that are not another gzip member"},
        {"one byte after", whole + "\x1f", "bytes after the end of the gzip stream that are not another gzip member"},
        {"wrong check sum", badCheck, "not a valid gzip stream (incorrect data check)"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("x.gz"), c.bytes);
        std::string fault;
        bool compressed = false;
        readAll(dir.file("x.gz"), fault, compressed);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_TRUE(compressed) << c.name;
    }
    // Bytes changed in the middle: zlib finds a fault, whichever.
    writeFile(dir.file("x.gz"), corrupt);
    std::string fault;
    bool compressed = false;
    readAll(dir.file("x.gz"), fault, compressed);
    EXPECT_EQ(fault.rfind("not a valid gzip stream (", 0), 0u) << fault;
}

TEST(BonnMotionFormat, TheFirstByteTellsTheFormat)
{
    for (int c : {int{'0'}, int{'9'}, int{'-'}, int{'+'}, int{'.'}, 0x1f})
        EXPECT_EQ(formatFromFirstByte(c), InputFormat::bonnmotion) << c;
    for (int c : {int{'$'}, int{'#'}, int{' '}, int{'\t'}, int{'\n'}, int{'a'}, int{'e'}, 0x8b, EOF})
        EXPECT_EQ(formatFromFirstByte(c), InputFormat::ns2) << c;
}

TEST(BonnMotionFormat, TheParamsFileLiesBesideTheMovements)
{
    EXPECT_EQ(paramsPathFor("a/rwp.movements.gz"), "a/rwp.params");
    EXPECT_EQ(paramsPathFor("rwp.movements"), "rwp.params");
    EXPECT_EQ(paramsPathFor("rwp.gz"), "");
    EXPECT_EQ(paramsPathFor("rwp.txt"), "");
    EXPECT_EQ(paramsPathFor(".movements"), "");
    EXPECT_EQ(paramsPathFor("-"), "");
}

TEST(BonnMotionReader, ReadsEveryNodesWaypointsAndTheParams)
{
    const Read r = readText("0.0 1 2 10.0 1 12 15.0 1 12\n"
                            "0 5 5 \t 20 8 9\r\n"
                            "3 0 0\n"
                            "\n\n",
                            "model=RandomWaypoint\nx=100.0\ny=50\nduration=30.0\nnn=3\nJ=2D\n");
    ASSERT_TRUE(r.ok) << r.error;
    const BonnMotionScenario& s = r.scenario;
    ASSERT_EQ(nodeCount(s), 3);
    EXPECT_EQ(s.start, (std::vector<std::size_t>{0, 3, 5, 6}));
    ASSERT_EQ(s.points.size(), 6u);
    EXPECT_EQ(s.points[4].time, 20.0);
    EXPECT_EQ(s.points[4].x, 8.0);
    EXPECT_EQ(s.points[4].y, 9.0);
    EXPECT_EQ(s.points[5].time, 3.0);
    EXPECT_EQ(s.lastTime, 20.0);
    EXPECT_TRUE(s.params.present);
    EXPECT_EQ(s.params.x, 100.0);
    EXPECT_EQ(s.params.y, 50.0);
    EXPECT_EQ(s.params.nodes, 3);
    EXPECT_EQ(scenarioEnd(s), 30.0);
    // No params: the end is the latest waypoint's time.
    const Read bare = readText("0 0 0 4 3 4\n1 1 1 2.5 1 1\n");
    ASSERT_TRUE(bare.ok) << bare.error;
    EXPECT_FALSE(bare.scenario.params.present);
    EXPECT_EQ(scenarioEnd(bare.scenario), 4.0);
}

TEST(BonnMotionReader, MovesComeInTimeOrderWithTheirSpeeds)
{
    // Node 0: to (1, 12) by 10 (distance 10: speed 1), a pause to 15, to
    // (4, 16) by 20 (distance 5 in 5: speed 1). Node 1: to (8, 9) by 20
    // (distance 5 in 20). Node 2 stands. Node 3 pauses to 10, then goes
    // to (6, 8) by 12 (distance 10 in 2). At time 0 node 0 before node 1.
    const Read r = readText("0 1 2 10 1 12 15 1 12 20 4 16\n"
                            "0 5 5 20 8 9\n"
                            "3 0 0\n"
                            "0 0 0 10 0 0 12 6 8\n");
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<Move> moves = movesOf(r.scenario);
    struct Expected {
        double time;
        int node;
        double x, y, speed, arrive;
    };
    const Expected expected[] = {
        {0, 0, 1, 12, 1.0, 10},
        {0, 1, 8, 9, 0.25, 20},
        {10, 3, 6, 8, 5.0, 12},
        {15, 0, 4, 16, 1.0, 20},
    };
    ASSERT_EQ(moves.size(), std::size(expected));
    for (std::size_t k = 0; k < moves.size(); ++k) {
        EXPECT_EQ(moves[k].time, expected[k].time) << k;
        EXPECT_EQ(moves[k].node, expected[k].node) << k;
        EXPECT_EQ(moves[k].x, expected[k].x) << k;
        EXPECT_EQ(moves[k].y, expected[k].y) << k;
        EXPECT_DOUBLE_EQ(moves[k].speed, expected[k].speed) << k;
        EXPECT_EQ(moves[k].arrive, expected[k].arrive) << k;
    }
}

TEST(BonnMotionReader, ARunOfWaypointsAtOnePositionKeepsItsFirstAndLast)
{
    // A pause from 0 to 3 written as four waypoints, one of them twice,
    // then a move to (5, 5) by 4; node 1 repeats one waypoint.
    const Read r = readText("0 1 1 1 1 1 1 1 1 2 1 1 3 1 1 4 5 5\n7 2 2 7 2 2 7 2 2\n");
    ASSERT_TRUE(r.ok) << r.error;
    const BonnMotionScenario& s = r.scenario;
    EXPECT_EQ(s.start, (std::vector<std::size_t>{0, 3, 4}));
    ASSERT_EQ(s.points.size(), 4u);
    EXPECT_EQ(s.points[0].time, 0.0);
    EXPECT_EQ(s.points[1].time, 3.0);
    EXPECT_EQ(s.points[1].x, 1.0);
    EXPECT_EQ(s.points[2].time, 4.0);
    EXPECT_EQ(s.points[3].time, 7.0);
    EXPECT_EQ(s.lastTime, 7.0);
    const std::vector<Move> moves = movesOf(s);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].time, 3.0);
    EXPECT_EQ(moves[0].arrive, 4.0);
    // One waypoint repeated without end takes no more memory than one.
    BonnMotionLimits small;
    small.memory = 4 * sizeof(Waypoint);
    std::string line;
    for (int k = 0; k < 5000; ++k)
        line += "9 1 2 ";
    const Read many = readText(line + "\n", "", small);
    ASSERT_TRUE(many.ok) << many.error;
    EXPECT_EQ(many.scenario.points.size(), 1u);
}

TEST(BonnMotionReader, ALegTooShortForItsTimeStillMoves)
{
    // The smallest distance over 1e30: below the smallest double, so the
    // leg gets the smallest speed above 0 rather than none.
    const Read r = readText("0 0 0 1e30 4.9406564584124654e-324 0\n");
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<Move> moves = movesOf(r.scenario);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].speed, std::numeric_limits<double>::denorm_min());
}

TEST(BonnMotionReader, FaultsNameTheFileLineNodeAndField)
{
    struct Case {
        const char* text;
        const char* params;
        const char* error;
    };
    const Case cases[] = {
        {"", "", "s.movements: the input is empty"},
        {"\n\n", "", "s.movements: the file names no node (nothing but blank lines)"},
        {"0 1 2\n0 x 2\n", "", "s.movements:2: node 1, field 2 (the x of waypoint 1): bad number \"x\" for x"},
        {"0 1 2 5 1 nan\n", "",
         "s.movements:1: node 0, field 6 (the y of waypoint 2): y \"nan\" is not finite"},
        {"0 1 2 1e151 1 2\n", "",
         "s.movements:1: node 0, field 4 (the time of waypoint 2): time \"1e151\" is out of range (at most 1e150 "
         "in magnitude)"},
        {"0 1 2 5 3\n", "", "s.movements:1: node 0: waypoint 2 has 2 of its three numbers (t x y)"},
        {"0 1 2 5\n1 1 1\n", "",
         "s.movements:1: node 0: waypoint 2 has 1 of its three numbers (t x y); a 3D scenario, with four "
         "numbers a waypoint, is not read"},
        {"0 1 2\n0 1 2 5 3", "",
         "s.movements:2: the input ends in the middle of this line, which is cut short (node 1: waypoint 2 has "
         "2 of its three numbers (t x y))"},
        {"0 1 2\n0 1 2 5 3e", "",
         "s.movements:2: node 1, field 5 (the x of waypoint 2): the input ends in the middle of this line, "
         "which is cut short (bad number \"3e\" for x)"},
        {"0 1 2 5 1 2 4 1 2\n", "",
         "s.movements:1: node 0, field 7 (the time of waypoint 3): time \"4\" is before the time of the waypoint "
         "before it (5)"},
        {"0 1 2 5 1 2 5 3 2\n", "",
         "s.movements:1: node 0, field 7 (the time of waypoint 3): the waypoint is at the time of the one before "
         "it (5) at another position: the node would jump"},
        // 2^498 in a quarter: a speed of 2^500, above 1e150.
        {"0 0 0 0.25 0x1p498 0\n", "",
         "s.movements:1: node 0, field 4 (the time of waypoint 2): the leg to this waypoint takes a speed of "
         "3.2733906078961419e+150, out of range (at most 1e150 in magnitude)"},
        {"0 1 2\n\n0 1 2\n", "", "s.movements:2: node 1 has no waypoint: a blank line"},
        {"0 1 2\n0 1 2\n", "nn=3\n", "s.movements: 2 node lines, but s.params says nn=3"},
        {"0 1 2 0 1 2 3\n", "J=3D\n",
         "s.params:1: J=3D: a 3D scenario (four numbers a waypoint), which mobstat does not read; it reads 2D "
         "scenarios (J=2D)"},
        {"0 1 2\n", "model=X\nJ=4D\n", "s.params:2: J \"4D\" is neither 2D nor 3D"},
        {"0 1 2\n", "x=100\n\nduration=soon\n", "s.params:3: bad number \"soon\" for duration"},
        {"0 1 2\n", "y=inf\n", "s.params:1: y \"inf\" is not finite"},
        {"0 1 2\n", "nn=-1\n", "s.params:1: nn \"-1\" is not a node count (a whole number from 0 to 2147483647)"},
        {"0 1 2\n", "x=1\njust words\n", "s.params:2: not a line KEY=VALUE: \"just words\""},
    };
    for (const Case& c : cases) {
        const Read r = readText(c.text, c.params);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(BonnMotionReader, BoundsTheNodesTheFieldsAndTheMemory)
{
    BonnMotionLimits two;
    two.maxNodes = 2;
    Read r = readText("0 1 2\n0 1 2\n0 1 2\n", "", two);
    EXPECT_EQ(r.error, "s.movements:3: node 2 makes 3 nodes, more than --max-nodes allows (2)");
    r = readText("0 1 2 " + std::string(5000, '1') + " 1 2\n");
    EXPECT_EQ(r.error, "s.movements:1: node 0, field 4: a field longer than 4096 characters");
    // A memory bound of 2047 waypoints: 2047 are read, one more is not.
    BonnMotionLimits small;
    small.memory = 2047 * sizeof(Waypoint);
    std::string line;
    for (int k = 0; k < 2047; ++k)
        line += std::to_string(k) + " " + std::to_string(k) + " 2 ";
    r = readText(line + "\n", "", small);
    EXPECT_TRUE(r.ok) << r.error;
    r = readText(line + "\n5 5 5\n", "", small);
    EXPECT_EQ(r.error, "s.movements:2: the waypoints take more than the memory they may have (0 MiB, 2047 "
                       "waypoints: half of the memory the run may count on, which --memory sets for the report "
                       "and the series)");
}

// The waypoints stay within their memory bound while they grow, not only
// once grown: a store that doubled by copying held the old waypoints and
// the new room at once, up to 1.5 times the bound, before it refused.
TEST(BonnMotionReader, TheWaypointsStayInTheirBoundAsTheyGrow)
{
    constexpr int bound = 400000;
    BonnMotionLimits limits;
    limits.memory = bound * sizeof(Waypoint);
    std::string text;
    for (int k = 0; k <= bound; ++k)
        text += std::to_string(k) + " " + std::to_string(k % 2) + " 2 ";
    text += "\n";
    ScratchDir dir;
    const std::string path = dir.file("s.movements");
    writeFile(path, text);
    text = std::string();
    BonnMotionScenario scenario;
    Fault fault;
    const std::size_t before = liveBytes;
    peakBytes = before;
    EXPECT_FALSE(loadBonnMotion(path, limits, scenario, fault));
    EXPECT_NE(fault.text().find("the waypoints take more than the memory they may have"), std::string::npos)
        << fault.text();
    // The bound, a few percent for the store's own bookkeeping, and the
    // reader's buffers.
    const double taken = static_cast<double>(peakBytes - before);
    EXPECT_LT(taken, 1.1 * static_cast<double>(limits.memory) + 2e6) << taken << " bytes at the peak";
}

TEST(BonnMotionReader, AGzipFileReadsAsItsText)
{
    ScratchDir dir;
    const std::string text = "0 1 2 10 1 12\n0 5 5 20 8 9\n";
    writeGzip(dir.file("g.movements.gz"), text);
    BonnMotionScenario s;
    Fault fault;
    ASSERT_TRUE(loadBonnMotion(dir.file("g.movements.gz"), {}, s, fault)) << fault.text();
    EXPECT_TRUE(s.gzip);
    EXPECT_EQ(nodeCount(s), 2);
    EXPECT_EQ(s.points.size(), 4u);
    // Cut short: the fault names the line the text had reached.
    const std::string whole = readFile(dir.file("g.movements.gz"));
    writeFile(dir.file("g.movements.gz"), whole.substr(0, whole.size() - 4));
    EXPECT_FALSE(loadBonnMotion(dir.file("g.movements.gz"), {}, s, fault));
    EXPECT_EQ(fault.text(), dir.file("g.movements.gz") + ":3: the gzip stream is cut short: the file ends inside it");
}

// The real scenarios against BonnMotion's own NS2 export of them, which
// places the arena 10 further in x and y: the same start of every node,
// and the same setdest lines (those of the pauses are comments there).
TEST(BonnMotionReader, RealScenariosHaveTheMovesOfTheirNs2Export)
{
    const std::string folder = BONNMOTION_DIR;
    for (const char* name : {"rwp30", "gm20", "mg25", "rpgm24"}) {
        BonnMotionScenario s;
        Fault fault;
        ASSERT_TRUE(loadBonnMotion(folder + "/" + name + ".movements.gz", {}, s, fault)) << fault.text();
        const consumers::Motion motion = consumers::parseNs2Trace(readFile(folder + "/" + name + ".ns_movements"));
        ASSERT_EQ(motion.unreadLines, 0) << name;
        ASSERT_EQ(nodeCount(s), static_cast<int>(motion.initial.size())) << name;
        EXPECT_EQ(s.params.nodes, nodeCount(s)) << name;
        EXPECT_EQ(scenarioEnd(s), 300.0) << name;
        for (int k = 0; k < nodeCount(s); ++k) {
            const Waypoint& first = s.points[s.start[static_cast<std::size_t>(k)]];
            EXPECT_NEAR(first.x + 10, motion.initial[static_cast<std::size_t>(k)].x, 1e-9) << name << " " << k;
            EXPECT_NEAR(first.y + 10, motion.initial[static_cast<std::size_t>(k)].y, 1e-9) << name << " " << k;
        }
        // The export lists node after node; the moves of each node in turn.
        std::map<int, std::vector<consumers::SetDest>> exported;
        for (const consumers::SetDest& d : motion.setdests)
            exported[d.node].push_back(d);
        std::map<int, std::vector<Move>> read;
        double before = -1;
        for (const Move& m : movesOf(s)) {
            EXPECT_GE(m.time, before) << name;
            before = m.time;
            read[m.node].push_back(m);
        }
        ASSERT_EQ(read.size(), exported.size()) << name;
        for (const auto& [node, list] : exported) {
            const std::vector<Move>& mine = read[node];
            ASSERT_EQ(mine.size(), list.size()) << name << " node " << node;
            for (std::size_t k = 0; k < list.size(); ++k) {
                EXPECT_NEAR(mine[k].time, list[k].time, 1e-9) << name << " node " << node;
                EXPECT_NEAR(mine[k].x + 10, list[k].target.x, 1e-9) << name << " node " << node;
                EXPECT_NEAR(mine[k].y + 10, list[k].target.y, 1e-9) << name << " node " << node;
                EXPECT_NEAR(mine[k].speed, list[k].speed, 1e-9) << name << " node " << node;
            }
        }
    }
}

} // namespace
