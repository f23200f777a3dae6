/*
 * Writes the script front to back: the comment with the node count, the echo lines, the initial
 * positions, then the moves. The moves are drawn one at a time from a MoveStream and written as
 * they come, so they are not collected first.
 */
#include "ns2_script.h"

namespace mobstat {

std::vector<std::string> ns2ScriptHead(const BonnMotionScenario& s)
{
    std::vector<std::string> head{"# endTime = " + shortestText(scenarioEnd(s))};
    // With only one of the two sizes given, neither line is written.
    if (s.params.hasX && s.params.hasY) {
        head.push_back("# maxX = " + shortestText(s.params.x));
        head.push_back("# maxY = " + shortestText(s.params.y));
    }
    return head;
}

void writeNs2Script(const BonnMotionScenario& s, scenario::TraceWriter& out)
{
    const std::int32_t nodes = nodeCount(s);
    scenario::reserveLine(out);
    scenario::putText(out, "# BonnMotion scenario, " + std::to_string(nodes) + (nodes == 1 ? " node" : " nodes") +
                               "\n");
    for (const std::string& line : ns2ScriptHead(s))
        scenario::putTextLine(out, line);
    for (std::int32_t k = 0; k < nodes; ++k) {
        const Waypoint& w = s.points[s.start[static_cast<std::size_t>(k)]];
        writeInitialPosition(out, NumberForm::shortest, k, w.x, w.y);
    }
    MoveStream moves(s);
    for (Move m; moves.next(m);)
        writeSetdest(out, NumberForm::shortest, m.time, m.node, m.x, m.y, m.speed);
}

} // namespace mobstat
