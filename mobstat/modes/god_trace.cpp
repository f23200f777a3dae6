#include "god_trace.h"

#include "god_writer.h"
#include "link_tasks.h"
#include "links.h"
#include "node_paths.h"
#include "trace_survey.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace mobstat {

using scenario::TraceWriter;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The text of a comment after its '#' and the blanks around it.
std::string_view commentBody(std::string_view line)
{
    std::string_view s = trimmed(line);
    s.remove_prefix(1);
    return trimmed(s);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A line of the statistics block ns-2's generator ends its scenarios
// with, after its first line: "#", "# Route Changes: C", "# Link Changes:
// L", "# Node | Route Changes | Link Changes", "#    i |     c |     l".
bool statisticsLine(std::string_view comment)
{
    const std::string_view body = commentBody(comment);
    if (body.empty() || startsWith(body, "Route Changes:") || startsWith(body, "Link Changes:") ||
        startsWith(body, "Node |"))
        return true;
    int bars = 0;
    for (char c : body) {
        if (c == '|')
            ++bars;
        else if (!(c == ' ' || c == '\t' || (c >= '0' && c <= '9')))
            return false;
    }
    return bars == 2;
}

bool setDistLine(std::string_view text) { return text.find("set-dist") != std::string_view::npos; }

// An input line waiting until the link events before it are known.
struct Held {
    std::string text;
    bool event = false;
    double time = 0.0;
};

struct Merger {
    TraceReader& reader;
    const GodTraceOptions& options;
    TraceWriter& w;
    NodePaths paths;
    bool positionsKnown = false;
    bool endKnown = false;
    double end = 0.0;
    bool started = false, finished = false;
    std::size_t nodesAtStart = 0;
    LinkFinder finder;
    GodRun god;
    std::vector<LinkEvent> events; // handed out, not yet applied, from `applied` on
    std::size_t applied = 0;
    std::deque<Held> held;
    std::int64_t linesSinceTake = 0;
    double lastTake = -infinity;
    // The statistics block of the input: a bare "#" is kept back until
    // the next line shows whether the block starts with it.
    bool bareHashHeld = false;
    std::string bareHash;
    bool inStatistics = false;

    TaskPool& pool; // the link finder's workers
    OrderedTrace order; // every line, in the trace's order

    Merger(TraceReader& r, const GodTraceOptions& o, TraceWriter& out, TaskPool& p)
        : reader(r), options(o), w(out), pool(p), order(r, LinesRead::every)
    {
    }

    bool fault(const std::string& what) { return failFile(reader, FaultKind::limit, what); }

    bool checkNodeCount(std::size_t n)
    {
        if (n <= static_cast<std::size_t>(options.maxNodes))
            return true;
        return fault(std::to_string(n) + " nodes are more than --max-nodes allows (" +
                     std::to_string(options.maxNodes) + "): the table at time 0 alone would have " +
                     std::to_string(static_cast<long long>(n) * static_cast<long long>(n - 1) / 2) + " lines");
    }

    bool start()
    {
        started = true;
        nodesAtStart = paths.nodes.size();
        if (!checkNodeCount(nodesAtStart))
            return false;
        LinkSettings settings;
        settings.range = options.range;
        settings.inclusive = options.inclusive;
        settings.begin = 0.0;
        settings.pool = &pool;
        finder = makeLinkFinder(legsAt(paths, 0.0, nodeCount(paths)), settings);
        initGodRun(god, static_cast<std::int32_t>(nodesAtStart));
        return true;
    }

    void finish(double until)
    {
        finished = true;
        finishLinkEvents(finder, until, events);
    }

    void take(double until)
    {
        takeLinkEvents(finder, until, events);
        lastTake = until;
        linesSinceTake = 0;
    }

    // Applies and writes the god lines of the instants before `time`.
    void godLinesBefore(double time)
    {
        std::size_t last = applied;
        while (last < events.size() && events[last].time < time)
            ++last;
        if (last == applied)
            return;
        addGodEvents(god, w, events.data() + applied, events.data() + last);
        applied = last;
        if (applied == events.size()) {
            events.clear();
            applied = 0;
        }
    }

    // Writes the held lines whose place among the god lines is known: an
    // event line once every link event before its time is.
    void release()
    {
        const double complete = !started ? 0.0 : linkEventsComplete(finder);
        while (!held.empty()) {
            const Held& h = held.front();
            if (h.event && h.time > 0.0) {
                if (!started || complete < h.time)
                    return;
                godLinesBefore(h.time);
                writeGodTable(god, w);
            }
            scenario::putTextLine(w, h.text);
            held.pop_front();
        }
    }

    void hold(std::string_view text, bool event = false, double time = 0.0)
    {
        held.push_back({std::string(text), event, time});
    }

    // Comment and blank lines, without the input's statistics block.
    void comment(const TraceLine& line)
    {
        if (line.head && !endKnown && line.kind == LineKind::comment && echoEndTime(line.text, end))
            endKnown = true;
        const bool bare = line.kind == LineKind::comment && commentBody(line.text).empty();
        if (inStatistics && line.kind == LineKind::comment && statisticsLine(line.text))
            return;
        inStatistics = false;
        if (line.kind == LineKind::comment && startsWith(commentBody(line.text), "Destination Unreachables:")) {
            bareHashHeld = false;
            inStatistics = true;
            return;
        }
        releaseBareHash();
        if (bare) {
            bareHashHeld = true;
            bareHash = line.text;
            return;
        }
        hold(line.text);
    }

    void releaseBareHash()
    {
        if (bareHashHeld)
            hold(bareHash);
        bareHashHeld = false;
    }

    // The link engine and the table cover the nodes named before the
    // first event past time 0 from a pipe, and those the first pass found
    // in a file (one it did not find is the file changing in between).
    bool late(const TraceLine& line)
    {
        if (!started)
            return false;
        const auto known = static_cast<std::int32_t>(nodesAtStart);
        if (positionsKnown)
            return line.node >= known && changedFile(reader, line.node, line.number);
        return lateNode(reader, line.node, known, "the first event past time 0", line.number);
    }

    bool position(const TraceLine& line)
    {
        if (late(line) || !takeNode(reader, paths, line))
            return false;
        if (!positionsKnown)
            setInitialPosition(paths, line.node, line.axis, line.value);
        hold(line.text);
        return true;
    }

    bool setdest(const TraceLine& line)
    {
        if (late(line) || !takeNode(reader, paths, line))
            return false;
        if (!started && line.time > 0.0 && !start())
            return false;
        if (started && !finished && endKnown && line.time > end)
            finish(end);
        applySetdest(paths, line.node, line.time, line.x, line.y, line.speed);
        if (started && !finished)
            addLeg(finder, line.node, nodePath(paths, line.node).leg);
        hold(line.text, true, line.time);
        ++linesSinceTake;
        if (started && !finished && line.time > lastTake && linesSinceTake >= 32)
            take(line.time);
        release();
        return true;
    }

    bool run()
    {
        Progress progress;
        startProgress(progress, options.progress);
        TraceLine line;
        for (;;) {
            const LineKind kind = readWithProgress(order, line, progress, endKnown ? end : infinity);
            if (kind == LineKind::error)
                return false;
            if (kind == LineKind::end)
                break;
            if (kind == LineKind::comment || kind == LineKind::blank) {
                comment(line);
                continue;
            }
            inStatistics = false;
            releaseBareHash();
            bool good = true;
            if (kind == LineKind::position)
                good = position(line);
            else if (kind == LineKind::setdest)
                good = setdest(line);
            else if (!setDistLine(line.text))
                hold(line.text);
            if (!good)
                return false;
        }
        releaseBareHash();
        if (!requireNodes(reader, nodeCount(paths)) || (!started && !start()))
            return false;
        if (!finished)
            finish(endKnown ? end : (order.anyEvent ? std::max(order.lastTime, 0.0) : 0.0));
        release();
        godLinesBefore(infinity);
        finishGodRun(god, w);
        return true;
    }
};

} // namespace

namespace {

// The pass after a first one that found `first`, or without one.
bool merge(TraceReader& reader, const GodTraceOptions& options, Survey* first, TraceWriter& w)
{
    // The workers outlive the merger and its finder.
    TaskPool pool;
    std::string error;
    if (!startWorkers(pool, options.threads, error))
        return failRun(reader, FaultKind::system, error);
    Merger m(reader, options, w, pool);
    m.endKnown = options.endGiven;
    m.end = options.end;
    if (first != nullptr) {
        Survey& s = *first;
        if (!orderFromCheck(m.order, s.order))
            return false;
        if (!m.checkNodeCount(s.paths.nodes.size()))
            return false;
        if (!m.endKnown && (s.echoEnd || s.anyEvent)) {
            m.endKnown = true;
            m.end = s.echoEnd ? s.endTime : s.lastTime;
        }
        m.paths = std::move(s.paths);
        m.positionsKnown = true;
    }
    return m.run();
}

} // namespace

bool writeGodTrace(TraceReader& reader, const GodTraceOptions& options, TraceWriter& w)
{
    // The bound holds from the first line on, before any table is sized.
    reader.maxNodes = std::min(reader.maxNodes, options.maxNodes);
    if (traceIsSeekable(reader)) {
        Survey s;
        if (!surveyTrace(reader, s, options.progress, LinesRead::every))
            return false;
        return merge(reader, options, &s, w);
    }
    return merge(reader, options, nullptr, w);
}

bool writeSurveyedGodTrace(TraceReader& reader, const GodTraceOptions& options, Survey& first, TraceWriter& w)
{
    return merge(reader, options, &first, w);
}

} // namespace mobstat
