// A straightforward generator of both programs' traces, kept apart from
// the programs' own scheduler and formatter: after every event it scans
// all nodes for the earliest next time, and it writes every line with
// fprintf. It serves as the yardstick that the programs' output must
// match byte for byte.
#pragma once

#include "programs.h"

#include <string>
#include <vector>

namespace reference {

using testing_support::Program;

// Where the draws come from: the C library's rand() seeded with srand, or
// a script of values served in order and started again from the first
// when it runs out (the preloaded fake library's FAKE_RAND).
struct Draws {
    unsigned seed = 0;
    std::vector<long> script; // empty: srand(seed) and rand()
};

struct Trace {
    std::string out;
    bool complete = false; // false when the event limit was reached
};

// The whole standard output of a run with the nine arguments, for
// argument sets that the programs accept. Gives up (complete = false)
// after maxEvents events, so that a scripted sequence that never advances
// time cannot hang a test.
Trace referenceTrace(Program program, const std::vector<std::string>& args, const Draws& draws,
                     long maxEvents = 2000000);

} // namespace reference
