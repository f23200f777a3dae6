#include "link_runs.h"

#include "link_memory.h"
#include "trace_survey.h"
#include "view.h"

#include <utility>

namespace mobstat {

namespace {

// The link events go to the figures some 2^20 at a time: the lines of a
// trace may come far apart against its link changes (at the start of a
// random-waypoint trace every node is on its first leg), and all the
// events between two of them would otherwise be held at once.
constexpr std::size_t eventsAtOnce = std::size_t{1} << 20;

} // namespace

std::string linksTooMuch(const std::vector<Leg>& legs, const AnalysisOptions& options)
{
    std::vector<double> x, y;
    positionsAt(legs, options.begin, x, y);
    const MemoryBound bound = options.memory > 0 ? MemoryBound{options.memory, "--memory"} : memoryBound();
    return checkLinkMemory(x, y, options.begin, options.ranges, options.inclusive, resolveThreads(options.threads),
                           options.linksFile != nullptr, bound);
}

std::string LinkRuns::start(const NodePaths& paths, std::int32_t nodes, double begin, double end)
{
    started_ = true;
    begin_ = begin;
    end_ = end;
    if (options_.ranges.empty() || nodes == 0)
        return {};
    const std::vector<Leg> initial = legsAt(paths, begin, nodes);
    std::string tooMuch = linksTooMuch(initial, options_);
    if (!tooMuch.empty())
        return tooMuch;
    const double width = end - begin;
    SampleGrid grid{begin, options_.seriesStep > 0 ? options_.seriesStep
                           : options_.interval > 0 ? options_.interval
                                                   : width / 1000};
    for (std::size_t r = 0; r < options_.ranges.size(); ++r) {
        LinkSettings settings;
        settings.range = options_.ranges[r];
        settings.inclusive = options_.inclusive;
        settings.begin = begin;
        settings.pool = &pool_;
        settings.touches = true; // for the samples at a touch

        runs_.push_back(Run{LinkFinder(initial, settings),
                            LinkStats(nodes, options_.ranges[r], options_.inclusive, begin, end, grid,
                                      r == 0 ? options_.linksFile : nullptr, &pool_)});
    }
    return {};
}

void LinkRuns::take(double until, bool finishing)
{
    for (Run& run : runs_) {
        bool more = true;
        while (more) {
            events_.clear();
            more = finishing ? run.finder.finish(until, events_, eventsAtOnce)
                             : run.finder.take(until, events_, eventsAtOnce);
            if (options_.view != nullptr && &run == &runs_.front())
                viewLinkEvents(*options_.view, events_);
            run.stats.add(events_); // takes the events
        }
    }
    legsSinceTake_ = 0;
}

void LinkRuns::finish()
{
    finished_ = true;
    take(end_, true);
    events_.clear();
    events_.shrink_to_fit();
}

bool LinkRuns::figures(std::vector<LinkFigures>& links, int& error)
{
    links.clear();
    for (Run& run : runs_) {
        LinkFigures figures;
        if (!run.stats.finish(figures)) {
            error = run.stats.writeError();
            return false;
        }
        links.push_back(std::move(figures));
    }
    return true;
}

} // namespace mobstat
