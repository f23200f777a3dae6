// A count of distinct 64-bit keys in little memory: the keys go into
// runs of `runKeys`, each sorted, without repeats, and stored as the
// differences between consecutive keys in 7-bit groups (two or three
// bytes for the pair keys of links) in a temporary file; at the end the
// runs are merged, `fanIn` at a time, into fewer until one merge counts
// them, so that the memory needed does not grow with the keys.
#pragma once

#include "spill_file.h"

#include <cstdint>
#include <vector>

namespace mobstat {

// A stretch of bytes of the temporary file.
struct FileExtent {
    std::uint64_t offset = 0, size = 0;
};

struct KeyRuns {
    SpillFile* file = nullptr; // must be set before the first run closes
    std::size_t runKeys = 65536;
    std::size_t fanIn = 64;
    std::vector<std::uint64_t> pending;
    std::vector<std::vector<FileExtent>> runs; // each run's bytes, in order
};

void addKey(KeyRuns& keys, std::uint64_t key);

// The number of distinct keys added.
std::int64_t distinctKeys(KeyRuns& keys);

} // namespace mobstat
