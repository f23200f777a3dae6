// One piece of a node's piecewise-linear path.
//
// A node's movement is a sequence of legs. A leg starts at time `start`
// at (fromX, fromY) and runs in a straight line at constant speed to
// (toX, toY), reached at `arrive`; from then on the node rests there
// until its next leg starts. A node at rest has arrive == start and its
// `to` point equal to its `from` point. Legs of one node follow one
// another without jumps: a new leg starts where the node stands at that
// instant.
#pragma once

namespace mobstat {

struct Leg {
    double start = 0.0;
    double arrive = 0.0;
    double fromX = 0.0, fromY = 0.0;
    double toX = 0.0, toY = 0.0;
};

// Where the node of `leg` is at time t (t >= leg.start). The end points
// are exact: at t == start the from point, from `arrive` on the to point.
inline void positionAt(const Leg& leg, double t, double& x, double& y)
{
    if (!(t < leg.arrive)) {
        x = leg.toX;
        y = leg.toY;
        return;
    }
    const double f = (t - leg.start) / (leg.arrive - leg.start);
    x = leg.fromX + (leg.toX - leg.fromX) * f;
    y = leg.fromY + (leg.toY - leg.fromY) * f;
}

} // namespace mobstat
