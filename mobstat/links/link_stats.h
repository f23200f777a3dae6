// The figures of one radio range built on the link events of the finder
// (link_finder.h): link changes, degrees, durations, the pairs ever
// linked, and the connectivity at regular sample instants.
#pragma once

#include "link_finder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace mobstat {

class WorkerPool;

// A figure over an empty set (the mean leg length without a leg, the
// mean pause without a pause, the link durations without a completed
// link, the path availability without a pair of nodes) has no value: it holds noValue, which the outputs write as null,
// an empty field or "-".
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

inline bool hasValue(double figure) { return !std::isnan(figure); }

// How many connectivity samples the statistics keep in flight with
// `workers` workers: what they hold in memory grows with them.
std::size_t sampleJobsInFlight(unsigned workers);

// Regular sample instants begin, begin + step, begin + 2 step, ... <= end
// (an instant within a billionth of a step past `end` counts as `end`; a
// step of 0 samples `begin` alone). A sample sees the links as the
// distances are at its instant: every event before it, and of those at
// it, under the strict rule the downs and the touches (the pair is
// exactly at the range, not linked) but not the ups (not linked yet), and with
// `inclusive` the ups but not the downs (exactly at the range is still
// linked; a link of no duration at the instant counts). At `begin` the
// ups are the links present then and count under either rule; so does a
// pair exactly at the range then and closing in, which the finder hands
// out as an up at `begin` too.
struct SampleGrid {
    double begin = 0.0;
    double step = 0.0;
};

// The one rule for the sample instants, which the connectivity samples
// and the time series both follow: instant k is begin + k step as the
// machine computes it, and the instants are those no later than `end`,
// and the first one past `end` if it is within a billionth of a step
// past it, which then falls at `end` (an end that the step meets but for
// rounding is sampled). None if begin is after end.
std::size_t sampleCount(const SampleGrid& grid, double end);

// Instant k < sampleCount(grid, end).
double sampleInstant(const SampleGrid& grid, std::size_t k, double end);

// The network at one sample instant.
struct ConnectivitySample {
    double time = 0.0;
    double meanDegree = 0.0;
    std::int64_t components = 0;
    double largestFraction = 0.0;  // nodes in the largest component / nodes
    double pathAvailability = 0.0; // connected ordered pairs / n (n - 1); noValue below 2 nodes
};

// One range's figures over the window [begin, end].
struct LinkFigures {
    double range = 0.0;
    std::int64_t ups = 0, downs = 0;  // inside (begin, end]
    double changesPerNodeSecond = 0.0; // (ups + downs) / nodes / (end - begin)
    double meanDegree = 0.0;           // time-averaged
    double isolatedFraction = 0.0;     // of node-time with no link
    // Links that came up and went down inside the window. The median of an
    // even count is the mean of the middle two; the 90th percentile is the
    // smallest duration that at least 90% of them do not exceed. Without a
    // completed link the durations are noValue.
    std::int64_t completedLinks = 0;
    double durationMean = noValue, durationMedian = noValue, durationP90 = noValue;
    std::int64_t cutOffLinks = 0;      // alive at begin or at end
    std::int64_t pairsEverLinked = 0;
    // Averages over the sample instants.
    double meanComponents = 0.0;
    double largestFraction = 0.0;
    double pathAvailability = 0.0;    // noValue below 2 nodes: no pair
    double connectedFraction = 0.0;    // of instants with one component
    std::vector<ConnectivitySample> samples;
    // Per node: link changes inside (begin, end] and time-averaged degree.
    std::vector<std::int64_t> nodeChanges;
    std::vector<double> nodeDegree;
};

struct LinkStatsState;

class LinkStats {
public:
    // `inclusive` is the finder's rule, which decides what the samples see
    // at the instant of an event. `links`, when not null, receives every
    // link interval as "i j up down" lines in order of up (a link alive at
    // the end has `end` as its down; times with 12 decimals, as in the
    // traces). The statistics and the connectivity samples are worked out
    // on the workers of `pool`, which outlives the statistics (null: all
    // on the calling thread); the figures never depend on it.
    LinkStats(std::int32_t nodes, double range, bool inclusive, double begin, double end, const SampleGrid& grid,
              std::FILE* links, WorkerPool* pool = nullptr);
    LinkStats(LinkStats&&) noexcept;
    LinkStats& operator=(LinkStats&&) noexcept;
    // Waits for the union-find runs still going on the pool.
    ~LinkStats();

    // Events in the finder's order, the first ones at `begin`; touches
    // (from a finder that hands them out) count for the samples at their
    // instant. Takes the events out of `events`, which it leaves empty
    // (perhaps with the room of an earlier batch); with workers they are
    // added while the caller goes on, a batch behind it.
    void add(std::vector<LinkEvent>& events);

    // The figures, once every event up to `end` has been added. Returns
    // false if writing the links file failed.
    bool finish(LinkFigures& figures);

    // The errno of the first failed write of the links file, 0 while all
    // is well.
    int writeError() const;

private:
    std::unique_ptr<LinkStatsState> state_;
};

} // namespace mobstat
