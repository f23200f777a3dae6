// How a run of mobstat holds up against its surroundings: a file that
// changes between the two passes over it, and the threads of the link
// analysis.
#include "analysis.h"
#include "consumer_support.h"
#include "god_trace.h"
#include "mobstat_support.h"
#include "run_program.h"
#include "trace_reader.h"
#include "trace_survey.h"
#include "trace_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using consumers::ScratchDir;
using consumers::writeFile;

namespace {

// The first pass over `before`, then the second over `after`, the same
// file grown in between: as a report, and as a trace with the god table.
struct TwoPasses {
    bool ok = false;
    std::string error;
};

mobstat::Survey surveyOf(const std::string& path, bool everyFault)
{
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, path)) << reader.error;
    mobstat::Survey s;
    EXPECT_TRUE(mobstat::surveyTrace(reader, s, false, everyFault)) << reader.error;
    mobstat::closeTrace(reader);
    return s;
}

TwoPasses report(const std::string& before, const std::string& after)
{
    mobstat::Survey first = surveyOf(before, false);
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, after)) << reader.error;
    mobstat::AnalysisOptions options;
    options.endGiven = true;
    options.end = 10;
    options.ranges = {250};
    options.threads = 1;
    mobstat::Analysis analysis;
    TwoPasses r;
    r.ok = mobstat::analyseSurveyedTrace(reader, options, first, analysis);
    r.error = reader.error;
    mobstat::closeTrace(reader);
    return r;
}

TwoPasses god(const std::string& before, const std::string& after)
{
    mobstat::Survey first = surveyOf(before, true);
    mobstat::TraceReader reader;
    EXPECT_TRUE(mobstat::openTrace(reader, after)) << reader.error;
    mobstat::GodTraceOptions options;
    options.threads = 1;
    std::FILE* sink = std::fopen("/dev/null", "w");
    scenario::TraceWriter w;
    scenario::initTraceWriter(w, sink);
    TwoPasses r;
    r.ok = mobstat::writeSurveyedGodTrace(reader, options, first, w);
    r.error = reader.error;
    scenario::flushTrace(w);
    std::fclose(sink);
    mobstat::closeTrace(reader);
    return r;
}

struct Growth {
    const char* what;
    std::string added;
    std::string line; // of the first line naming the new node
};

// The link engine and the god table are made for the nodes the first
// pass found; a node added after it (by a position line or a setdest
// line, before the end of the window) ran past their tables.
TEST(MobstatTwoPasses, ANodeAddedBetweenThePassesIsAnError)
{
    const std::string start = "$node_(0) set X_ 0\n$node_(1) set X_ 100\n"
                              "$ns_ at 1 \"$node_(0) setdest 5 5 1\"\n";
    const std::vector<Growth> cases = {
        {"a position line, then a setdest line", "$node_(2) set X_ 50\n$ns_ at 2 \"$node_(2) setdest 1 1 1\"\n", "4"},
        {"a setdest line", "$ns_ at 2 \"$node_(5) setdest 1 1 1\"\n", "4"},
    };
    ScratchDir dir;
    const std::string before = dir.file("before.tcl");
    const std::string after = dir.file("after.tcl");
    writeFile(before, start);
    for (const Growth& c : cases) {
        writeFile(after, start + c.added);
        const std::string node = c.added.substr(c.added.find("node_(") + 6, 1);
        const std::string message = after + ":" + c.line + ": node " + node +
                                    " was not in the file at the first pass; it changed while it was read";
        const TwoPasses r = report(before, after);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, message) << c.what;
        const TwoPasses g = god(before, after);
        EXPECT_FALSE(g.ok) << c.what;
        EXPECT_EQ(g.error, message) << c.what;
    }
    // The file as the first pass read it: no fault.
    EXPECT_TRUE(report(before, before).ok);
    EXPECT_TRUE(god(before, before).ok);
}

} // namespace
