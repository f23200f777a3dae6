// The trace checker accepts real traces of both programs in both modes and
// catches each kind of corruption it is meant to catch.
#include "run_program.h"
#include "trace_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;
using trace_check::Program;

namespace {

// A program and the nine arguments it is run with. The same args produce the trace and feed the
// checker, so expectation and trace cannot drift apart.
struct Sample {
    Program program;
    std::vector<std::string> args;
};

// A real trace with a fixed seed (the C library's own rand).
std::string realTrace(const Sample& s)
{
    const ProgramRun run = runProgram(programPath(s.program), s.args,
                                      {.env = {"FAKE_TIME=1700000000", "FAKE_PID=4242"}});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns a string. After a failed run the output is still
    // passed on.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

trace_check::Report check(const Sample& s, const std::string& trace)
{
    return trace_check::checkTrace(s.program, trace_check::readArguments(s.args), trace);
}

// Splits at each newline and drops it. For text whose lines all end in a newline, joinLines gives
// back exactly the same bytes, so a corrupted trace differs from the real one only where a
// mutation touched it.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Puts a newline after every line, the last one included, as the inverse of splitLines.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

// The fields of an NS2 event line.
struct Setdest {
    double time;
    int node;
    double x;
    double y;
    double speed;
    // Decimals printed in the time. formatSetdest uses this one count for the time, both
    // coordinates and the speed, so an edited line keeps the digit count of its kind.
    int digits;
};

// The raw string needs its own delimiter, since the pattern contains a parenthesis followed by a
// quote, which would end a plain raw string. The number fields accept any text without blanks;
// judging the exact grammar is left to the checker.
const std::regex setdestLine(R"re(^\$ns_ at (\S+) "\$node_\((\d+)\) setdest (\S+) (\S+) (\S+)"$)re");

// Returns false for echo, comment and trailer lines and then leaves s unwritten, so callers may
// read s only after a match.
bool parseSetdest(const std::string& line, Setdest& s)
{
    std::smatch m;
    if (!std::regex_match(line, m, setdestLine))
        return false;
    const std::string t = m[1];
    // Counts the characters after the point: "12.500" has size 6 and its point at index 2, giving
    // 6 - 2 - 1 = 3.
    s.digits = static_cast<int>(t.size() - t.find('.') - 1);
    s.time = std::stod(t);
    s.node = std::stoi(m[2]);
    s.x = std::stod(m[3]);
    s.y = std::stod(m[4]);
    s.speed = std::stod(m[5]);
    return true;
}

// Rebuilds a line from its parsed fields. With up to three digits before the point and 12 after
// it, a number has at most 15 significant digits, which a double preserves, so the fields an edit
// leaves alone print as they were.
std::string formatSetdest(const Setdest& s)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "$ns_ at %.*f \"$node_(%d) setdest %.*f %.*f %.*f\"",
                  s.digits, s.time, s.node, s.digits, s.x, s.digits, s.y, s.digits, s.speed);
    return buffer;
}

// Speed 0 alone is not enough: a zigwalk leg is printed with 10 digits and so never counts as a
// stop, even at speed 0. Roamer legs have 12 digits like stops, and are told apart by their
// nonzero speed.
bool isStop(const Setdest& s) { return s.digits == 12 && s.speed == 0.0; }

// Index of the n-th event line (0-based) that satisfies pred, or -1.
int findEvent(const std::vector<std::string>& lines,
              const std::function<bool(const Setdest&, int index)>& pred, int n = 0)
{
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        Setdest s;
        // The order of the tests matters: n is decremented only for lines that parse and satisfy
        // pred. With n = 2 the first two matches take it to 0 and the third is returned.
        if (parseSetdest(lines[i], s) && pred(s, i) && n-- == 0)
            return i;
    }
    return -1;
}

// A stop line whose node has a later event in the trace.
int stopWithLaterEvent(const std::vector<std::string>& lines, bool notAtTimeZero)
{
    // The predicate needs the line index as well as the event, because it scans forward from there
    // for the same node. A node's final stop is skipped, as no later event would depend on it.
    return findEvent(lines, [&](const Setdest& s, int i) {
        if (!isStop(s) || (notAtTimeZero && s.time == 0.0))
            return false;
        for (int j = i + 1; j < static_cast<int>(lines.size()); ++j) {
            Setdest later;
            if (parseSetdest(lines[j], later) && later.node == s.node)
                return true;
        }
        return false;
    });
}

using Mutation = std::function<bool(std::vector<std::string>&)>;

// Rewrites one event line chosen by pred.
Mutation editEvent(std::function<bool(const Setdest&, int)> pred, std::function<void(Setdest&)> edit,
                   int n = 0)
{
    // Captures by value, since the predicate, the edit and n are gone from the caller by the time
    // the mutation runs. A false result means that no line matched, which the test reports as a
    // failure instead of checking an unchanged trace.
    return [=](std::vector<std::string>& lines) {
        const int i = findEvent(lines, pred, n);
        if (i < 0)
            return false;
        Setdest s;
        parseSetdest(lines[i], s);
        edit(s);
        lines[i] = formatSetdest(s);
        return true;
    };
}

// Events at time 0 are left out here and in anyStop: a node's first event has no earlier leg, so
// there is no travel time or end point to compare it with.
const auto anyLeg = [](const Setdest& s, int) { return !isStop(s) && s.time > 0.0; };
const auto anyStop = [](const Setdest& s, int) { return isStop(s) && s.time > 0.0; };

// Removes a stop line that has a later event of its node after it.
bool dropStopLine(std::vector<std::string>& lines)
{
    const int i = stopWithLaterEvent(lines, true);
    if (i < 0)
        return false;
    lines.erase(lines.begin() + i);
    return true;
}

// One way to damage a real trace. mutate edits the lines in place and returns false if it finds
// nothing to damage; kind must match a Violation kind of the checker.
struct Corruption {
    const char* name;
    Sample sample;
    Mutation mutate;
    const char* kind; // the violation that must be reported
};

// The corruptions below rely on these numbers: x = 500.5 lies beyond maxX 500, speed 15.5 beyond
// 10 + 5, node 6 beyond the last node 5, and time 200.5 beyond the end time 200. Changing an
// argument here means changing them too.
const Sample roamerN{Program::roamer, {"6", "500", "300", "200", "10", "5", "4", "2", "N"}};
const Sample zigwalkN{Program::zigwalk, {"6", "500", "300", "200", "10", "5", "4", "2", "N"}};
// Both pause arguments are 0, so the next leg starts as soon as the last one reaches the wall.
// Moving a leg's own time by 1e-3 must then show up as a wrong travel time.
const Sample zigwalkNoPause{Program::zigwalk, {"4", "50", "40", "60", "10", "5", "0", "0", "N"}};
const Sample roamerG{Program::roamer, {"1", "100", "100", "300", "5", "5", "2", "1", "G"}};
const Sample zigwalkG{Program::zigwalk, {"1", "100", "100", "300", "5", "5", "2", "1", "G"}};

std::vector<Corruption> corruptions()
{
    return {
        {"time goes backwards", roamerN,
         [](std::vector<std::string>& lines) {
             // A leg stamped 0.5 s before the event line above it.
             const int i = findEvent(lines, anyLeg, 5);
             if (i < 0)
                 return false;
             Setdest previous;
             Setdest s;
             parseSetdest(lines[i - 1], previous);
             parseSetdest(lines[i], s);
             // Taken from the line above, not from the leg's own time: a leg moved back by a fixed
             // amount could still lie after its neighbour and keep the order intact.
             s.time = previous.time - 0.5;
             lines[i] = formatSetdest(s);
             return true;
         },
         "order"},
        {"point outside the arena (x)", roamerN,
         editEvent(anyLeg, [](Setdest& s) { s.x = 500.5; }, 3), "arena"},
        {"point outside the arena (negative y)", zigwalkN,
         editEvent(anyLeg, [](Setdest& s) { s.y = -0.25; }, 3), "arena"},
        {"wrong travel time (roamer stop 1e-6 late)", roamerN,
         editEvent(anyStop, [](Setdest& s) { s.time += 1e-6; }, 4), "travel"},
        {"wrong travel time (zigwalk stop 1e-3 early)", zigwalkN,
         editEvent(anyStop, [](Setdest& s) { s.time -= 1e-3; }, 4), "travel"},
        {"wrong travel time (back-to-back zigwalk legs)", zigwalkNoPause,
         editEvent(anyLeg, [](Setdest& s) { s.time += 1e-3; }, 6), "travel"},
        {"pause longer than the pause range", roamerN,
         [](std::vector<std::string>& lines) {
             // The leg after a stop moved 10 s later than any pause allows;
             // the later events of the node move with it.
             const int stop = stopWithLaterEvent(lines, true);
             if (stop < 0)
                 return false;
             Setdest s;
             parseSetdest(lines[stop], s);
             const int node = s.node;
             for (int j = stop + 1; j < static_cast<int>(lines.size()); ++j) {
                 Setdest later;
                 if (parseSetdest(lines[j], later) && later.node == node) {
                     // Pauses here range from 4 - 2 = 2 to 4 + 2 = 6 s, so 10 s more gives at
                     // least 12. Shifting all later events of the node equally keeps its other
                     // travel times and pauses as they were.
                     later.time += 10.0;
                     lines[j] = formatSetdest(later);
                 }
             }
             return true;
         },
         "pause"},
        {"wrong digit count (11 in a roamer speed)", roamerN,
         [](std::vector<std::string>& lines) {
             const int i = findEvent(lines, anyLeg, 2);
             if (i < 0)
                 return false;
             lines[i].erase(lines[i].size() - 2, 1); // last digit before the quote
             return true;
         },
         "grammar"},
        {"wrong digit count (12 in a zigwalk leg)", zigwalkN,
         [](std::vector<std::string>& lines) {
             const int i = findEvent(lines, anyLeg, 2);
             if (i < 0)
                 return false;
             Setdest s;
             parseSetdest(lines[i], s);
             // Drops the closing quote and appends two zeros and a new quote. The speed goes from
             // 10 decimals to 12 with its value unchanged, so only the digit count is wrong.
             lines[i] = lines[i].substr(0, lines[i].size() - 1) + "00\"";
             return true;
         },
         "grammar"},
        {"wrong digit count (gnuplot time with 12)", roamerG,
         [](std::vector<std::string>& lines) {
             for (auto& l : lines) {
                 const auto at = l.find(" at ");
                 const auto sp = l.find(" speed=");
                 if (at != std::string::npos && sp != std::string::npos) {
                     // Inserting before " speed=" extends the time by two zeros, from 10 decimals
                     // to 12, without changing its value.
                     l.insert(sp, "00");
                     return true;
                 }
             }
             return false;
         },
         "grammar"},
        {"missing stop line (roamer)", roamerN,
         dropStopLine,
         "sequence"},
        {"missing stop line (zigwalk)", zigwalkN,
         dropStopLine,
         "sequence"},
        {"stop line away from the leg's end point", roamerN,
         editEvent(anyStop, [](Setdest& s) { s.x += 0.001; }, 2), "stop-position"},
        {"speed above the range", roamerN,
         editEvent(anyLeg, [](Setdest& s) { s.speed = 15.5; }, 1), "speed"},
        {"zigwalk leg that stops short of the edge", zigwalkN,
         editEvent(anyLeg,
                   [](Setdest& s) {
                       // The centre of the 500 by 300 arena: inside it, so the arena rule holds,
                       // but 150 or more from every wall, where a leg should end 0.00001 from one.
                       s.x = 250.0;
                       s.y = 150.0;
                   },
                   1),
         "edge"},
        {"node that does not exist", roamerN,
         editEvent(anyLeg, [](Setdest& s) { s.node = 6; }, 1), "node"},
        {"not a finite number", zigwalkN,
         [](std::vector<std::string>& lines) {
             const int i = findEvent(lines, anyLeg, 1);
             if (i < 0)
                 return false;
             Setdest s;
             parseSetdest(lines[i], s);
             char number[64];
             // Zigwalk legs carry 10 decimals, so this reproduces the text of x as it stands in
             // the line and lets find locate it.
             std::snprintf(number, sizeof number, "%.10f", s.x);
             lines[i].replace(lines[i].find(number), std::string(number).size(), "nan");
             return true;
         },
         "finite"},
        {"an event after the end time", roamerN,
         [](std::vector<std::string>& lines) {
             // A last stop moved to after the end time (200).
             for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
                 Setdest s;
                 if (parseSetdest(lines[i], s)) {
                     // Working on the last event keeps the times in order, so the end time is the
                     // rule under test.
                     s.time = 200.5;
                     lines[i] = formatSetdest(s);
                     return true;
                 }
             }
             return false;
         },
         "end-time"},
        {"events missing at the end", zigwalkN,
         [](std::vector<std::string>& lines) {
             // Drop the last 10 event lines, keep the trailer.
             int dropped = 0;
             for (int i = static_cast<int>(lines.size()) - 1; i >= 0 && dropped < 10; --i) {
                 Setdest s;
                 if (parseSetdest(lines[i], s)) {
                     // Walking backwards keeps the loop valid: erasing line i shifts only the
                     // lines after it, which have already been visited. Trailer lines do not parse
                     // and so stay.
                     lines.erase(lines.begin() + i);
                     ++dropped;
                 }
             }
             return dropped == 10;
         },
         "missing"},
        {"first events at time 0 out of tie order", roamerN,
         [](std::vector<std::string>& lines) {
             // roamer takes node 0, then 5, 4, ...: swap the events of 5 and 4.
             const int a = findEvent(lines, [](const Setdest& s, int) { return s.time == 0.0 && s.node == 5; });
             const int b = findEvent(lines, [](const Setdest& s, int) { return s.time == 0.0 && s.node == 4; });
             if (a < 0 || b < 0)
                 return false;
             // Both events have time 0, so the times still never decrease and only the order among
             // ties is wrong.
             std::swap(lines[a], lines[b]);
             return true;
         },
         "tie-order"},
        {"no trailer", roamerN,
         [](std::vector<std::string>& lines) {
             // Cuts the last three lines of the trace, where the trailer stands.
             lines.resize(lines.size() - 3);
             return true;
         },
         "trailer"},
        {"echo block that does not match the arguments", zigwalkN,
         [](std::vector<std::string>& lines) {
             // A well-formed echo line with the wrong value: the argument for maxX is 500.
             lines[2] = "#\tmaxX          =    501.00";
             return true;
         },
         "echo"},
        {"gnuplot leg too early (roamer)", roamerG,
         [](std::vector<std::string>& lines) {
             // Third data line 3 s earlier: its pause would be shorter than
             // the 1 s the range allows.
             int seen = 0;
             for (auto& l : lines) {
                 const auto at = l.find(" at ");
                 const auto sp = l.find(" speed=");
                 // The count goes up only for lines that have both markers, because the earlier
                 // tests short-circuit. Echo and other lines therefore do not count towards the
                 // third.
                 if (at == std::string::npos || sp == std::string::npos || ++seen != 3)
                     continue;
                 double t = std::stod(l.substr(at + 4, sp - at - 4));
                 char buffer[64];
                 // Pauses last 1 to 3 s here, so taking off 3 s leaves at most 0. Printing 10
                 // decimals keeps the grammar intact, so the complaint is about the time.
                 std::snprintf(buffer, sizeof buffer, "%.10f", t - 3.0);
                 l.replace(at + 4, sp - at - 4, buffer);
                 return true;
             }
             return false;
         },
         "travel"},
        {"gnuplot leg short of the edge (zigwalk)", zigwalkG,
         [](std::vector<std::string>& lines) {
             for (auto& l : lines) {
                 const auto comment = l.find(" # node 0 at ");
                 if (comment != std::string::npos) {
                     // Replaces only the coordinates and keeps the comment with node, time and
                     // speed. The point is at least 12.5 from every wall of the 100 by 100 arena.
                     l = "12.500000000000 33.250000000000" + l.substr(comment);
                     return true;
                 }
             }
             return false;
         },
         "edge"},
    };
}

} // namespace

TEST(TraceChecker, AcceptsRealTracesOfBothProgramsInBothModes)
{
    // Beyond the shared samples, these cover limits of the checker: an end time of -3 or nan, an
    // arena of zero height, and one only 0.00003 wide, where the two points 0.00001 inside
    // opposite walls are just 0.00001 apart.
    const std::vector<Sample> samples = {
        roamerN,
        zigwalkN,
        zigwalkNoPause,
        roamerG,
        zigwalkG,
        {Program::roamer, {"30", "20", "20", "50", "10", "10", "0", "0", "N"}},  // zero pauses
        {Program::zigwalk, {"1", "50", "50", "100", "3", "3", "0", "0", "G"}},   // back to back
        {Program::roamer, {"5", "100", "100", "-3", "1", "1", "1", "1", "N"}},   // negative end
        {Program::zigwalk, {"5", "100", "100", "nan", "1", "1", "1", "1", "N"}}, // no events
        {Program::zigwalk, {"8", "0.00003", "0.00005", "10", "1e-5", "1e-5", "0.1", "0.1", "N"}},
        {Program::roamer, {"4", "1e9", "0", "1e3", "1e6", "1e5", "5", "5", "N"}},
    };
    for (const auto& s : samples) {
        const std::string trace = realTrace(s);
        const auto report = check(s, trace);
        std::string args;
        for (const auto& a : s.args)
            args += " " + a;
        EXPECT_TRUE(report.ok()) << args << "\n" << report.describe();
    }
}

TEST(TraceChecker, CatchesEachCorruption)
{
    for (const auto& c : corruptions()) {
        SCOPED_TRACE(c.name);
        const std::string trace = realTrace(c.sample);
        // The undamaged trace must pass first; otherwise a violation already in it could be
        // mistaken for the one the mutation should cause.
        ASSERT_TRUE(check(c.sample, trace).ok()) << check(c.sample, trace).describe();
        std::vector<std::string> lines = splitLines(trace);
        ASSERT_TRUE(c.mutate(lines)) << "the trace has no line to corrupt";
        const std::string corrupted = joinLines(lines);
        // Guards against an edit that claims success but prints the same text, which would test
        // nothing.
        ASSERT_NE(corrupted, trace);
        const auto report = check(c.sample, corrupted);
        // Asks for the expected kind among the violations, not for it alone, since one change can
        // break several rules: a moved time may also upset the order of events.
        EXPECT_TRUE(report.has(c.kind)) << "expected a " << c.kind << " violation, got:\n"
                                        << report.describe();
    }
}

// The tolerances are units of the last printed digit: a stop line one
// part in 10^9 of a second off is caught, a rounding in the last digit is
// not.
TEST(TraceChecker, ToleranceIsAFewUnitsInTheLastDigit)
{
    const Sample s = roamerN;
    std::vector<std::string> lines = splitLines(realTrace(s));
    // A stop after time 0 has a leg before it, so its time can be checked against that leg's
    // travel time.
    const int i = stopWithLaterEvent(lines, true);
    ASSERT_GE(i, 0);
    Setdest stop;
    parseSetdest(lines[i], stop);
    std::vector<std::string> nudged = lines;
    Setdest ulp = stop;
    // One unit in the twelfth decimal, the last one a stop line prints. The 1e-9 below is 1000
    // such units and must be reported.
    ulp.time += 1e-12;
    nudged[i] = formatSetdest(ulp);
    EXPECT_TRUE(check(s, joinLines(nudged)).ok()) << check(s, joinLines(nudged)).describe();
    // Starts again from the original stop, so the two offsets do not add up.
    Setdest off = stop;
    off.time += 1e-9;
    nudged[i] = formatSetdest(off);
    EXPECT_TRUE(check(s, joinLines(nudged)).has("travel"));
}
