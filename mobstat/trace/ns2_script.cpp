#include "ns2_script.h"

#include <charconv>
#include <string>

namespace mobstat {

char* putShortest(char* out, double v)
{
    return std::to_chars(out, out + 32, v).ptr;
}

namespace {

void putNumber(scenario::LineCursor& c, double v) { c.at = putShortest(c.at, v); }

void putNode(scenario::LineCursor& c, std::int32_t node)
{
    scenario::putText(c, "$node_(");
    scenario::putInt(c, node);
    scenario::putText(c, ")");
}

} // namespace

std::vector<std::string> ns2ScriptHead(const BonnMotionScenario& s)
{
    char number[32];
    const auto shortest = [&](double v) { return std::string(number, putShortest(number, v)); };
    std::vector<std::string> head{"# endTime = " + shortest(scenarioEnd(s))};
    if (s.params.hasX && s.params.hasY) {
        head.push_back("# maxX = " + shortest(s.params.x));
        head.push_back("# maxY = " + shortest(s.params.y));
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
    static const char* const axes[] = {" set X_ ", " set Y_ ", " set Z_ "};
    for (std::int32_t k = 0; k < nodes; ++k) {
        const Waypoint& w = s.points[s.start[static_cast<std::size_t>(k)]];
        const double values[] = {w.x, w.y, 0.0};
        for (int a = 0; a < 3; ++a) {
            scenario::LineCursor c = scenario::beginLine(out);
            putNode(c, k);
            scenario::putText(c, axes[a]);
            putNumber(c, values[a]);
            scenario::putText(c, "\n");
            scenario::endLine(out, c);
        }
    }
    MoveStream moves(s);
    for (Move m; moves.next(m);) {
        scenario::LineCursor c = scenario::beginLine(out);
        scenario::putText(c, "$ns_ at ");
        putNumber(c, m.time);
        scenario::putText(c, " \"");
        putNode(c, m.node);
        scenario::putText(c, " setdest ");
        putNumber(c, m.x);
        scenario::putText(c, " ");
        putNumber(c, m.y);
        scenario::putText(c, " ");
        putNumber(c, m.speed);
        scenario::putText(c, "\"\n");
        scenario::endLine(out, c);
    }
}

} // namespace mobstat
