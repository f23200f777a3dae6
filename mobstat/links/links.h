// Links between nodes of a mobility trace: when two nodes come within
// radio range of each other and when they part again, found exactly from
// their piecewise-linear paths, and the figures built on those events.
//
// Two nodes are linked while their distance is less than the range (at
// most the range with `inclusive`). The finder takes every node's legs in
// the order of their start times and hands back link events in time
// order; the statistics take those events and the window and give one
// range's figures.
#pragma once

#include "path.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace mobstat {

struct TaskPool;

// A link between nodes a < b comes up or goes down at `time`. Events come
// ordered by time, then a, then b; for one pair at one instant an up
// comes before a down (a pass at exactly the range under the inclusive
// rule is a link that lasts no time).
//
// A touch (`touch`, with `up` false) is no change of the link: under the
// strict rule, a pair linked just before and just after an instant at
// which its distance is exactly the range (a node that turns back just
// as it reaches the range from inside). The pair is not linked at that
// instant alone, which only a sample there sees. The finder hands touches
// out when asked to (LinkSettings::touches); they come after the ups and
// downs of their instant.
struct LinkEvent {
    double time = 0.0;
    std::int32_t a = 0, b = 0;
    bool up = false;
    bool touch = false;
};

// A figure over an empty set (the mean leg length without a leg, the
// mean pause without a pause, the link durations without a completed
// link, the path availability without a pair of nodes) has no value: it holds noValue, which the outputs write as null,
// an empty field or "-".
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

inline bool hasValue(double figure) { return !std::isnan(figure); }

struct LinkSettings {
    double range = 250.0;
    bool inclusive = false;
    double begin = 0.0;   // the first instant looked at
    // The workers the windows are worked out on (link_tasks.h), shared
    // with other finders and statistics of the run and outliving them;
    // null: all on the calling thread. The events never depend on it.
    TaskPool* pool = nullptr;
    // Length of the internal time windows the finder works in; 0 lets it
    // choose from the speeds. The events never depend on it.
    double window = 0.0;
    bool touches = false; // hand out the touches too (see LinkEvent)
};

// How many time windows a finder works on at once, and how many
// connectivity samples the statistics keep in flight, with `workers`
// workers: what they hold in memory grows with them.
std::size_t findWindowsInFlight(unsigned workers);
std::size_t sampleJobsInFlight(unsigned workers);

struct LinkFinderState;

struct LinkFinder {
    std::unique_ptr<LinkFinderState, void (*)(LinkFinderState*)> state{nullptr, nullptr};
};

// A finder for `initial.size()` nodes; initial[i] is node i's path at
// `settings.begin` (a leg in progress then, or a node at rest). The links
// present at `begin` come out first, as up events at time `begin`.
LinkFinder makeLinkFinder(const std::vector<Leg>& initial, const LinkSettings& settings);

// A new leg of `node` from leg.start on (leg.start >= begin, and no
// earlier than the start of any leg added before).
void addLeg(LinkFinder& finder, std::int32_t node, const Leg& leg);

// Appends to `out`, in order, every event before time `until` that has
// not been handed out yet. Call it only once every leg that starts before
// `until` has been added; it may hold events back and hand them out in a
// later call. Once `out` holds `limit` events or more it stops short
// (whole windows of events at a time, so perhaps past the limit) and
// returns true: call it again, with the same `until`, for the rest.
bool takeLinkEvents(LinkFinder& finder, double until, std::vector<LinkEvent>& out,
                    std::size_t limit = SIZE_MAX);

// Appends every remaining event up to and including `end`; no leg may be
// added afterwards. Stops short as takeLinkEvents does and returns true
// while events remain.
bool finishLinkEvents(LinkFinder& finder, double end, std::vector<LinkEvent>& out,
                      std::size_t limit = SIZE_MAX);

// The time before which every event has been handed out: no later call
// appends an event before it. For a reader that must place the events
// among other things ordered by time.
double linkEventsComplete(const LinkFinder& finder);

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

struct LinkStats {
    std::unique_ptr<LinkStatsState, void (*)(LinkStatsState*)> state{nullptr, nullptr};
};

// `inclusive` is the finder's rule, which decides what the samples see
// at the instant of an event. `links`, when not null, receives every link
// interval as "i j up down"
// lines in order of up (a link alive at the end has `end` as its down;
// times with 12 decimals, as in the traces). The statistics and the
// connectivity samples are worked out on the workers of `pool`, which
// outlives the statistics (null: all on the calling thread); the figures
// never depend on it.
LinkStats makeLinkStats(std::int32_t nodes, double range, bool inclusive, double begin, double end,
                        const SampleGrid& grid, std::FILE* links, TaskPool* pool = nullptr);

// Events in the finder's order, the first ones at `begin`; touches (from
// a finder that hands them out) count for the samples at their instant.
void addLinkEvents(LinkStats& stats, const std::vector<LinkEvent>& events);

// The figures, once every event up to `end` has been added. Returns false
// if writing the links file failed.
bool finishLinkStats(LinkStats& stats, LinkFigures& figures);

// The errno of the first failed write of the links file, 0 while all is well.
int linksWriteError(const LinkStats& stats);

} // namespace mobstat
