// mobstat against the brute-force references on random small traces: a
// few nodes, legs and stops, times shared by several lines, nodes at
// exactly the range, values at the edges of the doubles, numbers written
// in every form strtod reads, lines in any order, CRLF line ends, a last
// line cut short. Each trace is drawn from a fixed seed, run through the
// built program (the JSON report, --links, --per-node, from a file and
// from a pipe), and must give the figures of the references or a one-line
// error with status 1.
//
// What a trace means is the references' account of its setdest lines
// stably sorted by time: ns-2 runs its `$ns_ at` lines by time, those of
// one time in file order.
//
// Tolerance: every figure is a double worked out along another route by
// the program and by the reference (sums in another order, link times
// from the same quadratic rearranged), and printed with 6 digits after
// the point (12 for the window and the extent). Apart from near-tangent
// passes, which random draws hit with negligible chance, both routes lose
// a few hundred ulps at most; a figure agrees when it is within 2e-6 of
// the reference, relative to the figure once it is above 1. Counts agree
// exactly.
#include "consumer_support.h"
#include "links_reference.h"
#include "mobstat_support.h"
#include "movement_reference.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using consumers::readFile;
using consumers::splitLines;
using consumers::ScratchDir;
using consumers::writeFile;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- JSON

struct Json {
    enum Kind { null, boolean, number, string, array, object } kind = null;
    bool flag = false;
    double value = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json& operator[](const std::string& key) const
    {
        static const Json missing;
        const auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
};

struct JsonParser {
    const std::string& s;
    std::size_t at = 0;
    bool ok = true;

    void blanks()
    {
        while (at < s.size() && std::strchr(" \t\r\n", s[at]) && s[at] != '\0')
            ++at;
    }
    bool eat(char c)
    {
        blanks();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool word(const char* w)
    {
        blanks();
        if (s.compare(at, std::strlen(w), w) == 0) {
            at += std::strlen(w);
            return true;
        }
        return false;
    }
    std::string stringBody()
    {
        std::string out;
        while (at < s.size() && s[at] != '"') {
            if (s[at] == '\\' && at + 1 < s.size())
                ++at;
            out += s[at++];
        }
        ok = ok && at < s.size();
        ++at;
        return out;
    }
    Json parse()
    {
        Json j;
        if (!ok)
            return j;
        if (eat('{')) {
            j.kind = Json::object;
            if (eat('}'))
                return j;
            do {
                if (!eat('"')) {
                    ok = false;
                    return j;
                }
                const std::string key = stringBody();
                if (!eat(':')) {
                    ok = false;
                    return j;
                }
                j.members[key] = parse();
            } while (ok && eat(','));
            ok = ok && eat('}');
        } else if (eat('[')) {
            j.kind = Json::array;
            if (eat(']'))
                return j;
            do
                j.items.push_back(parse());
            while (ok && eat(','));
            ok = ok && eat(']');
        } else if (eat('"')) {
            j.kind = Json::string;
            j.text = stringBody();
        } else if (word("null")) {
            j.kind = Json::null;
        } else if (word("true") || word("false")) {
            j.kind = Json::boolean;
            j.flag = s[at - 1] == 'e' && s[at - 2] == 'u';
        } else {
            blanks();
            char* end = nullptr;
            j.kind = Json::number;
            j.value = std::strtod(s.c_str() + at, &end);
            ok = end != s.c_str() + at;
            at = static_cast<std::size_t>(end - s.c_str());
        }
        return j;
    }
};

// -------------------------------------------------------------- traces

// The kinds of input the generator draws. Each is a way a real trace can
// be written; the program must take every one of them.
enum class Scale {
    grid,    // small whole numbers and halves: exact arithmetic, ties, nodes at exactly the range
    real,    // random reals as the generators write them
    huge,    // coordinates and speeds near 1e300
    tiny,    // denormal coordinates and speeds
};

struct Case {
    std::string name;
    std::string text;                 // the file
    movement_reference::Trace trace;  // what it means
    std::vector<std::string> options; // mobstat's options, without the outputs and the file
    double begin = 0, end = 0;
    std::vector<double> ranges;
    bool inclusive = false;
    double interval = 0; // 0: a thousandth of the window
    bool links = true;   // -r given and links asked for
    // The trace must give the references' figures (no error allowed), or
    // must be refused; otherwise (values at the edges of the doubles) it
    // may be refused as outside what the program takes.
    enum Expect { figures, error, either } expect = figures;
    std::string why; // of an expected error
};

class Draw {
public:
    explicit Draw(std::uint64_t seed) : g_(seed) {}
    // A whole number in [lo, hi].
    std::int64_t whole(std::int64_t lo, std::int64_t hi)
    {
        return lo + static_cast<std::int64_t>(g_() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    double unit() { return static_cast<double>(g_() >> 11) * 0x1p-53; }
    bool chance(double p) { return unit() < p; }
    template <class T> const T& pick(const std::vector<T>& v)
    {
        return v[static_cast<std::size_t>(whole(0, static_cast<std::int64_t>(v.size()) - 1))];
    }
    std::mt19937_64& engine() { return g_; }

private:
    std::mt19937_64 g_;
};

std::string format(const char* f, double v)
{
    char text[512];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

// A number as text in one of the forms a trace may hold, and the value
// strtod reads from that text: what the trace says.
struct Number {
    std::string text;
    double value;
};

Number written(Draw& d, double v, Scale scale)
{
    std::string text;
    if (scale == Scale::huge || scale == Scale::tiny) {
        text = d.chance(0.2) ? format("%a", v) : format("%.17g", v);
    } else {
        switch (d.whole(0, 5)) {
        case 0: text = format("%.17g", v); break;
        case 1: text = format("%a", v); break;
        case 2: text = format("%.6e", v); break;
        case 3: text = format("%.12f", v); break;
        default: text = format("%.10f", v); break;
        }
    }
    return {text, std::strtod(text.c_str(), nullptr)};
}

// How the file ends: a line feed after its last line, none, or its last
// line cut short.
enum class Last { whole, noFeed, cutShort };

struct Kind {
    Scale scale;
    bool shuffle, crlf;
    Last last;
    int cases;
    bool poison = false; // one number not finite
    bool placesAnywhere = false; // position lines among the events
};

struct Line {
    std::string text;
    bool event = false; // an `$ns_ at` line, which takes part in the shuffle
};

// One random trace. `shuffle` writes its timed lines in random order,
// `crlf` ends its lines with CR LF.
Case drawCase(Draw& d, int index, const Kind& kind)
{
    Case c;
    const Scale scale = kind.scale;
    const bool shuffle = kind.shuffle;
    const char* scaleName[] = {"grid", "real", "huge", "tiny"};
    c.name = "case " + std::to_string(index) + " (" + scaleName[static_cast<int>(scale)] +
             (kind.shuffle ? ", shuffled" : "") + (kind.crlf ? ", CRLF" : "") +
             (kind.last == Last::noFeed ? ", no last line feed" : kind.last == Last::cutShort ? ", cut short" : "") +
             (kind.poison ? ", a number not finite" : "") + (kind.placesAnywhere ? ", starts among the events" : "") +
             ")";

    // Coordinates, speeds and the range of the scale.
    double reach = 500, speedTop = 40, range = d.pick(std::vector<double>{50, 100, 250});
    if (scale == Scale::huge) {
        // Up to the bound of the numbers the program takes, 1e150, and
        // now and then beyond it.
        reach = d.pick(std::vector<double>{1e150, 1e150, 1e120, 1e300, 1.7e308});
        speedTop = reach / d.pick(std::vector<double>{1.1, 10, 1e10});
        range = std::min(1e150, d.pick(std::vector<double>{250, reach / 4, reach}));
    } else if (scale == Scale::tiny) {
        reach = d.pick(std::vector<double>{1e-310, 4e-320, 5e-324});
        speedTop = d.pick(std::vector<double>{1, 1e-300, 1e-310, 5e-324});
        // The smallest range taken is 1e-150, its square a normal double.
        range = d.pick(std::vector<double>{250, 1e-150, 1e-140});
    }
    const auto coordinate = [&]() -> double {
        if (scale == Scale::grid)
            return 10.0 * static_cast<double>(d.whole(0, 50));
        const double u = d.unit();
        return scale == Scale::huge ? (2 * u - 1) * reach : u * reach;
    };
    const auto speed = [&]() -> double {
        if (d.chance(0.15))
            return 0;
        if (scale == Scale::grid)
            return d.pick(std::vector<double>{0.5, 1, 2, 4, 5, 10, 20});
        return (0.05 + d.unit()) * speedTop;
    };
    std::vector<double> times;
    const auto time = [&]() -> double {
        if (!times.empty() && d.chance(0.3))
            return d.pick(times);
        double t = 0;
        if (scale == Scale::grid)
            t = static_cast<double>(d.whole(0, 30));
        else if (scale == Scale::tiny && d.chance(0.5))
            t = d.unit() * 1e-310;
        else
            t = d.unit() * 100;
        times.push_back(t);
        return t;
    };

    // Every number of the trace's lines; in a poisoned trace one of them is
    // not finite as written (or as strtod reads it), and the trace is an
    // error.
    int numbers = 0;
    const int poisonAt = kind.poison ? static_cast<int>(d.whole(0, 24)) : -1;
    bool poisoned = false;
    const auto put = [&](double v) {
        Number n = written(d, v, scale);
        if (numbers++ == poisonAt) {
            n.text = d.pick(std::vector<std::string>{"nan", "-nan", "NaN", "inf", "-inf", "Infinity", "1e999",
                                                     "-0x1p99999"});
            poisoned = true;
        }
        return n;
    };

    // The nodes; now and then the highest number names no line of its own
    // but a start point, or a node in the middle is never named.
    const std::int32_t named = static_cast<std::int32_t>(d.whole(1, 5));
    movement_reference::Trace& tr = c.trace;
    tr.nodes = named;
    tr.startX.assign(static_cast<std::size_t>(named), 0.0);
    tr.startY.assign(static_cast<std::size_t>(named), 0.0);

    std::vector<Line> lines;
    const std::string eol = kind.crlf ? "\r\n" : "\n";
    // A header as the generators write it, sometimes with the end time.
    const bool echoEnd = d.chance(0.4);
    double echoValue = 0;
    if (d.chance(0.5))
        lines.push_back({"#", false});
    for (std::int32_t i = 0; i < named; ++i) {
        if (i > 0 && i + 1 < named && d.chance(0.15))
            continue; // never named: at (0, 0) all the time
        const std::string node = "$node_(" + std::to_string(i) + ")";
        if (d.chance(0.85)) {
            const Number x = put(coordinate()), y = put(coordinate());
            lines.push_back({node + " set X_ " + x.text, false});
            lines.push_back({node + " set Y_ " + y.text, false});
            if (d.chance(0.5))
                lines.push_back({node + " set Z_ 0.000000000000", false});
            tr.startX[static_cast<std::size_t>(i)] = x.value;
            tr.startY[static_cast<std::size_t>(i)] = y.value;
        } else if (i + 1 == named) {
            lines.push_back({node + " set Z_ 0", false}); // names the node, at (0, 0)
        }
    }
    std::vector<Line> timed;
    const int count = static_cast<int>(d.whole(0, 16));
    for (int k = 0; k < count; ++k) {
        const std::int32_t node = static_cast<std::int32_t>(d.whole(0, named - 1));
        double x = coordinate(), y = coordinate();
        // Now and then a point at exactly the range from another node's
        // start: straight across, or on a 3-4-5 triangle.
        if (scale == Scale::grid && named > 1 && d.chance(0.3)) {
            const std::size_t other = static_cast<std::size_t>(d.whole(0, named - 1));
            const bool slant = d.chance(0.5);
            x = tr.startX[other] + (slant ? 0.6 * range : range);
            y = tr.startY[other] + (slant ? 0.8 * range : 0.0);
        }
        const Number t = put(time());
        const Number nx = put(x), ny = put(y), ns = put(speed());
        timed.push_back({"$ns_ at " + t.text + " \"$node_(" + std::to_string(node) + ") setdest " + nx.text + " " +
                             ny.text + " " + ns.text + "\"",
                         true});
        tr.setdests.push_back({t.value, node, nx.value, ny.value, ns.value});
    }

    // The file holds the events in time order, or shuffled; the meaning
    // is the same either way: the stable sort of the file's order.
    std::vector<std::size_t> order(tr.setdests.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return tr.setdests[a].time < tr.setdests[b].time; });
    if (shuffle)
        std::shuffle(order.begin(), order.end(), d.engine());
    std::vector<movement_reference::SetDest> inFileOrder;
    std::vector<Line> events;
    for (std::size_t k : order) {
        inFileOrder.push_back(tr.setdests[k]);
        events.push_back(timed[k]);
    }
    tr.setdests = inFileOrder;
    // A god line among the events, as ns-2's generator writes them, at
    // the time of the event before it.
    if (!events.empty() && d.chance(0.3)) {
        const std::size_t k = static_cast<std::size_t>(d.whole(1, static_cast<std::int64_t>(events.size())));
        events.insert(events.begin() + static_cast<std::ptrdiff_t>(k),
                      Line{"$ns_ at " + format("%.17g", tr.setdests[k - 1].time) + " \"$god_ set-dist 0 1 1\"",
                           false});
    }

    // The window: the echo block's end time, --end, or the last event.
    double lastTime = -std::numeric_limits<double>::infinity();
    for (const auto& s : tr.setdests)
        lastTime = std::max(lastTime, s.time);
    bool endKnown = true;
    if (echoEnd) {
        echoValue = scale == Scale::grid ? static_cast<double>(d.whole(5, 40)) : 5 + d.unit() * 100;
        if (scale == Scale::tiny && d.chance(0.5))
            echoValue = 1e-319;
        const Number e = written(d, echoValue, scale == Scale::grid ? Scale::grid : Scale::real);
        lines.insert(lines.begin(), Line{"#\tendTime    =    " + e.text, false});
        c.end = e.value;
    } else if (d.chance(0.5)) {
        c.end = scale == Scale::grid ? static_cast<double>(d.whole(5, 40)) : 5 + d.unit() * 100;
        c.options.insert(c.options.end(), {"--end", format("%.17g", c.end)});
    } else if (!tr.setdests.empty()) {
        c.end = lastTime;
    } else {
        endKnown = false;
    }
    if (d.chance(0.3) && endKnown && c.end > 0) {
        c.begin = scale == Scale::grid ? std::floor(c.end / 3) : c.end * d.unit() / 2;
        c.options.insert(c.options.end(), {"--begin", format("%.17g", c.begin)});
    }
    if (scale == Scale::grid && endKnown && d.chance(0.7)) {
        c.interval = (c.end - c.begin) / d.pick(std::vector<double>{4, 8, 16, 20, 40});
        if (c.interval > 0)
            c.options.insert(c.options.end(), {"--interval", format("%.17g", c.interval)});
    }
    c.links = d.chance(0.85);
    c.inclusive = d.chance(0.3);
    if (c.links) {
        c.ranges.push_back(range);
        if (d.chance(0.3))
            c.ranges.push_back(scale == Scale::grid || scale == Scale::tiny ? 2 * range : range / 2);
        std::string r;
        for (double v : c.ranges)
            r += (r.empty() ? "" : ",") + format("%.17g", v);
        c.options.insert(c.options.end(), {"-r", r});
        if (c.inclusive)
            c.options.push_back("--inclusive");
        c.options.insert(c.options.end(), {"--threads", std::to_string(d.whole(1, 3))});
    } else {
        c.options.push_back("--no-links");
    }

    double largest = std::fabs(echoEnd ? c.end : 0);
    for (std::size_t i = 0; i < tr.startX.size(); ++i)
        largest = std::max({largest, std::fabs(tr.startX[i]), std::fabs(tr.startY[i])});
    for (const auto& s : tr.setdests)
        largest = std::max({largest, std::fabs(s.time), std::fabs(s.x), std::fabs(s.y), std::fabs(s.speed)});
    if (poisoned) {
        c.expect = Case::error;
        c.why = "a number that is not finite";
    } else if (largest > 1e150) {
        c.expect = Case::error;
        c.why = "a number beyond 1e150 in magnitude";
    } else if (!endKnown) {
        c.expect = Case::error;
        c.why = "no end time";
    } else if (!(c.end > c.begin)) {
        c.expect = Case::error;
        c.why = "an empty window";
    }
    if (kind.placesAnywhere) {
        // The position lines among the events, as BonnMotion writes a
        // node's start just before its movement: ns-2 runs them at load
        // time wherever they stand, so the meaning is the same.
        std::vector<Line> head;
        for (const Line& l : lines) {
            if (l.text.find(") set ") == std::string::npos) {
                head.push_back(l);
                continue;
            }
            events.insert(events.begin() + d.whole(0, static_cast<std::int64_t>(events.size())), l);
        }
        lines = head;
    }
    for (const Line& l : events)
        lines.push_back(l);
    for (const Line& l : lines)
        c.text += l.text + eol;
    if (kind.last != Last::whole) {
        // The last line without its line end: whole, it means what it
        // meant; cut inside a setdest line (at least its closing quote
        // gone), the input is cut short.
        c.text.resize(c.text.size() - eol.size());
        const std::size_t start = c.text.rfind('\n') + 1; // 0 when there is one line
        const std::string last = c.text.substr(start);
        if (kind.last == Last::cutShort && last.find("setdest") != std::string::npos) {
            c.text.resize(start + static_cast<std::size_t>(d.whole(1, static_cast<std::int64_t>(last.size()) - 1)));
            c.expect = Case::error;
            c.why = "a last line cut short";
        }
    }
    return c;
}

// ---------------------------------------------------------- comparison

struct Compare {
    std::vector<std::string> faults;

    void same(const std::string& what, double got, double want)
    {
        if (std::isnan(want) && std::isnan(got))
            return;
        const double tolerance = 2e-6 * std::max(1.0, std::fabs(want));
        if (!(std::fabs(got - want) <= tolerance) && !(got == want))
            faults.push_back(what + ": " + format("%.17g", got) + ", the reference " + format("%.17g", want));
    }
    void count(const std::string& what, double got, std::int64_t want)
    {
        if (got != static_cast<double>(want))
            faults.push_back(what + ": " + format("%.17g", got) + ", the reference " + std::to_string(want));
    }
    // A JSON figure: a number, or null for a value that is not finite.
    void figure(const std::string& what, const Json& got, double want, bool isCount = false)
    {
        if (got.kind == Json::null) {
            if (std::isfinite(want))
                faults.push_back(what + ": null, the reference " + format("%.17g", want));
            return;
        }
        if (got.kind != Json::number) {
            faults.push_back(what + ": not a number");
            return;
        }
        if (isCount)
            count(what, got.value, static_cast<std::int64_t>(want));
        else
            same(what, got.value, want);
    }
    // A mean over an empty set: null.
    void mean(const std::string& what, const Json& got, double want)
    {
        if (std::isnan(want)) {
            if (got.kind != Json::null)
                faults.push_back(what + ": over an empty set, " + format("%.17g", got.value) + " instead of null");
            return;
        }
        figure(what, got, want);
    }
};

std::vector<double> sampleTimes(double begin, double end, double step)
{
    std::vector<double> times;
    for (std::int64_t k = 0; begin + static_cast<double>(k) * step <= end + 1e-9 * step; ++k)
        times.push_back(std::min(begin + static_cast<double>(k) * step, end));
    return times;
}

struct Reference {
    movement_reference::Figures movement;
    links_reference::Paths paths;
    std::vector<std::vector<links_reference::Interval>> intervals; // per range
    std::vector<mobstat::LinkFigures> links;
};

Reference referenceOf(const Case& c)
{
    Reference r;
    r.movement = movement_reference::figures(c.trace, c.begin, c.end);
    r.paths = movement_reference::paths(c.trace);
    const double step = c.interval > 0 ? c.interval : (c.end - c.begin) / 1000;
    const std::vector<double> times = sampleTimes(c.begin, c.end, step);
    for (double range : c.ranges) {
        r.intervals.push_back(links_reference::linkIntervals(r.paths, range, c.inclusive, c.begin));
        r.links.push_back(links_reference::intervalFigures(r.intervals.back(), r.paths, c.trace.nodes, range,
                                                           c.inclusive, c.begin, c.end, times));
    }
    return r;
}

void compareReport(const Case& c, const Reference& r, const Json& report, Compare& k)
{
    const Json& s = report["scenario"];
    const movement_reference::Figures& m = r.movement;
    k.figure("nodes", s["nodes"], c.trace.nodes, true);
    k.figure("leg_lines", s["leg_lines"], static_cast<double>(m.legLines), true);
    k.figure("stop_lines", s["stop_lines"], static_cast<double>(m.stopLines), true);
    k.figure("begin", s["begin"], c.begin);
    k.figure("end", s["end"], c.end);
    k.figure("min_x", s["min_x"], m.minX);
    k.figure("max_x", s["max_x"], m.maxX);
    k.figure("min_y", s["min_y"], m.minY);
    k.figure("max_y", s["max_y"], m.maxY);
    const Json& mv = report["movement"];
    k.figure("mean_speed", mv["mean_speed"], m.meanSpeed);
    k.figure("moving_fraction", mv["moving_fraction"], m.movingFraction);
    k.figure("legs", mv["legs"], static_cast<double>(m.legs), true);
    k.mean("mean_leg_length", mv["mean_leg_length"], m.meanLegLength);
    k.mean("mean_leg_duration", mv["mean_leg_duration"], m.meanLegDuration);
    k.figure("pauses", mv["pauses"], static_cast<double>(m.pauses), true);
    k.mean("mean_pause", mv["mean_pause"], m.meanPause);
    k.figure("total_distance", mv["total_distance"], m.totalDistance);
    const Json& st = report["settling"];
    k.figure("first_tenth_speed", st["first_tenth_speed"], m.firstTenthSpeed);
    k.figure("last_tenth_speed", st["last_tenth_speed"], m.lastTenthSpeed);
    // At the very threshold the verdict is the rounding's.
    const double margin = std::fabs(std::fabs(m.lastTenthSpeed - m.firstTenthSpeed) - 0.1 * m.firstTenthSpeed);
    if (margin > 1e-9 * std::max(1.0, m.firstTenthSpeed) && st["settled"].flag != m.settled)
        k.faults.push_back(std::string("settled: ") + (st["settled"].flag ? "true" : "false"));

    const Json& links = report["links"];
    if (links.items.size() != c.ranges.size()) {
        k.faults.push_back("links: " + std::to_string(links.items.size()) + " ranges");
        return;
    }
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        const Json& l = links.items[i];
        const mobstat::LinkFigures& f = r.links[i];
        const std::string at = "range " + format("%g", c.ranges[i]) + ": ";
        const auto n = [](std::int64_t v) { return static_cast<double>(v); };
        k.figure(at + "range", l["range"], c.ranges[i]);
        k.figure(at + "link_ups", l["link_ups"], n(f.ups), true);
        k.figure(at + "link_downs", l["link_downs"], n(f.downs), true);
        k.figure(at + "link_changes", l["link_changes"], n(f.ups + f.downs), true);
        k.figure(at + "changes_per_node_second", l["changes_per_node_second"], f.changesPerNodeSecond);
        k.figure(at + "mean_degree", l["mean_degree"], f.meanDegree);
        k.figure(at + "isolated_fraction", l["isolated_fraction"], f.isolatedFraction);
        k.figure(at + "completed_links", l["completed_links"], n(f.completedLinks), true);
        const bool none = f.completedLinks == 0;
        k.mean(at + "duration_mean", l["duration_mean"], none ? nan : f.durationMean);
        k.mean(at + "duration_median", l["duration_median"], none ? nan : f.durationMedian);
        k.mean(at + "duration_p90", l["duration_p90"], none ? nan : f.durationP90);
        k.figure(at + "cut_off_links", l["cut_off_links"], n(f.cutOffLinks), true);
        k.figure(at + "pairs_ever_linked", l["pairs_ever_linked"], n(f.pairsEverLinked), true);
        k.figure(at + "samples", l["samples"], n(static_cast<std::int64_t>(f.samples.size())), true);
        k.figure(at + "mean_components", l["mean_components"], f.meanComponents);
        k.figure(at + "largest_component_fraction", l["largest_component_fraction"], f.largestFraction);
        // Of one node there is no pair to have a path.
        k.mean(at + "path_availability", l["path_availability"], f.pathAvailability);
        k.figure(at + "connected_fraction", l["connected_fraction"], f.connectedFraction);
        if (l["inclusive"].flag != c.inclusive)
            k.faults.push_back(at + "inclusive");
    }
}

void compareNodes(const Case& c, const Reference& r, const std::string& csv, Compare& k)
{
    const std::vector<std::string> rows = splitLines(csv);
    const std::string header = "node,distance,moving_fraction";
    if (rows.size() != static_cast<std::size_t>(c.trace.nodes) + 1) {
        k.faults.push_back("per-node: " + std::to_string(rows.size()) + " rows");
        return;
    }
    if (rows[0].rfind(header, 0) != 0)
        k.faults.push_back("per-node header: " + rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        std::stringstream in(rows[i]);
        std::string cell;
        while (std::getline(in, cell, ','))
            cells.push_back(cell);
        if (cells.size() != 3 + 2 * c.ranges.size()) {
            k.faults.push_back("per-node row " + rows[i]);
            continue;
        }
        const std::size_t node = i - 1;
        const std::string at = "node " + std::to_string(node) + " ";
        k.count(at + "number", std::strtod(cells[0].c_str(), nullptr), static_cast<std::int64_t>(node));
        k.same(at + "distance", std::strtod(cells[1].c_str(), nullptr), r.movement.nodeDistance[node]);
        k.same(at + "moving_fraction", std::strtod(cells[2].c_str(), nullptr), r.movement.nodeMovingFraction[node]);
        for (std::size_t j = 0; j < c.ranges.size(); ++j) {
            k.count(at + "link_changes", std::strtod(cells[3 + 2 * j].c_str(), nullptr), r.links[j].nodeChanges[node]);
            k.same(at + "degree", std::strtod(cells[4 + 2 * j].c_str(), nullptr), r.links[j].nodeDegree[node]);
        }
    }
}

void compareLinksFile(const Case& c, const Reference& r, const std::string& text, Compare& k)
{
    struct Row {
        int a, b;
        double up, down;
    };
    std::vector<Row> got, want;
    for (const std::string& line : splitLines(text)) {
        Row row{};
        if (std::sscanf(line.c_str(), "%d %d %lf %lf", &row.a, &row.b, &row.up, &row.down) != 4) {
            k.faults.push_back("links file line: " + line);
            return;
        }
        got.push_back(row);
    }
    for (const links_reference::Interval& iv : r.intervals.front())
        if (iv.up <= c.end)
            want.push_back({iv.a, iv.b, iv.up, std::min(iv.down, c.end)});
    const auto byPair = [](const Row& x, const Row& y) {
        return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.up < y.up;
    };
    for (std::size_t i = 1; i < got.size(); ++i)
        if (got[i].up < got[i - 1].up)
            k.faults.push_back("links file out of order of up at line " + std::to_string(i + 1));
    std::sort(got.begin(), got.end(), byPair);
    std::sort(want.begin(), want.end(), byPair);
    if (got.size() != want.size()) {
        k.faults.push_back("links file: " + std::to_string(got.size()) + " intervals, the reference " +
                           std::to_string(want.size()));
        return;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string at = "link " + std::to_string(want[i].a) + "-" + std::to_string(want[i].b) + " ";
        k.count(at + "a", got[i].a, want[i].a);
        k.count(at + "b", got[i].b, want[i].b);
        // Written with 12 digits after the point.
        k.same(at + "up", got[i].up, want[i].up);
        k.same(at + "down", got[i].down, want[i].down);
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One line "mobstat: FILE...: what" and nothing else.
bool isOneLineError(const testing_support::ProgramRun& run, const std::string& file)
{
    return run.status == 1 && run.out.empty() && run.err.rfind("mobstat: " + file, 0) == 0 &&
           run.err.find('\n') == run.err.size() - 1 && run.err.size() > ("mobstat: " + file).size() + 3;
}

struct Tally {
    int figures = 0, errors = 0;
    std::int64_t changes = 0, pauses = 0; // compared
};

// Runs the case from a file and from a pipe; returns the faults found.
std::vector<std::string> check(const Case& c, const ScratchDir& dir, Tally& tally)
{
    std::vector<std::string> faults;
    const std::string file = dir.file("trace.tcl"), nodes = dir.file("nodes.csv"), links = dir.file("links.txt");
    writeFile(file, c.text);
    std::remove(nodes.c_str());
    std::remove(links.c_str());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--format", "json", "--per-node", nodes});
    if (c.links && c.ranges.size() == 1)
        args.insert(args.end(), {"--links", links});
    args.push_back(file);
    testing_support::RunOptions options;
    options.fake = false;
    options.timeoutSeconds = 20;
    const testing_support::ProgramRun run = testing_support::runProgram(mobstat_support::mobstatPath(), args, options);
    std::string command = "mobstat";
    for (const std::string& a : args)
        command += " " + a;

    if (c.expect == Case::error || (c.expect == Case::either && run.status != 0)) {
        if (!isOneLineError(run, file))
            faults.push_back("expected a one-line error with status 1 (" +
                             (c.why.empty() ? std::string("or the figures") : c.why) + "), got status " +
                             std::to_string(run.status) + ": " + run.err.substr(0, 300));
        // A failed run leaves no side file behind.
        for (const std::string& side : {nodes, links})
            if (exists(side))
                faults.push_back("the failed run left " + side);
        ++tally.errors;
        if (!faults.empty())
            faults.push_back(command);
        return faults;
    }
    if (run.status != 0) {
        faults.push_back("status " + std::to_string(run.status) + ": " + run.err.substr(0, 300));
        faults.push_back(command);
        return faults;
    }
    ++tally.figures;
    JsonParser parser{run.out};
    const Json report = parser.parse();
    if (!parser.ok || report.kind != Json::object) {
        faults.push_back("the report is not JSON: " + run.out.substr(0, 300));
        return faults;
    }
    const Reference r = referenceOf(c);
    tally.pauses += r.movement.pauses;
    for (const mobstat::LinkFigures& f : r.links)
        tally.changes += f.ups + f.downs;
    Compare k;
    compareReport(c, r, report, k);
    compareNodes(c, r, readFile(nodes), k);
    if (c.links && c.ranges.size() == 1)
        compareLinksFile(c, r, readFile(links), k);
    faults = k.faults;

    // Through a pipe: the same report, or a one-line error for what a
    // pipe cannot give (a node or start point after the link analysis
    // began, no end time, lines too far out of order).
    std::string words;
    for (const std::string& a : c.options)
        words += " '" + a + "'";
    const testing_support::ProgramRun piped =
        mobstat_support::runMobstatFromPipe(file, words + " --format json");
    if (piped.status == 0) {
        if (piped.out != run.out)
            faults.push_back("a pipe gives another report:\n" + piped.out);
    } else if (!isOneLineError(piped, "standard input")) {
        faults.push_back("from a pipe, status " + std::to_string(piped.status) + ": " + piped.err.substr(0, 300));
    }
    if (!faults.empty())
        faults.push_back(command);
    return faults;
}


TEST(MobstatDifferential, RandomTracesGiveTheReferencesFiguresOrAClearError)
{
    // The kinds of input drawn.
    const std::vector<Kind> kinds = {
        {Scale::grid, true, false, Last::whole, 80},
        {Scale::real, true, false, Last::whole, 60},
        {Scale::real, true, true, Last::noFeed, 20},
        {Scale::huge, true, false, Last::whole, 20},
        {Scale::tiny, true, true, Last::whole, 20},
        {Scale::grid, false, false, Last::whole, 120},
        {Scale::real, false, false, Last::whole, 120},
        {Scale::grid, false, true, Last::whole, 40},
        {Scale::real, false, true, Last::noFeed, 40},
        {Scale::grid, false, false, Last::noFeed, 30},
        {Scale::real, false, false, Last::cutShort, 30},
        {Scale::grid, false, true, Last::cutShort, 30},
        {Scale::huge, false, false, Last::whole, 80},
        {Scale::tiny, false, false, Last::whole, 80},
        {Scale::huge, false, true, Last::noFeed, 20},
        {Scale::real, true, false, Last::whole, 40, true},
        {Scale::grid, false, true, Last::whole, 20, true},
        {Scale::grid, true, false, Last::whole, 40, false, true},
        {Scale::real, true, true, Last::noFeed, 30, false, true},
    };
    Draw d(20261218);
    ScratchDir dir;
    int index = 0, checked = 0, failed = 0;
    Tally tally;
    // The sanitized build runs the program some times slower: it checks
    // every sanitizerSlowdown-th case of every kind (all are drawn, so
    // the cases are those of the full run).
    const int every = static_cast<int>(testing_support::sanitizerSlowdown);
    for (const Kind& kind : kinds) {
        for (int i = 0; i < kind.cases; ++i) {
            const Case c = drawCase(d, index++, kind);
            if (i % every != 0)
                continue;
            ++checked;
            const std::vector<std::string> faults = check(c, dir, tally);
            if (faults.empty())
                continue;
            ++failed;
            std::string all;
            for (const std::string& f : faults)
                all += "  " + f + "\n";
            ADD_FAILURE() << c.name << ":\n" << all << "the trace:\n" << c.text;
            if (failed >= 20)
                return;
        }
    }
    // Inputs that name no node have no figures in any form.
    for (const std::string text : {"", "\n", "#\n", "#\tendTime    =    10.00\r\n", "$god_ set-dist 0 1 1\n",
                                   "$ns_ at 1 \"$god_ set-dist 0 1 2\""}) {
        Case c;
        c.name = "no node: \"" + text + "\"";
        c.text = text;
        c.options = {"--end", "10"};
        c.expect = Case::error;
        c.why = "no node";
        for (const std::string& f : check(c, dir, tally))
            ADD_FAILURE() << c.name << ": " << f;
    }
    // Most cases give figures: the comparison is not passed by errors.
    EXPECT_GT(tally.figures, 2 * tally.errors);
    std::printf("%d cases of %d drawn: %d with figures (%lld link changes, %lld pauses), %d refused\n", checked,
                index, tally.figures,
                static_cast<long long>(tally.changes), static_cast<long long>(tally.pauses), tally.errors);
}

} // namespace
