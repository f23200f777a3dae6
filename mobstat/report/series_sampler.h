// The time series of one pass: at every sample instant of the window,
// the mean speed and the moving fraction of the nodes, sampled from the
// node paths as the pass reaches the instant.
#pragma once

#include "analysis.h"
#include "node_paths.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mobstat {

class SeriesSampler {
public:
    // The instants begin + k step of the window [begin, end], by the rule
    // of the link engine's samples (link_stats.h); none for a step of 0.
    void setWindow(double begin, double end, double step);

    // Samples the instants before t (up to t with `upTo`), from the paths
    // as they stand: every leg event before them has been applied.
    void takeBefore(const NodePaths& paths, double t, bool upTo);

    // The series over `nodes` nodes.
    void rows(std::int32_t nodes, std::vector<SeriesRow>& series) const;

private:
    // Speeds summed over the nodes moving at one instant.
    struct Sum {
        double time = 0;
        double speed = 0;
        std::int64_t moving = 0;
    };

    double begin_ = 0, end_ = 0, step_ = 0;
    std::size_t next_ = 0, count_ = 0;
    std::vector<Sum> sums_;
};

} // namespace mobstat
