// The scheduler's index: a tournament (loser) tree over the nodes that
// yields them in exactly the order of a scan for the earliest next time,
// ties broken by node number. A node whose next time is undefined (NaN)
// ranks with the infinite ones, after every other, and is never yielded
// while any node has a finite time; the loop ends before it could be.
//
// Node i is leaf numNodes + i of an implicit binary tree (children of k
// are 2k and 2k + 1); entry k, for k from 1 to numNodes - 1, holds the
// loser of the match between the earliest nodes of its two subtrees, and
// entry 0 the overall winner. Only the winner's time ever changes, and
// then it replays the matches on its own path to the root: about log2 of
// the node count steps, one comparison each, at addresses that follow
// from the node number alone, so the whole path can be fetched while the
// event is being written.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace scenario {

struct EventQueueEntry {
    double time;
    int node;
};

constexpr std::size_t cacheLine = 64;

struct EventQueue {
    EventQueueEntry* tree = nullptr; // numNodes entries; [0] is the earliest
    std::size_t size = 0;            // the number of nodes
};

bool createEventQueue(EventQueue& q, int numNodes);
void releaseEventQueue(EventQueue& q);

// Hints that the line holding p will be read soon.
inline void prefetch(const void* p) { __builtin_prefetch(p); }

// The queue's key for a next time: the time itself, or infinity for an
// undefined time. A node whose time is infinite or undefined is never
// taken (the end time is finite, or -infinity), so how the two rank among
// themselves makes no difference.
inline double queueKey(double time) { return std::isnan(time) ? HUGE_VAL : time; }

// The order of the scan: earlier time first (-0.0 and 0.0 are equal), then
// the node number by the program's rule.
template <bool LowestNodeFirst>
inline bool comesBefore(const EventQueueEntry& a, const EventQueueEntry& b)
{
    const bool byNode = LowestNodeFirst ? a.node < b.node : a.node > b.node;
    return (a.time < b.time) | ((a.time == b.time) & byNode);
}

inline const EventQueueEntry& earliest(const EventQueue& q) { return q.tree[0]; }

// Fills the tree from every node's next time.
template <bool LowestNodeFirst>
void buildEventQueue(EventQueue& q, const double* nextTime, int numNodes)
{
    const std::size_t n = static_cast<std::size_t>(numNodes);
    q.size = n;
    EventQueueEntry* const tree = q.tree;
    // While building, entry k first holds the winner of its subtree.
    auto winnerOf = [&](std::size_t k) {
        return k >= n ? EventQueueEntry{queueKey(nextTime[k - n]), static_cast<int>(k - n)} : tree[k];
    };
    for (std::size_t k = n - 1; k >= 1; --k) {
        const EventQueueEntry a = winnerOf(2 * k);
        const EventQueueEntry b = winnerOf(2 * k + 1);
        tree[k] = comesBefore<LowestNodeFirst>(b, a) ? b : a;
    }
    tree[0] = n == 1 ? winnerOf(1) : tree[1];
    // Then each entry keeps the loser instead; its children, numbered
    // higher, still hold their winners when it is reached.
    for (std::size_t k = 1; k < n; ++k) {
        const EventQueueEntry a = winnerOf(2 * k);
        const EventQueueEntry b = winnerOf(2 * k + 1);
        tree[k] = a.node == tree[k].node ? b : a;
    }
}

// Fetches the entries on the path of the node's leaf.
inline void prefetchPath(const EventQueue& q, int node)
{
    for (std::size_t k = (q.size + static_cast<std::size_t>(node)) >> 1; k >= 1; k >>= 1)
        prefetch(q.tree + k);
}

// Entries near the root, which every path shares and which stay cached.
constexpr std::size_t queueRootEntries = 1024;

// The node most likely to come after the earliest one, once the earliest
// one's time has moved on: the earliest of the losers on its path, looked
// for among those near the root only (the runner-up is there unless it
// lost in one of the last few matches). -1 for a single node.
template <bool LowestNodeFirst>
inline int likelyNext(const EventQueue& q)
{
    std::size_t k = (q.size + static_cast<std::size_t>(q.tree[0].node)) >> 1;
    while (k >= queueRootEntries)
        k >>= 1;
    if (k == 0)
        return -1;
    EventQueueEntry best = q.tree[k];
    for (k >>= 1; k >= 1; k >>= 1) {
        const EventQueueEntry other = q.tree[k];
        const bool otherWins = comesBefore<LowestNodeFirst>(other, best);
        best.time = otherWins ? other.time : best.time;
        best.node = otherWins ? other.node : best.node;
    }
    return best.node;
}

// The earliest node's next time has changed to time: replays its matches
// up to the root. Which side wins a match is a coin toss, so the winner is
// chosen with masks rather than branches.
template <bool LowestNodeFirst>
void rescheduleTop(EventQueue& q, double time)
{
    EventQueueEntry* const tree = q.tree;
    EventQueueEntry winner{queueKey(time), tree[0].node};
    std::uint64_t winnerTime = std::bit_cast<std::uint64_t>(winner.time);
    std::uint32_t winnerNode = static_cast<std::uint32_t>(winner.node);
    for (std::size_t k = (q.size + static_cast<std::size_t>(winner.node)) >> 1; k >= 1; k >>= 1) {
        const EventQueueEntry other = tree[k];
        const bool otherWins = comesBefore<LowestNodeFirst>(other, winner);
        const std::uint64_t otherTime = std::bit_cast<std::uint64_t>(other.time);
        const std::uint32_t otherNode = static_cast<std::uint32_t>(other.node);
        const std::uint64_t timeMask = 0 - static_cast<std::uint64_t>(otherWins);
        const std::uint32_t nodeMask = 0 - static_cast<std::uint32_t>(otherWins);
        const std::uint64_t loserTime = (winnerTime & timeMask) | (otherTime & ~timeMask);
        const std::uint32_t loserNode = (winnerNode & nodeMask) | (otherNode & ~nodeMask);
        winnerTime ^= otherTime ^ loserTime;
        winnerNode ^= otherNode ^ loserNode;
        tree[k].time = std::bit_cast<double>(loserTime);
        tree[k].node = static_cast<int>(loserNode);
        winner.time = std::bit_cast<double>(winnerTime);
        winner.node = static_cast<int>(winnerNode);
    }
    tree[0] = winner;
}

} // namespace scenario
