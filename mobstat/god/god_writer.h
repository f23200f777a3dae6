// The lines that load ns-2's god object with the hop counts of a trace,
// and the route statistics ns-2's scenario generator closes its
// scenarios with.
//
// The link events of a trace come in, in time order. Those at time 0 (or
// before) are the network the trace starts with: its table is one line
//
//   $god_ set-dist i j h
//
// for every pair i < j. Every later instant at which hop counts change
// gets one line per changed pair,
//
//   $ns_ at T "$god_ set-dist i j h"
//
// with T to 12 digits after the point, and the summary at the end counts
// the pairs that became unreachable (at time 0 too), those timed lines,
// and the link changes after time 0, in total and at each node.
#pragma once

#include "god_table.h"
#include "link_finder.h"
#include "trace_writer.h"

#include <cstdint>
#include <vector>

namespace mobstat {

struct GodStats {
    std::int64_t unreachables = 0;
    std::int64_t routeChanges = 0;
    std::int64_t linkChanges = 0;
    std::vector<std::int64_t> nodeRouteChanges;
    std::vector<std::int64_t> nodeLinkChanges;
};

struct GodRun {
    GodTable table;
    GodStats stats;
    bool tableWritten = false;
    std::vector<HopChange> changed;
};

void initGodRun(GodRun& run, std::int32_t nodes);

// Applies the events [first, last) (ordered by time; all events of one
// instant in one call) and writes the lines of every instant after 0
// among them. The first instant after 0 writes the starting table first.
void addGodEvents(GodRun& run, scenario::TraceWriter& w, const LinkEvent* first, const LinkEvent* last);

// Writes the starting table now, unless it has been written: before the
// first line of the trace that comes after time 0.
void writeGodTable(GodRun& run, scenario::TraceWriter& w);

// The starting table if still due, then the closing comment block.
void finishGodRun(GodRun& run, scenario::TraceWriter& w);

} // namespace mobstat
