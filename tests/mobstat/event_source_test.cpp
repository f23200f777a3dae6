// The passes over an event source that is not an NS2 file: a scenario
// given as a list of events, with no NS2 text, read once (as a pipe is)
// or twice (as a file is). The figures are worked out by hand; --cut and
// --ns2-god write NS2 lines made from the events, read back with the NS2
// reader; the node rules give one message in every pass.
#include "analysis.h"
#include "cut.h"
#include "event_source.h"
#include "god_trace.h"
#include "trace_reader.h"
#include "trace_survey.h"
#include "trace_writer.h"
#include "written_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mobstat::LineKind;
using mobstat::TraceLine;
using written_text::WrittenText;

TraceLine position(std::int64_t number, std::int32_t node, char axis, double value)
{
    TraceLine e;
    e.kind = LineKind::position;
    e.number = number;
    e.node = node;
    e.axis = axis;
    e.value = value;
    e.head = true;
    return e;
}

TraceLine leg(std::int64_t number, std::int32_t node, double time, double x, double y, double speed)
{
    TraceLine e;
    e.kind = LineKind::setdest;
    e.number = number;
    e.node = node;
    e.time = time;
    e.x = x;
    e.y = y;
    e.speed = speed;
    return e;
}

// The events of `first` in a first pass, those of `second` in the passes
// after it (the same list unless the input is to change in between).
class ScriptedSource final : public mobstat::EventSource {
public:
    ScriptedSource(std::vector<TraceLine> first, std::vector<TraceLine> second, bool rereadable)
        : first_(std::move(first)), second_(std::move(second)), rereadable_(rereadable)
    {
        in_.name = "scripted";
    }
    ScriptedSource(std::vector<TraceLine> events, bool rereadable) : ScriptedSource(events, events, rereadable) {}

    mobstat::TraceInput& input() override { return in_; }
    bool hasNs2Text() const override { return false; }
    bool rereadable() const override { return rereadable_; }
    void beginFirstPass() override
    {
        ++firstPasses;
        events_ = &first_;
        start();
    }
    bool endFirstPass(mobstat::Survey&) override
    {
        events_ = &second_;
        start();
        return true;
    }
    bool orderAfter(const mobstat::Survey&) override { return true; }
    bool restart() override
    {
        in_.fault.clear();
        start();
        return true;
    }
    LineKind next(TraceLine& e) override
    {
        if (in_.fault)
            return LineKind::error;
        if (at_ == events_->size()) {
            e = TraceLine{};
            return e.kind = LineKind::end;
        }
        e = (*events_)[at_++];
        in_.lineNumber = in_.currentLine = e.number;
        if (e.kind == LineKind::setdest) {
            lastTime_ = any_ ? std::max(lastTime_, e.time) : e.time;
            any_ = true;
        }
        return e.kind;
    }
    bool anyEvent() const override { return any_; }
    double lastTime() const override { return lastTime_; }

    int firstPasses = 0;

private:
    void start()
    {
        at_ = 0;
        any_ = false;
        lastTime_ = 0;
        in_.lineNumber = in_.currentLine = 0;
    }

    std::vector<TraceLine> first_, second_;
    const std::vector<TraceLine>* events_ = &second_;
    std::size_t at_ = 0;
    bool rereadable_;
    bool any_ = false;
    double lastTime_ = 0;
    mobstat::TraceInput in_;
};

// Node 0 starts at (0, 0) and goes to (100, 0) at 10 from time 0 (arrives
// at 10). Node 1 starts at (30, 40) and goes to (30, 0), 40 away, at 8
// from time 8 (arrives at 13).
std::vector<TraceLine> twoNodes()
{
    return {position(1, 0, 'X', 0),       position(2, 0, 'Y', 0),     position(3, 1, 'X', 30),
            position(4, 1, 'Y', 40),      leg(5, 0, 0, 100, 0, 10), leg(6, 1, 8, 30, 0, 8)};
}


// The lines of `text` as the NS2 reader reads them, each one required to
// read.
std::vector<TraceLine> readBack(const std::string& text, std::vector<std::string>& lines)
{
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        lines.push_back(l);
    std::vector<TraceLine> read;
    for (const std::string& one : lines) {
        TraceLine line;
        std::string fault;
        EXPECT_NE(mobstat::parseTraceText(one, line, fault), LineKind::error) << one << ": " << fault;
        read.push_back(line);
    }
    return read;
}

TEST(EventSource, TheReportOfAScenarioWithoutNs2TextIsWorkedOutByHand)
{
    for (const bool rereadable : {false, true}) {
        SCOPED_TRACE(rereadable ? "read twice" : "read once");
        ScriptedSource source(twoNodes(), rereadable);
        mobstat::AnalysisOptions options;
        options.endGiven = true;
        options.end = 20;
        options.threads = 1;
        mobstat::Analysis a;
        ASSERT_TRUE(mobstat::analyseTrace(source, options, a)) << source.input().fault.text();
        // Without links and with the end given, no first pass is needed.
        EXPECT_EQ(source.firstPasses, 0);
        const mobstat::MovementFigures& m = a.movement;
        EXPECT_EQ(a.nodes, 2);
        EXPECT_EQ(m.legLines, 2);
        EXPECT_EQ(m.stopLines, 0);
        // 100 + 40 travelled over 2 nodes x 20 s; 10 + 5 s moving.
        EXPECT_DOUBLE_EQ(m.totalDistance, 140);
        EXPECT_DOUBLE_EQ(m.meanSpeed, 3.5);
        EXPECT_DOUBLE_EQ(m.movingFraction, 0.375);
        EXPECT_EQ(m.legs, 2);
        EXPECT_DOUBLE_EQ(m.meanLegLength, 70);
        EXPECT_DOUBLE_EQ(m.meanLegDuration, 7.5);
        EXPECT_EQ(m.pauses, 0);
        // [0, 2]: node 0 travels 20; [18, 20]: nobody moves.
        EXPECT_DOUBLE_EQ(m.firstTenthSpeed, 5);
        EXPECT_DOUBLE_EQ(m.lastTenthSpeed, 0);
        EXPECT_FALSE(m.settled);
        EXPECT_DOUBLE_EQ(m.minX, 0);
        EXPECT_DOUBLE_EQ(m.maxX, 100);
        EXPECT_DOUBLE_EQ(m.minY, 0);
        EXPECT_DOUBLE_EQ(m.maxY, 40);
        ASSERT_EQ(m.nodeDistance.size(), 2u);
        EXPECT_DOUBLE_EQ(m.nodeDistance[0], 100);
        EXPECT_DOUBLE_EQ(m.nodeDistance[1], 40);
        EXPECT_DOUBLE_EQ(m.nodeMovingFraction[0], 0.5);
        EXPECT_DOUBLE_EQ(m.nodeMovingFraction[1], 0.25);
    }
}

TEST(EventSource, WithLinksAFileIsReadTwiceAndItsEndIsItsLastEvent)
{
    ScriptedSource source(twoNodes(), true);
    mobstat::AnalysisOptions options;
    options.ranges = {60};
    options.threads = 1;
    mobstat::Analysis a;
    ASSERT_TRUE(mobstat::analyseTrace(source, options, a)) << source.input().fault.text();
    EXPECT_EQ(source.firstPasses, 1);
    EXPECT_DOUBLE_EQ(a.end, 8); // the last event
    EXPECT_FALSE(a.endFromEcho);
    // Over [0, 8]: node 0 travels 80 in 8 s, node 1 none.
    EXPECT_DOUBLE_EQ(a.movement.totalDistance, 80);
    EXPECT_DOUBLE_EQ(a.movement.movingFraction, 0.5);
    ASSERT_EQ(a.links.size(), 1u);
    // 50 apart at 0; node 0 at (10t, 0) is 60 from (30, 40) at
    // t = 3 + sqrt(20) = 7.47: the one link goes down then, and stays down.
    EXPECT_EQ(a.links[0].ups, 0);
    EXPECT_EQ(a.links[0].downs, 1);
    EXPECT_EQ(a.links[0].pairsEverLinked, 1);
}

TEST(EventSource, ACutOfAScenarioWithoutNs2TextIsMadeOfItsEvents)
{
    for (const bool rereadable : {false, true}) {
        SCOPED_TRACE(rereadable ? "read twice" : "read once");
        ScriptedSource source(twoNodes(), rereadable);
        WrittenText out;
        ASSERT_TRUE(mobstat::writeCutTrace(source, 5, out.writer())) << source.input().fault.text();
        std::vector<std::string> text;
        const std::vector<TraceLine> lines = readBack(out.text(), text);
        ASSERT_EQ(lines.size(), 9u) << out.text();
        EXPECT_EQ(lines[0].kind, LineKind::comment);
        EXPECT_EQ(text[0], "# Starts at time 5 of the input, cut there by mobstat --cut: every time is 5 less.");
        // At 5 node 0 stands at (50, 0), node 1 at (30, 40).
        const struct {
            std::int32_t node;
            char axis;
            double value;
        } at[] = {{0, 'X', 50}, {0, 'Y', 0}, {0, 'Z', 0}, {1, 'X', 30}, {1, 'Y', 40}, {1, 'Z', 0}};
        for (std::size_t k = 0; k < 6; ++k) {
            const TraceLine& l = lines[1 + k];
            EXPECT_EQ(l.kind, LineKind::position) << text[1 + k];
            EXPECT_EQ(l.node, at[k].node) << text[1 + k];
            EXPECT_EQ(l.axis, at[k].axis) << text[1 + k];
            EXPECT_DOUBLE_EQ(l.value, at[k].value) << text[1 + k];
        }
        // Node 0 on its way at the cut; node 1's leg 3 after it.
        const struct {
            std::int32_t node;
            double time, x, y, speed;
        } legs[] = {{0, 0, 100, 0, 10}, {1, 3, 30, 0, 8}};
        for (std::size_t k = 0; k < 2; ++k) {
            const TraceLine& l = lines[7 + k];
            EXPECT_EQ(l.kind, LineKind::setdest) << text[7 + k];
            EXPECT_EQ(l.node, legs[k].node) << text[7 + k];
            EXPECT_DOUBLE_EQ(l.time, legs[k].time) << text[7 + k];
            EXPECT_DOUBLE_EQ(l.x, legs[k].x) << text[7 + k];
            EXPECT_DOUBLE_EQ(l.y, legs[k].y) << text[7 + k];
            EXPECT_DOUBLE_EQ(l.speed, legs[k].speed) << text[7 + k];
        }
    }
}

TEST(EventSource, AGodTraceOfAScenarioWithoutNs2TextHoldsItsEventsAndTheTable)
{
    ScriptedSource source(twoNodes(), true);
    mobstat::GodTraceOptions options;
    options.range = 60;
    options.threads = 1;
    WrittenText out;
    ASSERT_TRUE(mobstat::writeGodTrace(source, options, out.writer())) << source.input().fault.text();
    std::vector<std::string> text;
    const std::vector<TraceLine> lines = readBack(out.text(), text);
    std::vector<TraceLine> positions, legs;
    std::size_t firstGod = lines.size(), lastPosition = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].kind == LineKind::position) {
            positions.push_back(lines[k]);
            lastPosition = k;
        } else if (lines[k].kind == LineKind::setdest) {
            legs.push_back(lines[k]);
        } else if (lines[k].kind == LineKind::god && firstGod == lines.size()) {
            firstGod = k;
        }
    }
    // Every event, as it was, and the god lines after the positions.
    const std::vector<TraceLine> events = twoNodes();
    ASSERT_EQ(positions.size(), 4u) << out.text();
    ASSERT_EQ(legs.size(), 2u) << out.text();
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(positions[k].node, events[k].node);
        EXPECT_EQ(positions[k].axis, events[k].axis);
        EXPECT_DOUBLE_EQ(positions[k].value, events[k].value);
    }
    for (std::size_t k = 0; k < 2; ++k) {
        const TraceLine& e = events[4 + k];
        EXPECT_EQ(legs[k].node, e.node);
        EXPECT_DOUBLE_EQ(legs[k].time, e.time);
        EXPECT_DOUBLE_EQ(legs[k].x, e.x);
        EXPECT_DOUBLE_EQ(legs[k].y, e.y);
        EXPECT_DOUBLE_EQ(legs[k].speed, e.speed);
    }
    EXPECT_LT(lastPosition, firstGod);
    // The pair is one hop apart at 0 (50 < 60) and out of reach from
    // 3 + sqrt(20) on, before the last event at 8.
    std::size_t table = 0, unreachable = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (text[k] == "$god_ set-dist 0 1 1")
            ++table;
        if (lines[k].kind == LineKind::god && text[k].find("\"$god_ set-dist 0 1 16777215\"") != std::string::npos) {
            ++unreachable;
            EXPECT_TRUE(lines[k].hasTime) << text[k];
            EXPECT_NEAR(lines[k].time, 3 + std::sqrt(20.0), 1e-9) << text[k];
        }
    }
    EXPECT_EQ(table, 1u) << out.text();
    EXPECT_EQ(unreachable, 1u) << out.text();
}

// Node 0 only, then node 1 first named by a leg at 7, past the point at
// which each pass has begun to work with the nodes it has: the start of
// the links (at the first event after 0, time 6), the cut point (5) and
// the first event past time 0 (6).
std::vector<TraceLine> lateNode()
{
    return {position(1, 0, 'X', 0), position(2, 0, 'Y', 0), leg(3, 0, 0, 10, 0, 1), leg(4, 0, 6, 0, 0, 1),
            leg(5, 1, 7, 5, 5, 1)};
}

std::vector<TraceLine> withoutNodeOne()
{
    std::vector<TraceLine> events = lateNode();
    events.pop_back();
    return events;
}

enum class Mode { report, cut, god };

bool run(Mode mode, ScriptedSource& source)
{
    WrittenText out;
    switch (mode) {
    case Mode::report: {
        mobstat::AnalysisOptions options;
        options.endGiven = true;
        options.end = 20;
        options.ranges = {250};
        options.threads = 1;
        mobstat::Analysis a;
        return mobstat::analyseTrace(source, options, a);
    }
    case Mode::cut:
        return mobstat::writeCutTrace(source, 5, out.writer());
    case Mode::god: {
        mobstat::GodTraceOptions options;
        options.threads = 1;
        return mobstat::writeGodTrace(source, options, out.writer());
    }
    }
    return false;
}

TEST(EventSource, TheNodeRulesAreTheSameInEveryPass)
{
    const struct {
        Mode mode;
        const char* when;
    } modes[] = {{Mode::report, "the link analysis began at time 0.000000"},
                 {Mode::cut, "the cut point"},
                 {Mode::god, "the first event past time 0"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.when);
        // Read once: the node comes too late.
        ScriptedSource once(lateNode(), false);
        EXPECT_FALSE(run(m.mode, once));
        EXPECT_EQ(once.input().fault.text(), std::string("scripted:5: node 1 first appears after ") + m.when +
                                                 "; give the trace as a file, which is read twice, instead of a pipe");
        // Read twice: the first pass finds it.
        ScriptedSource twice(lateNode(), true);
        EXPECT_TRUE(run(m.mode, twice)) << twice.input().fault.text();
        EXPECT_EQ(twice.firstPasses, 1);
        // Read twice, but the first pass did not see it: the input changed.
        ScriptedSource changed(withoutNodeOne(), lateNode(), true);
        EXPECT_FALSE(run(m.mode, changed));
        EXPECT_EQ(changed.input().fault.text(),
                  "scripted:5: node 1 was not in the file at the first pass; it changed while it was read");
    }
}

TEST(EventSource, AScenarioWithoutNodesIsRefusedByEveryPass)
{
    for (const Mode mode : {Mode::report, Mode::cut, Mode::god}) {
        for (const bool rereadable : {false, true}) {
            ScriptedSource empty(std::vector<TraceLine>{}, rereadable);
            EXPECT_FALSE(run(mode, empty));
            EXPECT_EQ(empty.input().fault.text(), "scripted: the input is empty");
        }
    }
}

} // namespace
