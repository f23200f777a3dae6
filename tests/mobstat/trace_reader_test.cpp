// The reader of NS2 mobility scripts, line by line: every line form with
// the values it carries, and the faults it reports with their line numbers.
#include "trace_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace mobstat;

namespace {

// Reads `text` through a memory stream and returns every line.
struct ReadAll {
    std::vector<TraceLine> lines;
    std::vector<std::string> texts;
    std::string error;
};

ReadAll readAll(const std::string& text)
{
    ReadAll all;
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (text.empty())
        f = std::fopen("/dev/null", "r");
    TraceReader reader;
    attachTrace(reader, f, "t.tcl");
    TraceLine line;
    for (;;) {
        const LineKind kind = readTraceLine(reader, line);
        if (kind == LineKind::end || kind == LineKind::error)
            break;
        all.lines.push_back(line);
        all.texts.emplace_back(line.text);
    }
    all.error = reader.error;
    std::fclose(f);
    return all;
}

TraceLine only(const std::string& text)
{
    ReadAll all = readAll(text + "\n");
    EXPECT_EQ(all.error, "") << text;
    EXPECT_EQ(all.lines.size(), 1u) << text;
    return all.lines.empty() ? TraceLine{} : all.lines[0];
}

struct Setdest {
    std::int32_t node;
    double time, x, y, speed;
};

void expectSetdest(const TraceLine& l, const Setdest& e)
{
    EXPECT_EQ(l.kind, LineKind::setdest);
    EXPECT_EQ(l.node, e.node);
    EXPECT_EQ(l.time, e.time);
    EXPECT_EQ(l.x, e.x);
    EXPECT_EQ(l.y, e.y);
    EXPECT_EQ(l.speed, e.speed);
}

TEST(TraceReader, ReadsEveryLineForm)
{
    TraceLine l = only("$node_(12) set X_ 5.879693155121");
    EXPECT_EQ(l.kind, LineKind::position);
    EXPECT_EQ(l.node, 12);
    EXPECT_EQ(l.axis, 'X');
    EXPECT_EQ(l.value, 5.879693155121);

    l = only("\t $node_(0)\tset  Y_\t-0.5 \t");
    EXPECT_EQ(l.kind, LineKind::position);
    EXPECT_EQ(l.axis, 'Y');
    EXPECT_EQ(l.value, -0.5);

    l = only("$node_(3) set Z_ 1e3");
    EXPECT_EQ(l.axis, 'Z');
    EXPECT_EQ(l.value, 1000.0);

    expectSetdest(only("$ns_ at 2.5 \"$node_(7) setdest 83.906430697025 95.483055196462 5.413688951365\""),
                  {7, 2.5, 83.906430697025, 95.483055196462, 5.413688951365});
    // Blanks and tabs anywhere Tcl allows them, strtod's forms.
    expectSetdest(only("  $ns_\tat  +12 \t\" $node_(0)  setdest\t0x1p3 1E-1 0 \"  "), {0, 12.0, 8.0, 0.1, 0.0});

    EXPECT_EQ(only("$god_ set-dist 0 1 2").kind, LineKind::god);
    l = only("$ns_ at 4.118606522369 \"$god_ set-dist 0 5 1\"");
    EXPECT_EQ(l.kind, LineKind::god);
    EXPECT_TRUE(l.hasTime);
    EXPECT_EQ(l.time, 4.118606522369);
    EXPECT_EQ(only("# Link Changes: 0").kind, LineKind::comment);
    EXPECT_EQ(only("   #\tInitial positions:").kind, LineKind::comment);
    EXPECT_EQ(only(" \t ").kind, LineKind::blank);
    EXPECT_EQ(only("").kind, LineKind::blank);
}

TEST(TraceReader, KeepsRawTextAndLineNumbersAndReadsALastLineWithoutLineFeed)
{
    const ReadAll all = readAll("# a\n\n$node_(1) set X_ 2\n$ns_ at 0 \"$node_(1) setdest 1 1 1\"");
    ASSERT_EQ(all.error, "");
    ASSERT_EQ(all.lines.size(), 4u);
    EXPECT_EQ(all.texts[0], "# a");
    EXPECT_EQ(all.texts[1], "");
    EXPECT_EQ(all.texts[2], "$node_(1) set X_ 2");
    EXPECT_EQ(all.texts[3], "$ns_ at 0 \"$node_(1) setdest 1 1 1\"");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(all.lines[i].number, static_cast<std::int64_t>(i + 1));
}

TEST(TraceReader, ReadsLinesAcrossItsBufferBoundaries)
{
    // Enough lines to pass the 1 MiB read block several times.
    std::string text;
    const int count = 120000;
    for (int i = 0; i < count; ++i)
        text += "$ns_ at " + std::to_string(i) + " \"$node_(" + std::to_string(i % 97) +
                ") setdest 1.25 2.5 " + std::to_string(i % 5) + "\"\n";
    const ReadAll all = readAll(text);
    ASSERT_EQ(all.error, "");
    ASSERT_EQ(all.lines.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 7919) {
        EXPECT_EQ(all.lines[i].time, i);
        EXPECT_EQ(all.lines[i].node, i % 97);
        EXPECT_EQ(all.lines[i].speed, i % 5);
    }
}

struct Fault {
    std::string text;  // the whole input
    std::string error; // the reader's message
};

TEST(TraceReader, ReportsTheFirstFaultWithItsLineNumber)
{
    const std::string ok = "$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n";
    const std::vector<Fault> faults = {
        {"hello\n", "t.tcl:1: unknown line"},
        {"$node_(0) set W_ 1\n", "t.tcl:1: unknown line"},
        {"$node_(0) set X_ 1 2\n", "t.tcl:1: unknown line"},
        {"$node_(0) set X_\n", "t.tcl:1: unknown line"},
        {"$node_(0)set X_ 1\n", "t.tcl:1: unknown line"},
        {"$god_x\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 $node_(0) setdest 1 1 1\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 1\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1\"\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 1 1\"\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) move 1 1 1\"\n", "t.tcl:1: unknown line"},
        {"# c\n$node_(0) set X_ 1x\n", "t.tcl:2: bad number \"1x\""},
        {"$node_(0) set X_ 1,5\n", "t.tcl:1: bad number \"1,5\""},
        {"$ns_ at 1e \"$node_(0) setdest 1 1 1\"\n", "t.tcl:1: bad number \"1e\""},
        {"$ns_ at 1 \"$node_(0) setdest 1 . 1\"\n", "t.tcl:1: bad number \".\""},
        {"$node_(a) set X_ 1\n", "t.tcl:1: bad node number \"a\""},
        {"$node_(-1) set X_ 1\n", "t.tcl:1: bad node number \"-1\""},
        {"$node_(07) set X_ 1\n", "t.tcl:1: bad node number \"07\" (a leading zero names another node)"},
        {"$node_(2147483647) set X_ 1\n", "t.tcl:1: node number \"2147483647\" out of range (at most 2147483646)"},
        {"$node_(0) set X_ inf\n", "t.tcl:1: coordinate \"inf\" is not finite"},
        {"$node_(0) set Y_ nan\n", "t.tcl:1: coordinate \"nan\" is not finite"},
        {"$ns_ at 1e999 \"$node_(0) setdest 1 1 1\"\n", "t.tcl:1: time \"inf\" is not finite"},
        {"$ns_ at 1 \"$node_(0) setdest -inf 1 1\"\n", "t.tcl:1: coordinate \"-inf\" is not finite"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 -0.5\"\n", "t.tcl:1: speed \"-0.5\" is negative"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 nan\"\n", "t.tcl:1: speed is undefined (nan)"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 inf\"\n", "t.tcl:1: speed is infinite"},
        {ok + std::string(4097, ' ') + "\n", "t.tcl:2: line longer than 4096 characters"},
        {ok + std::string(5000, '#'), "t.tcl:2: line longer than 4096 characters"},
    };
    for (const Fault& f : faults) {
        const ReadAll all = readAll(f.text);
        EXPECT_EQ(all.error, f.error) << f.text.substr(0, 80);
    }
    // A line of exactly the limit is fine.
    EXPECT_EQ(readAll("#" + std::string(4095, ' ') + "\n").error, "");
    // God lines scheduled out of order or with odd times are skipped.
    EXPECT_EQ(readAll(ok + "$ns_ at x \"$god_ set-dist 0 1 2\"\n$ns_ at 0 \"$god_ set-dist 0 1 2\"\n").error, "");
}

TEST(TraceReader, FindsTheEchoBlocksEndTime)
{
    double t = 0;
    EXPECT_TRUE(echoEndTime("#\tendTime    =    900.00", t));
    EXPECT_EQ(t, 900.0);
    EXPECT_TRUE(echoEndTime("#\tendTime       =     -1.50", t)); // zigwalk's wider labels
    EXPECT_EQ(t, -1.5);
    EXPECT_FALSE(echoEndTime("#\tendTime    =    ", t));
    EXPECT_FALSE(echoEndTime("#\tendTimes   =  9", t));
    EXPECT_FALSE(echoEndTime("# nodes: 3, pause: 2.00", t));
    EXPECT_FALSE(echoEndTime("#\tendTime    =  9 s", t));
}

TEST(TraceReader, ParsesNumbersAsStrtodInFull)
{
    double v = 0;
    for (const char* text : {"12", "1e3", "-0.5", "+7", ".5", "5.", "0x1.8p1", "INF", "-nan", "nan(1)", "1e-320"}) {
        EXPECT_TRUE(parseNumber(text, v)) << text;
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(v)) << text;
        else
            EXPECT_EQ(v, expected) << text;
    }
    for (const char* text : {"", " 1", "1 ", "1e", "e1", "0x", "--1", "1.2.3", "one"})
        EXPECT_FALSE(parseNumber(text, v)) << '"' << text << '"';
}

} // namespace
