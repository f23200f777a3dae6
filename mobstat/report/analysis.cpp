#include "analysis.h"
#include "link_memory.h"
#include "link_finder.h"
#include "ns2_source.h"
#include "worker_pool.h"
#include "trace_survey.h"
#include "view.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

namespace mobstat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

// Empty when the links alive at options.begin among nodes on the legs
// `legs` (from then on) fit in memory, else the message.
std::string linksTooMuch(const std::vector<Leg>& legs, const AnalysisOptions& options)
{
    std::vector<double> x, y;
    positionsAt(legs, options.begin, x, y);
    const MemoryBound bound = options.memory > 0 ? MemoryBound{options.memory, "--memory"} : memoryBound();
    return checkLinkMemory(x, y, options.begin, options.ranges, options.inclusive, resolveThreads(options.threads),
                           options.linksFile != nullptr, bound);
}

// One radio range's link engine and statistics.
struct LinkRun {
    LinkFinder finder;
    LinkStats stats;
};

// One node's movement inside the window, and the start of its rest
// (undefined while it moves or before its first leg).
struct NodeMovement {
    double distance = 0, movingTime = 0;
    double restSince = undefined;
    bool moved = false; // some leg has travelled (two records to a cache line)
};

// The movement accounting of one pass.
struct Movement {
    double begin = 0, end = 0, width = 0;
    double firstEnd = 0, lastBegin = 0; // the tenths
    double distance = 0, movingTime = 0, firstDistance = 0, lastDistance = 0;
    std::int64_t legs = 0, pauses = 0;
    double legLength = 0, legDuration = 0, pauseTime = 0;
    bool anyPosition = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::vector<NodeMovement> nodes;
};

bool growMovement(Movement& m, std::size_t nodes)
{
    return growTable(m.nodes, nodes, NodeMovement{});
}

void extend(Movement& m, double x, double y)
{
    if (!m.anyPosition) {
        m.anyPosition = true;
        m.minX = m.maxX = x;
        m.minY = m.maxY = y;
        return;
    }
    m.minX = std::min(m.minX, x);
    m.maxX = std::max(m.maxX, x);
    m.minY = std::min(m.minY, y);
    m.maxY = std::max(m.maxY, y);
}

// The time of [a, b] inside [lo, hi].
double overlap(double a, double b, double lo, double hi)
{
    const double d = std::min(b, hi) - std::max(a, lo);
    return d > 0 ? d : 0.0;
}

// Accounts the piece [leg.start, until) of a node's leg, which a leg that
// moves the node (nextMoves) or a rest follows at `until` (+infinity at
// the end of the input).
void closeLeg(Movement& m, std::size_t node, const Leg& leg, double speed, double until, bool nextMoves)
{
    const double lo = std::max(leg.start, m.begin);
    const double hi = std::min(until, m.end);
    if (lo <= hi) {
        double x = 0, y = 0;
        positionAt(leg, lo, x, y);
        extend(m, x, y);
        positionAt(leg, hi, x, y);
        extend(m, x, y);
    }
    NodeMovement& own = m.nodes[node];
    double& rest = own.restSince;
    if (leg.arrive > leg.start) {
        const double stop = std::min(leg.arrive, until);
        const double duration = leg.arrive - leg.start;
        const double length = std::hypot(leg.toX - leg.fromX, leg.toY - leg.fromY);
        // The way travelled in [a, b]: the leg's length in proportion to
        // the time, exact at the ends of a whole leg.
        auto way = [&](double a, double b) {
            const double t = overlap(leg.start, stop, a, b);
            if (t == 0)
                return 0.0;
            if (t == duration)
                return length; // the whole leg, also one whose time overflows
            return std::isfinite(duration) ? length * (t / duration) : speed * t;
        };
        const double inWindow = way(m.begin, m.end);
        m.distance += inWindow;
        own.distance += inWindow;
        const double movingTime = overlap(leg.start, stop, m.begin, m.end);
        m.movingTime += movingTime;
        own.movingTime += movingTime;
        m.firstDistance += way(m.begin, m.firstEnd);
        m.lastDistance += way(m.lastBegin, m.end);
        if (stop > leg.start) {
            // A leg that travels ends the rest before it, if a leg ended
            // before that rest: a pause.
            if (!std::isnan(rest) && rest >= m.begin && rest < m.end) {
                ++m.pauses;
                m.pauseTime += leg.start - rest;
            }
            own.moved = true;
            if (leg.start >= m.begin && leg.start < m.end) {
                ++m.legs;
                m.legLength += way(-infinity, infinity);
                m.legDuration += stop - leg.start;
            }
            if (leg.arrive <= until)
                rest = leg.arrive;
            else
                rest = nextMoves ? undefined : until;
        } else if (!nextMoves && std::isnan(rest) && own.moved) {
            // A leg replaced at its start travels nowhere: the leg before
            // it, taken over then, is stopped now.
            rest = until;
        }
    }
}

// Speeds summed over the nodes moving at one series instant.
struct SeriesSum {
    double time = 0;
    double speed = 0;
    std::int64_t moving = 0;
};

SeriesSum sampleSeries(const NodePaths& paths, double t)
{
    SeriesSum s;
    s.time = t;
    const std::int32_t n = nodeCount(paths);
    for (std::int32_t i = 0; i < n; ++i)
        if (movingAt(paths, i, t)) {
            s.speed += nodePath(paths, i).speed;
            ++s.moving;
        }
    return s;
}


// A setdest line waiting for its processing.
struct Pending {
    std::int64_t number = 0;
    std::int32_t node = 0;
    double time = 0, x = 0, y = 0, speed = 0;
};

// One pass of the analysis over the events.
struct Pass final : PassSteps {
    EventSource& source;
    TraceInput& input;
    const AnalysisOptions& options;
    Analysis& result;
    NodePaths paths;
    NodeRules rules;
    bool windowKnown = false;
    Movement movement;
    std::vector<LinkRun> runs;
    bool linksStarted = false, linksFinished = false;
    std::vector<LinkEvent> events;
    std::int64_t linesSinceTake = 0;
    std::vector<SeriesSum> series;
    std::size_t nextSample = 0, seriesCount = 0;
    double echoSpeedMean = noValue, echoSpeedDelta = noValue; // as the echo block states them
    double lastTime = 0;
    bool anyEvent = false;
    std::int32_t seen = 0;      // nodes named by the lines processed so far
    std::int32_t linkNodes = 0; // the nodes the link engine has
    std::array<Pending, 64> batch;
    std::size_t batched = 0;
    double seriesStep = 0; // options.seriesStep, or the samples' step for a page

    WorkerPool& pool; // the workers of every range's finder and statistics

    Pass(EventSource& from, const AnalysisOptions& o, Analysis& a, WorkerPool& p)
        : source(from), input(from.input()), options(o), result(a), pool(p)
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
        Movement& m = movement;
        m.begin = result.begin;
        m.end = end;
        m.width = end - result.begin;
        m.firstEnd = m.begin + m.width / 10;
        m.lastBegin = m.end - m.width / 10;
        windowKnown = true;
        seriesStep = options.seriesStep;
        if (options.view != nullptr) {
            options.view->begin = result.begin;
            options.view->end = end;
            if (seriesStep <= 0)
                seriesStep = options.interval > 0 ? options.interval : m.width / 1000;
        }
        if (seriesStep > 0)
            seriesCount = sampleCount(SampleGrid{result.begin, seriesStep}, end);
        return true;
    }

    // The series instants before t (up to t with `upTo`), by the rule
    // of the link engine's samples (link_stats.h).
    void takeSamplesBefore(double t, bool upTo)
    {
        if (seriesStep <= 0)
            return;
        const SampleGrid grid{result.begin, seriesStep};
        for (; nextSample < seriesCount; ++nextSample) {
            const double s = sampleInstant(grid, nextSample, result.end);
            if (upTo ? s > t : s >= t)
                return;
            series.push_back(sampleSeries(paths, s));
        }
    }

    // Starts the link engine; false, with the reader failed, when the
    // links alive at the start would not fit in memory.
    bool startLinks()
    {
        linksStarted = true;
        const std::int32_t n = seen;
        linkNodes = n;
        if (options.ranges.empty() || n == 0)
            return true;
        const std::vector<Leg> initial = legsAt(paths, result.begin, n);
        const std::string tooMuch = linksTooMuch(initial, options);
        if (!tooMuch.empty())
            return failFile(input, FaultKind::limit, tooMuch);
        const double width = result.end - result.begin;
        SampleGrid grid{result.begin, options.seriesStep > 0   ? options.seriesStep
                                      : options.interval > 0 ? options.interval
                                                             : width / 1000};
        for (std::size_t r = 0; r < options.ranges.size(); ++r) {
            LinkSettings settings;
            settings.range = options.ranges[r];
            settings.inclusive = options.inclusive;
            settings.begin = result.begin;
            settings.pool = &pool;
            settings.touches = true; // for the samples at a touch

            runs.push_back(LinkRun{LinkFinder(initial, settings),
                                   LinkStats(n, options.ranges[r], options.inclusive, result.begin, result.end, grid,
                                             r == 0 ? options.linksFile : nullptr, &pool)});
        }
        rules.start(n, "the link analysis began at time " + std::to_string(result.begin));
        return true;
    }

    // The link events go to the figures some 2^20 at a time: the lines of
    // a trace may come far apart against its link changes (at the start
    // of a random-waypoint trace every node is on its first leg), and all
    // the events between two of them would otherwise be held at once.
    static constexpr std::size_t eventsAtOnce = std::size_t{1} << 20;

    void takeLinks(double until)
    {
        for (LinkRun& run : runs) {
            bool more = true;
            while (more) {
                events.clear();
                more = run.finder.take(until, events, eventsAtOnce);
                run.stats.add(events);
                if (options.view != nullptr && &run == &runs.front())
                    viewLinkEvents(*options.view, events);
            }
        }
        linesSinceTake = 0;
    }

    void finishLinks()
    {
        linksFinished = true;
        rules.stop();
        for (LinkRun& run : runs) {
            bool more = true;
            while (more) {
                events.clear();
                more = run.finder.finish(result.end, events, eventsAtOnce);
                run.stats.add(events);
                if (options.view != nullptr && &run == &runs.front())
                    viewLinkEvents(*options.view, events);
            }
        }
        events.clear();
        events.shrink_to_fit();
    }

    // Read stage: makes room in the movement table for the node of a line.
    bool grow(const TraceLine& line)
    {
        if (!growMovement(movement, paths.nodes.size())) {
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
        if (e.speed > 0)
            ++result.movement.legLines;
        else
            ++result.movement.stopLines;
        takeSamplesBefore(e.time, false);
        if (e.time <= result.end && rules.late(input, e.node, e.number))
            return false;
        // The node of the line that starts the link analysis is one of its
        // nodes.
        seen = std::max(seen, e.node + 1);
        if (!linksStarted && e.time > result.begin && !startLinks())
            return false;
        if (linksStarted && !linksFinished && e.time > result.end)
            finishLinks();
        const std::size_t i = static_cast<std::size_t>(e.node);
        const NodePath old = nodePath(paths, e.node);
        applySetdest(paths, e.node, e.time, e.x, e.y, e.speed);
        const Leg& leg = nodePath(paths, e.node).leg;
        if (options.view != nullptr)
            viewLeg(*options.view, e.node, old.leg, leg);
        closeLeg(movement, i, old.leg, old.speed, e.time, leg.arrive > leg.start);
        if (linksStarted && !linksFinished && !runs.empty()) {
            for (LinkRun& run : runs)
                run.finder.addLeg(e.node, leg);
            if (++linesSinceTake >= 1024 && e.time > result.begin)
                takeLinks(e.time);
        }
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
        __builtin_prefetch(&movement.nodes[static_cast<std::size_t>(line.node)], 1);
        batch[batched++] = Pending{line.number, line.node, line.time, line.x, line.y, line.speed};
        return batched < batch.size() || flush();
    }

    bool comment(const TraceLine& line) override
    {
        if (line.kind != LineKind::comment)
            return true;
        if (options.view != nullptr)
            viewComment(*options.view, line.text);
        double end = 0;
        if (line.head) {
            echoSpeedMean = echoNumber(line.text, "speedMean", end) ? end : echoSpeedMean;
            echoSpeedDelta = echoNumber(line.text, "speedDelta", end) ? end : echoSpeedDelta;
        }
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
        takeSamplesBefore(result.end, true);
        if (!linksStarted && !startLinks())
            return false;
        if (!linksFinished)
            finishLinks();
        const std::int32_t n = nodeCount(paths);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            closeLeg(movement, k, paths.nodes[k].leg, paths.nodes[k].speed, infinity, false);
            if (options.view != nullptr)
                viewNode(*options.view, i, paths.nodes[k].leg);
        }
        result.nodes = n;
        const Movement& m = movement;
        MovementFigures& f = result.movement;
        const double nodeTime = static_cast<double>(n) * m.width;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        f.totalDistance = m.distance;
        f.meanSpeed = ratio(m.distance, nodeTime);
        f.movingFraction = ratio(m.movingTime, nodeTime);
        f.legs = m.legs;
        f.pauses = m.pauses;
        // Means over the legs and the pauses: none without them.
        auto mean = [](double sum, std::int64_t count) {
            return count > 0 ? sum / static_cast<double>(count) : noValue;
        };
        f.meanLegLength = mean(m.legLength, m.legs);
        f.meanLegDuration = mean(m.legDuration, m.legs);
        f.meanPause = mean(m.pauseTime, m.pauses);
        f.firstTenthSpeed = ratio(m.firstDistance, nodeTime / 10);
        f.lastTenthSpeed = ratio(m.lastDistance, nodeTime / 10);
        f.settled = !(std::fabs(f.lastTenthSpeed - f.firstTenthSpeed) > 0.1 * f.firstTenthSpeed);
        // The speed range a generator drew from, speedMean - |speedDelta|
        // to speedMean + |speedDelta|, when its echo block states it.
        if (std::isfinite(echoSpeedMean) && std::isfinite(echoSpeedDelta))
            f.lowestSpeed = echoSpeedMean - std::fabs(echoSpeedDelta);
        f.minX = m.minX;
        f.maxX = m.maxX;
        f.minY = m.minY;
        f.maxY = m.maxY;
        f.nodeDistance.resize(static_cast<std::size_t>(n));
        f.nodeMovingFraction.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < f.nodeMovingFraction.size(); ++i) {
            f.nodeDistance[i] = m.nodes[i].distance;
            f.nodeMovingFraction[i] = m.nodes[i].movingTime / m.width;
        }
        result.series.clear();
        for (const SeriesSum& s : series)
            result.series.push_back({s.time, ratio(s.speed, n), ratio(static_cast<double>(s.moving), n)});
        result.links.clear();
        for (LinkRun& run : runs) {
            LinkFigures figures;
            if (!run.stats.finish(figures)) {
                const int error = run.stats.writeError();
                return failRun(input, FaultKind::system,
                               "error writing " + options.linksName + ": " + std::strerror(error != 0 ? error : EIO));
            }
            result.links.push_back(std::move(figures));
        }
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
        if (!source.orderAfter(s))
            return false;
        pass.paths = std::move(s.paths);
        pass.rules.fromFirstPass = true;
        pass.seen = nodeCount(pass.paths);
        if (options.view != nullptr) {
            const std::string tooLarge = viewTooLarge(*options.view, pass.seen);
            if (!tooLarge.empty())
                return failFile(source.input(), FaultKind::limit, tooLarge);
        }
        if (!growMovement(pass.movement, pass.paths.nodes.size())) {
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
    const bool read = runPass(source, pass.paths, pass.rules, pass, options.progress);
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
