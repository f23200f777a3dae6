#include "god_table.h"

#include <algorithm>
#include <cstddef>

namespace mobstat {

namespace {

// No path, in the table's own 16 bits.
constexpr std::uint16_t noPath = 0xffff;

std::size_t entry(const GodTable& t, std::int32_t i, std::int32_t j)
{
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(t.nodes) + static_cast<std::size_t>(j);
}

// A fresh mark for the scratch stamps; all earlier marks become stale.
std::uint32_t nextMark(GodTable& t)
{
    if (t.epoch == UINT32_MAX) {
        std::fill(t.stamp.begin(), t.stamp.end(), 0u);
        t.epoch = 0;
    }
    return ++t.epoch;
}

// Writes one count, remembering the pair's count before the batch the
// first time the pair i < j is written in it.
void setHops(GodTable& t, std::int32_t i, std::int32_t j, std::uint16_t value)
{
    const std::size_t e = entry(t, i, j);
    if (i < j) {
        std::uint64_t& word = t.touchedBits[e / 64];
        const std::uint64_t bit = std::uint64_t{1} << (e % 64);
        if ((word & bit) == 0) {
            word |= bit;
            t.touched.push_back({i, j, t.hops[e]});
        }
    }
    t.hops[e] = value;
}

bool linked(const GodTable& t, std::int32_t a, std::int32_t b)
{
    const auto& na = t.neighbours[static_cast<std::size_t>(a)];
    return std::find(na.begin(), na.end(), b) != na.end();
}

void unlinkOne(std::vector<std::int32_t>& list, std::int32_t node)
{
    auto it = std::find(list.begin(), list.end(), node);
    *it = list.back();
    list.pop_back();
}

bool addLink(GodTable& t, std::int32_t a, std::int32_t b)
{
    if (a == b || linked(t, a, b))
        return false;
    t.neighbours[static_cast<std::size_t>(a)].push_back(b);
    t.neighbours[static_cast<std::size_t>(b)].push_back(a);
    ++t.links;
    return true;
}

bool removeLink(GodTable& t, std::int32_t a, std::int32_t b)
{
    if (a == b || !linked(t, a, b))
        return false;
    unlinkOne(t.neighbours[static_cast<std::size_t>(a)], b);
    unlinkOne(t.neighbours[static_cast<std::size_t>(b)], a);
    --t.links;
    return true;
}

// Whether base + far[j] < row[j] for some j < count (never without a
// path: base + 2^16 - 1 is above every count). Written plainly so that
// the compiler vectorises it.
bool anyShorter(const std::uint16_t* far, const std::uint16_t* row, std::size_t count, std::uint32_t base)
{
    unsigned any = 0;
    for (std::size_t j = 0; j < count; ++j)
        any |= base + far[j] < row[j] ? 1u : 0u;
    return any != 0;
}

// Marks the i for which node w (its row `w`) lies one level nearer to
// source i than the node of row `far`. In 16 bits no path plus one is 0,
// which only the far node's own entry holds; that source never asks.
void markParents(const std::uint16_t* w, const std::uint16_t* far, std::uint16_t* keeps, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        keeps[i] |= static_cast<std::uint16_t>(static_cast<std::uint16_t>(w[i] + 1) == far[i]);
}

// A new link a-b. A path can only get shorter by crossing it once, from
// the end nearer to the source to the farther one, and only for sources
// whose distances to the two ends differ by two or more. The table is
// symmetric, so those distances are read along the rows of a and b; the
// sources are listed before any row changes.
void linkCameUp(GodTable& t, std::int32_t a, std::int32_t b)
{
    const std::int32_t n = t.nodes;
    const std::uint16_t* rowA = &t.hops[entry(t, a, 0)];
    const std::uint16_t* rowB = &t.hops[entry(t, b, 0)];
    std::vector<Source>& sources = t.sources;
    sources.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t da = rowA[i], db = rowB[i];
        if (da + 1 < db)
            sources.push_back({i, b, da});
        else if (db + 1 < da)
            sources.push_back({i, a, db});
    }
    for (const Source& s : sources) {
        // Row `far` may already hold counts of the new network; they are
        // true path lengths in it and never below the counts through the
        // new link, so the minimum comes out the same.
        const std::uint16_t* farRow = &t.hops[entry(t, s.far, 0)];
        const std::uint16_t* row = &t.hops[entry(t, s.node, 0)];
        const std::uint32_t base = s.nearHops + 1;
        // Blocks without a shorter path, most of them, are passed over
        // in a loop the compiler can vectorise.
        constexpr std::int32_t block = 64;
        for (std::int32_t from = 0; from < n; from += block) {
            const std::int32_t to = std::min(n, from + block);
            if (!anyShorter(farRow + from, row + from, static_cast<std::size_t>(to - from), base))
                continue;
            for (std::int32_t j = from; j < to; ++j) {
                const std::uint32_t through = base + farRow[j];
                if (through < row[j])
                    setHops(t, s.node, j, static_cast<std::uint16_t>(through));
            }
        }
    }
}

// Whether some node is linked to both a and b.
bool shareNeighbour(GodTable& t, std::int32_t a, std::int32_t b)
{
    const std::uint32_t mark = nextMark(t);
    for (std::int32_t w : t.neighbours[static_cast<std::size_t>(a)])
        t.stamp[static_cast<std::size_t>(w)] = mark;
    for (std::int32_t w : t.neighbours[static_cast<std::size_t>(b)])
        if (t.stamp[static_cast<std::size_t>(w)] == mark)
            return true;
    return false;
}

// Breadth-first search from `from`, stopping when `to` is found. On
// return t.order holds the nodes reached, all stamped with the returned
// mark; when `to` is not reached they are its whole component.
std::uint32_t searchFor(GodTable& t, std::int32_t from, std::int32_t to, bool& found)
{
    const std::uint32_t mark = nextMark(t);
    t.order.clear();
    t.order.push_back(from);
    t.stamp[static_cast<std::size_t>(from)] = mark;
    found = false;
    for (std::size_t head = 0; head < t.order.size() && !found; ++head)
        for (std::int32_t w : t.neighbours[static_cast<std::size_t>(t.order[head])]) {
            if (t.stamp[static_cast<std::size_t>(w)] == mark)
                continue;
            t.stamp[static_cast<std::size_t>(w)] = mark;
            t.order.push_back(w);
            if (w == to) {
                found = true;
                break;
            }
        }
    return mark;
}

// Source i lost the link into `far`, one level behind its other end, and
// `far` has no other neighbour one level nearer to i. The nodes whose
// every shortest path from i ran through that link are found level by
// level below `far`; they get their new counts from the nodes around
// them that kept theirs, in order of increasing count.
void repairRow(GodTable& t, std::int32_t i, std::int32_t far)
{
    std::uint16_t* row = &t.hops[entry(t, i, 0)];
    const auto& nb = t.neighbours;
    auto count = [&](std::int32_t x) { return static_cast<std::uint32_t>(row[x]); };
    auto hasParentOtherThan = [&](std::int32_t x, std::uint32_t affectedMark) {
        const std::uint32_t level = count(x) - 1;
        for (std::int32_t w : nb[static_cast<std::size_t>(x)])
            if (count(w) == level && t.stamp[static_cast<std::size_t>(w)] != affectedMark)
                return true;
        return false;
    };
    const std::uint32_t affected = nextMark(t);
    const std::uint32_t kept = nextMark(t);
    std::vector<std::int32_t>& lost = t.order;
    lost.clear();
    lost.push_back(far);
    t.stamp[static_cast<std::size_t>(far)] = affected;
    // Breadth-first, so all lost nodes of one level are known before any
    // node of the next level is judged.
    for (std::size_t head = 0; head < lost.size(); ++head) {
        const std::int32_t x = lost[head];
        const std::uint32_t below = count(x) + 1;
        for (std::int32_t y : nb[static_cast<std::size_t>(x)]) {
            std::uint32_t& s = t.stamp[static_cast<std::size_t>(y)];
            if (count(y) != below || s == affected || s == kept)
                continue;
            if (hasParentOtherThan(y, affected)) {
                s = kept;
            } else {
                s = affected;
                lost.push_back(y);
            }
        }
    }
    // New counts: from the neighbours outside the lost set first, then
    // spreading inside it, one level at a time.
    std::uint32_t lowest = noPath, highest = 0;
    for (std::int32_t y : lost) {
        std::uint32_t best = noPath;
        for (std::int32_t w : nb[static_cast<std::size_t>(y)])
            if (t.stamp[static_cast<std::size_t>(w)] != affected && count(w) != noPath)
                best = std::min(best, count(w) + 1);
        t.key[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(best);
        if (best != noPath) {
            t.buckets[best].push_back(y);
            lowest = std::min(lowest, best);
            highest = std::max(highest, best);
        }
    }
    const std::uint32_t done = nextMark(t);
    for (std::uint32_t level = lowest; level <= highest && level != noPath; ++level) {
        std::vector<std::int32_t>& bucket = t.buckets[level];
        for (std::size_t k = 0; k < bucket.size(); ++k) {
            const std::int32_t y = bucket[k];
            std::uint32_t& s = t.stamp[static_cast<std::size_t>(y)];
            if (s == done || t.key[static_cast<std::size_t>(y)] != level)
                continue;
            s = done;
            for (std::int32_t z : nb[static_cast<std::size_t>(y)]) {
                if (t.stamp[static_cast<std::size_t>(z)] != affected)
                    continue;
                if (level + 1 < t.key[static_cast<std::size_t>(z)]) {
                    t.key[static_cast<std::size_t>(z)] = static_cast<std::uint16_t>(level + 1);
                    t.buckets[level + 1].push_back(z);
                    highest = std::max(highest, level + 1);
                }
            }
        }
        bucket.clear();
    }
    for (std::int32_t y : lost) {
        const bool reached = t.stamp[static_cast<std::size_t>(y)] == done;
        setHops(t, i, y, reached ? t.key[static_cast<std::size_t>(y)] : noPath);
    }
}

// The link a-b is gone. When it was the only connection between its two
// sides, every pair across them loses its path; otherwise each source
// for which the two ends lie one level apart repairs its row.
void linkWentDown(GodTable& t, std::int32_t a, std::int32_t b)
{
    if (!shareNeighbour(t, a, b)) {
        bool found = false;
        const std::uint32_t sideA = searchFor(t, a, b, found);
        if (!found) {
            std::vector<std::int32_t> sideB;
            for (std::int32_t x = 0; x < t.nodes; ++x)
                if (t.hops[entry(t, b, x)] != noPath && t.stamp[static_cast<std::size_t>(x)] != sideA)
                    sideB.push_back(x);
            const std::vector<std::int32_t> sideAList = t.order;
            for (std::int32_t x : sideAList)
                for (std::int32_t y : sideB) {
                    setHops(t, x, y, noPath);
                    setHops(t, y, x, noPath);
                }
            return;
        }
    }
    // The sources for which the far end of the link keeps another
    // neighbour one level nearer keep every count. Along the rows of the
    // far end's neighbours (the table is symmetric) that is found for all
    // sources at once, before any row changes.
    const std::int32_t n = t.nodes;
    const std::uint16_t* rowA = &t.hops[entry(t, a, 0)];
    const std::uint16_t* rowB = &t.hops[entry(t, b, 0)];
    std::vector<std::uint16_t>& keepsA = t.keepsA;
    std::vector<std::uint16_t>& keepsB = t.keepsB;
    std::fill(keepsA.begin(), keepsA.end(), 0);
    std::fill(keepsB.begin(), keepsB.end(), 0);
    auto findParents = [&](std::int32_t far, const std::uint16_t* farRow, std::vector<std::uint16_t>& keeps) {
        for (std::int32_t w : t.neighbours[static_cast<std::size_t>(far)]) {
            markParents(&t.hops[entry(t, w, 0)], farRow, keeps.data(), static_cast<std::size_t>(n));
        }
    };
    findParents(a, rowA, keepsA);
    findParents(b, rowB, keepsB);
    std::vector<Source>& sources = t.sources;
    sources.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t da = rowA[i], db = rowB[i];
        if (da + 1 == db && !keepsB[static_cast<std::size_t>(i)])
            sources.push_back({i, b, da});
        else if (db + 1 == da && !keepsA[static_cast<std::size_t>(i)])
            sources.push_back({i, a, db});
    }
    for (const Source& s : sources)
        repairRow(t, s.node, s.far);
}

// Every row again, by a breadth-first search from each node.
void recomputeAll(GodTable& t)
{
    std::fill(t.hops.begin(), t.hops.end(), noPath);
    for (std::int32_t s = 0; s < t.nodes; ++s) {
        std::uint16_t* row = &t.hops[entry(t, s, 0)];
        t.order.clear();
        t.order.push_back(s);
        row[s] = 0;
        for (std::size_t head = 0; head < t.order.size(); ++head) {
            const std::int32_t x = t.order[head];
            const std::uint16_t next = static_cast<std::uint16_t>(row[x] + 1);
            for (std::int32_t w : t.neighbours[static_cast<std::size_t>(x)])
                if (row[w] == noPath) {
                    row[w] = next;
                    t.order.push_back(w);
                }
        }
    }
}

std::uint32_t published(std::uint16_t hops) { return hops == noPath ? godUnreachable : hops; }

} // namespace

void initGodTable(GodTable& t, std::int32_t nodes)
{
    t.nodes = nodes;
    t.links = 0;
    const std::size_t n = static_cast<std::size_t>(nodes);
    t.hops.assign(n * n, noPath);
    for (std::size_t i = 0; i < n; ++i)
        t.hops[i * n + i] = 0;
    t.neighbours.assign(n, {});
    t.touched.clear();
    t.touchedBits.assign((n * n + 63) / 64, 0);
    t.order.clear();
    t.order.reserve(n);
    t.stamp.assign(n, 0);
    t.key.assign(n, noPath);
    t.buckets.assign(n + 1, {});
    t.sources.clear();
    t.keepsA.assign(n, 0);
    t.keepsB.assign(n, 0);
    t.epoch = 0;
    t.before.clear();
}

std::uint32_t hopCount(const GodTable& t, std::int32_t i, std::int32_t j)
{
    return published(t.hops[entry(t, i, j)]);
}

void applyInstant(GodTable& t, const LinkEvent* first, const LinkEvent* last, std::vector<HopChange>& changed)
{
    const std::size_t start = changed.size();
    const std::int64_t events = last - first;
    // An update costs at most n^2 per event, a recomputation n (n + 2m);
    // updates usually touch far less than the whole table.
    const std::int64_t n = t.nodes;
    const bool recompute = events > 4 * (1 + 2 * (t.links + events) / std::max<std::int64_t>(n, 1));
    if (recompute) {
        t.before = t.hops;
        for (const LinkEvent* e = first; e != last; ++e) {
            if (e->up)
                addLink(t, e->a, e->b);
            else
                removeLink(t, e->a, e->b);
        }
        recomputeAll(t);
        for (std::int32_t i = 0; i < t.nodes; ++i)
            for (std::int32_t j = i + 1; j < t.nodes; ++j) {
                const std::size_t e = entry(t, i, j);
                if (t.hops[e] != t.before[e])
                    changed.push_back({i, j, published(t.hops[e])});
            }
        return;
    }
    for (const LinkEvent* e = first; e != last; ++e) {
        if (e->up) {
            if (addLink(t, e->a, e->b))
                linkCameUp(t, e->a, e->b);
        } else if (removeLink(t, e->a, e->b)) {
            linkWentDown(t, e->a, e->b);
        }
    }
    for (const HopChange& c : t.touched) {
        const std::size_t e = entry(t, c.i, c.j);
        t.touchedBits[e / 64] &= ~(std::uint64_t{1} << (e % 64));
        if (t.hops[e] != c.hops)
            changed.push_back({c.i, c.j, published(t.hops[e])});
    }
    t.touched.clear();
    std::sort(changed.begin() + static_cast<std::ptrdiff_t>(start), changed.end(),
              [](const HopChange& x, const HopChange& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });
}

} // namespace mobstat
