// The accounts of the analysis pass, each on its own: the movement
// account fed legs by hand, the series sampler over node paths set by
// hand, and the link runs of one range; every figure worked out by hand.
#include "analysis.h"
#include "link_runs.h"
#include "movement_account.h"
#include "node_paths.h"
#include "series_sampler.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

mobstat::Leg legOf(double start, double arrive, double fromX, double fromY, double toX, double toY)
{
    mobstat::Leg leg;
    leg.start = start;
    leg.arrive = arrive;
    leg.fromX = fromX;
    leg.fromY = fromY;
    leg.toX = toX;
    leg.toY = toY;
    return leg;
}

// Over the window [0, 10], node 0 goes from (0, 0) to (30, 40), 50 away,
// at 10 from 0 (arrives at 5), rests, and goes on to (30, 0), 40 away, at
// 10 from 7 (arrives at 11, past the window). Node 1 rests at (5, 5) all
// the time.
TEST(MovementAccount, AccountsLegsPausesTenthsAndTheExtentByHand)
{
    mobstat::MovementAccount m;
    m.setWindow(0, 10);
    ASSERT_TRUE(m.grow(2));
    m.echoComment("#  speedMean  = 10");
    m.echoComment("#  speedDelta = -3");
    m.countLine(10);
    m.countLine(0);
    const mobstat::Leg first = legOf(0, 5, 0, 0, 30, 40);
    const mobstat::Leg second = legOf(7, 11, 30, 40, 30, 0);
    m.closeLeg(0, first, 10, 7, true);
    m.closeLeg(0, second, 10, infinity, false);
    m.closeLeg(1, legOf(-infinity, -infinity, 5, 5, 5, 5), 0, infinity, false);
    mobstat::MovementFigures f;
    m.figures(2, f);
    EXPECT_EQ(f.legLines, 1);
    EXPECT_EQ(f.stopLines, 1);
    // 50 and 30 of the 40 inside the window; 5 + 3 s moving; 2 nodes x 10 s.
    EXPECT_DOUBLE_EQ(f.totalDistance, 80);
    EXPECT_DOUBLE_EQ(f.meanSpeed, 4);
    EXPECT_DOUBLE_EQ(f.movingFraction, 0.4);
    // Both legs start inside the window and count whole.
    EXPECT_EQ(f.legs, 2);
    EXPECT_DOUBLE_EQ(f.meanLegLength, 45);
    EXPECT_DOUBLE_EQ(f.meanLegDuration, 4.5);
    // The rest from 5 to 7 is a pause; node 1's rest ends no leg.
    EXPECT_EQ(f.pauses, 1);
    EXPECT_DOUBLE_EQ(f.meanPause, 2);
    // [0, 1] and [9, 10]: node 0 moves 10 in each, over 2 nodes x 1 s.
    EXPECT_DOUBLE_EQ(f.firstTenthSpeed, 5);
    EXPECT_DOUBLE_EQ(f.lastTenthSpeed, 5);
    EXPECT_TRUE(f.settled);
    EXPECT_DOUBLE_EQ(f.lowestSpeed, 7);
    // Node 0 reaches (0, 0), (30, 40) and (30, 10) at 10; node 1 (5, 5).
    EXPECT_DOUBLE_EQ(f.minX, 0);
    EXPECT_DOUBLE_EQ(f.maxX, 30);
    EXPECT_DOUBLE_EQ(f.minY, 0);
    EXPECT_DOUBLE_EQ(f.maxY, 40);
    ASSERT_EQ(f.nodeDistance.size(), 2u);
    EXPECT_DOUBLE_EQ(f.nodeDistance[0], 80);
    EXPECT_DOUBLE_EQ(f.nodeDistance[1], 0);
    EXPECT_DOUBLE_EQ(f.nodeMovingFraction[0], 0.8);
    EXPECT_DOUBLE_EQ(f.nodeMovingFraction[1], 0);
}

TEST(MovementAccount, WithoutLegsThereAreNoMeansAndNoLowestSpeedWithoutTheEchoBlock)
{
    mobstat::MovementAccount m;
    m.setWindow(0, 10);
    ASSERT_TRUE(m.grow(1));
    m.echoComment("#  speedMean  = 10"); // no speedDelta
    m.closeLeg(0, legOf(-infinity, -infinity, 1, 2, 1, 2), 0, infinity, false);
    mobstat::MovementFigures f;
    m.figures(1, f);
    EXPECT_EQ(f.legs, 0);
    EXPECT_EQ(f.pauses, 0);
    EXPECT_TRUE(std::isnan(f.meanLegLength));
    EXPECT_TRUE(std::isnan(f.meanLegDuration));
    EXPECT_TRUE(std::isnan(f.meanPause));
    EXPECT_TRUE(std::isnan(f.lowestSpeed));
    EXPECT_DOUBLE_EQ(f.totalDistance, 0);
    EXPECT_DOUBLE_EQ(f.minX, 1);
    EXPECT_DOUBLE_EQ(f.maxY, 2);
}

// Instants 0, 2.5, 5, 7.5 and 10. Node 0 moves at 10 from 0 to 5, then
// rests; node 1 at 4 from 6 on.
TEST(SeriesSampler, SamplesEachInstantFromThePathsAsTheyStandThen)
{
    mobstat::NodePaths paths;
    ASSERT_TRUE(mobstat::ensureNode(paths, 1));
    mobstat::applySetdest(paths, 0, 0, 50, 0, 10);
    mobstat::SeriesSampler s;
    s.setWindow(0, 10, 2.5);
    s.takeBefore(paths, 5, false); // 0 and 2.5
    mobstat::applySetdest(paths, 0, 5, 50, 0, 0);
    s.takeBefore(paths, 6, false); // 5
    mobstat::applySetdest(paths, 1, 6, 0, 100, 4);
    s.takeBefore(paths, 10, true); // 7.5 and 10
    std::vector<mobstat::SeriesRow> rows;
    s.rows(2, rows);
    const mobstat::SeriesRow expected[] = {{0, 5, 0.5}, {2.5, 5, 0.5}, {5, 0, 0}, {7.5, 2, 0.5}, {10, 2, 0.5}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_DOUBLE_EQ(rows[k].time, expected[k].time) << k;
        EXPECT_DOUBLE_EQ(rows[k].meanSpeed, expected[k].meanSpeed) << k;
        EXPECT_DOUBLE_EQ(rows[k].movingFraction, expected[k].movingFraction) << k;
    }
}

TEST(SeriesSampler, AStepOfZeroSamplesNothing)
{
    mobstat::NodePaths paths;
    ASSERT_TRUE(mobstat::ensureNode(paths, 0));
    mobstat::SeriesSampler s;
    s.setWindow(0, 10, 0);
    s.takeBefore(paths, 10, true);
    std::vector<mobstat::SeriesRow> rows{{1, 1, 1}};
    s.rows(1, rows);
    EXPECT_TRUE(rows.empty());
}

// Node 0 goes from (0, 0) to (100, 0) at 10 from 0; node 1 rests at
// (30, 40), 50 from it at 0. At range 60 the link goes down at
// 3 + sqrt(20) = 7.47 and stays down.
TEST(LinkRuns, RunFromTheStartToTheEndOfTheWindowAndOnlyThen)
{
    mobstat::NodePaths paths;
    ASSERT_TRUE(mobstat::ensureNode(paths, 1));
    mobstat::setInitialPosition(paths, 1, 'X', 30);
    mobstat::setInitialPosition(paths, 1, 'Y', 40);
    mobstat::applySetdest(paths, 0, 0, 100, 0, 10);
    mobstat::AnalysisOptions options;
    options.ranges = {60};
    options.end = 20;
    options.endGiven = true;
    mobstat::WorkerPool pool;
    mobstat::LinkRuns runs(options, pool);
    EXPECT_FALSE(runs.started());
    EXPECT_FALSE(runs.running());
    EXPECT_EQ(runs.start(paths, 2, 0, 20), "");
    EXPECT_TRUE(runs.running());
    runs.finish();
    EXPECT_TRUE(runs.finished());
    EXPECT_FALSE(runs.running());
    std::vector<mobstat::LinkFigures> links;
    int error = -1;
    ASSERT_TRUE(runs.figures(links, error));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_DOUBLE_EQ(links[0].range, 60);
    EXPECT_EQ(links[0].ups, 0);
    EXPECT_EQ(links[0].downs, 1);
    EXPECT_EQ(links[0].pairsEverLinked, 1);
    EXPECT_EQ(links[0].cutOffLinks, 1); // alive at begin
    EXPECT_EQ(links[0].completedLinks, 0);
}

TEST(LinkRuns, WithoutARangeOrANodeThereIsNothingToRun)
{
    mobstat::NodePaths paths;
    ASSERT_TRUE(mobstat::ensureNode(paths, 0));
    mobstat::WorkerPool pool;
    mobstat::AnalysisOptions none;
    mobstat::LinkRuns noRange(none, pool);
    EXPECT_EQ(noRange.start(paths, 1, 0, 10), "");
    EXPECT_TRUE(noRange.started());
    EXPECT_FALSE(noRange.running());
    mobstat::AnalysisOptions one;
    one.ranges = {100};
    mobstat::LinkRuns noNode(one, pool);
    EXPECT_EQ(noNode.start(paths, 0, 0, 10), "");
    EXPECT_FALSE(noNode.running());
    std::vector<mobstat::LinkFigures> links(3);
    int error = 0;
    EXPECT_TRUE(noNode.figures(links, error));
    EXPECT_TRUE(links.empty());
}

} // namespace
