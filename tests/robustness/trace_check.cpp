/*
 * Checks the text trace of either program against the arguments that produced it and collects each
 * breach in a Report. checkTrace hands the trace to a Checker, whose run method splits it into
 * lines and walks them in file order: echo, initial positions, events, trailer. All those steps
 * share one line index, so each must consume exactly its own lines. For every node a NodeState
 * keeps the last known position and a time window for the next event; an event is tested against
 * that window and then opens the following one. Comparisons allow for the rounding of printed
 * numbers and of double arithmetic.
 */
#include "trace_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace trace_check {

// Expects the nine arguments in command-line order; any other count leaves Parameters at its
// defaults. The C conversions yield 0 for text that doesn't start with a number, so bad text isn't
// rejected here.
Parameters readArguments(const std::vector<std::string>& args)
{
    Parameters p;
    if (args.size() != 9)
        return p;
    p.numNodes = std::atoi(args[0].c_str());
    p.maxX = std::atof(args[1].c_str());
    p.maxY = std::atof(args[2].c_str());
    p.endTime = std::atof(args[3].c_str());
    p.speedMean = std::atof(args[4].c_str());
    p.speedDelta = std::atof(args[5].c_str());
    p.pauseMean = std::atof(args[6].c_str());
    p.pauseDelta = std::atof(args[7].c_str());
    // Only the first character selects the mode, so "Gx" counts as G. An empty argument becomes a
    // null character, which run reports as an invalid mode.
    p.output = args[8].empty() ? '\0' : args[8][0];
    return p;
}

// The kind must match exactly, as in "order" or "speed"; the detail text plays no part.
bool Report::has(std::string_view kind) const
{
    for (const auto& v : violations)
        if (v.kind == kind)
            return true;
    return false;
}

// Shows the first eight violations and counts the rest: with 12 stored, eight lines are followed
// by "... 4 more". An empty list gives an empty string.
std::string Report::describe() const
{
    std::string text;
    for (std::size_t i = 0; i < violations.size() && i < 8; ++i) {
        const auto& v = violations[i];
        text += "line " + std::to_string(v.line) + ": " + v.kind + ": " + v.detail + "\n";
    }
    if (violations.size() > 8)
        text += "... " + std::to_string(violations.size() - 8) + " more\n";
    return text;
}

namespace {

// The relative rounding step of a double, about 2.2e-16. The slack helper multiplies it by 16 and
// the magnitude, so values near 1000 get a tolerance of about 3.6e-12.
constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double inf = std::numeric_limits<double>::infinity();
// Distance inside the wall at which a zigwalk leg ends, and the most by which an initial position
// on an edge is pulled inward.
constexpr double margin = 0.00001;
constexpr std::size_t maxViolations = 50;

// One unit in the last place of a number printed with this many digits
// after the point: twice the largest rounding error of the printing.
double unit(int digits)
{
    // A number printed with 10 digits thus gets a tolerance of 1e-10, one with 12 digits 1e-12.
    // Digit counts outside the table fall back to 1.
    static const double table[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                   1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13};
    return digits >= 0 && digits < 14 ? table[digits] : 1.0;
}

// Keeps the digit count beside the value because each comparison takes its tolerance from it. The
// text is a view into the trace, used for exact comparisons and messages.
struct Number {
    double value = 0.0;
    int digits = 0;
    std::string_view text;
};

enum class Parse { ok, nonFinite, bad };

// Reads one line from left to right. A failed match leaves pos where it was, and a successful one
// moves it just past the matched text.
struct Cursor {
    std::string_view s;
    std::size_t pos = 0;

    bool literal(std::string_view t)
    {
        if (s.substr(pos, t.size()) != t)
            return false;
        pos += t.size();
        return true;
    }
    bool atEnd() const { return pos == s.size(); }
    bool digitAt(std::size_t i) const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

    // "%.Nf" output: an optional minus, an integer part without leading
    // zeros, a point and N digits. wantDigits < 0 accepts any N >= 1.
    Parse fixed(Number& out, int wantDigits)
    {
        const std::size_t start = pos;
        // These words must be tried before the digits, so that a non-finite result is reported as
        // such and not as a malformed number.
        for (std::string_view word : {"-nan", "nan", "-inf", "inf"})
            if (literal(word))
                return Parse::nonFinite;
        std::size_t i = pos;
        if (i < s.size() && s[i] == '-')
            ++i;
        if (!digitAt(i))
            return Parse::bad;
        // Rejects "007.5" but accepts "0.75", since printf never pads a plain %f with zeros.
        if (s[i] == '0' && digitAt(i + 1))
            return Parse::bad;
        while (digitAt(i))
            ++i;
        if (i >= s.size() || s[i] != '.')
            return Parse::bad;
        ++i;
        const std::size_t fraction = i;
        while (digitAt(i))
            ++i;
        const int digits = static_cast<int>(i - fraction);
        // With wantDigits at 12, "1.5" is refused even though it is a valid number: the precision
        // is part of the format being checked.
        if (digits == 0 || (wantDigits >= 0 && digits != wantDigits))
            return Parse::bad;
        out.text = s.substr(start, i - start);
        out.digits = digits;
        // strtod needs a terminated string, which a view into the middle of a line doesn't
        // provide, hence the copy.
        out.value = std::strtod(std::string(out.text).c_str(), nullptr);
        pos = i;
        return Parse::ok;
    }

    // "%d" output.
    bool integer(long& out)
    {
        std::size_t i = pos;
        bool negative = false;
        if (i < s.size() && s[i] == '-') {
            negative = true;
            ++i;
        }
        if (!digitAt(i) || (s[i] == '0' && digitAt(i + 1)))
            return false;
        long value = 0;
        int count = 0;
        while (digitAt(i)) {
            // Ten digits are enough for any 32-bit int; longer runs are refused before they are
            // added to the value.
            if (++count > 10)
                return false;
            value = value * 10 + (s[i] - '0');
            ++i;
        }
        out = negative ? -value : value;
        pos = i;
        return true;
    }
};

// What the node is doing until its next event: none before its first event, then leg while it
// travels or pause while it stands.
enum class Pending { none, leg, pause };

struct NodeState {
    bool started = false;
    double x = 0.0; // where the node stands, or where its leg ends
    double y = 0.0;
    // Precision with which x and y were printed. It changes from 12 to 10 when a zigwalk leg line
    // supplies the position, and distances computed from it need the wider tolerance.
    int posDigits = 12;
    Pending pending = Pending::none;
    // Both bounds already include the rounding of the line that opened the window. hi is infinite
    // when the speed may be 0.
    double lo = 0.0; // window of the true time of the node's next event
    double hi = 0.0;
    // roamer only: the first event could be a stop or a leg whose speed
    // prints as 0; the node's times and sequence are then not checked.
    bool loose = false;
};

// Both output formats parse into this one form, although gnuplot lines put the coordinates first
// and the time later.
struct EventLine {
    Number time;
    long node = 0;
    Number x;
    Number y;
    Number speed;
};

// Holds references to the parameters and the report, so both must outlive it. It is built for one
// trace: run fills the lines once and nothing resets the state.
struct Checker {
    Program program;
    const Parameters& p;
    Report& report;
    std::vector<std::string_view> lines{};
    // Index of the line under test, counted from 0. failHere reports it, so it may advance only
    // after all checks of that line are done.
    std::size_t next = 0;

    bool ns2 = true;
    bool noPause = false;
    double scale = 0.0; // magnitude of the coordinates
    double speedLo = 0.0;
    double speedHi = 0.0;
    double pauseLo = 0.0;
    double pauseHi = 0.0;
    double pauseSlack = 0.0;

    std::vector<NodeState> nodes{};
    std::vector<int> firstEventOrder{};
    // These three track the previous event of any node, because times must not run backwards
    // across the whole trace, not just per node.
    bool anyEvent = false;
    double lastTime = 0.0;
    int lastDigits = 12;

    void fail(std::size_t line, const char* kind, std::string detail)
    {
        if (report.violations.size() < maxViolations)
            report.violations.push_back({static_cast<int>(line), kind, std::move(detail)});
    }
    void failHere(const char* kind, std::string detail) { fail(next, kind, std::move(detail)); }

    static std::string show(double v)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return buffer;
    }

    // Rounding of doubles in the programs' arithmetic on values of this size.
    static double slack(double magnitude) { return 16 * eps * std::fabs(magnitude); }

    void setUp()
    {
        ns2 = p.output == 'N';
        // Only zigwalk skips pauses when both pause arguments are 0. A roamer trace with zero
        // pauses must still contain a stop line after each leg.
        noPause = program == Program::zigwalk && p.pauseMean == 0.0 && p.pauseDelta == 0.0;
        scale = std::max(std::fabs(p.maxX), std::fabs(p.maxY));
        const double speedSlack = slack(std::fabs(p.speedMean) + std::fabs(p.speedDelta));
        // The delta may be negative, so its size is what counts: mean 5 with delta -2 allows
        // speeds from 3 to 7, as delta 2 does. The slack widens both ends.
        speedLo = p.speedMean - std::fabs(p.speedDelta) - speedSlack;
        speedHi = p.speedMean + std::fabs(p.speedDelta) + speedSlack;
        pauseSlack = slack(std::fabs(p.pauseMean) + std::fabs(p.pauseDelta));
        pauseLo = noPause ? 0.0 : p.pauseMean - std::fabs(p.pauseDelta) - pauseSlack;
        pauseHi = noPause ? 0.0 : p.pauseMean + std::fabs(p.pauseDelta) + pauseSlack;
    }

    bool haveLine() const { return next < lines.size(); }

    // The exact text expected on the next line.
    void expectLine(std::string_view text, const char* kind)
    {
        // When the trace has run out, the index stays put and the violation is a trailer one,
        // whatever kind the caller passed.
        if (!haveLine()) {
            fail(lines.size(), "trailer", "trace ends before \"" + std::string(text) + "\"");
            return;
        }
        if (lines[next] != text)
            failHere(kind, "expected \"" + std::string(text) + "\", found \"" +
                               std::string(lines[next]) + "\"");
        // Advances after a mismatch too, so one wrong line gives one violation and the following
        // lines are still compared with their own texts.
        ++next;
    }

    void checkEcho()
    {
        // The two programs pad the labels to different widths, and the comparison is exact to the
        // space.
        const int width = program == Program::zigwalk ? 14 : 11;
        const char* rule = "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
        char buffer[512];
        expectLine(rule, "echo");
        std::snprintf(buffer, sizeof buffer, "#\t%-*s= %6d", width, "numNodes", p.numNodes);
        expectLine(buffer, "echo");
        const struct {
            const char* label;
            double value;
        } values[] = {{"maxX", p.maxX},           {"maxY", p.maxY},
                      {"endTime", p.endTime},     {"speedMean", p.speedMean},
                      {"speedDelta", p.speedDelta}, {"pauseMean", p.pauseMean},
                      {"pauseDelta", p.pauseDelta}};
        for (const auto& item : values) {
            std::snprintf(buffer, sizeof buffer, "#\t%-*s= %9.2f", width, item.label, item.value);
            expectLine(buffer, "echo");
        }
        std::snprintf(buffer, sizeof buffer, "#\t%-*s= %6c", width, "output", p.output);
        expectLine(buffer, "echo");
        expectLine(rule, "echo");
        expectLine("", "echo");
    }

    // A coordinate of the arena, printed with the number's digits.
    void checkCoordinate(const Number& c, double side, const char* axis, bool initial)
    {
        const double tol = unit(c.digits) + slack(scale);
        // Written as a negated range test so that a NaN side, for which every comparison is false,
        // is reported instead of slipping through.
        if (!(c.value >= -tol && c.value <= side + tol)) {
            failHere("arena", std::string(axis) + " = " + std::string(c.text) + " outside [0, " +
                                  show(side) + "]");
            return;
        }
        // For a side of 1000 the smallest step is about 4.7e-7, below the margin, so that is the
        // least distance. For a side of 100000 it would be about 4.7e-5, so the margin of 1e-5
        // applies.
        if (program == Program::zigwalk && initial) {
            // A drawn coordinate on an edge is pulled 0.00001 inside; one
            // strictly inside is at least side / 2147483647 from the edges.
            const double least = std::min(margin, side / 2147483647.0) * (1 - 1e-9);
            if (c.value < least - tol || c.value > side - least + tol)
                failHere("arena", std::string(axis) + " = " + std::string(c.text) +
                                      " closer to an edge than a placement can be");
        }
    }

    // Reports the failure itself; callers just return false and must not report again. A digits
    // value of -1 accepts any precision.
    bool parseNumber(Cursor& c, Number& n, int digits, const char* what)
    {
        const Parse r = c.fixed(n, digits);
        if (r == Parse::ok)
            return true;
        if (r == Parse::nonFinite)
            failHere("finite", std::string(what) + " is not a finite number: \"" +
                                   std::string(lines[next]) + "\"");
        else
            failHere("grammar", std::string(what) + " malformed: \"" + std::string(lines[next]) +
                                    "\"");
        return false;
    }

    void checkInitialPositions()
    {
        // A negative node count is treated as 0, because converting it to size_t would ask for an
        // enormous vector.
        nodes.assign(static_cast<std::size_t>(std::max(p.numNodes, 0)), NodeState{});
        if (!ns2) {
            char buffer[1024];
            // The gnuplot path starts at the centre of the arena, so both the expected line and
            // the start of the first leg follow from the arguments.
            std::snprintf(buffer, sizeof buffer, "%.12f %.12f", p.maxX / 2, p.maxY / 2);
            expectLine(buffer, "grammar");
            if (!nodes.empty()) {
                nodes[0].x = p.maxX / 2;
                nodes[0].y = p.maxY / 2;
            }
            return;
        }
        const char* axes[] = {"X", "Y", "Z"};
        for (int i = 0; i < p.numNodes; ++i) {
            for (int a = 0; a < 3; ++a) {
                if (!haveLine()) {
                    fail(lines.size(), "trailer", "trace ends among the initial positions");
                    return;
                }
                Cursor c{lines[next]};
                long node = -1;
                Number value;
                // The literals and the node number must be taken in exactly this order, since each
                // moves the cursor on for the next.
                if (!c.literal("$node_(") || !c.integer(node) || !c.literal(") set ") ||
                    !c.literal(axes[a]) || !c.literal("_ ")) {
                    failHere("grammar", "expected the initial " + std::string(axes[a]) +
                                            " of node " + std::to_string(i) + ": \"" +
                                            std::string(lines[next]) + "\"");
                } else if (parseNumber(c, value, 12, "initial position")) {
                    if (!c.atEnd())
                        failHere("grammar", "text after the number");
                    if (node != i)
                        failHere("node", "initial position of node " + std::to_string(node) +
                                             " where node " + std::to_string(i) + " belongs");
                    // The stored coordinates are the start of the node's first leg. They go to the
                    // node whose turn it is, even when the line names another, which has already
                    // been reported.
                    if (a == 0) {
                        checkCoordinate(value, p.maxX, "x", true);
                        nodes[static_cast<std::size_t>(i)].x = value.value;
                    } else if (a == 1) {
                        checkCoordinate(value, p.maxY, "y", true);
                        nodes[static_cast<std::size_t>(i)].y = value.value;
                    } else if (value.text != "0.000000000000") {
                        failHere("grammar", "Z is not 0");
                    }
                }
                // A bad line is consumed as well, which keeps the remaining lines matched with
                // their node and axis.
                ++next;
            }
        }
    }

    bool parseEventLine(EventLine& e)
    {
        Cursor c{lines[next]};
        if (ns2) {
            if (!c.literal("$ns_ at "))
                return parseFailed();
            if (!parseNumber(c, e.time, -1, "event time"))
                return false;
            // The time's precision sets what the rest of the line must have. A zigwalk line with a
            // time of 10 digits therefore needs 10 digits for x, y and speed too.
            const int d = e.time.digits;
            const bool allowed = d == 12 || (program == Program::zigwalk && d == 10);
            if (!allowed) {
                failHere("grammar", std::to_string(d) + " digits after the point: \"" +
                                        std::string(lines[next]) + "\"");
                return false;
            }
            if (!c.literal(" \"$node_(") || !c.integer(e.node) || !c.literal(") setdest "))
                return parseFailed();
            if (!parseNumber(c, e.x, d, "x"))
                return false;
            if (!c.literal(" "))
                return parseFailed();
            if (!parseNumber(c, e.y, d, "y"))
                return false;
            if (!c.literal(" "))
                return parseFailed();
            if (!parseNumber(c, e.speed, d, "speed"))
                return false;
            if (!c.literal("\"") || !c.atEnd())
                return parseFailed();
            return true;
        }
        // Gnuplot lines have a fixed mix instead: 12 digits for the coordinates, 10 for time and
        // speed.
        if (!parseNumber(c, e.x, 12, "x"))
            return false;
        if (!c.literal(" "))
            return parseFailed();
        if (!parseNumber(c, e.y, 12, "y"))
            return false;
        if (!c.literal(" # node ") || !c.integer(e.node) || !c.literal(" at "))
            return parseFailed();
        if (!parseNumber(c, e.time, 10, "event time"))
            return false;
        if (!c.literal(" speed="))
            return parseFailed();
        if (!parseNumber(c, e.speed, 10, "speed"))
            return false;
        if (!c.atEnd())
            return parseFailed();
        return true;
    }

    bool parseFailed()
    {
        failHere("grammar", "not a trace line: \"" + std::string(lines[next]) + "\"");
        return false;
    }

    void checkOrderAndEnd(const EventLine& e, bool exemptFromEnd)
    {
        const double t = e.time.value;
        // Mixed precision can make true order look reversed. In zigwalk, a leg at 3.00000000006
        // prints as 3.0000000001, and a stop at 3.00000000007 prints as 3.000000000070, which is
        // 3e-11 less; the two units together cover that.
        if (anyEvent && t < lastTime - unit(lastDigits) - unit(e.time.digits) - slack(lastTime))
            failHere("order", "time " + std::string(e.time.text) + " after time " +
                                  show(lastTime));
        // Events exactly at the end time are allowed. The exemption covers a first event at 0 when
        // the end time is negative.
        if (!exemptFromEnd && !(t <= p.endTime + unit(e.time.digits) + slack(p.endTime)))
            failHere("end-time", "event at " + std::string(e.time.text) + " after the end time " +
                                     show(p.endTime));
        anyEvent = true;
        lastTime = t;
        lastDigits = e.time.digits;
    }

    void checkSpeed(const Number& s)
    {
        const double tol = unit(s.digits);
        if (!(s.value >= speedLo - tol && s.value <= speedHi + tol))
            failHere("speed", "speed " + std::string(s.text) + " outside [" + show(speedLo) +
                                  ", " + show(speedHi) + "]");
    }

    bool nearWall(const Number& c, double side) const
    {
        // Either wall of the axis will do. The caller needs only one axis to match, as a leg ends
        // at one wall and may be anywhere along it.
        const double tol = unit(c.digits) + slack(scale);
        return std::fabs(c.value - margin) <= tol || std::fabs(c.value - (side - margin)) <= tol;
    }

    // Checks the leg's end point and speed and opens the window of the
    // node's next event: the true time at the end of the leg.
    void startLeg(NodeState& n, const EventLine& e)
    {
        checkSpeed(e.speed);
        checkCoordinate(e.x, p.maxX, "x", false);
        checkCoordinate(e.y, p.maxY, "y", false);
        // Start and end were each rounded when printed, so their difference can be off by both
        // units.
        const double posTol = unit(e.x.digits) + unit(n.posDigits) + slack(scale);
        const bool stays = std::fabs(e.x.value - n.x) <= posTol &&
                           std::fabs(e.y.value - n.y) <= posTol;
        const double sLo = std::max(0.0, e.speed.value - unit(e.speed.digits));
        const double sHi = e.speed.value + unit(e.speed.digits);
        // A zigwalk leg must end beside a wall. The exception is a node that doesn't move at a
        // speed that may be 0, since it never gets to one.
        if (program == Program::zigwalk && !nearWall(e.x, p.maxX) && !nearWall(e.y, p.maxY) &&
            !(stays && sLo == 0.0))
            failHere("edge", "leg ends at (" + std::string(e.x.text) + ", " +
                                 std::string(e.y.text) + "), not 0.00001 inside an edge");

        const double d = std::hypot(e.x.value - n.x, e.y.value - n.y);
        const double dErr = std::sqrt(2.0) * posTol + slack(d);
        double dLo = std::max(0.0, d - dErr);
        double dHi = d + dErr;
        if (program == Program::zigwalk) {
            // The leg runs to the wall itself, which lies up to the margin
            // in each coordinate from the printed point (beyond it, or
            // behind it when the node started closer to the wall than the
            // margin), and at least as far as the nearest edge.
            dHi += std::sqrt(2.0) * margin;
            dLo = std::max(0.0, dLo - std::sqrt(2.0) * margin);
            // n still holds the leg's start here. From (30, 500) in a 1000 by 1000 arena no wall
            // is nearer than 30, so the leg can't be shorter than that.
            const double nearest = std::min({n.x, p.maxX - n.x, n.y, p.maxY - n.y});
            dLo = std::max(dLo, nearest - unit(n.posDigits) - slack(scale));
        }
        // The shortest distance at the highest speed opens the window, and the longest at the
        // lowest speed closes it. A leg of length 100 at speed 4 that begins at 10 ends at about
        // 35.
        const double travelLo = dLo / sHi;
        const double travelHi = sLo > 0.0 ? dHi / sLo : inf;
        const double t = e.time.value;
        const double tTol = unit(e.time.digits);
        n.lo = t - tTol + travelLo - slack(std::fabs(t) + travelLo);
        n.hi = t + tTol + travelHi + slack(std::fabs(t) + travelHi);
        // The start may be overwritten only now, after the distance and the nearest wall have been
        // worked out from it.
        n.x = e.x.value;
        n.y = e.y.value;
        n.posDigits = e.x.digits;
        n.pending = Pending::leg;
        ++report.legs;
    }

    // Checks that the node stops where its leg ended, then opens the window for its next leg: a
    // stop at 20 with pauses of 2 to 6 makes it due between 22 and 26.
    void beginPause(NodeState& n, const EventLine& e)
    {
        const double tol = unit(12) + unit(n.posDigits) + slack(scale);
        if (!n.loose && (std::fabs(e.x.value - n.x) > tol || std::fabs(e.y.value - n.y) > tol))
            failHere("stop-position", "stop at (" + std::string(e.x.text) + ", " +
                                          std::string(e.y.text) + ") where the node is at (" +
                                          show(n.x) + ", " + show(n.y) + ")");
        const double t = e.time.value;
        n.lo = t - unit(12) + pauseLo - slack(t) - pauseSlack;
        n.hi = t + unit(12) + pauseHi + slack(t) + pauseSlack;
        // Takes over the stop's position because its 12 digits are finer than the 10 of a zigwalk
        // leg line, which makes the next distance more exact.
        n.x = e.x.value;
        n.y = e.y.value;
        n.posDigits = 12;
        n.pending = Pending::pause;
        ++report.stops;
    }

    void checkDue(const NodeState& n, const EventLine& e)
    {
        const double t = e.time.value;
        const double tol = unit(e.time.digits);
        // The window covers the rounding of the earlier line; this tolerance adds the rounding of
        // the present one.
        if (t >= n.lo - tol && t <= n.hi + tol)
            return;
        const char* kind = n.pending == Pending::pause ? "pause" : "travel";
        failHere(kind, "node " + std::to_string(e.node) + " at " + std::string(e.time.text) +
                           ", due between " + show(n.lo) + " and " + show(n.hi));
    }

    void ns2Event(const EventLine& e)
    {
        // Must come before the node number is used as an index.
        if (e.node < 0 || e.node >= p.numNodes) {
            failHere("node", "node " + std::to_string(e.node) + " does not exist");
            return;
        }
        NodeState& n = nodes[static_cast<std::size_t>(e.node)];
        const bool first = !n.started;
        // Node 0's first event is expected whatever the end time, even a negative one. Other nodes
        // get no such exemption.
        checkOrderAndEnd(e, first && e.node == 0);

        // Which kind of line it is: zigwalk legs have 10 digits, stops 12;
        // roamer writes both with 12, and a stop is a line at speed 0 that
        // ends a leg (or, as a node's first event, stands at its start).
        bool stop;
        const bool zeroSpeed = e.speed.text == "0.000000000000";
        if (program == Program::zigwalk) {
            stop = e.time.digits == 12;
            if (stop && !zeroSpeed)
                failHere("grammar", "stop line with a speed other than 0");
        } else if (!zeroSpeed) {
            stop = false;
        } else if (first) {
            // Exact equality works here because roamer prints both positions with 12 digits, so
            // equal text gives equal doubles.
            stop = e.x.value == n.x && e.y.value == n.y;
            // If speeds below 1e-12 are possible, a zero-speed line at the start may equally be a
            // slow leg. The node stays loose for the rest of the trace; the speeds and end points
            // of its legs are still checked.
            n.loose = stop && speedLo < unit(12);
        } else {
            // After a leg, a zero-speed line is the stop. After a pause it has to be a new leg
            // whose speed rounds to 0.
            stop = n.pending == Pending::leg;
        }

        if (first) {
            n.started = true;
            firstEventOrder.push_back(static_cast<int>(e.node));
            if (e.time.value != 0.0)
                failHere("start-time", "first event of node " + std::to_string(e.node) +
                                           " at " + std::string(e.time.text) + ", not at 0");
            if (stop && noPause)
                failHere("sequence", "stop line although pauses are skipped");
        } else if (!n.loose) {
            // Uses the window left by the previous event, so it must run before beginPause or
            // startLeg replaces it.
            checkDue(n, e);
            if (stop && n.pending != Pending::leg)
                failHere("sequence", "stop line of node " + std::to_string(e.node) +
                                         " that is not moving");
            // Legs may follow each other directly only when pauses are skipped; the travel window
            // alone then sets the time of the next leg.
            if (!stop && n.pending == Pending::leg && !noPause)
                failHere("sequence", "leg of node " + std::to_string(e.node) +
                                         " without a stop line after its previous leg");
        }
        if (stop)
            beginPause(n, e);
        else
            startLeg(n, e);
    }

    // Mode 'G': one node, leg lines only; each leg begins after the
    // previous leg's travel time and, unless pauses are skipped, a pause.
    void gnuplotEvent(const EventLine& e)
    {
        if (e.node != 0) {
            failHere("node", "node " + std::to_string(e.node) + " in a gnuplot path");
            return;
        }
        NodeState& n = nodes[0];
        const double t = e.time.value;
        const double tol = unit(e.time.digits);
        const bool first = !n.started;
        checkOrderAndEnd(e, first && t == 0.0);
        if (first) {
            n.started = true;
            // The path may open with a pause, which leaves no line of its own and shows only as a
            // late first leg.
            const bool afterPause = !noPause && t >= pauseLo - tol && t <= pauseHi + tol;
            if (t != 0.0 && !afterPause)
                failHere("start-time", "first leg at " + std::string(e.time.text) +
                                           ", neither at 0 nor after one pause");
        } else {
            // No stop line exists in this mode, so the pause is added to the travel window on a
            // copy. A leg ending at about 35 with pauses of 2 to 6 puts the next leg between 37
            // and 41.
            NodeState due = n;
            due.lo = n.lo + pauseLo - slack(n.lo);
            due.hi = n.hi + pauseHi + slack(n.hi);
            checkDue(due, e);
        }
        startLeg(n, e);
    }

    void checkEvents(std::size_t end)
    {
        for (; next < end; ++next) {
            EventLine e;
            // An unreadable line has already been reported; it is skipped without touching any
            // node's state.
            if (!parseEventLine(e))
                continue;
            if (ns2)
                ns2Event(e);
            else
                gnuplotEvent(e);
        }
    }

    // Every event that was due by the end time is in the trace.
    void checkNothingMissing()
    {
        const double endTime = p.endTime;
        const std::size_t line = lines.size();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const NodeState& n = nodes[i];
            if (n.loose)
                continue;
            if (!n.started) {
                bool due;
                // Comparing endTime with itself is false only for NaN, so the first event is due
                // for every real end time, including negative ones. Other nodes need an end time
                // of at least 0.
                if (ns2)
                    due = i == 0 ? endTime == endTime : endTime >= 0.0;
                else
                    due = noPause ? endTime == endTime : endTime > pauseHi + unit(10);
                if (due)
                    fail(line, "missing", "node " + std::to_string(i) + " has no event");
                continue;
            }
            double hi = n.hi;
            if (!ns2)
                hi = n.hi + pauseHi + slack(n.hi);
            // Reports only when even the latest possible time falls before the end. A window with
            // an infinite end is therefore never counted as missing.
            if (hi < endTime - slack(endTime))
                fail(line, "missing",
                     "node " + std::to_string(i) + " has an event due by " + show(hi) +
                         " that is not in the trace");
        }
    }

    // Every node's first event is at time 0: zigwalk takes them in
    // ascending node order, roamer takes node 0 and then the others in
    // descending order.
    void checkTieOrder()
    {
        if (!firstEventOrder.empty() && firstEventOrder[0] != 0)
            fail(0, "tie-order", "the first event is not node 0's");
        for (std::size_t i = 1; i < firstEventOrder.size(); ++i) {
            const int a = firstEventOrder[i - 1];
            const int b = firstEventOrder[i];
            // With four nodes zigwalk gives 0, 1, 2, 3 and roamer 0, 3, 2, 1. The step from node 0
            // to the second entry may go up, which is why index 1 is let through for roamer.
            const bool right = program == Program::zigwalk ? b > a : (i == 1 || b < a);
            if (!right || (i == 1 && a != 0)) {
                fail(0, "tie-order", "first event of node " + std::to_string(b) + " after node " +
                                         std::to_string(a));
                return;
            }
        }
    }

    void run(std::string_view trace)
    {
        // The splitting loop relies on this: with a final line feed, find succeeds for every line
        // and start ends exactly at the trace's size.
        if (trace.empty() || trace.back() != '\n') {
            fail(0, "trailer", "trace does not end with a line feed");
            return;
        }
        std::size_t start = 0;
        while (start < trace.size()) {
            const std::size_t end = trace.find('\n', start);
            // The lines are views into the trace, so its text must stay alive while the checker
            // runs.
            lines.push_back(trace.substr(start, end - start));
            start = end + 1;
        }
        // Must precede the checks, which read the mode, the scale and the speed and pause limits
        // computed there.
        setUp();
        checkEcho();
        if (p.output != 'N' && p.output != 'G') {
            fail(0, "echo", "a complete trace must have mode N or G");
            return;
        }
        if (ns2) {
            expectLine("# output format is NS2", "grammar");
        } else {
            expectLine("# output format is gnuplot", "grammar");
            expectLine("plot '-' notitle with linespoints", "grammar");
            if (p.numNodes != 1)
                fail(0, "node", "a gnuplot path of more than one node");
        }
        if (ns2 || program == Program::roamer)
            expectLine("#\tInitial positions:", "grammar");
        checkInitialPositions();
        if (ns2) {
            expectLine("", "grammar");
            expectLine("", "grammar");
            expectLine("#\tMovements:", "grammar");
        }
        const std::size_t trailerLines = ns2 ? 3 : 2;
        // Guards the subtraction below, which would wrap around for a trace too short to hold the
        // trailer.
        if (lines.size() < next + trailerLines) {
            fail(lines.size(), "trailer", "no trailer");
            return;
        }
        // The trailer is located by counting back from the end, so everything between the headers
        // and it, even an extra blank line, is parsed as an event.
        const std::size_t eventsEnd = lines.size() - trailerLines;
        checkEvents(eventsEnd);
        if (ns2) {
            expectLine("", "trailer");
            expectLine("", "trailer");
            expectLine("", "trailer");
        } else {
            expectLine("e", "trailer");
            expectLine("", "trailer");
        }
        // Needs the windows as the last events left them, so it can run only after checkEvents.
        checkNothingMissing();
        if (ns2)
            checkTieOrder();
    }
};

} // namespace

// Never stops with an error of its own: a trace that breaks off early or has the wrong mode gives
// a report with the violations found up to that point.
Report checkTrace(Program program, const Parameters& p, std::string_view trace)
{
    Report report;
    Checker checker{program, p, report};
    checker.run(trace);
    return report;
}

} // namespace trace_check
