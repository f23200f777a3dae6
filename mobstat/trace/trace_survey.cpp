#include "trace_survey.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mobstat {

bool takeNode(TraceReader& reader, NodePaths& paths, const TraceLine& line)
{
    if (!ensureNode(paths, line.node)) {
        failTrace(reader, "cannot allocate memory for " + std::to_string(std::int64_t{line.node} + 1) +
                              " nodes",
                  line.number, FaultKind::limit);
        return false;
    }
    return true;
}

bool lateNode(TraceReader& reader, std::int32_t node, std::int32_t known, const std::string& when,
              std::int64_t number)
{
    if (node < known)
        return false;
    failTrace(reader,
              "node " + std::to_string(node) + " first appears after " + when +
                  "; give the trace as a file, which is read twice, instead of a pipe",
              number);
    return true;
}

bool changedFile(TraceReader& reader, std::int32_t node, std::int64_t number)
{
    failTrace(reader, "node " + std::to_string(node) + " was not in the file at the first pass; it changed while it was read",
              number, FaultKind::system);
    return true;
}

void startProgress(Progress& p, bool on)
{
    p.on = on;
    p.last = std::chrono::steady_clock::now();
}

void showProgress(Progress& p, const TraceReader& reader, double time, double end)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - p.last < std::chrono::milliseconds(500))
        return;
    p.last = now;
    p.shown = true;
    if (end < 0) // the first pass
        std::fprintf(stderr, "\rmobstat: %s: first pass, line %lld, time %.2f ", reader.name.c_str(),
                     static_cast<long long>(reader.currentLine), time);
    else if (std::isinf(end)) // an end not known yet
        std::fprintf(stderr, "\rmobstat: %s: line %lld, time %.2f ", reader.name.c_str(),
                     static_cast<long long>(reader.currentLine), time);
    else
        std::fprintf(stderr, "\rmobstat: %s: line %lld, time %.2f of %.2f ", reader.name.c_str(),
                     static_cast<long long>(reader.currentLine), time, end);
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

namespace {

// The clock is looked at every 256 lines: some passes take long over few
// lines.
LineKind progressAfter(LineKind kind, const TraceReader& reader, Progress& p, double time, double end)
{
    if (p.on && (++p.lines & 0xff) == 0)
        showProgress(p, reader, time, end);
    if (kind == LineKind::end || kind == LineKind::error)
        clearProgress(p);
    return kind;
}

} // namespace

LineKind readWithProgress(TraceReader& reader, TraceLine& line, Progress& p, double time, double end)
{
    return progressAfter(readTraceLine(reader, line), reader, p, time, end);
}

LineKind readWithProgress(OrderedTrace& order, TraceLine& line, Progress& p, double end)
{
    return progressAfter(readOrdered(order, line), order.reader, p, order.lastTime, end);
}

namespace {

bool survey(TraceReader& reader, Survey& s, bool showing)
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
            if (line.head && !s.echoEnd)
                s.echoEnd = echoEndTime(line.text, s.endTime);
            break;
        case LineKind::position:
            if (!takeNode(reader, s.paths, line)) {
                clearProgress(progress);
                return false;
            }
            setInitialPosition(s.paths, line.node, line.axis, line.value);
            break;
        case LineKind::setdest:
            // The node's record is not touched: a large table would be
            // read in no order at every event.
            if (!takeNode(reader, s.paths, line)) {
                clearProgress(progress);
                return false;
            }
            break;
        default:
            break;
        }
        checkOrder(s.order, line);
    }
}

} // namespace

bool requireNodes(TraceReader& reader, std::int32_t nodes)
{
    if (nodes > 0)
        return true;
    return failFile(reader, FaultKind::input,
                    reader.lineNumber == 0 ? "the input is empty" : "the trace names no node (no $node_ line)");
}

bool surveyTrace(TraceReader& reader, Survey& s, bool showing, LinesRead lines)
{
    s.order = OrderCheck{};
    s.order.lines = lines;
    if (!survey(reader, s, showing) || !requireNodes(reader, nodeCount(s.paths)))
        return false;
    s.anyEvent = reader.anyEvent;
    s.lastTime = reader.lastTime;
    if (!rewindTrace(reader))
        return failFile(reader, FaultKind::system, "cannot read the file a second time");
    for (NodePath& p : s.paths.nodes)
        p.moved = false;
    return true;
}

bool surveyAndOrder(TraceReader& reader, Survey& s, OrderedTrace& order, bool showing)
{
    return surveyTrace(reader, s, showing, order.lines) && orderFromCheck(order, s.order);
}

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
            positionAt(leg, t, rest.fromX, rest.fromY);
            rest.toX = rest.fromX;
            rest.toY = rest.fromY;
        }
    }
    return legs;
}

} // namespace mobstat
