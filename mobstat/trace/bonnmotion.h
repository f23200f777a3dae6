// BonnMotion's native scenario files.
//
// NAME.movements (or NAME.movements.gz, gzip) holds one line a node, node
// 0 first: waypoints of three numbers, `t x y`, in time order. The node
// is at (x, y) at time t and moves from one waypoint to the next in a
// straight line at constant speed; a pause repeats the position at a
// later time; the first waypoint is where the node starts. NAME.params
// beside it, when present, holds `KEY=VALUE` lines; mobstat takes
//   x, y       the arena (the page of --view shows it),
//   duration   the end of the scenario, the window's default end,
//   nn         the node count, which the movements must have,
//   J          2D (three numbers a waypoint); a 3D scenario (J=3D, four
//              numbers a waypoint) is refused.
// Without a params file the end is the latest waypoint's time.
//
// Numbers are read as the NS2 reader reads them (parseNumber) and must be
// of its domain (inDomain); fields are separated by blanks and tabs (a
// carriage return counts as one), no field is longer than maxLineLength.
// Blank lines at the end of the file are ignored; elsewhere a blank line
// would be a node without a waypoint, which is a fault. Within a node the
// times never go back, two waypoints at one time are at one position (a
// node does not jump), and every leg's speed is of the domain.
//
// The whole scenario is held in memory, 24 bytes a waypoint, within a
// bound (BonnMotionLimits::memory); a file beyond it is refused, so that
// a small gzip file that expands without end cannot take the machine's
// memory. Of a run of waypoints at one position only the first and the
// last are kept (those between mean nothing more).
#pragma once

#include "fault.h"
#include "gzip_input.h"
#include "trace_reader.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mobstat {

// Which reader an input goes to.
enum class InputFormat { ns2, bonnmotion };

// The format an input's first byte shows: gzip's first magic byte, a
// digit, a sign or a decimal point begin a BonnMotion file (an NS2 line
// begins with '$', '#' or a blank); anything else, and an empty input,
// is NS2. `firstByte` is EOF (-1) for an empty input.
InputFormat formatFromFirstByte(int firstByte);

struct Waypoint {
    double time = 0.0, x = 0.0, y = 0.0;
};

struct BonnMotionParams {
    bool present = false;
    std::string name; // the params file as messages name it
    bool hasX = false, hasY = false, hasDuration = false, hasNodes = false;
    double x = 0.0, y = 0.0, duration = 0.0;
    std::int64_t nodes = 0;
};

// NAME.params for NAME.movements or NAME.movements.gz; empty for any
// other name (standard input included).
std::string paramsPathFor(const std::string& movementsPath);

// Reads a params file. Returns false with `fault` raised (at the params
// file's line) on a fault; a file that does not exist is no fault
// (`present` stays false) when `optional`.
bool readBonnMotionParams(const std::string& path, BonnMotionParams& params, Fault& fault, bool optional = true);

struct BonnMotionLimits {
    std::int32_t maxNodes = defaultMaxNodes;
    // The memory the waypoints may take, in bytes.
    std::uint64_t memory = 0;
};

// The memory the waypoints may take unless told otherwise: half of the
// machine's, as the index of a trace far out of order.
std::uint64_t defaultWaypointMemory();

struct BonnMotionScenario {
    std::string name; // the movements file as messages name it
    bool gzip = false;
    BonnMotionParams params;
    // Every node's waypoints, node after node: node k's are points[start[k]]
    // up to points[start[k + 1]]; start has nodes + 1 entries. (In blocks:
    // they grow without being copied, so never take more than they hold.)
    std::deque<Waypoint> points;
    std::vector<std::size_t> start;
    double lastTime = 0.0; // the latest waypoint time
};

inline std::int32_t nodeCount(const BonnMotionScenario& s)
{
    return static_cast<std::int32_t>(s.start.empty() ? 0 : s.start.size() - 1);
}

// The end of the scenario: the params' duration, else the latest
// waypoint's time.
inline double scenarioEnd(const BonnMotionScenario& s)
{
    return s.params.hasDuration ? s.params.duration : s.lastTime;
}

// Reads the movements from `input` (named by input.name()). Returns false
// with `fault` raised (the line is the node's) on a fault: the input's
// (a fault of the gzip stream or of a read, at the line reached), of a
// field, of a node, or of a bound. The params, when given, are checked
// against the movements (nn).
bool readBonnMotion(GzipInput& input, const BonnMotionLimits& limits, BonnMotionScenario& scenario, Fault& fault,
                    const BonnMotionParams* params = nullptr);

// Opens `path`, reads the params file beside it when there is one, then
// the movements: readBonnMotion with the params.
bool loadBonnMotion(const std::string& path, const BonnMotionLimits& limits, BonnMotionScenario& scenario,
                    Fault& fault);

// A node's move from one waypoint to the next, as an NS2 setdest reads
// it: at `time` the node leaves for (x, y) at `speed` (the distance over
// the time between the waypoints) and arrives at `arrive`, the next
// waypoint's time. Pauses (the same position again) are no moves.
struct Move {
    double time = 0.0;
    std::int32_t node = 0;
    double x = 0.0, y = 0.0, speed = 0.0;
    double arrive = 0.0;
};

// The speed of the leg from `a` to `b` (b.time > a.time): the distance
// over the time, within a few units in the last place: a speed with
// which an NS2 reader (legFrom) has the leg arrive at b's time exactly,
// or else just before it.
double legSpeed(const Waypoint& a, const Waypoint& b);

// Every node's moves merged in time order, those of one time by node
// (the order of an NS2 script that lists the nodes in turn).
class MoveStream {
public:
    explicit MoveStream(const BonnMotionScenario& scenario);
    // The next move; false after the last.
    bool next(Move& move);

private:
    struct Head {
        double time;
        std::int32_t node;
    };
    void push(std::int32_t node);

    const BonnMotionScenario& scenario_;
    std::vector<std::size_t> at_; // every node's next waypoint that starts a move
    std::vector<Head> heap_;
};

} // namespace mobstat
