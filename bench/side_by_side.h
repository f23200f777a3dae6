// Both programs of the current build against those of an earlier build
// and against the floor (floor.h), run as whole processes side by side:
// the cost per trace line at a range of node counts, their ratios, the
// peak memory, and whether the two builds wrote the same bytes.
#pragma once

#include <string>

namespace bench {

// baseDirectory holds the earlier build's roamer and zigwalk, currentDirectory
// this build's. Returns 0 when every target is met.
int compareBuilds(const char* baseDirectory, const char* currentDirectory, bool quick);

// The floor's own run, "--floor-child NODES LEGS STOPS LEG_DRAWS END SEED",
// which compareBuilds starts as a process of this program.
int floorChild(int argc, char* argv[]);

// "--peak-child PROGRAM ARGS...": runs the program into /dev/null and
// prints its peak resident memory in KiB.
int peakChild(int argc, char* argv[]);

// Runs a shell command that prints a peak resident memory in KiB; returns
// it in bytes, or -1 when the command failed.
long long peakFromCommand(const std::string& command);

} // namespace bench
