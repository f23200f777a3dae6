// The movement figures of one pass (analysis.h says what each one is),
// accounted exactly from the legs: every piece of a node's path that a
// later leg event ends, then every leg left at the end of the input.
#pragma once

#include "analysis.h"
#include "path.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace mobstat {

class MovementAccount {
public:
    // The window [begin, end] (end > begin); before any leg is accounted.
    void setWindow(double begin, double end);

    // Room for nodes 0 .. nodes - 1; false when the memory cannot be had.
    bool grow(std::size_t nodes);

    // Fetches the record of `node` from memory ahead of its use.
    void prefetch(std::int32_t node) const { __builtin_prefetch(&nodes_[static_cast<std::size_t>(node)], 1); }

    // A leg event: with speed 0 it stops the node, else it moves it.
    void countLine(double speed)
    {
        if (speed > 0)
            ++legLines_;
        else
            ++stopLines_;
    }

    // A comment of the head: an echo block's speedMean and speedDelta.
    void echoComment(std::string_view comment);

    // Accounts the piece [leg.start, until) of a node's leg, which a leg
    // that moves the node (nextMoves) or a rest follows at `until`
    // (+infinity at the end of the input).
    void closeLeg(std::size_t node, const Leg& leg, double speed, double until, bool nextMoves);

    // The figures of nodes 0 .. nodes - 1, every leg closed.
    void figures(std::int32_t nodes, MovementFigures& f) const;

private:
    // One node's movement inside the window, and the start of its rest
    // (undefined while it moves or before its first leg).
    struct NodeMovement {
        double distance = 0, movingTime = 0;
        double restSince = std::numeric_limits<double>::quiet_NaN();
        bool moved = false; // some leg has travelled (two records to a cache line)
    };

    void extend(double x, double y);

    double begin_ = 0, end_ = 0, width_ = 0;
    double firstEnd_ = 0, lastBegin_ = 0; // the tenths
    double distance_ = 0, movingTime_ = 0, firstDistance_ = 0, lastDistance_ = 0;
    std::int64_t legs_ = 0, pauses_ = 0;
    std::int64_t legLines_ = 0, stopLines_ = 0;
    double legLength_ = 0, legDuration_ = 0, pauseTime_ = 0;
    bool anyPosition_ = false;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
    double echoSpeedMean_ = noValue, echoSpeedDelta_ = noValue; // as the echo block states them
    std::vector<NodeMovement> nodes_;
};

} // namespace mobstat
