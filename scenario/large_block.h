// Memory for the tables that grow with the node count (the node table and
// the scheduler's index): aligned to whole cache lines, and from 2 MiB on
// to whole huge pages, which the kernel is asked to back with huge pages
// where it offers them (madvise MADV_HUGEPAGE), so that a large table
// costs few TLB entries. Where the kernel does not, nothing changes.
#pragma once

#include <cstddef>

namespace scenario {

constexpr std::size_t cacheLine = 64;
constexpr std::size_t hugePage = std::size_t{2} << 20;

// A block of at least bytes bytes, or nullptr when it cannot be had.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* block);

} // namespace scenario
