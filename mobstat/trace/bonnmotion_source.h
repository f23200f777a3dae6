// A BonnMotion scenario as an event source (event_source.h), and the
// opening of an input of either format.
//
// The scenario is read whole (bonnmotion.h), with the params file beside
// it, and held in memory; its events are, in every pass: the echo lines
// of its head (ns2ScriptHead: the end, and the arena when the params give
// it, as a generator's echo block states them), every node's initial
// position (X_ and Y_, at the node's line), then its moves in time order
// as setdest events (MoveStream), those of one time by node. It has no
// NS2 text: --cut and --ns2-god write lines made from the events.
#pragma once

#include "bonnmotion.h"
#include "event_source.h"
#include "trace_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mobstat {

enum class FormatChoice { detect, ns2, bonnmotion };

class BonnMotionSource final : public EventSource {
public:
    BonnMotionSource(BonnMotionScenario scenario, std::int32_t maxNodes);

    TraceInput& input() override { return in_; }
    bool hasNs2Text() const override { return false; }
    bool rereadable() const override { return true; }
    void beginFirstPass() override { start(); }
    bool endFirstPass(Survey&) override
    {
        start();
        return true;
    }
    bool orderAfter(const Survey&) override
    {
        start();
        return true;
    }
    LineKind next(TraceLine& event) override;
    void readOnce() override { start(); }
    bool restart() override
    {
        in_.fault.clear();
        start();
        return true;
    }
    bool endInHead() override { return true; }
    bool headPositions(NodePaths& paths, double begin) override;
    bool anyEvent() const override { return any_; }
    double lastTime() const override { return lastTime_; }

    const BonnMotionScenario& scenario() const { return scenario_; }

private:
    void start();

    BonnMotionScenario scenario_;
    TraceInput in_;
    std::vector<std::string> head_; // the echo lines
    std::size_t headAt_ = 0;        // the next of them
    int phase_ = 0;                 // 0: the echo lines, 1: the positions, 2: the moves
    std::int64_t position_ = 0;     // the next position event: node * 2 + axis
    std::optional<MoveStream> moves_;
    bool any_ = false;
    double lastTime_ = 0.0;
};

// The format of the reader's open input, as `choice` says or as its
// first byte shows (formatFromFirstByte), leaving the input at its start.
InputFormat formatOf(TraceReader& reader, FormatChoice choice);

// Reads a BonnMotion scenario from the reader's open input into
// `scenario` (the params beside `path` with it), within `maxNodes` and
// half of the memory the run may count on: `memory` bytes (--memory), or
// with 0 the machine's (memoryBound). False with the reader's fault
// raised on a fault.
bool readScenarioOf(TraceReader& reader, const std::string& path, std::int32_t maxNodes,
                    BonnMotionScenario& scenario, double memory = 0.0);

// Opens `path` ("-" or empty: standard input) for the passes: an NS2
// trace stays with `reader`; a BonnMotion scenario is read whole into
// `bonnmotion`. Returns false with the reader's fault raised when it
// cannot.
bool openScenario(TraceReader& reader, const std::string& path, FormatChoice choice, std::int32_t maxNodes,
                  std::unique_ptr<BonnMotionSource>& bonnmotion, double memory = 0.0);

} // namespace mobstat
