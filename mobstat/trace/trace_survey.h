// What every reading pass over a scenario shares: the reading loop, with
// the node rules, the progress line and the way a pass fails; a first
// pass over a regular file that finds every node and its initial position
// before the real pass; and the legs all nodes are on at one instant,
// from which the link engine starts.
#pragma once

#include "event_source.h"
#include "node_paths.h"
#include "path.h"
#include "trace_order.h"
#include "trace_reader.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mobstat {

// The node rule every pass applies: a node exists from the first line
// that names it. (Its position lines take effect before any event, as
// ns-2 runs them when it loads the script, wherever they stand: the order
// of the trace, trace_order.h, puts them first.) Returns false with the
// input failed.
bool takeNode(TraceInput& input, NodePaths& paths, const TraceLine& line);

// A pass over a pipe that has begun to work with the nodes it knows
// (`known` of them) at some point of the trace cannot take a new node
// after it (a start point cannot come after it: the trace's order puts
// the position lines before every event). For a line of a new node,
// fails the input with "node N first appears after WHEN; give the trace
// as a file, ..." at line `number` (-1: the current one) and returns
// true.
bool lateNode(TraceInput& input, std::int32_t node, std::int32_t known, const std::string& when,
              std::int64_t number = -1);

// A node that the first pass over a regular file did not find, named in
// the second pass: the file changed in between. Fails the input with
// "node N was not in the file at the first pass; it changed while it was
// read" at line `number` (-1: the current one) and returns true.
bool changedFile(TraceInput& input, std::int32_t node, std::int64_t number = -1);

// The node rules of one pass. Every position and leg event makes room
// for its node (takeNode); a position event sets the node's initial
// position unless a first pass has set them all. Once the pass has begun
// to work with the nodes it has (the link engine started, the cut
// written, the god table made), an event of a node beyond them is a
// fault: from a pipe, the node comes too late (lateNode); after a first
// pass, which found every node, the file changed in between
// (changedFile).
struct NodeRules {
    bool fromFirstPass = false; // the nodes and their initial positions came from a first pass
    // The pass checks its leg events itself (late()) when it takes them,
    // rather than when they are read.
    bool legsCheckedByPass = false;
    bool started = false; // the pass works with the nodes it has
    std::int32_t known = 0;
    std::string when; // what began: "the cut point", ...

    // The pass begins to work with its first `nodes` nodes at `what`.
    void start(std::int32_t nodes, std::string what);
    // The pass takes new nodes again.
    void stop() { started = false; }
    // Whether `node`, named at line `number`, is one the pass cannot take
    // now; if so the input is failed.
    bool late(TraceInput& input, std::int32_t node, std::int64_t number) const;
};

// The progress line on standard error, at most twice a second, only when
// asked for. It is cleared when it goes, however its pass ends (an
// exception too), so that a message after it starts a line of its own.
struct Progress {
    Progress() = default;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    bool on = false;
    bool shown = false;
    std::int64_t lines = 0;
    std::chrono::steady_clock::time_point last{};
};

void startProgress(Progress& p, bool on);

// Shows the line and time reached, and the end time: below 0 for the
// first pass, infinite when it is not known yet.
void showProgress(Progress& p, const TraceInput& input, double time, double end);

void clearProgress(Progress& p);

inline Progress::~Progress() { clearProgress(*this); }

// At the end of the input: false with the input failed ("FILE: the
// input is empty", or "FILE: the trace names no node") when no line has
// named a node.
bool requireNodes(TraceInput& input, std::int32_t nodes);

// What one pass does with the events of a source, in the order it hands
// them out. runPass applies the node rules before a position or leg
// event reaches the pass. A step that returns false has failed the
// input.
class PassSteps {
public:
    virtual ~PassSteps() = default;
    // Every event, before the node rules take it.
    virtual bool before(const TraceLine& line)
    {
        (void)line;
        return true;
    }
    virtual bool comment(const TraceLine& line) // comment and blank lines
    {
        (void)line;
        return true;
    }
    virtual bool god(const TraceLine& line)
    {
        (void)line;
        return true;
    }
    virtual bool position(const TraceLine& line)
    {
        (void)line;
        return true;
    }
    virtual bool setdest(const TraceLine& line) = 0;
    // At the end of the input, which named a node.
    virtual bool end() = 0;
    // The end time the progress line shows: below 0 for a first pass,
    // infinite when it is not known yet.
    virtual double progressEnd() const = 0;
};

// One pass: reads the events of `source` through, with the node table
// `paths` and its `rules`, into `steps`. With `showing`, the progress
// line: the input, the line and the time reached, and the end time
// (steps.progressEnd()). Returns false when the input or a step fails;
// the progress line is cleared whatever ends the pass.
bool runPass(EventSource& source, NodePaths& paths, NodeRules& rules, PassSteps& steps, bool showing);

// What a first pass over a regular file finds.
struct Survey {
    NodePaths paths; // every node at its initial position, none moved yet
    bool anyEvent = false;
    double lastTime = 0;
    bool echoEnd = false;
    double endTime = 0;
    OrderCheck order; // how far the file is out of time order
};

// A pass of a mode over one source: what every such pass holds (the
// source, its input, the node paths and their rules) and how it is run.
struct SourcePass : PassSteps {
    EventSource& source;
    TraceInput& input;
    NodePaths paths;
    NodeRules rules;

    explicit SourcePass(EventSource& from) : source(from), input(from.input()) {}

    // Goes on from a first pass over the source that found `first`: the
    // order check of the source, then the nodes at their initial
    // positions. False when the order fails.
    bool afterFirstPass(Survey& first)
    {
        if (!source.orderAfter(first))
            return false;
        paths = std::move(first.paths);
        rules.fromFirstPass = true;
        return true;
    }

    // runPass over the source with these paths and rules.
    bool run(bool showing) { return runPass(source, paths, rules, *this, showing); }
};

// The first pass over a source that can be read again: reads every event,
// with a progress line when `showing`, and gets the source back to its
// start for the real pass (EventSource::endFirstPass). Returns false with
// the input's fault set on a fault, when the trace names no node
// (requireNodes), or when the input cannot be read a second time.
// `lastTime` is the latest event time, the last of the trace's order.
bool surveySource(EventSource& source, Survey& s, bool showing = false);

// The same over an NS2 trace, its order checked for a mode that reads
// `lines` (OrderCheck).
bool surveyTrace(TraceReader& reader, Survey& s, bool showing = false, LinesRead lines = LinesRead::figures);

// The paths of nodes 0 .. nodes - 1 from time t on (t no earlier than the
// start of any current leg): the leg in progress at t, or a rest where
// the node stands then, starting at t.
std::vector<Leg> legsAt(const NodePaths& paths, double t, std::int32_t nodes);

} // namespace mobstat
