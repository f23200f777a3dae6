// The scheduler's queue against the scan it replaces: after every change
// of the earliest node's time, the queue must name the node that a scan
// of all next times takes, under both tie rules, with equal times, -0.0
// against 0.0, infinite and undefined times, and times that go back.
#include "event_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The scan: start from endTime + 1 and take node i when the current time
// is greater than (lowest number first) or at least (highest number
// first) its next time. -1 when no node is taken or the time taken lies
// after the end time.
int scan(const std::vector<double>& nextTime, double endTime, bool lowestFirst)
{
    double current = endTime + 1;
    int taken = -1;
    for (int i = 0; i < static_cast<int>(nextTime.size()); ++i)
        if (lowestFirst ? current > nextTime[i] : current >= nextTime[i]) {
            taken = i;
            current = nextTime[i];
        }
    return taken >= 0 && endTime >= current ? taken : -1;
}

template <bool LowestFirst>
void expectQueueFollowsScan(int numNodes, unsigned seed)
{
    const double endTime = 1000;
    // Few distinct values, so that most comparisons are ties.
    const double times[] = {0.0, -0.0, 1.0, 1.0, 2.0, 3.5, 3.5, HUGE_VAL, std::nan(""), 1001.0};
    std::mt19937 random(seed);
    std::vector<double> nextTime(static_cast<std::size_t>(numNodes));
    for (auto& t : nextTime)
        t = times[random() % 10];
    scenario::EventQueue q;
    ASSERT_TRUE(scenario::createEventQueue(q, numNodes));
    scenario::buildEventQueue<LowestFirst>(q, nextTime.data(), numNodes);
    for (int step = 0; step < 3000; ++step) {
        const int expected = scan(nextTime, endTime, LowestFirst);
        const int g = scenario::earliestNode<LowestFirst>(q);
        const int got = nextTime[g] <= endTime ? g : -1;
        ASSERT_EQ(got, expected) << "step " << step << ", " << numNodes << " nodes";
        if (expected < 0)
            break;
        // Mostly later times, sometimes the same or an earlier one.
        const double choice = times[random() % 10];
        nextTime[g] = random() % 4 == 0 ? choice : nextTime[g] + (random() % 3) * 0.5;
        scenario::rescheduleTop<LowestFirst>(q, nextTime[g]);
    }
    scenario::releaseEventQueue(q);
}

TEST(EventQueue, NamesTheNodeTheScanTakes)
{
    for (int numNodes : {1, 2, 3, 5, 8, 13, 64, 100, 1000})
        for (unsigned seed = 1; seed <= 5; ++seed) {
            expectQueueFollowsScan<true>(numNodes, seed);
            expectQueueFollowsScan<false>(numNodes, seed);
        }
}

TEST(EventQueue, NegativeZeroTiesWithZero)
{
    // Node 2 holds -0.0, nodes 0 and 3 hold 0.0: under the tie rule the
    // lowest (0) or the highest (3) comes first, not the negative zero.
    const std::vector<double> nextTime = {0.0, 1.0, -0.0, 0.0};
    scenario::EventQueue q;
    ASSERT_TRUE(scenario::createEventQueue(q, 4));
    scenario::buildEventQueue<true>(q, nextTime.data(), 4);
    EXPECT_EQ(scenario::earliestNode<true>(q), 0);
    scenario::rescheduleTop<true>(q, 5.0);
    EXPECT_EQ(scenario::earliestNode<true>(q), 2);
    scenario::buildEventQueue<false>(q, nextTime.data(), 4);
    EXPECT_EQ(scenario::earliestNode<false>(q), 3);
    scenario::rescheduleTop<false>(q, 5.0);
    EXPECT_EQ(scenario::earliestNode<false>(q), 2);
    scenario::releaseEventQueue(q);
}

} // namespace
