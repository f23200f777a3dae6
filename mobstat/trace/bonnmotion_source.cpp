/*
 * Opens an input of either format and replays a BonnMotion scenario, held whole in memory, as
 * trace events. openScenario opens the reader's stream, settles the format, reads the params and
 * then the movements, and hands the finished scenario to a BonnMotionSource. The source hands out
 * echo lines, positions and moves from cursors that start() rewinds, so a new pass costs no
 * reading.
 */
#include "bonnmotion_source.h"

#include "memory_bound.h"
#include "ns2_script.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace mobstat {

namespace {

// Half of the memory the run may count on: `memory`, or the machine's.
std::uint64_t waypointMemory(double memory)
{
    const double half = (memory > 0 ? memory : memoryBound().bytes) / 2;
    constexpr double most = 1e18;
    // Converting a double beyond the integer's range is undefined, so an infinite or huge half
    // becomes 1e18, which 64 bits hold. A `memory` of 8e9 gives 4e9.
    return static_cast<std::uint64_t>(std::isfinite(half) && half < most ? half : most);
}

// The fault of a scenario whose waypoints do not fit in memory.
bool noWaypointMemory(TraceReader& reader)
{
    return failFile(reader, FaultKind::limit, "cannot allocate the memory for its waypoints");
}

// The input's first byte, EOF for an empty input, leaving the input
// where it was: read in place from a regular file, put back on a stream.
int firstByte(TraceReader& reader)
{
    if (traceIsSeekable(reader)) {
        unsigned char b = 0;
        // pread leaves the stream's offset and buffer alone, so the reading proper still begins at
        // byte 0. The byte is unsigned so that 0xff is not taken for EOF.
        return pread(fileno(reader.stream.get()), &b, 1, 0) == 1 ? b : EOF;
    }
    const int c = std::getc(reader.stream.get());
    if (c != EOF)
        std::ungetc(c, reader.stream.get());
    return c;
}

} // namespace

BonnMotionSource::BonnMotionSource(BonnMotionScenario scenario, std::int32_t maxNodes)
    : scenario_(std::move(scenario))
{
    in_.name = scenario_.name;
    in_.maxNodes = maxNodes;
    head_ = ns2ScriptHead(scenario_);
    start();
}

// Rewinds to the first echo line. A recorded fault stays, and next() goes on answering `error`
// until restart() clears it. The MoveStream is built anew in place because it holds a reference to
// scenario_, which rules out assignment; for the same reason scenario_ must stay where it is while
// moves_ lives.
void BonnMotionSource::start()
{
    phase_ = 0;
    headAt_ = 0;
    position_ = 0;
    moves_.emplace(scenario_);
    any_ = false;
    lastTime_ = 0;
    in_.lineNumber = in_.currentLine = 0;
}

LineKind BonnMotionSource::next(TraceLine& e)
{
    e = TraceLine{};
    if (in_.fault)
        return e.kind = LineKind::error;
    if (phase_ == 0) {
        if (headAt_ < head_.size()) {
            e.kind = LineKind::comment;
            e.text = head_[headAt_++];
            e.head = true;
            return e.kind;
        }
        phase_ = 1;
    }
    const std::int64_t nodes = nodeCount(scenario_);
    if (phase_ == 1) {
        if (position_ < 2 * nodes) {
            const auto node = static_cast<std::int32_t>(position_ / 2);
            const Waypoint& w = scenario_.points[scenario_.start[static_cast<std::size_t>(node)]];
            const bool x = position_ % 2 == 0;
            ++position_;
            e.kind = LineKind::position;
            e.node = node;
            e.axis = x ? 'X' : 'Y';
            e.value = x ? w.x : w.y;
            e.head = true;
            e.number = node + 1;
            in_.lineNumber = in_.currentLine = e.number;
            return e.kind;
        }
        phase_ = 2;
    }
    Move m;
    if (!moves_->next(m))
        return e.kind = LineKind::end;
    e.kind = LineKind::setdest;
    e.node = m.node;
    e.time = m.time;
    e.x = m.x;
    e.y = m.y;
    e.speed = m.speed;
    e.number = m.node + 1;
    in_.lineNumber = in_.currentLine = e.number;
    lastTime_ = any_ ? std::max(lastTime_, m.time) : m.time;
    any_ = true;
    return e.kind;
}

// Reads the scenario directly, so the pass under way keeps its place. Nodes with a single waypoint
// cannot move and do not count towards the earliest departure. A pause at the start counts as one,
// which can only make the answer more cautious: first waypoints at 0 and 5 with `begin` 3 give
// false.
bool BonnMotionSource::headPositions(NodePaths& paths, double begin)
{
    const std::int32_t nodes = nodeCount(scenario_);
    if (nodes == 0 || !ensureNode(paths, nodes - 1))
        return false;
    double first = 0;
    bool moves = false;
    for (std::int32_t k = 0; k < nodes; ++k) {
        const std::size_t from = scenario_.start[static_cast<std::size_t>(k)];
        const Waypoint& w = scenario_.points[from];
        setInitialPosition(paths, k, 'X', w.x);
        setInitialPosition(paths, k, 'Y', w.y);
        if (from + 1 < scenario_.start[static_cast<std::size_t>(k) + 1]) {
            first = moves ? std::min(first, w.time) : w.time;
            moves = true;
        }
    }
    return !moves || first >= begin;
}

InputFormat formatOf(TraceReader& reader, FormatChoice choice)
{
    if (choice != FormatChoice::detect)
        return choice == FormatChoice::ns2 ? InputFormat::ns2 : InputFormat::bonnmotion;
    return formatFromFirstByte(firstByte(reader));
}

// The handler covers the whole body, so running out of memory in the params, the decompressor or
// the waypoints ends as a limit fault of the reader.
bool readScenarioOf(TraceReader& reader, const std::string& path, std::int32_t maxNodes,
                    BonnMotionScenario& scenario, double memory)
try {
    BonnMotionParams params;
    const std::string paramsPath = path == "-" ? std::string() : paramsPathFor(path);
    if (!paramsPath.empty() && !readBonnMotionParams(paramsPath, params, reader.fault))
        return false;
    GzipInput input;
    // Attached, not opened: the stream remains the reader's, and `input` does not close it when it
    // goes.
    input.attach(reader.stream.get(), reader.name);
    BonnMotionLimits limits;
    limits.maxNodes = maxNodes;
    limits.memory = waypointMemory(memory);
    return readBonnMotion(input, limits, scenario, reader.fault, &params);
} catch (const std::bad_alloc&) {
    return noWaypointMemory(reader);
}

bool openScenario(TraceReader& reader, const std::string& path, FormatChoice choice, std::int32_t maxNodes,
                  std::unique_ptr<BonnMotionSource>& bonnmotion, double memory)
{
    // On success a null `bonnmotion` tells the caller that the input is NS2, so nothing from an
    // earlier call may remain.
    bonnmotion.reset();
    if (!openTrace(reader, path))
        return false;
    reader.maxNodes = maxNodes;
    if (formatOf(reader, choice) == InputFormat::ns2)
        return true;
    BonnMotionScenario scenario;
    if (!readScenarioOf(reader, path, maxNodes, scenario, memory))
        return false;
    // Building the source allocates too (echo lines, move heap), outside the handler of
    // readScenarioOf.
    try {
        bonnmotion = std::make_unique<BonnMotionSource>(std::move(scenario), maxNodes);
    } catch (const std::bad_alloc&) {
        return noWaypointMemory(reader);
    }
    return true;
}

} // namespace mobstat
