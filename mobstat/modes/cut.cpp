#include "cut.h"

#include "node_paths.h"
#include "ns2_lines.h"
#include "ns2_source.h"
#include "trace_survey.h"

#include <limits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mobstat {

using scenario::TraceWriter;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The echo line "#<blanks>endTime<blanks>=<blanks>V" with V replaced by
// `value`: with as many decimals as V had when they show it exactly,
// else in its shortest exact form, right-aligned where V ended.
std::string withEndTime(std::string_view line, double value)
{
    std::size_t eq = line.find('=');
    std::size_t start = eq + 1;
    while (start < line.size() && blank(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !blank(line[end]))
        ++end;
    const std::string_view old = line.substr(start, end - start);
    const std::size_t point = old.find('.');
    std::string text = shortestText(value);
    if (point != std::string_view::npos) {
        // Room for every decimal and the 309 integer digits of the largest
        // double.
        const int decimals = static_cast<int>(old.size() - point - 1);
        std::string fixed(static_cast<std::size_t>(decimals) + 320, '\0');
        fixed.resize(static_cast<std::size_t>(
            scenario::putFixedExact(fixed.data(), fixed.data() + fixed.size(), value, decimals) - fixed.data()));
        if (std::strtod(fixed.c_str(), nullptr) == value)
            text = fixed;
    }
    const std::size_t room = end - (eq + 1);
    std::string padded = text.size() + 1 < room ? std::string(room - text.size(), ' ') + text : " " + text;
    return std::string(line.substr(0, eq + 1)) + padded + std::string(line.substr(end));
}

// Where the time of an event line "$ns_ at T ..." lies in its text.
void timeField(std::string_view line, std::size_t& start, std::size_t& end)
{
    std::size_t k = 0;
    auto skipBlanks = [&] {
        while (k < line.size() && blank(line[k]))
            ++k;
    };
    auto skipWord = [&] {
        while (k < line.size() && !blank(line[k]))
            ++k;
    };
    skipBlanks();
    skipWord(); // $ns_
    skipBlanks();
    skipWord(); // at
    skipBlanks();
    start = k;
    skipWord();
    end = k;
}

// Every node where it stands at `cut`, and the legs under way then. Once a
// write has failed nothing more can come out, so the lines of the nodes
// after it (there may be millions) are not made at all.
void writeStart(TraceWriter& w, const NodePaths& paths, double cut)
{
    const std::int32_t n = nodeCount(paths);
    for (std::int32_t i = 0; i < n && !scenario::traceFailed(w); ++i) {
        double x = 0, y = 0;
        positionAt(nodePath(paths, i).leg, cut, x, y);
        writeInitialPosition(w, NumberForm::fixed12, i, x, y);
    }
    for (std::int32_t i = 0; i < n && !scenario::traceFailed(w); ++i) {
        if (!movingAt(paths, i, cut))
            continue;
        const NodePath& node = nodePath(paths, i);
        writeSetdest(w, NumberForm::fixed12, 0.0, i, node.leg.toX, node.leg.toY, node.speed);
    }
}

struct Cutter final : SourcePass {
    TraceWriter& w;
    double cut;
    bool leading = true;         // still in the leading comment block
    bool started = false;        // the start at the cut is written
    double endTime = std::numeric_limits<double>::infinity(); // for the progress line

    Cutter(EventSource& from, TraceWriter& out, double at) : SourcePass(from), w(out), cut(at) {}

    bool endTimeFault(double end)
    {
        return failFile(input, FaultKind::input,
                        "the cut at " + shortestText(cut) + " is not before the trace's end time " + shortestText(end));
    }

    void leaveLeadingBlock()
    {
        if (!leading)
            return;
        leading = false;
        scenario::putFormatted(w, "# Starts at time %s of the input, cut there by mobstat --cut: every time is "
                                  "%s less.\n",
                               shortestText(cut).c_str(), shortestText(cut).c_str());
    }

    // The start at the cut covers the nodes named before it.
    void start()
    {
        leaveLeadingBlock();
        writeStart(w, paths, cut);
        started = true;
        rules.start(nodeCount(paths), "the cut point");
    }

    bool before(const TraceLine& line) override
    {
        if (line.kind != LineKind::comment && line.kind != LineKind::blank)
            leaveLeadingBlock();
        return true;
    }

    bool comment(const TraceLine& line) override
    {
        if (!leading)
            return true;
        double end = 0;
        if (line.head && echoEndTime(line.text, end)) {
            if (!(cut < end))
                return endTimeFault(end);
            scenario::putTextLine(w, withEndTime(line.text, end - cut));
        } else {
            scenario::putTextLine(w, line.text);
        }
        return true;
    }

    bool setdest(const TraceLine& line) override
    {
        if (!started && !(line.time < cut))
            start();
        if (!started) {
            applySetdest(paths, line.node, line.time, line.x, line.y, line.speed);
            return true;
        }
        nodePath(paths, line.node).moved = true;
        if (!source.hasNs2Text()) {
            // A source without NS2 lines: the line made from the event.
            writeSetdest(w, NumberForm::fixed12, line.time - cut, line.node, line.x, line.y, line.speed);
            return true;
        }
        std::size_t from = 0, to = 0;
        timeField(line.text, from, to);
        // The text around the time may be as long as an input line.
        scenario::putLongText(w, line.text.substr(0, from));
        scenario::reserveLine(w);
        scenario::putFixed(w, line.time - cut, 12);
        scenario::putTextLine(w, line.text.substr(to));
        return true;
    }

    bool end() override
    {
        if (!started)
            start();
        return true;
    }

    double progressEnd() const override { return endTime; }
};

} // namespace

bool writeCutTrace(EventSource& source, double cut, TraceWriter& w, bool progress)
{
    Cutter c(source, w, cut);
    if (source.rereadable()) {
        Survey s;
        if (!surveySource(source, s, progress) || !c.afterFirstPass(s))
            return false;
        if (s.echoEnd && !(cut < s.endTime))
            return c.endTimeFault(s.endTime);
        c.endTime = s.echoEnd ? s.endTime : s.lastTime;
    }
    return c.run(progress);
}

bool writeCutTrace(TraceReader& reader, double cut, TraceWriter& w, bool progress)
{
    Ns2Source source(reader, LinesRead::leading);
    return writeCutTrace(source, cut, w, progress);
}

} // namespace mobstat
