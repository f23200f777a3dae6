// Degenerate arguments, a node table that cannot be had and output that
// cannot be written: one message on standard error, status 255, and on
// standard output nothing after the echo block and the mode lines.
#include "expected_text.h"
#include "parameters.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace testing_support;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

const char* const nodesMessage = "The number of nodes must be at least 1.\n";
const char* const sideMessage = "The arena sides must be finite and not negative.\n";
const char* const bothZeroMessage = "The arena must not have both sides 0.\n";
const char* const speedFiniteMessage = "The speed range must be finite.\n";
const char* const speedBelowMessage = "The speed range must not reach below 0.\n";
const char* const speedPositiveMessage = "The speed range must include a speed above 0.\n";
const char* const pauseFiniteMessage = "The pause range must be finite.\n";
const char* const pauseBelowMessage = "The pause range must not reach below 0.\n";
const char* const endMessage = "The end time must not be infinite.\n";
const char* const reachMessage = "The end time is out of reach of the speed and pause ranges.\n";

// Arguments 1 100 50 10 5 1 2 1 <mode> with one or two of them replaced.
struct Change {
    int index; // 0-based argument position
    const char* text;
    double value; // what the echo block shows for it
};

struct Rejection {
    std::vector<Change> changes;
    const char* message;
};

Args argsWith(const std::vector<Change>& changes, const std::string& mode)
{
    Args args = {"1", "100", "50", "10", "5", "1", "2", "1", mode};
    for (const Change& c : changes)
        args[static_cast<std::size_t>(c.index)] = c.text;
    return args;
}

EchoValues echoWith(const std::vector<Change>& changes, char mode)
{
    EchoValues v{1, 100, 50, 10, 5, 1, 2, 1, mode};
    double* fields[] = {nullptr,       &v.maxX,      &v.maxY,      &v.endTime,
                        &v.speedMean, &v.speedDelta, &v.pauseMean, &v.pauseDelta};
    for (const Change& c : changes) {
        if (c.index == 0)
            v.numNodes = static_cast<int>(c.value);
        else
            *fields[c.index] = c.value;
    }
    return v;
}

} // namespace

TEST(Rejections, EveryDegenerateArgumentSet)
{
    const Rejection cases[] = {
        {{{0, "0", 0}}, nodesMessage},
        {{{0, "-5", -5}}, nodesMessage},
        {{{1, "-1", -1}}, sideMessage},
        {{{2, "-0.001", -0.001}}, sideMessage},
        {{{1, "nan", nan}}, sideMessage},
        {{{2, "inf", inf}}, sideMessage},
        {{{1, "-inf", -inf}}, sideMessage},
        {{{1, "0", 0}, {2, "0", 0}}, bothZeroMessage},
        {{{1, "-0", -0.0}, {2, "0", 0}}, bothZeroMessage},
        {{{4, "5", 5}, {5, "6", 6}}, speedBelowMessage},
        {{{4, "5", 5}, {5, "-6", -6}}, speedBelowMessage},
        {{{4, "-1", -1}, {5, "0", 0}}, speedBelowMessage},
        {{{4, "0", 0}, {5, "0", 0}}, speedPositiveMessage},
        {{{4, "nan", nan}}, speedFiniteMessage},
        {{{5, "nan", nan}}, speedFiniteMessage},
        {{{5, "inf", inf}}, speedFiniteMessage},
        {{{4, "inf", inf}, {5, "0", 0}}, speedFiniteMessage},
        {{{4, "1e308", 1e308}, {5, "1e308", 1e308}}, speedFiniteMessage}, // top end overflows
        // Finite arguments whose ends overflow: the top end alone (the
        // width 1e308 is finite), the bottom end alone, and the bottom end
        // with the width.
        {{{4, "1.5e308", 1.5e308}, {5, "0.5e308", 0.5e308}}, speedFiniteMessage},
        {{{4, "-1.5e308", -1.5e308}, {5, "-0.5e308", -0.5e308}}, speedFiniteMessage},
        {{{4, "-1e308", -1e308}, {5, "1e308", 1e308}}, speedFiniteMessage},
        // Ends of 1e308 and -1e308: finite, but below 0.
        {{{4, "0", 0}, {5, "1e308", 1e308}}, speedBelowMessage},
        {{{6, "1", 1}, {7, "2", 2}}, pauseBelowMessage},
        {{{6, "1", 1}, {7, "-2", -2}}, pauseBelowMessage},
        {{{6, "-1", -1}, {7, "0", 0}}, pauseBelowMessage},
        {{{6, "nan", nan}}, pauseFiniteMessage},
        {{{7, "-inf", -inf}}, pauseFiniteMessage},
        {{{6, "inf", inf}, {7, "0", 0}}, pauseFiniteMessage},
        {{{6, "1.5e308", 1.5e308}, {7, "-0.5e308", -0.5e308}}, pauseFiniteMessage},
        {{{6, "-1.5e308", -1.5e308}, {7, "0.5e308", 0.5e308}}, pauseFiniteMessage},
        {{{6, "-1e308", -1e308}, {7, "1e308", 1e308}}, pauseFiniteMessage},
        {{{6, "0", 0}, {7, "-1e308", -1e308}}, pauseBelowMessage},
        {{{3, "inf", inf}}, endMessage},
        {{{3, "1e999", inf}}, endMessage},
        {{{3, "Infinity", inf}}, endMessage},
        // Longest event 2 + 1 + hypot(100, 50) / 4 = 30.95...: times above
        // 30.95 * 2^55 = 1.115e18 can never be reached.
        {{{3, "1e300", 1e300}}, reachMessage},
        {{{3, "1.2e18", 1.2e18}}, reachMessage},
        // Legs of at most 111.8 / 1e300 and no pauses leave time at 0.
        {{{4, "1e300", 1e300}, {5, "0", 0}, {6, "0", 0}, {7, "0", 0}}, reachMessage},
        // A speed range from 0: a leg at speed 0 never ends and takes its
        // node out, but that is drawn about once in 2^31 legs; the legs
        // that end take at most 111.8 / (10 / 2147483647) = 2.4e10, so
        // 2 + 1 + 2.4e10 times 2^55 = 8.65e26 is the bound, whichever the
        // sign of the delta.
        {{{5, "5", 5}, {3, "1e300", 1e300}}, reachMessage},
        {{{5, "-5", -5}, {3, "1e27", 1e27}}, reachMessage},
        // No event can last any time (no pauses, legs of at most
        // 1.4e-300 / 1e30, which is 0): the clocks never leave 0, so an end
        // time of 0 (-0, text that reads as 0, an underflow to 0) is never
        // passed either.
        {{{1, "1e-300", 1e-300}, {2, "1e-300", 1e-300}, {3, "0", 0}, {4, "1e30", 1e30},
          {5, "0", 0}, {6, "0", 0}, {7, "0", 0}},
         reachMessage},
        {{{1, "1e-300", 1e-300}, {2, "1e-300", 1e-300}, {3, "-0", -0.0}, {4, "1e30", 1e30},
          {5, "0", 0}, {6, "0", 0}, {7, "0", 0}},
         reachMessage},
        {{{1, "1e-300", 1e-300}, {2, "1e-300", 1e-300}, {3, "abc", 0}, {4, "1e30", 1e30},
          {5, "0", 0}, {6, "0", 0}, {7, "0", 0}},
         reachMessage},
        {{{1, "1e-300", 1e-300}, {2, "1e-300", 1e-300}, {3, "1e-330", 0}, {4, "1e30", 1e30},
          {5, "0", 0}, {6, "0", 0}, {7, "0", 0}},
         reachMessage},
        // The same with a speed range from 0 (speeds of 0 and from
        // 1e300 / 2147483647 on): the legs that end take 1e-300 / 4.7e290,
        // which is 0 too.
        {{{1, "1e-300", 1e-300}, {2, "0", 0}, {3, "0", 0}, {4, "5e299", 5e299},
          {5, "5e299", 5e299}, {6, "0", 0}, {7, "0", 0}},
         reachMessage},
        // A diagonal of 5e-324 at speed 2: legs of 0 again, with 3 nodes
        // (mode N only).
        {{{0, "3", 3}, {1, "0", 0}, {2, "5e-324", 5e-324}, {3, "0", 0}, {4, "2", 2},
          {5, "0", 0}, {6, "0", 0}, {7, "0", 0}},
         reachMessage},
    };
    const struct {
        char mode;
        std::string lines;
    } modes[] = {{'N', ns2ModeLine}, {'G', gnuplotModeLines}};
    for (const Program program : bothPrograms) {
        for (const auto& mode : modes) {
            for (const Rejection& c : cases) {
                const std::vector<std::string> args = argsWith(c.changes, std::string(1, mode.mode));
                if (mode.mode == 'G' && args[0] != "1")
                    continue; // mode G rejects other node counts first
                std::string shown;
                for (const auto& a : args)
                    shown += a + " ";
                SCOPED_TRACE(std::string(programName(program)) + " " + shown);
                const ProgramRun run = runScripted(program, args, {M, H, L});
                if (run.outputLimitReached) {
                    ADD_FAILURE() << "accepted, and wrote without end";
                    continue;
                }
                EXPECT_EQ(run.out, echoBlock(program, echoWith(c.changes, mode.mode)) + mode.lines);
                EXPECT_EQ(run.err, c.message);
                EXPECT_EQ(run.status, 255);
            }
        }
    }
}

// The neighbours of the rejected sets keep working: a speed range starting
// at 0, a negative delta, no pauses, a negative infinite end time, one side
// of the arena 0.
// The bound on reachable end times, on both sides of it (a run just below
// it would take far too long to try): 30.95 * 2^55 = 1.1151e18 with the
// arguments above. When the speed range starts at 0 the slowest leg that
// ends is the one at the lowest speed above 0 that a draw gives, 10 /
// 2147483647 (a leg at speed 0 never ends, and takes its node out of the
// run instead of moving its clock on): (2 + 1 + 111.8 / 4.66e-9) * 2^55 =
// 8.6504e26, with either sign of the delta.
TEST(Rejections, ReachableEndTimes)
{
    scenario::ScenarioParameters p{1, 100, 50, 1.11e18, 5, 1, 2, 1, 'N'};
    EXPECT_EQ(scenario::checkParameters(p), nullptr);
    p.endTime = 1.12e18;
    EXPECT_STREQ(scenario::checkParameters(p), reachMessage);
    for (double delta : {5.0, -5.0}) {
        SCOPED_TRACE(delta);
        p.speedDelta = delta;
        for (double endTime : {1e20, 8.65e26}) {
            p.endTime = endTime;
            EXPECT_EQ(scenario::checkParameters(p), nullptr) << endTime;
        }
        for (double endTime : {8.66e26, 1e300}) {
            p.endTime = endTime;
            EXPECT_STREQ(scenario::checkParameters(p), reachMessage) << endTime;
        }
    }
}

// When no event can last any time the clocks stay at 0: every end time
// from 0 on is out of reach, and one before 0 still works (node 0's first
// event only), as does an undefined one (no events).
TEST(Rejections, EndTimesWhenNoEventLastsAnyTime)
{
    const double inf = std::numeric_limits<double>::infinity();
    scenario::ScenarioParameters p{1, 1e-300, 1e-300, 0, 1e30, 0, 0, 0, 'N'};
    for (double endTime : {0.0, -0.0, 5e-324, 1.0}) {
        SCOPED_TRACE(endTime);
        p.endTime = endTime;
        EXPECT_STREQ(scenario::checkParameters(p), reachMessage);
    }
    for (double endTime : {-5e-324, -1.0, -inf, nan}) {
        SCOPED_TRACE(endTime);
        p.endTime = endTime;
        EXPECT_EQ(scenario::checkParameters(p), nullptr);
    }
    // A speed range from 0 with legs so short for the speeds above 0 that
    // all of them take 0 (1.4e-300 / (2e30 / 2147483647) is 1.5e-321, but
    // 1.4e-300 / (1e300 / 2147483647) is 0): the clocks would wait at 0
    // for a speed of 0, about 2^31 legs per node.
    p.speedDelta = p.speedMean;
    p.endTime = 0.0;
    EXPECT_EQ(scenario::checkParameters(p), nullptr);
    p.speedMean = p.speedDelta = 5e299;
    for (double endTime : {0.0, 1.0}) {
        SCOPED_TRACE(endTime);
        p.endTime = endTime;
        EXPECT_STREQ(scenario::checkParameters(p), reachMessage);
    }
    p.endTime = -1.0;
    EXPECT_EQ(scenario::checkParameters(p), nullptr);
}

// The same through the built programs in both modes: a negative end time
// gives node 0's first event and the trailer, and the run ends.
TEST(Rejections, NegativeEndTimeWhenNoEventLastsAnyTime)
{
    const struct {
        std::vector<std::string> args;
        EchoValues echo;
        std::string events; // after the echo block
    } cases[] = {
        {{"1", "1e-300", "1e-300", "-1", "1e30", "0", "0", "0", "N"},
         {1, 1e-300, 1e-300, -1, 1e30, 0, 0, 0, 'N'},
         ns2Opening + initialLines(0, "0.000000000000", "0.000000000000") + movementsHeading +
             "$ns_ at 0.000000000000 \"$node_(0) setdest 0.000000000000 0.000000000000 "
             "1000000000000000019884624838656.000000000000\"\n" +
             ns2Trailer},
        {{"3", "0", "5e-324", "-1e-300", "2", "0", "0", "0", "N"},
         {3, 0, 5e-324, -1e-300, 2, 0, 0, 0, 'N'},
         ns2Opening + initialLines(0, "0.000000000000", "0.000000000000") +
             initialLines(1, "0.000000000000", "0.000000000000") +
             initialLines(2, "0.000000000000", "0.000000000000") + movementsHeading +
             "$ns_ at 0.000000000000 \"$node_(0) setdest 0.000000000000 0.000000000000 "
             "2.000000000000\"\n" +
             ns2Trailer},
        {{"1", "1e-300", "1e-300", "-inf", "1e30", "0", "0", "0", "G"},
         {1, 1e-300, 1e-300, -std::numeric_limits<double>::infinity(), 1e30, 0, 0, 0, 'G'},
         gnuplotOpening(Program::roamer) + "0.000000000000 0.000000000000\n"
                          "0.000000000000 0.000000000000 # node 0 at 0.0000000000 "
                          "speed=1000000000000000019884624838656.0000000000\n"
                          "e\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
        // Every node begins with a leg (draw L) to (0, 0).
        expectTrace(runRoamer(c.args, {L}), echoBlock(Program::roamer, c.echo) + c.events);
    }
}

TEST(Rejections, AcceptedNeighbours)
{
    const std::vector<Change> cases[] = {
        {{4, "10", 10}, {5, "10", 10}},
        {{4, "10", 10}, {5, "-3", -3}},
        {{6, "0", 0}, {7, "0", 0}},
        {{6, "3", 3}, {7, "-3", -3}},
        {{3, "-inf", -inf}},
        {{1, "0", 0}},
        {{2, "0", 0}},
    };
    for (const auto& changes : cases) {
        const std::vector<std::string> args = argsWith(changes, "N");
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ProgramRun run = runRoamer(args, {M, H, L, L, M});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        const std::string opening = echoBlock(Program::roamer, echoWith(changes, 'N')) + ns2Opening;
        EXPECT_EQ(run.out.substr(0, opening.size()), opening);
        EXPECT_NE(run.out.find(movementsHeading + "$ns_ at 0.000000000000 \"$node_(0) setdest "),
                  std::string::npos);
        const std::string ending = "\"\n" + ns2Trailer;
        ASSERT_GE(run.out.size(), ending.size());
        EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending);
    }
}

// A table too large for the memory at hand ends with a message, not a
// crash; when standard output cannot be written either, both are said, the
// write error first. The release build limits the address space; the
// sanitizer build cannot (its shadow memory needs far more), so its
// allocator is told to fail large requests instead.
TEST(Resources, NodeTableThatCannotBeAllocated)
{
    const char* const counts[] = {"100000000", "2147483647"};
    const struct {
        const char* stdoutPath;
        std::string writeError;
    } outputs[] = {{"", ""}, {"/dev/full", "Error writing output: No space left on device\n"}};
    for (const char* count : counts) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(std::string(count) + " > " + output.stdoutPath);
            const Args args = {count, "100", "100", "0", "1", "0", "0", "0", "N"};
            RunOptions options{.env = {randScript({M, H, L}), "FAKE_TIME=1000"},
                               .stdoutPath = output.stdoutPath};
#ifdef SCENARIO_TESTS_SANITIZED
            options.env.push_back(
                "ASAN_OPTIONS=verify_asan_link_order=0:allocator_may_return_null=1:"
                "max_allocation_size_mb=256");
            ProgramRun run = runProgram(roamerPath(), args, options);
            // The sanitizer's allocator notes each refused request on a line
            // of its own, "==PID==WARNING: AddressSanitizer failed to allocate
            // ...", when it is refused.
            for (std::size_t at = 0; at < run.err.size();) {
                const std::size_t end = run.err.find('\n', at);
                if (end == std::string::npos)
                    break;
                if (run.err.compare(at, 2, "==") == 0)
                    run.err.erase(at, end + 1 - at);
                else
                    at = end + 1;
            }
#else
            options.addressSpaceLimit = 1ull << 30;
            const ProgramRun run = runProgram(roamerPath(), args, options);
#endif
            if (output.writeError.empty()) {
                EXPECT_EQ(run.out, echoBlock(Program::roamer,
                                             {std::atoi(count), 100, 100, 0, 1, 0, 0, 0, 'N'}) +
                                       ns2ModeLine);
            }
            EXPECT_EQ(run.err, output.writeError + "Cannot allocate the node table for " + count +
                                   " nodes.\n");
            EXPECT_EQ(run.status, 255);
        }
    }
}

// Output that cannot be written is reported with its reason, never as
// success.
TEST(Resources, OutputThatCannotBeWritten)
{
    const struct {
        const char* stdoutPath;
        const char* message;
    } cases[] = {
        {"/dev/full", "Error writing output: No space left on device\n"},
        {"-", "Error writing output: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stdoutPath);
        const ProgramRun run = runProgram(
            roamerPath(), {"3", "100", "100", "50", "5", "1", "2", "1", "N"},
            {.env = {randScript({M, H, L}), "FAKE_TIME=1000"},
             .stdoutPath = c.stdoutPath});
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.status, 255);
    }
}

// Arguments that are refused while the echo block cannot be written
// either (`roamer 2 100 100 10 5 2 3 1 X >&-`): the user is told both, the
// write error first, then what is wrong with the arguments.
TEST(Resources, ArgumentErrorWithOutputThatCannotBeWritten)
{
    const struct {
        const char* stdoutPath;
        const char* writeError;
    } outputs[] = {
        {"/dev/full", "Error writing output: No space left on device\n"},
        {"-", "Error writing output: Bad file descriptor\n"},
    };
    const struct {
        Program program;
        Args args;
        const char* message;
    } cases[] = {
        {Program::roamer, {"2", "100", "100", "10", "5", "2", "3", "1", "X"},
         "Unknown output type requested\n"},
        {Program::zigwalk, {"2", "100", "100", "10", "5", "2", "3", "1", "X"},
         "Unknown output type requested\n"},
        {Program::roamer, {"2", "100", "100", "10", "5", "2", "3", "1", "G"},
         "Gnuplot output is only possible with one mobile node.\n"},
        {Program::roamer, {"0", "100", "100", "10", "5", "2", "3", "1", "N"}, nodesMessage},
        {Program::roamer, {"1", "100", "100", "1e300", "5", "2", "3", "1", "N"}, reachMessage},
        {Program::zigwalk, {"1", "0.00001", "100", "10", "5", "2", "3", "1", "N"},
         "The arena sides must be more than twice the edge margin of 0.00001.\n"},
    };
    for (const auto& output : outputs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programName(c.program)) + " " + c.args[0] + " ... " +
                         c.args[8] + " > " + output.stdoutPath);
            const ProgramRun run =
                runScripted(c.program, c.args, {M, H, L}, {.stdoutPath = output.stdoutPath});
            EXPECT_EQ(run.err, std::string(output.writeError) + c.message);
            EXPECT_EQ(run.status, 255);
        }
    }
}
