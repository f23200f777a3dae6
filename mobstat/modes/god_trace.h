// A trace with ns-2's god table merged in: the whole input, line for
// line in the order it means (trace_order.h), with the hop counts between all node pairs (god_writer.h) placed
// as ns-2's scenario generator places them:
//   - the table at time 0 just before the first event line after time 0
//     (after the initial positions and the movement lines of time 0);
//   - the lines of every later instant at which a hop count changes just
//     before the first event line after that instant (after the movement
//     lines of the instant itself), up to the end of the window;
//   - the route statistics at the very end.
// A god table and a statistics block already in the input, as ns-2's
// generator writes them ("$god_ set-dist" lines, timed or not, and the
// comment block from "# Destination Unreachables:" on), are left out, so
// that they are replaced rather than repeated; other god lines stay.
//
// Links are those of the link engine (link_finder.h) at one range from time 0
// to the end of the window: the end time given, else the one the trace's
// echo block states, else the last event time.
#pragma once

#include "event_source.h"
#include "trace_reader.h"
#include "trace_writer.h"

#include <cstdint>

namespace mobstat {

struct GodTraceOptions {
    double range = 250.0;
    bool inclusive = false;
    bool endGiven = false;
    double end = 0.0;
    unsigned threads = 0;
    std::int32_t maxNodes = 2000; // larger node counts are refused
    bool progress = false;        // a progress line on standard error
};

// Reads the whole input and writes the merged trace. A regular file is
// read twice, first for its nodes, their initial positions and its end
// time; from a stream, a node first named after the first event past
// time 0 is an input fault. Returns false on an
// input fault, or a node count above maxNodes, with the reader's error
// set; nothing is written after it is found.
bool writeGodTrace(EventSource& source, const GodTraceOptions& options, scenario::TraceWriter& w);

// The same from an NS2 trace.
bool writeGodTrace(TraceReader& reader, const GodTraceOptions& options, scenario::TraceWriter& w);

struct Survey;

// The pass that follows a first pass over a regular file (surveyTrace,
// finding every fault) that found `first`, from the start of the file;
// writeGodTrace makes both. A node the first pass did not find is an
// input fault: the file changed in between.
bool writeSurveyedGodTrace(TraceReader& reader, const GodTraceOptions& options, Survey& first,
                           scenario::TraceWriter& w);

} // namespace mobstat
