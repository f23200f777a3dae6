// The durations of completed links, kept for the exact median and 90th
// percentile in memory that does not grow with their number: a block of
// `blockValues` at a time, each full block written to a temporary file.
// The values at given ranks come from a few passes over all of them: each
// pass narrows every rank to the values sharing 16 more leading bits (the
// bit patterns of non-negative doubles order them as their values) until
// few enough are left to be gathered and picked out in memory.
#pragma once

#include "link_keys.h"
#include "spill_file.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mobstat {

struct DurationStore {
    SpillFile* file = nullptr; // must be set before the first block is full
    std::size_t blockValues = 8192;
    std::vector<double> current;    // not yet written
    std::vector<FileExtent> blocks; // written
    std::uint64_t count = 0;
};

void addDuration(DurationStore& store, double value);

// Runs task(k) for every store k, in any order, perhaps at once, and
// returns once all are done.
using EveryStore = std::function<void(const std::function<void(std::size_t)>& task)>;

// The values (all >= 0, none NaN) of the stores taken together at
// `ranks` (from 0, each below the total count), in the order of `ranks`.
// At most `gatherLimit` values are held at once for a rank.
std::vector<double> valuesAtRanks(const std::vector<const DurationStore*>& stores,
                                  const std::vector<std::uint64_t>& ranks, const EveryStore& every,
                                  std::size_t gatherLimit = std::size_t{1} << 20);

} // namespace mobstat
