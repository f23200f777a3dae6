// The scheduler's queues (the tournament tree and the calendar queue)
// against the scan they replace: after every change of the earliest
// node's time, the queue must name the node that a scan of all next times
// takes, under both tie rules, with equal times, -0.0 against 0.0,
// infinite and undefined times, and times that go back.
#include "calendar_queue.h"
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

// Steps the queue along with the scan: at each step the queue must name
// the node the scan takes; that node's time then becomes newTime(g) and
// the queue is told, and observe(q) looks at the queue.
template <bool LowestFirst, class Queue, class NewTime, class Observe>
void followScan(Queue& q, std::vector<double>& nextTime, double endTime, int steps,
                NewTime newTime, Observe observe)
{
    for (int step = 0; step < steps; ++step) {
        const int expected = scan(nextTime, endTime, LowestFirst);
        const int g = scenario::earliestNode<LowestFirst>(q);
        const int got = nextTime[g] <= endTime ? g : -1;
        ASSERT_EQ(got, expected) << "step " << step << ", " << nextTime.size() << " nodes";
        if (expected < 0)
            break;
        nextTime[g] = newTime(g);
        scenario::rescheduleTop<LowestFirst>(q, nextTime[g]);
        observe(q);
    }
}

template <class Queue, bool LowestFirst>
void expectQueueFollowsScan(int numNodes, unsigned seed)
{
    const double endTime = 1000;
    // Few distinct values, so that most comparisons are ties.
    const double times[] = {0.0, -0.0, 1.0, 1.0, 2.0, 3.5, 3.5, HUGE_VAL, std::nan(""), 1001.0};
    std::mt19937 random(seed);
    std::vector<double> nextTime(static_cast<std::size_t>(numNodes));
    for (auto& t : nextTime)
        t = times[random() % 10];
    Queue q;
    ASSERT_TRUE(scenario::createEventQueue(q, numNodes));
    scenario::buildEventQueue<LowestFirst>(q, nextTime.data(), numNodes);
    // Mostly later times, sometimes the same or an earlier one.
    auto newTime = [&](int g) {
        const double choice = times[random() % 10];
        return random() % 4 == 0 ? choice : nextTime[g] + (random() % 3) * 0.5;
    };
    followScan<LowestFirst>(q, nextTime, endTime, 3000, newTime, [](const Queue&) {});
    scenario::releaseEventQueue(q);
}

TEST(EventQueue, NamesTheNodeTheScanTakes)
{
    for (int numNodes : {1, 2, 3, 5, 8, 13, 64, 100, 1000})
        for (unsigned seed = 1; seed <= 5; ++seed) {
            expectQueueFollowsScan<scenario::EventQueue, true>(numNodes, seed);
            expectQueueFollowsScan<scenario::EventQueue, false>(numNodes, seed);
            expectQueueFollowsScan<scenario::CalendarQueue, true>(numNodes, seed);
            expectQueueFollowsScan<scenario::CalendarQueue, false>(numNodes, seed);
        }
}

// The calendar queue over times that spread from the first bucket to far
// beyond its rings: the durations of the events are mostly of one scale,
// some 0 (the same bucket again), some negative (an earlier bucket), some
// thousands of times longer (the far ring) or millions (the overflow
// list), some infinite or undefined. All nodes start at time 0, so the
// queue rebuilds itself with a new width once they have moved on; with
// few nodes and many steps every node goes through the overflow list
// again and again, and in the end all times are infinite. The test checks
// that the rebuild and the return of entries from the overflow list were
// reached, so that it keeps covering them.
struct CalendarCoverage {
    bool rebuilt = false;
    bool overflowReturned = false; // the overflow list gave entries back
};

template <bool LowestFirst>
void expectCalendarFollowsScanOverAllScales(int numNodes, int steps, unsigned seed,
                                            CalendarCoverage& seen)
{
    std::mt19937 random(seed);
    std::vector<double> nextTime(static_cast<std::size_t>(numNodes), 0.0);
    const double endTime = 1e12;
    scenario::CalendarQueue q;
    ASSERT_TRUE(scenario::createEventQueue(q, numNodes));
    scenario::buildEventQueue<LowestFirst>(q, nextTime.data(), numNodes);
    const double firstWidth = q.inverseWidth;
    std::uint32_t overflowBefore = 0;
    auto newTime = [&](int g) {
        overflowBefore = q.overflow.count;
        const unsigned kind = random() % 100;
        const double unit = (random() % 1000000) / 25000.0; // 0 to 40
        double duration = unit;
        if (kind < 10)
            duration = 0;
        else if (kind < 12)
            duration = -unit;
        else if (kind < 15)
            duration = unit * 1e3;
        else if (kind < 17)
            duration = unit * 1e7;
        else if (kind < 18)
            duration = random() % 2 == 0 ? HUGE_VAL : std::nan("");
        return nextTime[g] + duration;
    };
    auto observe = [&](const scenario::CalendarQueue& after) {
        seen.rebuilt = seen.rebuilt || after.inverseWidth != firstWidth;
        seen.overflowReturned = seen.overflowReturned || after.overflow.count < overflowBefore;
    };
    followScan<LowestFirst>(q, nextTime, endTime, steps, newTime, observe);
    scenario::releaseEventQueue(q);
}

// The overflow list gives its entries back in order: 64 nodes tick along
// with steps of about 1, which sets the width of a bucket to about 1/8
// and puts a far window 4096 * 1024 buckets ahead; then, from time 50 on,
// each node jumps far beyond that, a third of them to about 10^7, a third
// to 300 later (a few windows after the first group) and a third to an
// infinite time, and from there on by another 10^7. Both groups lie in
// the overflow list at once, and the earlier one must come first.
template <bool LowestFirst>
void expectOverflowReturnsInOrder()
{
    const int numNodes = 64;
    std::vector<double> nextTime(numNodes, 0.0);
    scenario::CalendarQueue q;
    ASSERT_TRUE(scenario::createEventQueue(q, numNodes));
    scenario::buildEventQueue<LowestFirst>(q, nextTime.data(), numNodes);
    bool overflowUsed = false;
    auto newTime = [&](int g) {
        const double t = nextTime[g];
        if (t < 50)
            return t + 1 + (g % 7) * 0.01;
        if (t < 1e7)
            return g % 3 == 0 ? 1e7 + g * 0.001 : g % 3 == 1 ? 1e7 + 300 + g * 0.001 : HUGE_VAL;
        return t + 1e7;
    };
    auto observe = [&](const scenario::CalendarQueue& after) {
        overflowUsed = overflowUsed || after.overflow.count > numNodes / 2;
    };
    followScan<LowestFirst>(q, nextTime, 1e12, 5000, newTime, observe);
    EXPECT_TRUE(overflowUsed);
    scenario::releaseEventQueue(q);
}

TEST(EventQueue, CalendarOverflowReturnsInOrder)
{
    expectOverflowReturnsInOrder<true>();
    expectOverflowReturnsInOrder<false>();
}

TEST(EventQueue, CalendarNamesTheNodeTheScanTakesOverAllScales)
{
    CalendarCoverage crowded;
    CalendarCoverage spread;
    for (unsigned seed = 1; seed <= 2; ++seed) {
        expectCalendarFollowsScanOverAllScales<true>(3000, 20000, seed, crowded);
        expectCalendarFollowsScanOverAllScales<false>(3000, 20000, seed, crowded);
        expectCalendarFollowsScanOverAllScales<true>(100, 60000, seed, spread);
        expectCalendarFollowsScanOverAllScales<false>(100, 60000, seed, spread);
    }
    EXPECT_TRUE(crowded.rebuilt);
    EXPECT_TRUE(spread.overflowReturned);
}

template <class Queue>
void expectNegativeZeroTiesWithZero()
{
    // Node 2 holds -0.0, nodes 0 and 3 hold 0.0: under the tie rule the
    // lowest (0) or the highest (3) comes first, not the negative zero.
    const std::vector<double> nextTime = {0.0, 1.0, -0.0, 0.0};
    Queue q;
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

TEST(EventQueue, NegativeZeroTiesWithZero)
{
    expectNegativeZeroTiesWithZero<scenario::EventQueue>();
    expectNegativeZeroTiesWithZero<scenario::CalendarQueue>();
}

} // namespace
