/*
 * Drives one reading pass over a scenario and the first pass built on it. runPass pulls events
 * from an EventSource one by one, applies the node rules, which may grow the NodePaths table or
 * fail the input, and hands each event to the matching PassSteps method until the input ends or
 * something fails. surveySource runs such a pass with SurveySteps to fill a Survey, whose node
 * table a later pass can take over. Faults are stored in the shared TraceInput; the return values
 * only say that there is one.
 */
#include "trace_survey.h"

#include "ns2_source.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace mobstat {

bool takeNode(TraceInput& input, NodePaths& paths, const TraceLine& line)
{
    // Nodes count from 0, so naming node 7 needs a table of 8. Running out of memory is a limit
    // fault, not one of the trace.
    if (!ensureNode(paths, line.node)) {
        failTrace(input, "cannot allocate memory for " + std::to_string(std::int64_t{line.node} + 1) +
                             " nodes",
                  line.number, FaultKind::limit);
        return false;
    }
    return true;
}

bool lateNode(TraceInput& input, std::int32_t node, std::int32_t known, const std::string& when,
              std::int64_t number)
{
    // The known nodes are 0 to known - 1: with known = 5, node 4 passes and node 5 fails the
    // input.
    if (node < known)
        return false;
    failTrace(input,
              "node " + std::to_string(node) + " first appears after " + when +
                  "; give the trace as a file, which is read twice, instead of a pipe",
              number);
    return true;
}

bool changedFile(TraceInput& input, std::int32_t node, std::int64_t number)
{
    failTrace(input, "node " + std::to_string(node) + " was not in the file at the first pass; it changed while it was read",
              number, FaultKind::system);
    return true;
}

void NodeRules::start(std::int32_t nodes, std::string what)
{
    started = true;
    known = nodes;
    when = std::move(what);
}

bool NodeRules::late(TraceInput& input, std::int32_t node, std::int64_t number) const
{
    // Until start is called no node is late, and takeNode makes room for each new one.
    if (!started)
        return false;
    if (fromFirstPass)
        return node >= known && changedFile(input, node, number);
    return lateNode(input, node, known, when, number);
}

void startProgress(Progress& p, bool on)
{
    p.on = on;
    p.last = std::chrono::steady_clock::now();
}

void showProgress(Progress& p, const TraceInput& input, double time, double end)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - p.last < std::chrono::milliseconds(500))
        return;
    p.last = now;
    p.shown = true;
    if (end < 0) // the first pass
        std::fprintf(stderr, "\rmobstat: %s: first pass, line %lld, time %.2f ", input.name.c_str(),
                     static_cast<long long>(input.currentLine), time);
    else if (std::isinf(end)) // an end not known yet
        std::fprintf(stderr, "\rmobstat: %s: line %lld, time %.2f ", input.name.c_str(),
                     static_cast<long long>(input.currentLine), time);
    else
        std::fprintf(stderr, "\rmobstat: %s: line %lld, time %.2f of %.2f ", input.name.c_str(),
                     static_cast<long long>(input.currentLine), time, end);
    std::fflush(stderr);
}

void clearProgress(Progress& p)
{
    // runPass clears the line and the destructor clears it again; `shown` makes the second call do
    // nothing, so it cannot wipe a message printed in between.
    if (p.shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    p.shown = false;
}

bool requireNodes(TraceInput& input, std::int32_t nodes)
{
    if (nodes > 0)
        return true;
    return failFile(input, FaultKind::input,
                    input.lineNumber == 0 ? "the input is empty" : "the trace names no node (no $node_ line)");
}

namespace {

// One event through the node rules and into the steps.
bool take(EventSource& source, NodePaths& paths, const NodeRules& rules, PassSteps& steps, LineKind kind,
          const TraceLine& line)
{
    TraceInput& input = source.input();
    if (!steps.before(line))
        return false;
    switch (kind) {
    case LineKind::setdest:
        // The late check comes before takeNode, so a node the pass must refuse does not grow the
        // table. A pass that checks its own legs skips the first half, but still gets room for the
        // node here.
        if ((!rules.legsCheckedByPass && rules.late(input, line.node, line.number)) ||
            !takeNode(input, paths, line))
            return false;
        return steps.setdest(line);
    case LineKind::position:
        if (rules.late(input, line.node, line.number) || !takeNode(input, paths, line))
            return false;
        // After a first pass the table already holds the initial positions, so the line only goes
        // on to the step.
        if (!rules.fromFirstPass)
            setInitialPosition(paths, line.node, line.axis, line.value);
        return steps.position(line);
    case LineKind::comment:
    case LineKind::blank:
        return steps.comment(line);
    case LineKind::god:
        return steps.god(line);
    default:
        return true;
    }
}

} // namespace

bool runPass(EventSource& source, NodePaths& paths, NodeRules& rules, PassSteps& steps, bool showing)
{
    Progress progress;
    startProgress(progress, showing);
    TraceLine line;
    for (;;) {
        const LineKind kind = source.next(line);
        // The clock is looked at every 256 events: some passes take long
        // over few of them.
        if (progress.on && (++progress.lines & 0xff) == 0)
            showProgress(progress, source.input(), source.lastTime(), steps.progressEnd());
        if (kind == LineKind::end) {
            clearProgress(progress);
            // The order matters: steps.end may count on at least one node, and source.endOfPass
            // runs only after the step has succeeded.
            return requireNodes(source.input(), nodeCount(paths)) && steps.end() && source.endOfPass();
        }
        if (kind == LineKind::error || !take(source, paths, rules, steps, kind, line))
            break;
    }
    // A fault: the pass stops here.
    clearProgress(progress);
    return false;
}

namespace {

// The first pass: the nodes, their initial positions, the echo block's end
// time and the latest event.
struct SurveySteps final : PassSteps {
    EventSource& source;
    Survey& s;

    SurveySteps(EventSource& from, Survey& into) : source(from), s(into) {}

    bool comment(const TraceLine& line) override
    {
        // Only comments before the first setdest line count, and the first that states an end time
        // wins: one that does not parse leaves echoEnd false, so the next is tried.
        if (line.kind == LineKind::comment && line.head && !s.echoEnd)
            s.echoEnd = echoEndTime(line.text, s.endTime);
        return true;
    }

    // The node's record is not touched: a large table would be read in
    // no order at every event.
    bool setdest(const TraceLine&) override { return true; }

    bool end() override
    {
        s.anyEvent = source.anyEvent();
        s.lastTime = source.lastTime();
        return true;
    }

    double progressEnd() const override { return -1; }
};

} // namespace

bool surveySource(EventSource& source, Survey& s, bool showing)
{
    s.order = OrderCheck{};
    source.beginFirstPass();
    SurveySteps steps(source, s);
    // Default rules, never started and not from a first pass: new nodes are taken anywhere in the
    // input, and position lines set the initial positions.
    NodeRules rules;
    if (!runPass(source, s.paths, rules, steps, showing) || !source.endFirstPass(s))
        return false;
    for (NodePath& p : s.paths.nodes)
        p.moved = false;
    return true;
}

bool surveyTrace(TraceReader& reader, Survey& s, bool showing, LinesRead lines)
{
    Ns2Source source(reader, lines);
    return surveySource(source, s, showing);
}

std::vector<Leg> legsAt(const NodePaths& paths, double t, std::int32_t nodes)
{
    std::vector<Leg> legs(static_cast<std::size_t>(nodes));
    for (std::int32_t i = 0; i < nodes; ++i) {
        const Leg& leg = nodePath(paths, i).leg;
        // A leg holds from start up to but not including arrive. For a leg from 10 to 20, t = 15
        // copies it, while t = 20 gives a rest with start and arrive both 20 and both ends at the
        // node's position then.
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
