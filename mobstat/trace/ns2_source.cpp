#include "ns2_source.h"

#include "trace_survey.h"

namespace mobstat {

Ns2Source::Ns2Source(TraceReader& reader, LinesRead lines) : reader_(reader), lines_(lines)
{
    order_.emplace(reader_, lines_);
}

void Ns2Source::beginFirstPass()
{
    firstPass_ = true;
    check_ = OrderCheck{};
    check_.lines = lines_;
}

LineKind Ns2Source::next(TraceLine& event)
{
    if (!firstPass_)
        return readOrdered(*order_, event);
    const LineKind kind = readTraceLine(reader_, event);
    if (kind != LineKind::end && kind != LineKind::error)
        checkOrder(check_, event);
    return kind;
}

bool Ns2Source::endFirstPass(Survey& s)
{
    firstPass_ = false;
    s.order = check_;
    return rewind();
}

bool Ns2Source::rewind()
{
    if (!rewindTrace(reader_))
        return failFile(reader_, FaultKind::system, "cannot read the file a second time");
    return true;
}

bool Ns2Source::orderAfter(const Survey& s)
{
    order_.emplace(reader_, lines_);
    return orderFromCheck(*order_, s.order);
}

void Ns2Source::readOnce()
{
    if (!traceIsSeekable(reader_))
        return;
    order_->mode = OrderedTrace::Mode::direct;
    order_->retryWithFirstPass = true;
}

bool Ns2Source::restart()
{
    reader_.fault.clear();
    if (!rewind())
        return false;
    order_.emplace(reader_, lines_);
    return true;
}

// Whether the comments and blank lines that open a regular file state its
// end time, as the generators' echo block does.
bool Ns2Source::endInHead()
{
    if (!traceIsSeekable(reader_))
        return false;
    TraceLine line;
    double end = 0;
    bool found = false;
    for (;;) {
        const LineKind kind = readTraceLine(reader_, line);
        if (kind == LineKind::comment)
            found = echoEndTime(line.text, end);
        if (found || (kind != LineKind::comment && kind != LineKind::blank))
            break;
    }
    return rewindTrace(reader_) && found;
}

// The nodes a regular file names before its first setdest line stand at
// their starting points at `begin` when that line is no earlier (in a
// file in time order, as the generators write them).
bool Ns2Source::headPositions(NodePaths& paths, double begin)
{
    TraceLine line;
    bool atStart = true;
    for (bool reading = true; reading;) {
        switch (readTraceLine(reader_, line)) {
        case LineKind::position:
            if (!takeNode(reader_, paths, line))
                reading = atStart = false;
            else
                setInitialPosition(paths, line.node, line.axis, line.value);
            break;
        case LineKind::setdest:
            atStart = line.time >= begin;
            reading = false;
            break;
        case LineKind::error:
            reading = atStart = false;
            break;
        case LineKind::end:
            reading = false;
            break;
        default:
            break;
        }
    }
    // Whatever fault the look found is the following passes' to report.
    reader_.fault.clear();
    return rewind() && atStart;
}

bool Ns2Source::anyEvent() const { return firstPass_ ? reader_.anyEvent : order_->anyEvent; }

double Ns2Source::lastTime() const { return firstPass_ ? reader_.lastTime : order_->lastTime; }

} // namespace mobstat
