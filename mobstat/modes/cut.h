// A trace cut at time T: a new NS2 mobility script that starts where the
// input stands at T and describes the same movement from then on, with
// every time T less.
//
// It holds, in this order:
//   - the input's leading comment block (its comment and blank lines up
//     to the first other line); the end time an echo block states there
//     ("#<blanks>endTime<blanks>=<blanks>V") becomes V - T, so that the
//     cut trace's window ends where the input's does;
//   - one comment line naming the input's time it starts from;
//   - every node's position at T, "$node_(i) set X_|Y_|Z_ v" with 12
//     digits after the point (Z_ 0);
//   - for every node moving at T, a setdest line at time 0 to the
//     destination and at the speed of its current leg;
//   - every setdest line at T or later, unchanged but for its time,
//     reduced by T and written with 12 digits after the point (an event
//     at exactly T comes at time 0).
// Everything else is dropped: events before T, the input's own position
// lines, god lines (their hop counts no longer hold), and the comments
// and blank lines after the leading block. The input is read in the
// order it means (trace_order.h), so the setdest lines come out in time
// order whatever order the file holds them in.
#pragma once

#include "event_source.h"
#include "trace_reader.h"
#include "trace_writer.h"

namespace mobstat {

// Reads the whole input and writes the cut trace. A regular file is read
// twice, first for every node's initial position; from a stream, a node
// first named after the cut point is an input fault. Returns false on an input fault, with the reader's error set;
// nothing is written after it is found. `cut` must be finite and not
// negative; with an echo end time, before it.
// With `progress`, a progress line on standard error.
bool writeCutTrace(EventSource& source, double cut, scenario::TraceWriter& w, bool progress = false);

// The same from an NS2 trace.
bool writeCutTrace(TraceReader& reader, double cut, scenario::TraceWriter& w, bool progress = false);

} // namespace mobstat
