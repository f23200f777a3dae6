// Every node's path as the trace's lines build it, one leg per node at a
// time.
//
// A node starts at rest at its initial position ((0, 0) unless position
// lines set it) from the beginning of time: its first leg has start and
// arrive -infinity. A setdest line at time T replaces the node's current
// leg by a new one that starts where the node stands at T, as ns-2 and
// ns-3 read the line: towards (X, Y) at speed S, or, with speed 0 or a
// destination where the node already stands, a rest at that point.
//
// Only the current leg of each node is kept, so the state can say where a
// node is, and which leg it is on, at any time from the start of its
// current leg on; memory grows with the node count only.
#pragma once

#include "path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace mobstat {

// Asks the system for huge pages for the whole ones of the `bytes` at
// `memory`, when they are many; nothing else changes.
void adviseHugePages(void* memory, std::size_t bytes);

// Grows `table` to `size` entries of `fill`; false, leaving it as it was,
// when the memory cannot be had. The memory is asked of malloc first, so
// that an allocator that returns null for a huge size (a sanitizer's)
// gives a clean failure too.
template <class T>
bool growTable(std::vector<T>& table, std::size_t size, const T& fill)
{
    if (size > table.capacity()) {
        const std::size_t capacity = std::max(size, 2 * table.capacity());
        if (capacity > table.max_size())
            return false;
        // volatile: the compiler must not drop the malloc and free pair.
        void* volatile probe = std::malloc(capacity * sizeof(T));
        if (probe == nullptr)
            return false;
        std::free(probe);
        try {
            // A large table is read in no order, a node a line: its pages
            // are asked for as huge ones before the first write to them,
            // which saves most of the address translations' misses.
            std::vector<T> bigger;
            bigger.reserve(capacity);
            adviseHugePages(bigger.data(), capacity * sizeof(T));
            bigger.insert(bigger.end(), table.begin(), table.end());
            table.swap(bigger);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (size > table.size())
        table.resize(size, fill);
    return true;
}

// One node's state, in one cache line: a long trace touches the nodes in
// no order.
struct alignas(64) NodePath {
    Leg leg;            // the current leg
    double speed = 0.0; // its speed, 0 at rest
    bool moved = false; // a setdest line of the node was read
};

struct NodePaths {
    std::vector<NodePath> nodes;
};

inline std::int32_t nodeCount(const NodePaths& paths)
{
    return static_cast<std::int32_t>(paths.nodes.size());
}

inline NodePath& nodePath(NodePaths& paths, std::int32_t node)
{
    return paths.nodes[static_cast<std::size_t>(node)];
}

inline const NodePath& nodePath(const NodePaths& paths, std::int32_t node)
{
    return paths.nodes[static_cast<std::size_t>(node)];
}

// Makes room for nodes 0 .. node, the new ones at rest at (0, 0). Returns
// false if the memory cannot be had.
bool ensureNode(NodePaths& paths, std::int32_t node);

// A position line ("set X_" or "set Y_"; 'Z' is ignored) for a node that
// exists and has not moved yet: it sets where the node starts.
void setInitialPosition(NodePaths& paths, std::int32_t node, char axis, double value);

// Whether the node's current leg moves it at time t.
inline bool movingAt(const NodePaths& paths, std::int32_t node, double t)
{
    const Leg& leg = nodePath(paths, node).leg;
    return leg.start <= t && t < leg.arrive;
}

// The leg of `node` from time t on for a setdest line towards (x, y) at
// `speed` (finite, not negative), starting where `current` stands at t
// (t >= current.start). A leg too short for its time to show in a double
// is given the smallest duration after t, so a path never jumps.
Leg legFrom(const Leg& current, double t, double x, double y, double speed);

// Applies a setdest line of an existing node: its current leg becomes the
// one legFrom gives, and the speed is kept (0 for a rest).
void applySetdest(NodePaths& paths, std::int32_t node, double t, double x, double y, double speed);

} // namespace mobstat
