// Where the passes take a scenario from: its nodes' initial positions and
// its leg events, in the order the scenario means.
//
// An event is a TraceLine (trace_reader.h), read as:
//   - position: the initial position of `node` on one axis (`axis` 'X',
//     'Y' or 'Z', `value`); every one comes before the first leg event;
//   - setdest: a leg event: at `time`, `node` heads for (x, y) at `speed`
//     (0: it rests where it stands);
//   - comment, blank, god: the other lines of an NS2 script, for the
//     passes that copy them or read an echo block;
//   - end, error: the input is exhausted, or a fault ended it (the
//     input's `fault` says which).
// `number` is the line a message names, `head` whether the event comes
// before the input's first leg event. `text` is the event's NS2 line as
// written when the source has one (hasNs2Text), else empty: a pass that
// writes NS2 lines then makes them from the values.
//
// A source is read in passes. A pass over a source that can be read
// again (rereadable) may be preceded by a first pass, which takes every
// event in the order the input holds them, to learn the nodes, their
// initial positions and the end of the scenario before the real pass;
// the real pass takes the events in the scenario's order. The passes
// themselves, and the rules they share, are trace_survey.h's.
#pragma once

#include "node_paths.h"
#include "trace_reader.h"

namespace mobstat {

struct Survey;

class EventSource {
public:
    virtual ~EventSource() = default;

    // The name, the first fault and the line numbers of the input: the
    // passes fail through it too.
    virtual TraceInput& input() = 0;

    // Whether an event's `text` is its NS2 line.
    virtual bool hasNs2Text() const = 0;

    // Whether the input can be read from its start again (a regular file),
    // so that a first pass can come before the real one.
    virtual bool rereadable() const = 0;

    // Starts a first pass from the start of the input: next() then hands
    // out every event in the order the input holds them.
    virtual void beginFirstPass() = 0;

    // Ends the first pass, which found `s` (and may add to it, such as
    // the order the input holds its events in): goes back to the start
    // of the input. Returns false with the fault set when it cannot.
    virtual bool endFirstPass(Survey& s) = 0;

    // Gets ready to hand out the events in the scenario's order after a
    // first pass that found `s`. Returns false with the fault set when
    // it cannot.
    virtual bool orderAfter(const Survey& s) = 0;

    // The next event.
    virtual LineKind next(TraceLine& event) = 0;

    // A pass that comes without a first pass: the input is read once, in
    // the scenario's order, as far as that can be had without one (NS2:
    // a file read in its own order, a pipe through a reorder window).
    virtual void readOnce() {}

    // After such a pass failed: whether the input needs a first pass
    // after all (an NS2 file out of time order); restart() then goes back
    // to its start, its fault forgotten. restart returns false with the
    // fault set when it cannot.
    virtual bool needsFirstPass() const { return false; }
    virtual bool restart() = 0;

    // Whether a pass without a first pass learns the scenario's end time
    // from the events before the first leg (an NS2 file's echo block),
    // found with a short look from the start.
    virtual bool endInHead() { return false; }

    // The initial positions, for a check at the start of a pass that
    // needs them all, when the input gives them before its first leg
    // event and that event comes no earlier than `begin`: false when it
    // cannot tell without a first pass. The input is left at its start;
    // a fault found is the passes' to report, but one the input has in
    // going back to its start.
    virtual bool headPositions(NodePaths& paths, double begin)
    {
        (void)paths;
        (void)begin;
        return false;
    }

    // At the end of a pass, once its steps have ended: false with the
    // fault set when the input turned out to differ from what a first
    // pass read (a file cut short or grown in between).
    virtual bool endOfPass() { return true; }
    // Whether a leg event has been handed out, and the latest time of
    // those handed out.
    virtual bool anyEvent() const = 0;
    virtual double lastTime() const = 0;
};

} // namespace mobstat
