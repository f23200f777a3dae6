// The analysis of one trace: the movement figures, computed exactly from
// the legs over the window, the settling check, the time series, and the
// link figures of every radio range from the link engine (link_stats.h).
//
// The trace is read as a stream, in the order it means (trace_order.h:
// events stably by time, whatever order the file holds them in). Every
// figure is built from the legs as the node paths (node_paths.h) hand
// them over: when a setdest line replaces a node's leg at time T, the old
// leg's piece [start, T) is complete and is accounted; at the end of the
// input every leg left is accounted to the end of time.
//
// Definitions, over the window [begin, end] of length W and n nodes:
//   - moving: the node's leg moves it (start <= t < arrive);
//   - total distance: the way all nodes travel inside the window;
//   - mean speed: total distance / (n W); moving fraction: moving
//     node-time / (n W);
//   - a leg: the travel of a setdest line that moves the node, as far as
//     it goes (to its destination, or to the point where a later setdest
//     line of the node takes over); the leg figures count the legs that
//     start in [begin, end) and travel for some time, each with its whole
//     length and duration, also past the end of the window;
//   - a pause: a rest between two legs of a node, from the end of a leg
//     (its arrival, or a speed-0 line that stops it early) to the start of
//     the node's next leg; the pauses that begin in [begin, end) count,
//     each with its whole length; the rest before a node's first leg and
//     a rest no leg ends are no pauses;
//   - the settling speeds: the mean speed over [begin, begin + W/10] and
//     over [end - W/10, end]; the movement has not settled when they
//     differ by more than 10% of the first; the echo block's speedMean
//     and speedDelta, when it states them, give the lowest speed of the
//     range the legs were drawn from;
//   - the extent: the smallest and largest x and y of every node inside
//     the window.
#pragma once

#include "event_source.h"
#include "link_stats.h"
#include "node_paths.h"
#include "trace_reader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mobstat {

struct ViewRecorder;

struct AnalysisOptions {
    double begin = 0.0;
    bool endGiven = false;
    double end = 0.0;            // when endGiven
    std::vector<double> ranges;  // empty: no link figures
    bool inclusive = false;
    double interval = 0.0;       // sample step of the connectivity; 0: W / 1000
    double seriesStep = 0.0;     // > 0: the time series at begin + k step
    unsigned threads = 0;        // the link engine's threads; 0: one per core
    std::FILE* linksFile = nullptr; // the first range's link intervals
    std::string linksName = "the links file"; // its name in a message
    bool progress = false;       // a progress line on standard error
    // Receives the legs, the first range's link events and the echo
    // block for a page (view.h); the series is then taken at the
    // connectivity samples' instants when seriesStep is 0.
    ViewRecorder* view = nullptr;
    // The memory the link analysis may count on, in bytes; 0: what the
    // machine has (memoryBound). When the links alive at `begin`, as
    // estimated from the positions then, would not fit, the analysis
    // stops before it starts (link_memory.h).
    double memory = 0.0;
};

struct MovementFigures {
    std::int64_t legLines = 0, stopLines = 0; // setdest lines with speed > 0, = 0
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double meanSpeed = 0, movingFraction = 0, totalDistance = 0;
    std::int64_t legs = 0, pauses = 0;
    // Means over the legs and over the pauses: noValue (link_stats.h) without them.
    double meanLegLength = noValue, meanLegDuration = noValue, meanPause = noValue;
    double firstTenthSpeed = 0, lastTenthSpeed = 0;
    bool settled = true;
    // The lowest speed of the range the echo block states (speedMean -
    // |speedDelta|), noValue without one: what the settling warning
    // advises from.
    double lowestSpeed = noValue;
    std::vector<double> nodeDistance, nodeMovingFraction;
};

struct SeriesRow {
    double time = 0;
    double meanSpeed = 0, movingFraction = 0;
};

struct Analysis {
    std::int32_t nodes = 0;
    double begin = 0, end = 0;
    bool endFromEcho = false;
    MovementFigures movement;
    std::vector<LinkFigures> links;   // one per range, in the order given
    std::vector<SeriesRow> series;
};

// Reads the whole trace and fills `result`. Returns false on an input
// fault; the reader's `error` then says what it is ("FILE:LINE: what" or
// "FILE: what").
bool analyseTrace(EventSource& source, const AnalysisOptions& options, Analysis& result);

// The same over an NS2 trace.
bool analyseTrace(TraceReader& reader, const AnalysisOptions& options, Analysis& result);

struct Survey;

// The pass that follows a first pass over a regular file (surveyTrace)
// that found `first`, from the start of the file; analyseTrace makes both.
// A node the first pass did not find is an input fault: the file changed
// in between.
bool analyseSurveyedTrace(TraceReader& reader, const AnalysisOptions& options, Survey& first, Analysis& result);

} // namespace mobstat
