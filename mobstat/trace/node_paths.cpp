/*
 * Grows the table of nodes and turns position and setdest values into legs. A node needs
 * ensureNode first, since the other functions index the table unchecked. Each setdest computes its
 * leg from the one it then overwrites, so a node's lines must be applied in time order.
 */
#include "node_paths.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sys/mman.h>

namespace mobstat {

void adviseHugePages(void* memory, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    if (bytes < 4 * huge)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    // Rounded inwards to 2 MiB, so no page shared with other memory is advised: 8 MiB starting at
    // address 1 MiB give the range from 2 to 8 MiB.
    const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // advice only: a failure changes nothing
#else
    (void)memory;
    (void)bytes;
#endif
}

bool ensureNode(NodePaths& paths, std::int32_t node)
{
    const std::size_t need = static_cast<std::size_t>(node) + 1;
    if (paths.nodes.size() >= need)
        return true;
    constexpr double never = -std::numeric_limits<double>::infinity();
    NodePath atRest;
    atRest.leg = Leg{never, never, 0.0, 0.0, 0.0, 0.0};
    return growTable(paths.nodes, need, atRest);
}

void setInitialPosition(NodePaths& paths, std::int32_t node, char axis, double value)
{
    Leg& leg = nodePath(paths, node).leg;
    // Both ends of the leg are set, so the node stays at rest there.
    if (axis == 'X')
        leg.fromX = leg.toX = value;
    else if (axis == 'Y')
        leg.fromY = leg.toY = value;
}

Leg legFrom(const Leg& current, double t, double x, double y, double speed)
{
    Leg leg;
    leg.start = t;
    positionAt(current, t, leg.fromX, leg.fromY);
    if (speed == 0.0 || (x == leg.fromX && y == leg.fromY)) {
        leg.arrive = t;
        leg.toX = leg.fromX;
        leg.toY = leg.fromY;
        return leg;
    }
    leg.toX = x;
    leg.toY = y;
    // The differences are exact; among the denormals their length keeps
    // few digits (hypot of 1 and 1 ulp is 1 ulp), so a leg that short is
    // measured scaled up by a power of two, exactly, and its time scaled
    // back.
    const double dx = x - leg.fromX, dy = y - leg.fromY;
    constexpr double up = 0x1p600, tiny = 0x1p-900;
    // Dividing by the speed before scaling back keeps the digits: for 1 ulp on both axes, scaling
    // the length back first would round it to 1 ulp again.
    const double travel = std::fabs(dx) < tiny && std::fabs(dy) < tiny
                              ? std::hypot(dx * up, dy * up) / speed / up
                              : std::hypot(dx, dy) / speed;
    leg.arrive = t + travel;
    // At t = 1e9 doubles lie about 1e-7 apart, so a travel of 1e-9 is lost in the sum.
    if (!(leg.arrive > t))
        leg.arrive = std::nextafter(t, std::numeric_limits<double>::infinity());
    return leg;
}

void applySetdest(NodePaths& paths, std::int32_t node, double t, double x, double y, double speed)
{
    NodePath& p = nodePath(paths, node);
    p.leg = legFrom(p.leg, t, x, y, speed);
    // A rest has arrive equal to start, so a line at speed 5 towards the node's own position
    // stores 0.
    p.speed = p.leg.arrive > p.leg.start ? speed : 0.0;
    p.moved = true;
}

} // namespace mobstat
