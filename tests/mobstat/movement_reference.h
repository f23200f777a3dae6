// A brute-force account of what a trace means for the movement figures,
// written apart from the analyser: the setdest lines stably sorted by
// time (ns-2 runs its `$ns_ at` lines by time, those of one time in file
// order), every node's path rebuilt line by line, and each figure
// integrated piece by piece between the path's break points.
#pragma once

#include "links_reference.h"

#include <cstdint>
#include <vector>

namespace movement_reference {

struct SetDest {
    double time = 0;
    std::int32_t node = 0;
    double x = 0, y = 0, speed = 0;
};

struct Trace {
    std::int32_t nodes = 0;
    std::vector<double> startX, startY; // one per node
    std::vector<SetDest> setdests;      // in file order
};

// A figure over an empty set (no leg, no pause) is NaN.
struct Figures {
    std::int64_t legLines = 0, stopLines = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double totalDistance = 0, meanSpeed = 0, movingFraction = 0;
    std::int64_t legs = 0, pauses = 0;
    double meanLegLength = 0, meanLegDuration = 0, meanPause = 0;
    double firstTenthSpeed = 0, lastTenthSpeed = 0;
    bool settled = true;
    std::vector<double> nodeDistance, nodeMovingFraction;
};

// Every node's legs, the first a rest from before any time at its start
// point, for links_reference.
links_reference::Paths paths(const Trace& trace);

Figures figures(const Trace& trace, double begin, double end);

} // namespace movement_reference
