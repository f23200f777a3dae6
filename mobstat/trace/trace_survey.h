// What every reading pass over a trace shares: the node rules, the
// progress line, a first pass over a regular file that finds every node
// and its initial position before the real pass, and the legs all nodes
// are on at one instant, from which the link engine starts.
#pragma once

#include "node_paths.h"
#include "path.h"
#include "trace_order.h"
#include "trace_reader.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mobstat {

// The node rule every pass applies: a node exists from the first line
// that names it. (Its position lines take effect before any event, as
// ns-2 runs them when it loads the script, wherever they stand: the order
// of the trace, trace_order.h, puts them first.) Returns false with the
// reader failed.
bool takeNode(TraceReader& reader, NodePaths& paths, const TraceLine& line);

// A pass over a pipe that has begun to work with the nodes it knows
// (`known` of them) at some point of the trace cannot take a new node
// after it (a start point cannot come after it: the trace's order puts
// the position lines before every event). For a line of a new node,
// fails the reader with "node N first appears after WHEN; give the trace
// as a file, ..." at line `number` (-1: the current one) and returns
// true.
bool lateNode(TraceReader& reader, std::int32_t node, std::int32_t known, const std::string& when,
              std::int64_t number = -1);

// A node that the first pass over a regular file did not find, named in
// the second pass: the file changed in between. Fails the reader with
// "node N was not in the file at the first pass; it changed while it was
// read" at line `number` (-1: the current one) and returns true.
bool changedFile(TraceReader& reader, std::int32_t node, std::int64_t number = -1);

// The progress line on standard error, at most twice a second, only when
// asked for.
struct Progress {
    bool on = false;
    bool shown = false;
    std::int64_t lines = 0;
    std::chrono::steady_clock::time_point last{};
};

void startProgress(Progress& p, bool on);

// Shows the line and time reached, and the end time: below 0 for the
// first pass, infinite when it is not known yet.
void showProgress(Progress& p, const TraceReader& reader, double time, double end);

void clearProgress(Progress& p);

// The next line, with the progress line brought up to date (`end` < 0 in
// the first pass) and cleared at the end of the input or at a fault.
LineKind readWithProgress(TraceReader& reader, TraceLine& line, Progress& p, double time, double end);

// The same in the trace's order, with the time of the latest event handed
// out.
LineKind readWithProgress(OrderedTrace& order, TraceLine& line, Progress& p, double end);

// At the end of the input: false with the reader failed ("FILE: the
// input is empty", or "FILE: the trace names no node") when no line has
// named a node.
bool requireNodes(TraceReader& reader, std::int32_t nodes);

// What a first pass over a regular file finds.
struct Survey {
    NodePaths paths; // every node at its initial position, none moved yet
    bool anyEvent = false;
    double lastTime = 0;
    bool echoEnd = false;
    double endTime = 0;
    OrderCheck order; // how far the file is out of time order
};

// Reads the whole input, with a progress line when `showing`, and goes
// back to its start for the real pass. Returns false with the reader's
// error set on a fault, when the trace names no node (requireNodes), or
// when the input cannot be read a second time.
// `lastTime` is the latest event time, the last of the trace's order.
// The order is checked for a mode that reads `lines` (OrderCheck).
bool surveyTrace(TraceReader& reader, Survey& s, bool showing = false, LinesRead lines = LinesRead::figures);

// surveyTrace, then the way `order` reads the file in the trace's order
// (orderFromCheck).
bool surveyAndOrder(TraceReader& reader, Survey& s, OrderedTrace& order, bool showing = false);

// The paths of nodes 0 .. nodes - 1 from time t on (t no earlier than the
// start of any current leg): the leg in progress at t, or a rest where
// the node stands then, starting at t.
std::vector<Leg> legsAt(const NodePaths& paths, double t, std::int32_t nodes);

} // namespace mobstat
