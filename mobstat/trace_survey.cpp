/*
 * Scans a movement trace from start to end to learn which nodes it names, their initial positions,
 * its last time and any end time found in an early comment, then rewinds it for another read.
 * surveyTrace drives this: survey pulls lines through readWithProgress, and takeNode makes sure a
 * node has a record before anything is stored for it. Faults are reported through the reader, with
 * a bool telling the caller to stop. legsAt works on filled paths and gives every node's movement
 * at one moment.
 */
#include "trace_survey.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mobstat {

bool takeNode(TraceReader& reader, NodePaths& paths, const TraceLine& line)
{
    if (!ensureNode(paths, line.node)) {
        // Widened before adding 1: node 2147483647 needs 2147483648 nodes, which a 32-bit sum
        // cannot hold.
        failTrace(reader, "cannot allocate memory for " + std::to_string(std::int64_t{line.node} + 1) +
                              " nodes");
        return false;
    }
    // The record is looked up only after ensureNode has succeeded, since a new node has none
    // before.
    if (line.kind == LineKind::position && nodePath(paths, line.node).moved) {
        failTrace(reader, "position of node " + std::to_string(line.node) +
                              " set after its first setdest line");
        return false;
    }
    return true;
}

// True means a fault was reported, the reverse of takeNode. With known = 5, a setdest line for
// node 4 passes, one for node 5 fails as a first appearance, and a position line fails for either
// node.
bool lateNode(TraceReader& reader, std::int32_t node, bool position, std::int32_t known, const std::string& when,
              std::int64_t number)
{
    const bool named = node < known;
    if (!position && named)
        return false;
    failTrace(reader,
              (named ? "position of node " + std::to_string(node) + " set" : "node " + std::to_string(node) +
                                                                                 " first appears") +
                  " after " + when + "; give the trace as a file, which is read twice, instead of a pipe",
              number);
    return true;
}

bool changedFile(TraceReader& reader, std::int32_t node, std::int64_t number)
{
    failTrace(reader, "node " + std::to_string(node) + " was not in the file at the first pass; it changed while it was read",
              number);
    return true;
}

// Starting the clock here keeps a pass shorter than half a second from showing anything.
void startProgress(Progress& p, bool on)
{
    p.on = on;
    p.last = std::chrono::steady_clock::now();
}

// The sign and size of end choose the wording: negative for the first pass, infinite for an
// unknown end, otherwise the time to reach.
void showProgress(Progress& p, const TraceReader& reader, double time, double end)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - p.last < std::chrono::milliseconds(500))
        return;
    p.last = now;
    p.shown = true;
    if (end < 0) // the first pass
        std::fprintf(stderr, "\rmobstat: %s: first pass, line %lld, time %.2f ", reader.name.c_str(),
                     static_cast<long long>(reader.lineNumber), time);
    else if (std::isinf(end)) // an end not known yet
        std::fprintf(stderr, "\rmobstat: %s: line %lld, time %.2f ", reader.name.c_str(),
                     static_cast<long long>(reader.lineNumber), time);
    else
        std::fprintf(stderr, "\rmobstat: %s: line %lld, time %.2f of %.2f ", reader.name.c_str(),
                     static_cast<long long>(reader.lineNumber), time, end);
    std::fflush(stderr);
}

void clearProgress(Progress& p)
{
    if (p.shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    p.shown = false;
}

// time is taken before the line is read, so the display shows the time reached before this line.
LineKind readWithProgress(TraceReader& reader, TraceLine& line, Progress& p, double time, double end)
{
    // The clock is looked at every 256 lines: some passes take long over
    // few lines.
    const LineKind kind = readTraceLine(reader, line);
    if (p.on && (++p.lines & 0xff) == 0)
        showProgress(p, reader, time, end);
    if (kind == LineKind::end || kind == LineKind::error)
        clearProgress(p);
    return kind;
}

namespace {

bool survey(TraceReader& reader, Survey& s, bool showing, bool everyFault)
{
    Progress progress;
    startProgress(progress, showing);
    TraceLine line;
    for (;;) {
        switch (readWithProgress(reader, line, progress, reader.lastTime, -1)) {
        case LineKind::end:
            return true;
        case LineKind::error:
            return false;
        case LineKind::comment:
            // Comments are tried until one yields an end time or the first event arrives; later
            // ones are ignored.
            if (!reader.anyEvent && !s.echoEnd)
                s.echoEnd = echoEndTime(line.text, s.endTime);
            break;
        case LineKind::position:
            if (!takeNode(reader, s.paths, line)) {
                // The read itself succeeded, so readWithProgress has not cleared the display.
                clearProgress(progress);
                return false;
            }
            setInitialPosition(s.paths, line.node, line.axis, line.value);
            break;
        case LineKind::setdest:
            // Unless every fault must be found here, the node's record is
            // not touched: a large table would be read in no order at
            // every event. A position line after the node's first setdest
            // line is then caught by the second pass, which never uses
            // what this one made of it.
            if (!takeNode(reader, s.paths, line)) {
                clearProgress(progress);
                return false;
            }
            if (everyFault)
                nodePath(s.paths, line.node).moved = true;
            break;
        default:
            break;
        }
    }
}

} // namespace

bool requireNodes(TraceReader& reader, std::int32_t nodes)
{
    if (nodes > 0)
        return true;
    reader.error = reader.name + (reader.lineNumber == 0 ? ": the input is empty"
                                                         : ": the trace names no node (no $node_ line)");
    return false;
}

bool surveyTrace(TraceReader& reader, Survey& s, bool showing, bool everyFault)
{
    // requireNodes runs only after a successful survey, so it cannot replace the survey's own
    // error.
    if (!survey(reader, s, showing, everyFault) || !requireNodes(reader, nodeCount(s.paths)))
        return false;
    // Copied before the rewind, so they keep the first pass's values whatever happens to the
    // reader.
    s.anyEvent = reader.anyEvent;
    s.lastTime = reader.lastTime;
    if (!rewindTrace(reader)) {
        reader.error = reader.name + ": cannot read the file a second time";
        return false;
    }
    // With everyFault the marks are set by now; left in place, they would make takeNode refuse
    // even a position line that rightly precedes the node's first setdest line.
    for (NodePath& p : s.paths.nodes)
        p.moved = false;
    return true;
}

// The paths must already hold nodes 0 to nodes - 1. A leg from 10 to 20 is copied for t = 10 up to
// just under 20; at t = 20 the node gets a resting leg that starts and arrives at 20 in one place.
std::vector<Leg> legsAt(const NodePaths& paths, double t, std::int32_t nodes)
{
    std::vector<Leg> legs(static_cast<std::size_t>(nodes));
    for (std::int32_t i = 0; i < nodes; ++i) {
        const Leg& leg = nodePath(paths, i).leg;
        if (leg.start <= t && t < leg.arrive) {
            legs[static_cast<std::size_t>(i)] = leg;
        } else {
            Leg& rest = legs[static_cast<std::size_t>(i)];
            rest.start = rest.arrive = t;
            // Fills fromX and fromY, so it must come before they are copied to the destination.
            positionAt(leg, t, rest.fromX, rest.fromY);
            rest.toX = rest.fromX;
            rest.toY = rest.fromY;
        }
    }
    return legs;
}

} // namespace mobstat
