#include "god_trace.h"

#include "god_writer.h"
#include "link_finder.h"
#include "worker_pool.h"
#include "node_paths.h"
#include "ns2_lines.h"
#include "ns2_source.h"
#include "trace_survey.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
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

// The NS2 line of a position or leg event from a source that has none.
std::string ns2Line(const TraceLine& e)
{
    if (e.kind == LineKind::position)
        return positionText(NumberForm::fixed12, e.node, e.axis, e.value);
    return setdestText(NumberForm::fixed12, e.time, e.node, e.x, e.y, e.speed);
}

// An input line waiting until the link events before it are known.
struct Held {
    std::string text;
    bool event = false;
    double time = 0.0;
};

struct Merger final : SourcePass {
    const GodTraceOptions& options;
    TraceWriter& w;
    bool endKnown = false;
    double endTime = 0.0;
    bool started = false, finished = false;
    std::optional<LinkFinder> finder; // from the start of the links on
    GodRun table;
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

    WorkerPool& pool; // the link finder's workers

    Merger(EventSource& from, const GodTraceOptions& o, TraceWriter& out, WorkerPool& p)
        : SourcePass(from), options(o), w(out), pool(p)
    {
    }

    bool fault(const std::string& what) { return failFile(input, FaultKind::limit, what); }

    bool checkNodeCount(std::size_t n)
    {
        if (n <= static_cast<std::size_t>(options.maxNodes))
            return true;
        return fault(std::to_string(n) + " nodes are more than --max-nodes allows (" +
                     std::to_string(options.maxNodes) + "): the table at time 0 alone would have " +
                     std::to_string(static_cast<long long>(n) * static_cast<long long>(n - 1) / 2) + " lines");
    }

    // The link engine and the table cover the nodes named before the
    // first event past time 0 from a pipe, and those the first pass found
    // in a file.
    bool start()
    {
        started = true;
        const std::size_t nodesAtStart = paths.nodes.size();
        rules.start(nodeCount(paths), "the first event past time 0");
        if (!checkNodeCount(nodesAtStart))
            return false;
        LinkSettings settings;
        settings.range = options.range;
        settings.inclusive = options.inclusive;
        settings.begin = 0.0;
        settings.pool = &pool;
        finder.emplace(legsAt(paths, 0.0, nodeCount(paths)), settings);
        initGodRun(table, static_cast<std::int32_t>(nodesAtStart));
        return true;
    }

    void finish(double until)
    {
        finished = true;
        finder->finish(until, events);
    }

    void take(double until)
    {
        finder->take(until, events);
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
        addGodEvents(table, w, events.data() + applied, events.data() + last);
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
        const double complete = !started ? 0.0 : finder->complete();
        while (!held.empty()) {
            const Held& h = held.front();
            if (h.event && h.time > 0.0) {
                if (!started || complete < h.time)
                    return;
                godLinesBefore(h.time);
                writeGodTable(table, w);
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
    bool comment(const TraceLine& line) override
    {
        if (line.head && !endKnown && line.kind == LineKind::comment && echoEndTime(line.text, endTime))
            endKnown = true;
        const bool bare = line.kind == LineKind::comment && commentBody(line.text).empty();
        if (inStatistics && line.kind == LineKind::comment && statisticsLine(line.text))
            return true;
        inStatistics = false;
        if (line.kind == LineKind::comment && startsWith(commentBody(line.text), "Destination Unreachables:")) {
            bareHashHeld = false;
            inStatistics = true;
            return true;
        }
        releaseBareHash();
        if (bare) {
            bareHashHeld = true;
            bareHash = line.text;
            return true;
        }
        hold(line.text);
        return true;
    }

    void releaseBareHash()
    {
        if (bareHashHeld)
            hold(bareHash);
        bareHashHeld = false;
    }

    bool before(const TraceLine& line) override
    {
        if (line.kind != LineKind::comment && line.kind != LineKind::blank) {
            inStatistics = false;
            releaseBareHash();
        }
        return true;
    }

    bool god(const TraceLine& line) override
    {
        if (!setDistLine(line.text))
            hold(line.text);
        return true;
    }

    bool position(const TraceLine& line) override
    {
        hold(source.hasNs2Text() ? std::string(line.text) : ns2Line(line));
        return true;
    }

    bool setdest(const TraceLine& line) override
    {
        if (!started && line.time > 0.0 && !start())
            return false;
        if (started && !finished && endKnown && line.time > endTime)
            finish(endTime);
        applySetdest(paths, line.node, line.time, line.x, line.y, line.speed);
        if (started && !finished)
            finder->addLeg(line.node, nodePath(paths, line.node).leg);
        hold(source.hasNs2Text() ? std::string(line.text) : ns2Line(line), true, line.time);
        ++linesSinceTake;
        if (started && !finished && line.time > lastTake && linesSinceTake >= 32)
            take(line.time);
        release();
        return true;
    }

    bool end() override
    {
        releaseBareHash();
        if (!started && !start())
            return false;
        if (!finished)
            finish(endKnown ? endTime : (source.anyEvent() ? std::max(source.lastTime(), 0.0) : 0.0));
        release();
        godLinesBefore(infinity);
        finishGodRun(table, w);
        return true;
    }

    double progressEnd() const override { return endKnown ? endTime : infinity; }
};

} // namespace

namespace {

// The pass after a first one that found `first`, or without one.
bool merge(EventSource& source, const GodTraceOptions& options, Survey* first, TraceWriter& w)
{
    // The workers outlive the merger and its finder.
    WorkerPool pool;
    std::string error;
    if (!pool.startFor(options.threads, error))
        return failRun(source.input(), FaultKind::system, error);
    Merger m(source, options, w, pool);
    m.endKnown = options.endGiven;
    m.endTime = options.end;
    if (first != nullptr) {
        Survey& s = *first;
        if (!m.afterFirstPass(s) || !m.checkNodeCount(m.paths.nodes.size()))
            return false;
        if (!m.endKnown && (s.echoEnd || s.anyEvent)) {
            m.endKnown = true;
            m.endTime = s.echoEnd ? s.endTime : s.lastTime;
        }
    }
    return m.run(options.progress);
}

} // namespace

bool writeGodTrace(EventSource& source, const GodTraceOptions& options, TraceWriter& w)
{
    // The bound holds from the first line on, before any table is sized.
    TraceInput& input = source.input();
    input.maxNodes = std::min(input.maxNodes, options.maxNodes);
    if (source.rereadable()) {
        Survey s;
        if (!surveySource(source, s, options.progress))
            return false;
        return merge(source, options, &s, w);
    }
    return merge(source, options, nullptr, w);
}

bool writeGodTrace(TraceReader& reader, const GodTraceOptions& options, TraceWriter& w)
{
    Ns2Source source(reader, LinesRead::every);
    return writeGodTrace(source, options, w);
}

bool writeSurveyedGodTrace(TraceReader& reader, const GodTraceOptions& options, Survey& first, TraceWriter& w)
{
    Ns2Source source(reader, LinesRead::every);
    return merge(source, options, &first, w);
}

} // namespace mobstat
