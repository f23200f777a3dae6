// An independent reader of roamer and zigwalk traces that checks what every
// complete trace must satisfy, whatever the seed:
//
//   - the grammar of every line, with the exact digit counts of each line
//     kind, and the echo block and mode lines for the given arguments;
//   - event times never decrease, and no event lies after the end time
//     (node 0's first event excepted);
//   - every coordinate is a finite number inside the arena, every speed a
//     finite number inside the speed range;
//   - per node: the first event comes at time 0, a stop line stands where
//     the node's previous leg ended, the next event comes after the travel
//     time (distance / speed; zigwalk: the time to the wall itself) or the
//     pause, and no event that was due by the end time is missing;
//   - zigwalk legs end 0.00001 inside the wall they reach (or, at a speed
//     written as 0, where the node stands);
//   - among the first events at time 0 the tie order of the program;
//   - the trailer.
//
// Printed numbers are rounded, so every comparison allows a unit in the
// last printed digit of each number involved, plus a few units of double
// rounding scaled with the magnitudes at hand.
//
// The checker reads the arguments itself (atoi / atof, as the command line
// is defined) and shares no code with the programs.
#pragma once

#include "programs.h"

#include <string>
#include <string_view>
#include <vector>

namespace trace_check {

using testing_support::Program;

struct Parameters {
    int numNodes = 0;
    double maxX = 0.0;
    double maxY = 0.0;
    double endTime = 0.0;
    double speedMean = 0.0;
    double speedDelta = 0.0;
    double pauseMean = 0.0;
    double pauseDelta = 0.0;
    char output = '\0';
};

// The nine command-line arguments read the way the programs read them.
Parameters readArguments(const std::vector<std::string>& args);

struct Violation {
    int line = 0;     // 1-based line of the trace, 0 for the trace as a whole
    std::string kind; // grammar, echo, finite, order, end-time, node, arena, speed,
                      // start-time, travel, pause, sequence, stop-position, edge,
                      // missing, tie-order, trailer
    std::string detail;
};

struct Report {
    std::vector<Violation> violations;
    long legs = 0;
    long stops = 0;
    bool ok() const { return violations.empty(); }
    bool has(std::string_view kind) const;
    // The first few violations, one per line.
    std::string describe() const;
};

Report checkTrace(Program program, const Parameters& p, std::string_view trace);

} // namespace trace_check
