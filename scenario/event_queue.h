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

#include "large_block.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace scenario {

// A node's place in the order, one unsigned 128-bit integer: the order of
// its time in the high half, the order of its number under the tie rule in
// the low half. A single integer comparison then decides a match, with no
// branch for the compiler to make of it.
__extension__ using EventQueueEntry = unsigned __int128;

struct EventQueue {
    EventQueueEntry* tree = nullptr; // numNodes entries; [0] is the earliest
    std::size_t size = 0;            // the number of nodes
};

bool createEventQueue(EventQueue& q, int numNodes);
void releaseEventQueue(EventQueue& q);

// Hints that the line holding p will be read soon.
inline void prefetch(const void* p) { __builtin_prefetch(p); }

// An unsigned integer in the order of the times: -0.0 and 0.0 map to the
// same one, and an undefined time to that of infinity. A node whose time is
// infinite or undefined is never taken (the end time is finite, or
// -infinity), so how the two rank among themselves makes no difference.
inline std::uint64_t timeOrder(double time)
{
    if (std::isnan(time))
        time = HUGE_VAL;
    if (time == 0.0)
        time = 0.0;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(time);
    // Negative numbers count down from the middle, others up from it.
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

template <bool LowestNodeFirst>
inline EventQueueEntry queueEntry(double time, int node)
{
    const std::uint32_t number = static_cast<std::uint32_t>(node);
    return static_cast<EventQueueEntry>(timeOrder(time)) << 64 |
           (LowestNodeFirst ? number : ~number);
}

template <bool LowestNodeFirst>
inline int queueNode(EventQueueEntry e)
{
    const std::uint32_t tie = static_cast<std::uint32_t>(e);
    return static_cast<int>(LowestNodeFirst ? tie : ~tie);
}

template <bool LowestNodeFirst>
inline int earliestNode(const EventQueue& q)
{
    return queueNode<LowestNodeFirst>(q.tree[0]);
}

// Fills the tree from every node's next time, timeOf(i) for node i.
template <bool LowestNodeFirst, class TimeOf>
void buildEventQueueFrom(EventQueue& q, TimeOf timeOf, int numNodes)
{
    const std::size_t n = numNodes > 0 ? static_cast<std::size_t>(numNodes) : 0;
    q.size = n;
    if (n == 0)
        return;
    EventQueueEntry* const tree = q.tree;
    // While building, entry k first holds the winner of its subtree.
    auto winnerOf = [&](std::size_t k) {
        return k >= n ? queueEntry<LowestNodeFirst>(timeOf(k - n), static_cast<int>(k - n))
                      : tree[k];
    };
    for (std::size_t k = n - 1; k >= 1; --k) {
        const EventQueueEntry a = winnerOf(2 * k);
        const EventQueueEntry b = winnerOf(2 * k + 1);
        tree[k] = b < a ? b : a;
    }
    tree[0] = n == 1 ? winnerOf(1) : tree[1];
    // Then each entry keeps the loser instead; its children, numbered
    // higher, still hold their winners when it is reached.
    for (std::size_t k = 1; k < n; ++k) {
        const EventQueueEntry a = winnerOf(2 * k);
        const EventQueueEntry b = winnerOf(2 * k + 1);
        tree[k] = a == tree[k] ? b : a;
    }
}

template <bool LowestNodeFirst>
void buildEventQueue(EventQueue& q, const double* nextTime, int numNodes)
{
    buildEventQueueFrom<LowestNodeFirst>(q, [nextTime](std::size_t i) { return nextTime[i]; },
                                         numNodes);
}

// Entries near the root, which every path shares and which stay cached.
constexpr std::size_t queueRootEntries = 1024;

// Fetches the entries on the path of the node's leaf that lie below those
// near the root.
inline void prefetchPath(const EventQueue& q, int node)
{
    for (std::size_t k = (q.size + static_cast<std::size_t>(node)) >> 1; k >= queueRootEntries;
         k >>= 1)
        prefetch(q.tree + k);
}

// The node most likely to come after the earliest one, once the earliest
// one's time has moved on: the earliest of the losers on its path, looked
// for among those near the root only (the runner-up is there unless it
// lost in one of the last few matches). -1 for a single node.
template <bool LowestNodeFirst>
inline int likelyNext(const EventQueue& q)
{
    std::size_t k = (q.size + static_cast<std::size_t>(earliestNode<LowestNodeFirst>(q))) >> 1;
    while (k >= queueRootEntries)
        k >>= 1;
    if (k == 0)
        return -1;
    EventQueueEntry best = q.tree[k];
    for (k >>= 1; k >= 1; k >>= 1) {
        const EventQueueEntry other = q.tree[k];
        best = other < best ? other : best;
    }
    return queueNode<LowestNodeFirst>(best);
}

// The earliest node's next time has changed to time: replays its matches
// up to the root. Which side wins a match is a coin toss; the winner is
// chosen by selection rather than by a branch.
template <bool LowestNodeFirst>
void rescheduleTop(EventQueue& q, double time)
{
    EventQueueEntry* const tree = q.tree;
    const int node = earliestNode<LowestNodeFirst>(q);
    EventQueueEntry winner = queueEntry<LowestNodeFirst>(time, node);
    for (std::size_t k = (q.size + static_cast<std::size_t>(node)) >> 1; k >= 1; k >>= 1) {
        const EventQueueEntry other = tree[k];
        const bool otherWins = other < winner;
        tree[k] = otherWins ? winner : other;
        winner = otherWins ? other : winner;
    }
    tree[0] = winner;
}

} // namespace scenario
