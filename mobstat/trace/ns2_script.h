// A BonnMotion scenario written as an NS2 mobility script (--to ns2).
//
// The script holds, in order: a comment naming the scenario, the echo
// lines of ns2ScriptHead (which mobstat reads back as a generator's echo
// block), every node's initial position
// ("$node_(i) set X_ x", Y_, and Z_ 0), then the moves as setdest lines
// in time order, those of one time by node:
//   $ns_ at T "$node_(i) setdest X Y S"
// at the time the node leaves a waypoint, towards the next at the
// distance over the time between them; a pause needs no line. ns-2 and
// ns-3 load it as they load a generator's script. Every number is
// written in the shortest form that reads back as the same double
// (NumberForm::shortest), so that the script means exactly the moves read.
#pragma once

#include "bonnmotion.h"
#include "ns2_lines.h"
#include "trace_writer.h"

#include <string>
#include <vector>

namespace mobstat {

void writeNs2Script(const BonnMotionScenario& scenario, scenario::TraceWriter& out);

// The echo lines of a scenario, without their line feeds: "# endTime =
// E" with its end, then "# maxX = X" and "# maxY = Y" when its params give
// the arena.
std::vector<std::string> ns2ScriptHead(const BonnMotionScenario& scenario);

} // namespace mobstat
