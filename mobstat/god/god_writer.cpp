/*
 * Turns batches of link events into set-dist lines, with the table, the statistics and the flag
 * for the starting table all kept in one GodRun. After initGodRun, addGodEvents cuts its events
 * into instants and applies each to the table; the first instant after time 0 has the starting
 * table written ahead of its own lines. finishGodRun writes that table if it is still due, then
 * the summary.
 */
#include "god_writer.h"

#include <cstddef>

namespace mobstat {

using scenario::TraceWriter;

namespace {

// "$god_ set-dist i j h", the command both kinds of table line carry.
void putSetDist(TraceWriter& w, std::int32_t i, std::int32_t j, std::uint32_t hops)
{
    scenario::putText(w, "$god_ set-dist ");
    scenario::putInt(w, i);
    scenario::putText(w, " ");
    scenario::putInt(w, j);
    scenario::putText(w, " ");
    scenario::putInt(w, static_cast<int>(hops));
}

void countRouteChange(GodStats& s, const HopChange& c)
{
    ++s.routeChanges;
    ++s.nodeRouteChanges[static_cast<std::size_t>(c.i)];
    ++s.nodeRouteChanges[static_cast<std::size_t>(c.j)];
    // A pair is handed here only when its count differs from before the instant, so one that stays
    // without a path is not counted again.
    if (c.hops == godUnreachable)
        ++s.unreachables;
}

// One instant after time 0: its link changes and its lines.
void writeInstant(GodRun& run, TraceWriter& w, double time, const LinkEvent* first, const LinkEvent* last)
{
    GodStats& s = run.stats;
    for (const LinkEvent* e = first; e != last; ++e) {
        ++s.linkChanges;
        ++s.nodeLinkChanges[static_cast<std::size_t>(e->a)];
        ++s.nodeLinkChanges[static_cast<std::size_t>(e->b)];
    }
    // applyInstant appends, so without this the pairs of the previous instant would be written and
    // counted a second time.
    run.changed.clear();
    applyInstant(run.table, first, last, run.changed);
    for (const HopChange& c : run.changed) {
        countRouteChange(s, c);
        scenario::reserveLine(w);
        scenario::putText(w, "$ns_ at ");
        scenario::putFixed(w, time, 12);
        scenario::putText(w, " \"");
        putSetDist(w, c.i, c.j, c.hops);
        scenario::putText(w, "\"\n");
    }
}

} // namespace

void initGodRun(GodRun& run, std::int32_t nodes)
{
    initGodTable(run.table, nodes);
    run.stats = GodStats{};
    run.stats.nodeRouteChanges.assign(static_cast<std::size_t>(nodes), 0);
    run.stats.nodeLinkChanges.assign(static_cast<std::size_t>(nodes), 0);
    run.tableWritten = false;
    run.changed.clear();
}

void addGodEvents(GodRun& run, TraceWriter& w, const LinkEvent* first, const LinkEvent* const end)
{
    while (first != end) {
        const double time = first->time;
        const LinkEvent* last = first;
        while (last != end && last->time == time)
            ++last;
        // Events up to time 0 only shape the table, without lines or statistics. Once the table is
        // out they can no longer be part of it and get timed lines instead.
        if (!(time > 0.0) && !run.tableWritten) {
            run.changed.clear();
            applyInstant(run.table, first, last, run.changed);
        } else {
            writeGodTable(run, w);
            writeInstant(run, w, time, first, last);
        }
        first = last;
    }
}

void writeGodTable(GodRun& run, TraceWriter& w)
{
    if (run.tableWritten)
        return;
    run.tableWritten = true;
    const std::int32_t n = run.table.nodes;
    // One line per pair, n(n-1)/2 in all: 4 nodes give 6 lines. Pairs without a path are written
    // and counted as unreachable, but not as route changes.
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i + 1; j < n; ++j) {
            const std::uint32_t hops = hopCount(run.table, i, j);
            if (hops == godUnreachable)
                ++run.stats.unreachables;
            scenario::reserveLine(w);
            putSetDist(w, i, j, hops);
            scenario::putText(w, "\n");
        }
}

void finishGodRun(GodRun& run, TraceWriter& w)
{
    // A trace without an instant after time 0 still has its table due at this point.
    writeGodTable(run, w);
    const GodStats& s = run.stats;
    scenario::putFormatted(w, "#\n# Destination Unreachables: %lld\n#\n# Route Changes: %lld\n#\n"
                              "# Link Changes: %lld\n#\n# Node | Route Changes | Link Changes\n",
                           static_cast<long long>(s.unreachables), static_cast<long long>(s.routeChanges),
                           static_cast<long long>(s.linkChanges));
    for (std::size_t i = 0; i < s.nodeRouteChanges.size(); ++i)
        scenario::putFormatted(w, "#%5zu |%14lld |%13lld\n", i, static_cast<long long>(s.nodeRouteChanges[i]),
                               static_cast<long long>(s.nodeLinkChanges[i]));
    scenario::putFormatted(w, "#\n");
}

} // namespace mobstat
