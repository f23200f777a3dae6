/*
 * Records what a page needs to replay a trace, then builds that page. During the pass the recorder
 * collects echoed arena sizes, the leg each node is on at the start of the window, later legs, and
 * links paired up from their up and down events; counts run on past the storage bounds so that
 * viewTooLarge can refuse the trace. Afterwards viewPage writes all this as one JSON object, with
 * the links packed into a base64 bit stream whose time step is coarsened to meet a size budget,
 * and puts it into the page template.
 */
#include "view.h"

#include "report.h"
#include "trace_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace mobstat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// "# NAME = NUMBER", as the generators' echo block writes it (the
// reader's echoNumber), also with carriage returns among the blanks at
// its end.
bool echoValue(std::string_view text, std::string_view name, double& value)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return echoNumber(text, name, value);
}

// Grows both tables together, so that hasFirst[i] can be tested wherever first[i] exists. New
// entries count as not yet recorded.
void ensureFirst(ViewRecorder& v, std::int32_t node)
{
    const std::size_t need = static_cast<std::size_t>(node) + 1;
    if (v.first.size() < need) {
        v.first.resize(need);
        v.hasFirst.resize(need, false);
    }
}

// Numbers as the shortest text that reads back to the same double; the
// infinities as numbers JSON reads as them.
void putNumber(std::string& out, double x)
{
    // JSON has no NaN, so null stands for a number that is undefined, such as the range when none
    // is given.
    if (std::isnan(x)) {
        out += "null";
        return;
    }
    if (std::isinf(x)) {
        out += x > 0 ? "1e999" : "-1e999";
        return;
    }
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough and the result of to_chars needs no check.
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, x);
    out.append(text, r.ptr);
}

void putString(std::string& out, std::string_view s)
{
    out += '"';
    for (const char c : s) {
        // Unsigned, because a char may be signed: bytes of 0x80 and up would then be negative,
        // pass the test for control characters and be escaped wrongly. They are copied as they
        // are.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04x", u);
            out += text;
        } else {
            out += c;
        }
    }
    out += '"';
}

template <class Get>
void putArray(std::string& out, std::size_t n, Get get)
{
    out += '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            out += ',';
        putNumber(out, get(i));
    }
    out += ']';
}

// Packs codes of varying width into bytes, the highest bit first. Between calls fewer than 8 bits
// are pending; finish has to be called once at the end to get them out.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0; // pending, the oldest highest
    int count = 0;

    // The low n bits of value, highest first (n <= 56).
    void put(std::uint64_t value, int n)
    {
        while (n > 0) {
            // Fewer than 8 bits are pending at the start of a round, so at least 49 more fit and a
            // value of up to 56 bits takes at most two rounds. The limit of 56 keeps the pending
            // bits within the 64-bit word.
            const int take = std::min(n, 56 - count);
            const std::uint64_t part = (value >> (n - take)) & ((std::uint64_t{1} << take) - 1);
            bits = (bits << take) | part;
            count += take;
            n -= take;
            while (count >= 8) {
                bytes.push_back(static_cast<std::uint8_t>(bits >> (count - 8)));
                count -= 8;
            }
            bits &= (std::uint64_t{1} << count) - 1;
        }
    }

    // Exponential-Golomb code of order k.
    void golomb(std::uint64_t value, int k)
    {
        // Adding 2^k makes the number at least k + 1 bits wide; each further bit is announced by
        // one leading zero, which lets a decoder find the width. With k = 0, 3 becomes 4 and is
        // written 00100; with k = 2, 5 becomes 9 and is written 01001.
        const std::uint64_t w = value + (std::uint64_t{1} << k);
        const int width = static_cast<int>(std::bit_width(w));
        put(0, width - k - 1);
        put(w, width);
    }

    void finish()
    {
        // Fills the last byte with zeros on the right: pending bits 101 give 10100000.
        if (count > 0)
            bytes.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
        count = 0;
        bits = 0;
    }
};

std::string base64(const std::vector<std::uint8_t>& in)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two letters and two equals signs, two bytes give three letters and
    // one, so the length stays a multiple of four.
    if (i < in.size()) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (i + 1 < in.size())
            v |= std::uint32_t{in[i + 1]} << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The order encodeSorted depends on: by pair, then by up time for a pair that links more than
// once.
bool byPairThenUp(const ViewLink& x, const ViewLink& y)
{
    if (x.a != y.a)
        return x.a < y.a;
    if (x.b != y.b)
        return x.b < y.b;
    return x.up < y.up;
}

// The exponents of the finest and the coarsest step for a window: at
// most 2^40 steps, at least 2^16.
int finestStep(double width)
{
    // A width of 1000 lies below 2^10, so the finest step is 2^-30. The floor of -1022 keeps the
    // step a normal double for very narrow windows.
    const int top = std::ilogb(width) + 1; // width < 2^top
    return std::max(top - 40, -1022);
}

// For a width of 1000 this is 2^-6, which cuts the window into 64000 steps. It is never finer than
// the finest step, so the bisection has a valid interval.
int coarsestStep(double width) { return std::max(std::ilogb(width) + 1 - 16, finestStep(width)); }

// The stream of links already ordered by pair and up time.
LinkStream encodeSorted(const std::vector<ViewLink>& links, double begin, double end, int step)
{
    LinkStream s;
    s.step = step;
    const double q = std::ldexp(1.0, step);
    const double width = end - begin;
    const std::uint64_t top = static_cast<std::uint64_t>(std::ceil(width / q)); // the end, in steps
    // Every up time takes the same number of bits, enough for top + 1: 16 bits for 64000 steps.
    s.upBits = static_cast<int>(std::bit_width(top + 1));
    // Rounds to the nearest step from the start of the window and clamps to 0 .. top, so times
    // outside the window cannot give a negative or oversized count.
    auto steps = [&](double t) -> std::uint64_t {
        if (!(t > begin))
            return 0;
        const double k = std::nearbyint((t - begin) / q);
        return k >= static_cast<double>(top) ? top : static_cast<std::uint64_t>(k);
    };
    // Durations in steps, and their mean for the order of the codes.
    std::vector<std::uint64_t> ups(links.size()), durations(links.size());
    double sum = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        ups[i] = steps(links[i].up);
        // A link that is still up gets an end one step past the window, which tells it apart from
        // one that goes down exactly at the end. The maximum keeps the unsigned difference from
        // wrapping.
        const std::uint64_t down = std::isinf(links[i].down) ? top + 1 : std::max(steps(links[i].down), ups[i]);
        durations[i] = down - ups[i];
        sum += static_cast<double>(durations[i]);
    }
    const double mean = links.empty() ? 0 : sum / static_cast<double>(links.size());
    // The order is the whole part of the base-2 logarithm of the mean, which keeps typical
    // durations short. A mean of 100 gives 6, and durations of 0 to 63 steps then take 7 bits
    // each.
    s.durationK = std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(mean))) - 1);
    BitWriter w;
    std::int32_t a = 0, b = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const ViewLink& l = links[i];
        // Pairs are written as differences from the link before, starting from (0, 0). After (0,
        // 1), the same pair again is 0 and 0, while (2, 5) is 2 and then 5 - 2 - 1 = 2. This needs
        // sorted links with a < b, as a negative difference would wrap to a huge code.
        w.golomb(static_cast<std::uint64_t>(l.a - a), 0);
        if (l.a == a)
            w.golomb(static_cast<std::uint64_t>(l.b - b), 0);
        else
            w.golomb(static_cast<std::uint64_t>(l.b - l.a - 1), 0);
        a = l.a;
        b = l.b;
        w.put(ups[i], s.upBits);
        w.golomb(durations[i], s.durationK);
    }
    w.finish();
    s.bytes = std::move(w.bytes);
    return s;
}

} // namespace

void viewComment(ViewRecorder& v, std::string_view text)
{
    // Only comments ahead of the first leg event count as the head of the trace. Within it, the
    // first finite value above 0 is kept for each side.
    if (v.anyLeg)
        return;
    double x = 0;
    if (!v.echoMaxX && echoValue(text, "maxX", x) && std::isfinite(x) && x > 0) {
        v.echoMaxX = true;
        v.maxX = x;
    }
    if (!v.echoMaxY && echoValue(text, "maxY", x) && std::isfinite(x) && x > 0) {
        v.echoMaxY = true;
        v.maxY = x;
    }
}

// Keeps in first[i] the leg the node is on when the window begins: initially the leg before its
// first event, then each new leg that starts no later than the window. Legs that start inside the
// window are appended, and later ones are dropped.
void viewLeg(ViewRecorder& v, std::int32_t node, const Leg& before, const Leg& after)
{
    v.anyLeg = true;
    ensureFirst(v, node);
    const std::size_t i = static_cast<std::size_t>(node);
    if (!v.hasFirst[i]) {
        v.first[i] = before;
        v.hasFirst[i] = true;
    }
    if (after.start > v.end)
        return;
    if (after.start <= v.begin) {
        v.first[i] = after;
        return;
    }
    // Counts on past the bound without storing, so memory stays limited while viewTooLarge can
    // still see that the bound was passed.
    if (++v.legCount > viewMaxLegs)
        return;
    v.legNode.push_back(node);
    v.legs.push_back(after);
}

// Gives a node that never had a leg event the leg it ends on, so it still appears on the page. A
// leg already recorded by viewLeg is left alone.
void viewNode(ViewRecorder& v, std::int32_t node, const Leg& last)
{
    ensureFirst(v, node);
    const std::size_t i = static_cast<std::size_t>(node);
    if (!v.hasFirst[i]) {
        v.first[i] = last;
        v.hasFirst[i] = true;
    }
}

void viewLinkEvents(ViewRecorder& v, const std::vector<LinkEvent>& events)
{
    for (const LinkEvent& e : events) {
        // The pair in one word, a in the upper half. The cast of b to 32 unsigned bits keeps a
        // sign extension from spilling into a's half.
        const std::uint64_t key = (static_cast<std::uint64_t>(e.a) << 32) | static_cast<std::uint32_t>(e.b);
        if (e.up) {
            if (++v.linkCount > viewMaxLinks)
                continue;
            // Maps the pair to its place in links until its down event arrives. The entry is
            // erased then, so the same pair coming up again starts a new link; one that never goes
            // down keeps an infinite end.
            v.open[key] = static_cast<std::uint32_t>(v.links.size());
            v.links.push_back(ViewLink{e.a, e.b, e.time, infinity});
        } else {
            const auto it = v.open.find(key);
            if (it == v.open.end())
                continue; // its up was past the bound
            v.links[it->second].down = e.time;
            v.open.erase(it);
        }
    }
}

// Returns the message for the first bound that is passed, or an empty string. It has to be asked
// once the recording is complete, since the counts grow until then.
std::string viewTooLarge(const ViewRecorder& v, std::int32_t nodes)
{
    if (nodes > viewMaxNodes)
        return "--view: the trace has " + std::to_string(nodes) + " nodes, more than a page shows (" +
               std::to_string(viewMaxNodes) + "); view a trace of fewer nodes";
    if (v.legCount > viewMaxLegs)
        return "--view: more than " + std::to_string(viewMaxLegs) +
               " setdest lines in the window, more than a page plays; view a shorter window "
               "(--begin, --end)";
    if (v.linkCount > viewMaxLinks)
        return "--view: more than " + std::to_string(viewMaxLinks) +
               " links come up in the window, more than a page plays; view a shorter window "
               "(--begin, --end) or a smaller range (-r)";
    return {};
}

LinkStream encodeLinks(std::vector<ViewLink> links, double begin, double end, int step)
{
    std::sort(links.begin(), links.end(), byPairThenUp);
    return encodeSorted(links, begin, end, step);
}

LinkStream encodeLinksWithin(const std::vector<ViewLink>& unsorted, double begin, double end,
                             std::int64_t budget)
{
    std::vector<ViewLink> links = unsorted;
    // Sorted once here, since the order does not depend on the step and the stream is encoded
    // several times below.
    std::sort(links.begin(), links.end(), byPairThenUp);
    const double width = end - begin;
    int lo = finestStep(width), hi = coarsestStep(width);
    LinkStream best = encodeSorted(links, begin, end, lo);
    if (static_cast<std::int64_t>(best.bytes.size()) <= budget)
        return best;
    // If even the coarsest step exceeds the budget, this stream is what gets returned, so the
    // budget is a goal and not a hard limit.
    best = encodeSorted(links, begin, end, hi);
    // The stream shrinks as the step grows: the finest step that fits,
    // by bisection (lo does not fit, hi fits or is the coarsest).
    while (hi - lo > 1) {
        // From -30 and -6 the first try is -18. A stream that fits becomes the best so far and
        // lets finer steps be tried; otherwise the search moves to coarser ones.
        const int mid = lo + (hi - lo) / 2;
        LinkStream s = encodeSorted(links, begin, end, mid);
        if (static_cast<std::int64_t>(s.bytes.size()) <= budget) {
            hi = mid;
            best = std::move(s);
        } else {
            lo = mid;
        }
    }
    return best;
}

std::string viewPage(const ViewRecorder& v, const Analysis& a, double range, bool inclusive)
{
    std::string d;
    d.reserve(64 + 60 * v.legs.size() + 4 * v.links.size() + 30 * static_cast<std::size_t>(a.nodes));
    d += "{\"format\":1,\"nodes\":";
    d += std::to_string(a.nodes);
    d += ",\"begin\":";
    putNumber(d, a.begin);
    d += ",\"end\":";
    putNumber(d, a.end);
    d += ",\"range\":";
    putNumber(d, range > 0 ? range : std::nan(""));
    d += ",\"inclusive\":";
    d += inclusive ? "true" : "false";
    // The arena: the echo block's, else the extent of the positions.
    const MovementFigures& m = a.movement;
    // Both sides have to be echoed, else the arena is the extent of the positions; a lone maxX is
    // not mixed with it.
    const bool echo = v.echoMaxX && v.echoMaxY;
    d += ",\"arena\":[";
    putNumber(d, echo ? 0.0 : m.minX);
    d += ',';
    putNumber(d, echo ? 0.0 : m.minY);
    d += ',';
    putNumber(d, echo ? v.maxX : m.maxX);
    d += ',';
    putNumber(d, echo ? v.maxY : m.maxY);
    d += echo ? "],\"arenaFrom\":\"echo\"" : "],\"arenaFrom\":\"extent\"";

    // Legs grouped by node, each node's in the order of its lines.
    const std::size_t n = static_cast<std::size_t>(a.nodes);
    // A counting sort: counts are stored one place up and then summed, so the legs of node i end
    // up at startOf[i] up to startOf[i + 1]. Legs of nodes 1, 0, 1 give startOf 0, 1, 3 and order
    // 1, 0, 2. Every recorded node has to be below a.nodes.
    std::vector<std::size_t> startOf(n + 1, 0);
    for (const std::int32_t node : v.legNode)
        ++startOf[static_cast<std::size_t>(node) + 1];
    for (std::size_t i = 0; i < n; ++i)
        startOf[i + 1] += startOf[i];
    std::vector<std::size_t> order(v.legs.size());
    {
        std::vector<std::size_t> next(startOf.begin(), startOf.end() - 1);
        for (std::size_t k = 0; k < v.legs.size(); ++k)
            order[next[static_cast<std::size_t>(v.legNode[k])]++] = k;
    }
    d += ",\"legs\":[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            d += ',';
        // A node without a recorded leg still gets an entry, because the place in the array is
        // what identifies the node.
        const Leg f = i < v.first.size() && v.hasFirst[i] ? v.first[i] : Leg{-infinity, -infinity, 0, 0, 0, 0};
        d += '[';
        for (const double x : {f.fromX, f.fromY, f.start, f.arrive, f.toX, f.toY}) {
            putNumber(d, x);
            d += ',';
        }
        d.pop_back();
        for (std::size_t k = startOf[i]; k < startOf[i + 1]; ++k) {
            const Leg& l = v.legs[order[k]];
            d += ',';
            putNumber(d, l.start);
            // A leg that arrives as it starts is a stop and is written as its start and null; a
            // moving leg is its start, arrival and target. Where a leg begins in space is not
            // written.
            if (l.arrive == l.start) {
                d += ",null";
                continue;
            }
            for (const double x : {l.arrive, l.toX, l.toY}) {
                d += ',';
                putNumber(d, x);
            }
        }
        d += ']';
    }
    d += ']';

    if (range > 0) {
        const LinkStream s = encodeLinksWithin(v.links, a.begin, a.end, linkBudgetBytes);
        // The step, upBits and durationK go along with the data because the stream itself does not
        // hold them, and a decoder needs them as well as the count to read it.
        d += ",\"links\":{\"count\":" + std::to_string(v.links.size()) + ",\"step\":" + std::to_string(s.step) +
             ",\"upBits\":" + std::to_string(s.upBits) + ",\"durationK\":" + std::to_string(s.durationK) +
             ",\"data\":\"" + base64(s.bytes) + "\"}";
    } else {
        d += ",\"links\":null";
    }

    // The series, paired with the connectivity samples of the range.
    const std::size_t rows =
        a.links.empty() || range <= 0 ? a.series.size() : std::min(a.series.size(), a.links[0].samples.size());
    // Only the first range's samples are used. Without a range the pointer is null and the three
    // connectivity arrays are left out.
    const std::vector<ConnectivitySample>* c = a.links.empty() || range <= 0 ? nullptr : &a.links[0].samples;
    d += ",\"series\":{\"time\":";
    putArray(d, rows, [&](std::size_t k) { return a.series[k].time; });
    d += ",\"meanSpeed\":";
    putArray(d, rows, [&](std::size_t k) { return a.series[k].meanSpeed; });
    if (c != nullptr) {
        d += ",\"meanDegree\":";
        putArray(d, rows, [&](std::size_t k) { return (*c)[k].meanDegree; });
        d += ",\"components\":";
        putArray(d, rows, [&](std::size_t k) { return static_cast<double>((*c)[k].components); });
        d += ",\"largest\":";
        putArray(d, rows, [&](std::size_t k) { return (*c)[k].largestFraction; });
    }
    d += "},\"warning\":";
    putString(d, settlingWarning(a.movement));
    d += '}';

    // The data replaces the mark in the template; the text before and after it is copied
    // unchanged.
    const std::string_view page = viewPageTemplate;
    constexpr std::string_view mark = "@MOBSTAT_DATA@";
    const std::size_t at = page.find(mark);
    std::string out;
    out.reserve(page.size() + d.size());
    out += page.substr(0, at);
    out += d;
    out += page.substr(at + mark.size());
    return out;
}

} // namespace mobstat
