// A count of distinct 64-bit keys in little memory: the keys go into
// runs of up to 65,536, each sorted, without repeats, and stored as the
// differences between consecutive keys in 7-bit groups (two or three
// bytes for the pair keys of links); the runs are merged to count.
#pragma once

#include <cstdint>
#include <vector>

namespace mobstat {

struct KeyRuns {
    std::vector<std::uint64_t> pending;
    std::vector<std::vector<std::uint8_t>> runs;
};

void addKey(KeyRuns& keys, std::uint64_t key);

// The number of distinct keys added.
std::int64_t distinctKeys(KeyRuns& keys);

} // namespace mobstat
