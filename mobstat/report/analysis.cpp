#include "analysis.h"
#include "link_runs.h"
#include "movement_account.h"
#include "ns2_source.h"
#include "series_sampler.h"
#include "trace_survey.h"
#include "view.h"
#include "worker_pool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace mobstat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A setdest line waiting for its processing.
struct Pending {
    std::int64_t number = 0;
    std::int32_t node = 0;
    double time = 0, x = 0, y = 0, speed = 0;
};

// One pass of the analysis over the events: the node paths, and what the
// figures take from them, each in its own account: the movement, the
// series, the links of every range.
struct Pass final : SourcePass {
    const AnalysisOptions& options;
    Analysis& result;
    bool windowKnown = false;
    MovementAccount movement;
    SeriesSampler series;
    LinkRuns links;
    double lastTime = 0;
    bool anyEvent = false;
    std::int32_t seen = 0; // nodes named by the lines processed so far
    std::array<Pending, 64> batch;
    std::size_t batched = 0;

    Pass(EventSource& from, const AnalysisOptions& o, Analysis& a, WorkerPool& pool)
        : SourcePass(from), options(o), result(a), links(o, pool)
    {
        // The link engine has every node's path from `begin` on, so a pipe
        // cannot bring a new node after it has begun; the leg events are
        // checked when they are processed.
        rules.legsCheckedByPass = true;
    }

    bool setWindow(double end)
    {
        result.end = end;
        if (!(end > result.begin)) {
            return failFile(input, FaultKind::input,
                            "the window [" + std::to_string(result.begin) + ", " + std::to_string(end) +
                                "] is empty; give an --end after --begin");
        }
        // Each sample instant costs a look at every node: a step that gives
        // more instants than this would never finish.
        constexpr double maxInstants = 1e7;
        for (const double step : {options.seriesStep, options.interval})
            if (step > 0 && (end - result.begin) / step > maxInstants) {
                char text[160];
                std::snprintf(text, sizeof text, "%g", step);
                return failFile(input, FaultKind::limit,
                                std::string("a step of ") + text + " gives more than 10000000 sample instants over "
                                    "the window [" + std::to_string(result.begin) + ", " + std::to_string(end) + "]");
            }
        movement.setWindow(result.begin, end);
        windowKnown = true;
        // The series at its own step, or at the samples' instants for a
        // page.
        double seriesStep = options.seriesStep;
        if (options.view != nullptr) {
            options.view->begin = result.begin;
            options.view->end = end;
            if (seriesStep <= 0)
                seriesStep = options.interval > 0 ? options.interval : (end - result.begin) / 1000;
        }
        series.setWindow(result.begin, end, seriesStep);
        return true;
    }

    // Starts the link engine; false, with the input failed, when the links
    // alive at the start would not fit in memory.
    bool startLinks()
    {
        const std::string tooMuch = links.start(paths, seen, result.begin, result.end);
        if (!tooMuch.empty())
            return failFile(input, FaultKind::limit, tooMuch);
        if (links.running())
            rules.start(seen, "the link analysis began at time " + std::to_string(result.begin));
        return true;
    }

    void finishLinks()
    {
        links.finish();
        rules.stop();
    }

    // Read stage: makes room in the movement table for the node of a line.
    bool grow(const TraceLine& line)
    {
        if (!movement.grow(paths.nodes.size())) {
            failTrace(input, "cannot allocate memory for " + std::to_string(paths.nodes.size()) + " nodes",
                      line.number, FaultKind::limit);
            return false;
        }
        return true;
    }

    // Process stage, in the order of the lines.
    bool process(const Pending& e)
    {
        lastTime = e.time;
        movement.countLine(e.speed);
        series.takeBefore(paths, e.time, false);
        if (e.time <= result.end && rules.late(input, e.node, e.number))
            return false;
        // The node of the line that starts the link analysis is one of its
        // nodes.
        seen = std::max(seen, e.node + 1);
        if (!links.started() && e.time > result.begin && !startLinks())
            return false;
        if (links.started() && !links.finished() && e.time > result.end)
            finishLinks();
        const std::size_t i = static_cast<std::size_t>(e.node);
        const NodePath old = nodePath(paths, e.node);
        applySetdest(paths, e.node, e.time, e.x, e.y, e.speed);
        const Leg& leg = nodePath(paths, e.node).leg;
        if (options.view != nullptr)
            viewLeg(*options.view, e.node, old.leg, leg);
        movement.closeLeg(i, old.leg, old.speed, e.time, leg.arrive > leg.start);
        links.addLeg(e.node, leg, e.time);
        return true;
    }

    bool flush()
    {
        for (std::size_t k = 0; k < batched; ++k)
            if (!process(batch[k]))
                return false;
        batched = 0;
        return true;
    }

    bool before(const TraceLine& line) override
    {
        if (line.kind != LineKind::setdest)
            return flush();
        if (!anyEvent && !windowKnown) {
            return failFile(input, FaultKind::input,
                            "the trace states no end time in an echo block; give --end, or the trace as a file");
        }
        anyEvent = true;
        return true;
    }

    // Setdest lines are read a batch ahead of their processing, so that
    // the records of their nodes, scattered over a large table, are
    // fetched from memory side by side.
    bool setdest(const TraceLine& line) override
    {
        if (!grow(line))
            return false;
        __builtin_prefetch(&paths.nodes[static_cast<std::size_t>(line.node)], 1);
        movement.prefetch(line.node);
        batch[batched++] = Pending{line.number, line.node, line.time, line.x, line.y, line.speed};
        return batched < batch.size() || flush();
    }

    bool comment(const TraceLine& line) override
    {
        if (line.kind != LineKind::comment)
            return true;
        if (options.view != nullptr)
            viewComment(*options.view, line.text);
        if (line.head)
            movement.echoComment(line.text);
        double end = 0;
        if (!windowKnown && line.head && echoEndTime(line.text, end)) {
            result.endFromEcho = true;
            return setWindow(end);
        }
        return true;
    }

    // The trace's order puts every position line before the first event;
    // from a file, one of a node the first pass did not find is the file
    // changing in between (the node rules).
    bool position(const TraceLine& line) override
    {
        if (!grow(line))
            return false;
        seen = std::max(seen, line.node + 1);
        return true;
    }

    bool end() override { return flush() && finish(); }

    double progressEnd() const override { return result.end; }

    bool finish()
    {
        if (!windowKnown)
            return failFile(input, FaultKind::input, "the trace states no end time and has no setdest line; give --end");
        series.takeBefore(paths, result.end, true);
        if (!links.started() && !startLinks())
            return false;
        if (!links.finished())
            finishLinks();
        const std::int32_t n = nodeCount(paths);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            movement.closeLeg(k, paths.nodes[k].leg, paths.nodes[k].speed, infinity, false);
            if (options.view != nullptr)
                viewNode(*options.view, i, paths.nodes[k].leg);
        }
        result.nodes = n;
        movement.figures(n, result.movement);
        series.rows(n, result.series);
        int error = 0;
        if (!links.figures(result.links, error))
            return failRun(input, FaultKind::system,
                           "error writing " + options.linksName + ": " + std::strerror(error != 0 ? error : EIO));
        return true;
    }
};

// The nodes a regular file names before its first setdest line stand at
// their starting points at `begin` when that line is no earlier (in a
// file in time order, as the generators write them): their links are
// judged before the file is read through, so that a dense scenario is
// refused at once rather than after a first pass over all of it. Any
// fault is left to the passes that follow. Returns false with the
// reader's error set when they do not fit, or when the file cannot be
// read again.
bool headLinksFit(EventSource& source, const AnalysisOptions& options)
{
    NodePaths paths;
    const bool atStart = source.headPositions(paths, options.begin);
    if (source.input().fault)
        return false;
    const std::int32_t n = nodeCount(paths);
    const std::string tooMuch = atStart && n > 1 ? linksTooMuch(legsAt(paths, options.begin, n), options) : "";
    if (!tooMuch.empty())
        return failFile(source.input(), FaultKind::limit, tooMuch);
    return true;
}

} // namespace

namespace {

// The pass after a first one that found `first`, or without one. A file
// read once that turns out to be out of time order sets `needsFirstPass`.
bool analyse(EventSource& source, const AnalysisOptions& options, Survey* first, Analysis& result,
             bool& needsFirstPass)
{
    result = Analysis{};
    result.begin = options.begin;
    // One pool of workers for every range, started before the reading so
    // that a failure to start them comes first; it outlives the pass.
    WorkerPool pool;
    std::string error;
    if (!options.ranges.empty() && !pool.startFor(options.threads, error))
        return failRun(source.input(), FaultKind::system, error);
    Pass pass(source, options, result, pool);
    if (first != nullptr) {
        Survey& s = *first;
        if (!pass.afterFirstPass(s))
            return false;
        pass.seen = nodeCount(pass.paths);
        if (options.view != nullptr) {
            const std::string tooLarge = viewTooLarge(*options.view, pass.seen);
            if (!tooLarge.empty())
                return failFile(source.input(), FaultKind::limit, tooLarge);
        }
        if (!pass.movement.grow(pass.paths.nodes.size())) {
            return failFile(source.input(), FaultKind::limit,
                            "cannot allocate memory for " + std::to_string(pass.paths.nodes.size()) + " nodes");
        }
        if (!options.endGiven) {
            result.endFromEcho = s.echoEnd;
            if (!s.echoEnd && !s.anyEvent)
                return failFile(source.input(), FaultKind::input,
                                "the trace states no end time and has no setdest line; give --end");
            if (!pass.setWindow(s.echoEnd ? s.endTime : s.lastTime))
                return false;
        }
    } else {
        source.readOnce();
    }
    if (options.endGiven && !pass.setWindow(options.end))
        return false;
    const bool read = pass.run(options.progress);
    needsFirstPass = source.needsFirstPass();
    return read;
}

bool surveyAndAnalyse(EventSource& source, const AnalysisOptions& options, Analysis& result)
{
    Survey s;
    if (!surveySource(source, s, options.progress)) {
        result = Analysis{};
        return false;
    }
    bool needsFirstPass = false;
    return analyse(source, options, &s, result, needsFirstPass);
}

} // namespace

bool analyseTrace(EventSource& source, const AnalysisOptions& options, Analysis& result)
{
    const bool seekable = source.rereadable();
    // A first pass finds the node count and the start points for the link
    // engine, the last event when nothing else gives the end, and how far
    // the file is out of time order.
    const bool needSurvey =
        !options.ranges.empty() || (!options.endGiven && !(seekable && source.endInHead()));
    if (needSurvey && seekable) {
        if (!options.ranges.empty() && !headLinksFit(source, options)) {
            result = Analysis{};
            return false;
        }
        return surveyAndAnalyse(source, options, result);
    }
    bool needsFirstPass = false;
    if (analyse(source, options, nullptr, result, needsFirstPass))
        return true;
    if (!needsFirstPass)
        return false;
    // A file read once, out of time order: read again, with a first pass.
    if (!source.restart())
        return false;
    return surveyAndAnalyse(source, options, result);
}

bool analyseTrace(TraceReader& reader, const AnalysisOptions& options, Analysis& result)
{
    Ns2Source source(reader);
    return analyseTrace(source, options, result);
}

bool analyseSurveyedTrace(TraceReader& reader, const AnalysisOptions& options, Survey& first, Analysis& result)
{
    Ns2Source source(reader);
    bool needsFirstPass = false;
    return analyse(source, options, &first, result, needsFirstPass);
}

} // namespace mobstat
