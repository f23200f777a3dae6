// The god table lines and the closing statistics, for link events worked
// out by hand.
#include "god_writer.h"
#include "written_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using mobstat::LinkEvent;

namespace {

LinkEvent up(double t, int a, int b) { return {t, a, b, true}; }
LinkEvent down(double t, int a, int b) { return {t, a, b, false}; }

// Runs the writer on batches of events, with `between` written to the
// same output after each batch (as the movement lines of a trace are),
// and returns the text.
std::string writeRun(int nodes, const std::vector<std::vector<LinkEvent>>& batches, const std::string& between)
{
    written_text::WrittenText out;
    scenario::TraceWriter& w = out.writer();
    mobstat::GodRun run;
    mobstat::initGodRun(run, nodes);
    for (const auto& batch : batches) {
        mobstat::addGodEvents(run, w, batch.data(), batch.data() + batch.size());
        scenario::putFormatted(w, "%s", between.c_str());
    }
    mobstat::finishGodRun(run, w);
    return out.text();
}

// Three nodes: 0-1 linked from the start, 1-2 comes up at 1.5 (0 reaches
// 2 over 1), 0-1 breaks at 2.25 (0 is cut off), and 0-2 comes up and
// goes down at 3 (two link changes, no route change).
TEST(GodWriter, TableTimedLinesAndStatisticsOfASmallRun)
{
    const std::string text =
        writeRun(3, {{up(0, 0, 1)}, {up(1.5, 1, 2), down(2.25, 0, 1)}, {up(3, 0, 2), down(3, 0, 2)}}, "");
    EXPECT_EQ(text,
              "$god_ set-dist 0 1 1\n"
              "$god_ set-dist 0 2 16777215\n"
              "$god_ set-dist 1 2 16777215\n"
              "$ns_ at 1.500000000000 \"$god_ set-dist 0 2 2\"\n"
              "$ns_ at 1.500000000000 \"$god_ set-dist 1 2 1\"\n"
              "$ns_ at 2.250000000000 \"$god_ set-dist 0 1 16777215\"\n"
              "$ns_ at 2.250000000000 \"$god_ set-dist 0 2 16777215\"\n"
              "#\n"
              "# Destination Unreachables: 4\n"
              "#\n"
              "# Route Changes: 4\n"
              "#\n"
              "# Link Changes: 4\n"
              "#\n"
              "# Node | Route Changes | Link Changes\n"
              "#    0 |             3 |            3\n"
              "#    1 |             2 |            2\n"
              "#    2 |             3 |            3\n"
              "#\n");
}

// The starting table is written once, where the first instant after 0
// comes, or at the end when none does.
TEST(GodWriter, TablePlacementAndTimeDigits)
{
    // Events at 0 in one call: the table waits for a later instant.
    EXPECT_EQ(writeRun(2, {{up(0, 0, 1)}, {down(1234.0000000000005, 0, 1)}}, "|\n"),
              "|\n"
              "$god_ set-dist 0 1 1\n"
              "$ns_ at 1234.000000000000 \"$god_ set-dist 0 1 16777215\"\n"
              "|\n"
              "#\n# Destination Unreachables: 1\n#\n# Route Changes: 1\n#\n# Link Changes: 1\n#\n"
              "# Node | Route Changes | Link Changes\n"
              "#    0 |             1 |            1\n"
              "#    1 |             1 |            1\n"
              "#\n");
    // No events at all: every pair unreachable, counted at time 0.
    EXPECT_EQ(writeRun(2, {}, ""),
              "$god_ set-dist 0 1 16777215\n"
              "#\n# Destination Unreachables: 1\n#\n# Route Changes: 0\n#\n# Link Changes: 0\n#\n"
              "# Node | Route Changes | Link Changes\n"
              "#    0 |             0 |            0\n"
              "#    1 |             0 |            0\n"
              "#\n");
}

} // namespace
