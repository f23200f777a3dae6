// An NS2 mobility script as an event source (event_source.h): the lines
// of a TraceReader, in the order the trace means (trace_order.h), each
// event with its line as written.
#pragma once

#include "event_source.h"
#include "trace_order.h"
#include "trace_reader.h"

#include <optional>

namespace mobstat {

class Ns2Source final : public EventSource {
public:
    // The lines `lines` says a pass reads besides the positions and the
    // setdest lines.
    explicit Ns2Source(TraceReader& reader, LinesRead lines = LinesRead::figures);

    TraceInput& input() override { return reader_; }
    bool hasNs2Text() const override { return true; }
    bool rereadable() const override { return traceIsSeekable(reader_); }
    void beginFirstPass() override;
    bool endFirstPass(Survey& s) override;
    bool orderAfter(const Survey& s) override;
    LineKind next(TraceLine& event) override;
    void readOnce() override;
    bool needsFirstPass() const override { return order_->needsFirstPass; }
    bool restart() override;
    bool endInHead() override;
    bool headPositions(NodePaths& paths, double begin) override;
    bool endOfPass() override { return firstPass_ || sameEventsAsFirstPass(*order_); }
    bool anyEvent() const override;
    double lastTime() const override;

    TraceReader& reader() { return reader_; }
    LinesRead lines() const { return lines_; }

private:
    // Back to the first byte of the file, or a fault that says it cannot be.
    bool rewind();

    TraceReader& reader_;
    LinesRead lines_;
    bool firstPass_ = false;
    OrderCheck check_;
    std::optional<OrderedTrace> order_;
};

} // namespace mobstat
