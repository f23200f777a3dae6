// Both programs against the scanning, fprintf-writing reference: every
// byte of the trace must agree, over a table of argument sets and seeds.
#include "event_loop.h"
#include "random_direction.h"
#include "random_waypoint.h"
#include "reference_trace.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;
using testing_support::Program;

namespace {

// FAKE_PID is fixed so that zigwalk's seed, clock plus process id, is
// known too.
constexpr long fakePid = 4321;

struct Case {
    Program program;
    std::vector<std::string> args;
};

std::string describe(const Case& c)
{
    std::string s = programName(c.program);
    for (const auto& a : c.args)
        s += " " + a;
    return s;
}

// The line where two traces first differ, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const std::size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    auto lineAt = [from](const std::string& s) {
        const std::size_t end = s.find('\n', from);
        return from >= s.size() ? std::string("<end>") : s.substr(from, end - from);
    };
    return "byte " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" +
           std::to_string(b.size()) + ":\n  program:   " + lineAt(a) + "\n  reference: " +
           lineAt(b);
}

void expectSameTrace(const Case& c, const std::vector<std::string>& env,
                     const reference::Draws& draws)
{
    const ProgramRun run = runProgram(programPath(c.program), c.args, {.env = env});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.err, "");
    const reference::Trace expected = reference::referenceTrace(c.program, c.args, draws);
    ASSERT_TRUE(expected.complete) << "the reference did not finish";
    ASSERT_GT(expected.out.size(), 0u);
    if (run.out != expected.out)
        ADD_FAILURE() << firstDifference(run.out, expected.out);
}

// Runs with the C library's rand, seeded from the fixed clock.
void expectSameTraceWithSeed(const Case& c, unsigned seed)
{
    const long clock = c.program == Program::roamer ? static_cast<long>(seed)
                                                      : static_cast<long>(seed) - fakePid;
    expectSameTrace(c, {"FAKE_TIME=" + std::to_string(clock), "FAKE_PID=" + std::to_string(fakePid)},
                    reference::Draws{seed, {}});
}

const std::vector<Case> realDrawCases = {
    {Program::roamer, {"5", "100", "100", "200", "10", "5", "30", "10", "N"}},
    {Program::roamer, {"50", "300", "200", "150", "4", "1", "3", "2", "NS2"}},
    // Zero pauses: every arrival is followed by a leg at the same time.
    {Program::roamer, {"20", "100", "100", "100", "10", "5", "0", "0", "N"}},
    {Program::roamer, {"7", "50", "50", "100", "10", "0", "0", "0", "N"}},
    // A speed range that starts at 0.
    {Program::roamer, {"30", "100", "100", "60", "5", "5", "2", "2", "N"}},
    {Program::roamer, {"1", "100", "100", "2000", "10", "5", "3", "3", "G"}},
    {Program::roamer, {"1", "100", "100", "500", "10", "5", "0", "0", "G"}},
    {Program::roamer, {"3000", "500", "500", "12", "10", "5", "1", "1", "N"}},
    // Node 0 first whatever the end time; no events at all for nan.
    {Program::roamer, {"40", "100", "100", "-5", "10", "5", "3", "1", "N"}},
    {Program::roamer, {"40", "100", "100", "-inf", "10", "5", "3", "1", "N"}},
    {Program::roamer, {"40", "100", "100", "nan", "10", "5", "3", "1", "N"}},
    {Program::roamer, {"40", "100", "100", "0", "10", "5", "0", "0", "N"}},
    // Wide values: hundreds of digits in every coordinate.
    {Program::roamer, {"4", "1e300", "3e250", "5e290", "1e289", "1e288", "1e290", "1e289", "N"}},
    {Program::zigwalk, {"5", "100", "100", "200", "10", "5", "30", "10", "N"}},
    {Program::zigwalk, {"50", "300", "200", "150", "4", "1", "3", "2", "N"}},
    // Both pause arguments 0: no pauses, legs back to back.
    {Program::zigwalk, {"20", "100", "100", "100", "10", "5", "0", "0", "N"}},
    {Program::zigwalk, {"30", "100", "100", "60", "5", "5", "2", "2", "N"}},
    {Program::zigwalk, {"1", "100", "100", "2000", "10", "5", "3", "3", "G"}},
    {Program::zigwalk, {"1", "100", "100", "500", "10", "5", "0", "0", "G"}},
    {Program::zigwalk, {"3000", "500", "500", "12", "10", "5", "1", "1", "N"}},
    {Program::zigwalk, {"40", "100", "100", "-5", "10", "5", "3", "1", "N"}},
    {Program::zigwalk, {"40", "100", "100", "-inf", "10", "5", "0", "0", "N"}},
    {Program::zigwalk, {"40", "100", "100", "nan", "10", "5", "3", "1", "N"}},
    {Program::zigwalk, {"40", "100", "100", "0", "10", "5", "0", "0", "N"}},
    {Program::zigwalk, {"4", "1e11", "3e10", "3e200", "1e-3", "1e-4", "1e200", "1e199", "N"}},
    // Speeds so small that the time to the edge overflows for most legs
    // (those nodes stay where they are) but not for a node close to the
    // edge it heads for.
    {Program::zigwalk, {"3", "100", "100", "100", "1e-307", "0", "0", "0", "N"}},
    {Program::zigwalk, {"30", "100", "100", "100", "1e-307", "1e-307", "1", "1", "N"}},
    {Program::zigwalk, {"1", "100", "100", "100", "1e-307", "0", "0", "0", "G"}},
};

const unsigned seeds[] = {1, 1766000000u, 4294967295u};

TEST(Equivalence, RealDrawsMatchTheScanningReference)
{
    for (const Case& c : realDrawCases)
        for (unsigned seed : seeds) {
            SCOPED_TRACE(describe(c) + " seed " + std::to_string(seed));
            expectSameTraceWithSeed(c, seed);
        }
}

// The whole trace of a run in this process with the given scheduler (the
// programs choose by node count, and the cases here are small).
template <class Model>
std::string runInProcess(const std::vector<std::string>& args, unsigned seed,
                         scenario::SchedulerChoice choice)
{
    std::vector<std::string> storage = {"program"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const scenario::ScenarioParameters p = scenario::parseArguments(argv.data());
    Model::configure(p);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    auto writer = std::make_unique<scenario::TraceWriter>();
    scenario::initTraceWriter(*writer, out);
    scenario::writeEcho(*writer, Model::variant, p);
    EXPECT_EQ(scenario::selectOutputMode(*writer, p), nullptr);
    EXPECT_EQ(scenario::runScenario<Model>(p, seed, *writer, stderr, choice), 0);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(Equivalence, EitherSchedulerMatchesTheScanningReference)
{
    zigwalk::initAngles();
    for (const Case& c : realDrawCases)
        for (unsigned seed : seeds)
            for (auto choice : {scenario::SchedulerChoice::tree, scenario::SchedulerChoice::calendar}) {
                SCOPED_TRACE(describe(c) + " seed " + std::to_string(seed) +
                             (choice == scenario::SchedulerChoice::tree ? " tree" : " calendar"));
                const std::string got =
                    c.program == Program::roamer
                        ? runInProcess<roamer::RandomWaypoint>(c.args, seed, choice)
                        : runInProcess<zigwalk::RandomDirection>(c.args, seed, choice);
                const reference::Trace expected =
                    reference::referenceTrace(c.program, c.args, reference::Draws{seed, {}});
                ASSERT_TRUE(expected.complete);
                if (got != expected.out)
                    ADD_FAILURE() << firstDifference(got, expected.out);
            }
}

// From calendarQueueFrom nodes on the programs schedule with the calendar
// queue, which no other case here reaches in a built program: a run of
// each program at that node count, and one a little above it, must write
// the same bytes as the tree in this process (the tree follows the
// scanning reference above; the scan itself would take too long here).
// The cases take the calendar through its first buckets, the rebuild with
// the width from the times ahead once every node has had its first
// event, and times that are infinite (speed 0) or repeat (no pauses).
TEST(Equivalence, BuiltProgramsAtTheCalendarQueueSizeMatchTheTree)
{
    zigwalk::initAngles();
    const unsigned seed = 1766000000u;
    const std::string atThreshold = std::to_string(scenario::calendarQueueFrom);
    const std::string above = std::to_string(scenario::calendarQueueFrom + 4321);
    const std::vector<Case> cases = {
        {Program::roamer, {atThreshold, "100", "100", "6", "10", "5", "1", "1", "N"}},
        {Program::roamer, {above, "300", "200", "3", "5", "5", "0", "0", "N"}},
        {Program::zigwalk, {atThreshold, "100", "100", "6", "10", "5", "1", "1", "N"}},
        {Program::zigwalk, {above, "300", "200", "3", "5", "5", "0", "0", "N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        const long clock = c.program == Program::roamer ? static_cast<long>(seed)
                                                          : static_cast<long>(seed) - fakePid;
        const ProgramRun run = runProgram(
            programPath(c.program), c.args,
            {.env = {"FAKE_TIME=" + std::to_string(clock), "FAKE_PID=" + std::to_string(fakePid)},
             .timeoutSeconds = 120});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.err, "");
        const std::string tree =
            c.program == Program::roamer
                ? runInProcess<roamer::RandomWaypoint>(c.args, seed, scenario::SchedulerChoice::tree)
                : runInProcess<zigwalk::RandomDirection>(c.args, seed, scenario::SchedulerChoice::tree);
        // Beyond the placement, which is the same whatever the scheduler.
        const std::size_t placement = tree.find("#\tMovements:\n");
        ASSERT_NE(placement, std::string::npos);
        EXPECT_GT(std::count(tree.begin() + static_cast<long>(placement), tree.end(), '\n'),
                  std::atol(c.args[0].c_str()));
        if (run.out != tree)
            ADD_FAILURE() << "the reference is the tree: " << firstDifference(run.out, tree);
    }
}

// Scripted draws repeat, so many nodes reach the same next times and the
// tie rules decide the order: equal positions and speeds give equal
// travel times, and draws of 0 give zero pauses and speeds at the bottom
// of the range (0 where the range starts at 0).
struct ScriptedCase {
    Case run;
    std::vector<long> script;
};

const std::vector<ScriptedCase> scriptedCases = {
    {{Program::roamer, {"6", "100", "100", "50", "10", "5", "2", "2", "N"}},
     {drawHigh, drawLow, drawMid, drawMid, drawHigh, drawLow}},
    {{Program::roamer, {"9", "100", "100", "40", "10", "5", "1", "1", "N"}},
     {drawMid, drawHigh, drawLow, drawLow, drawHigh}},
    // Pauses of exactly 0 and ties at every step.
    {{Program::roamer, {"8", "64", "64", "30", "8", "0", "0", "0", "N"}},
     {drawHigh, drawLow, drawMid, drawHigh, drawMid}},
    // Speed 0 drawn: an infinite (or undefined) travel time drops the node.
    {{Program::roamer, {"5", "100", "100", "40", "5", "5", "1", "1", "N"}},
     {drawLow, drawHigh, drawMid, drawLow, drawLow, drawHigh, drawHigh}},
    {{Program::roamer, {"1", "100", "100", "40", "10", "5", "1", "1", "G"}},
     {drawHigh, drawLow, drawMid, drawLow, drawHigh}},
    {{Program::zigwalk, {"6", "100", "100", "50", "10", "5", "2", "2", "N"}},
     {drawHigh, drawLow, drawMid, drawMid, drawHigh, drawLow}},
    {{Program::zigwalk, {"9", "100", "100", "40", "10", "5", "0", "0", "N"}},
     {drawMid, drawHigh, drawLow, drawLow, drawHigh}},
    {{Program::zigwalk, {"8", "64", "64", "30", "8", "0", "0", "0", "N"}},
     {drawHigh, drawLow, drawMid, drawHigh, drawMid}},
    {{Program::zigwalk, {"5", "100", "100", "40", "5", "5", "1", "1", "N"}},
     {drawLow, drawHigh, drawMid, drawLow, drawLow, drawHigh, drawHigh}},
    {{Program::zigwalk, {"1", "100", "100", "40", "10", "5", "0", "0", "G"}},
     {drawHigh, drawLow, drawMid, 1610612735}},
};

TEST(Equivalence, ScriptedDrawsWithTiesMatchTheScanningReference)
{
    for (const ScriptedCase& c : scriptedCases) {
        SCOPED_TRACE(describe(c.run) + " " + randScript(c.script));
        expectSameTrace(c.run, {"FAKE_TIME=1", "FAKE_PID=1", randScript(c.script)},
                        reference::Draws{0, c.script});
    }
}

} // namespace
