// Shortest hop counts between all node pairs of a network whose links
// come up and go down, kept up to date one instant at a time.
//
// This is the table ns-2's god object holds: for every pair of nodes the
// least number of links a packet needs between them, or 16777215 when
// there is no path. The table starts with no links. Each instant's link
// events are applied as one batch, and the pairs whose hop count differs
// from the count before the instant come back with their new counts; the
// states in between, inside one instant, are never seen.
//
// The counts are updated, not recomputed: a link that comes up can only
// shorten paths that cross it, so only the rows of nodes on its far side
// at distance two or more change; a link that goes down lengthens only
// the paths of sources for which it lay on every shortest path to some
// node, and for those only the nodes behind it are searched again. A batch
// larger than a full recomputation would cost is recomputed outright.
#pragma once

#include "link_finder.h"

#include <cstdint>
#include <vector>

namespace mobstat {

// The hop count of a pair without a path, as ns-2 writes it.
constexpr std::uint32_t godUnreachable = 16777215;

// The counts are held in 16 bits, with one value for no path and room
// for a count of n during the searches, so at most this many nodes.
constexpr std::int32_t godMaxNodes = 65534;

// The new hop count of the pair i < j.
struct HopChange {
    std::int32_t i = 0, j = 0;
    std::uint32_t hops = 0;
};

// A source whose row a link change reaches: the end of the link farther
// from it, and its count to the nearer end.
struct Source {
    std::int32_t node = 0;
    std::int32_t far = 0;
    std::uint32_t nearHops = 0;
};

struct GodTable {
    std::int32_t nodes = 0;
    std::int64_t links = 0;
    // nodes x nodes counts, row by row; noPath where there is none.
    std::vector<std::uint16_t> hops;
    std::vector<std::vector<std::int32_t>> neighbours;
    // Pairs i < j written during the current batch, with their counts
    // before it; touchedBits has one bit per entry of `hops`.
    std::vector<HopChange> touched;
    std::vector<std::uint64_t> touchedBits;
    // Scratch space of the searches, one slot per node.
    std::vector<std::int32_t> order;
    std::vector<std::uint32_t> stamp;
    std::vector<std::uint16_t> key;
    std::vector<std::vector<std::int32_t>> buckets;
    std::vector<Source> sources;
    std::vector<std::uint16_t> keepsA, keepsB;
    std::uint32_t epoch = 0;
    std::vector<std::uint16_t> before; // the counts before a recomputed batch
};

// A table of `nodes` nodes (0 <= nodes <= godMaxNodes) without links:
// every pair of distinct nodes is unreachable.
void initGodTable(GodTable& table, std::int32_t nodes);

// The hop count between i and j (0 for i == j).
std::uint32_t hopCount(const GodTable& table, std::int32_t i, std::int32_t j);

// Applies the link events [first, last) of one instant, in their order,
// and appends to `changed` the pairs i < j whose hop count now differs
// from the count before the call, ordered by i, then j. An up event for a
// link that is there already, or a down event for one that is not, is
// ignored.
void applyInstant(GodTable& table, const LinkEvent* first, const LinkEvent* last,
                  std::vector<HopChange>& changed);

} // namespace mobstat
