// Both programs of the current build against those of an earlier build,
// run as whole processes side by side: the cost per trace line at a range
// of node counts, their ratios, and whether the two builds wrote the same
// bytes.
#pragma once

namespace bench {

// baseDirectory holds the earlier build's roamer and zigwalk, currentDirectory
// this build's. Returns 0 when every target is met.
int compareBuilds(const char* baseDirectory, const char* currentDirectory, bool quick);

} // namespace bench
