/*
 * Samples the speeds of the moving nodes at evenly spaced instants while a pass goes through the
 * trace. Calls to takeBefore resume at next_, so each instant is taken once and t has to advance
 * with the pass. Sums are kept, and rows divides them by the node count it is given.
 */
#include "series_sampler.h"

#include "link_stats.h"

namespace mobstat {

void SeriesSampler::setWindow(double begin, double end, double step)
{
    begin_ = begin;
    end_ = end;
    step_ = step;
    if (step_ > 0)
        count_ = sampleCount(SampleGrid{begin_, step_}, end_);
}

void SeriesSampler::takeBefore(const NodePaths& paths, double t, bool upTo)
{
    if (step_ <= 0)
        return;
    const SampleGrid grid{begin_, step_};
    for (; next_ < count_; ++next_) {
        const double s = sampleInstant(grid, next_, end_);
        // With instants at 0, 10 and 20, t = 10 takes only 0, or 0 and 10 with upTo.
        if (upTo ? s > t : s >= t)
            return;
        Sum sum;
        sum.time = s;
        const std::int32_t n = nodeCount(paths);
        for (std::int32_t i = 0; i < n; ++i)
            if (movingAt(paths, i, s)) {
                sum.speed += nodePath(paths, i).speed;
                ++sum.moving;
            }
        sums_.push_back(sum);
    }
}

void SeriesSampler::rows(std::int32_t nodes, std::vector<SeriesRow>& series) const
{
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    series.clear();
    for (const Sum& s : sums_)
        series.push_back({s.time, ratio(s.speed, nodes), ratio(static_cast<double>(s.moving), nodes)});
}

} // namespace mobstat
