// The memory a run of mobstat may count on, for the checks made before
// something large is allocated (the index of a trace far out of order,
// the link analysis of a dense scenario).
#pragma once

#include <cstdint>
#include <string>

namespace mobstat {

// The machine's physical memory, or less when the process is limited
// (its address space or data segment, its control group); `what` names
// the bound for a message. Unbounded (infinite bytes) when the machine
// does not tell its memory.
struct MemoryBound {
    double bytes = 0.0;
    std::string what;
};

MemoryBound memoryBound();

} // namespace mobstat
