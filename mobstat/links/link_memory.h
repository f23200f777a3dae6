// Whether the link analysis can fit in memory, judged before it starts.
//
// The link engine keeps every link alive at one time (link_stats.h): a dense
// scenario (100,000 nodes in 1000 x 1000 at range 250) has a billion of
// them at once and would run for a minute before it failed for want of
// memory. The links alive at the start are estimated from the nodes'
// positions then, in a fraction of a second whatever the node count, and
// set against the memory the run may use.
#pragma once

#include "memory_bound.h"
#include "path.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mobstat {

// The links alive at one instant among nodes at the given positions, as
// an estimate: the neighbours within the range of up to 4096 nodes spread
// over the node numbers are counted, each among up to 4096 of the nodes
// in the grid cells around it, and scaled up (exact for up to 4096 nodes
// with up to 4096 nodes around each). `closer[k]` is the estimate at the
// range sqrt((k + 1) / closer.size()) times the one given.
struct LiveLinks {
    double links = 0.0;
    std::vector<double> closer;
};

LiveLinks estimateLiveLinks(const std::vector<double>& x, const std::vector<double>& y, double range,
                            bool inclusive);

// What the link analysis of one range holds per node and per live link,
// measured on this engine (see the README): the finder's windows in
// flight and the statistics' copies of the live links for the samples in
// flight grow with the workers.
struct LinkMemory {
    double perNode = 0.0;
    double perLink = 0.0;
    double perLinkWritten = 0.0; // on top, for the range whose link intervals are written
};

LinkMemory linkMemory(unsigned workers);

// The check itself, for ranges `ranges` over the nodes at `x`, `y`
// (their positions at `time`), with the intervals of the first range
// written when `linksWritten`: an empty string when the estimate fits in
// `bound`, else the message, which names the range, the estimate, the
// memory and what would fit.
std::string checkLinkMemory(const std::vector<double>& x, const std::vector<double>& y, double time,
                            const std::vector<double>& ranges, bool inclusive, unsigned workers, bool linksWritten,
                            const MemoryBound& bound);

// The positions at `time` of nodes on the legs `legs`.
void positionsAt(const std::vector<Leg>& legs, double time, std::vector<double>& x, std::vector<double>& y);

} // namespace mobstat
