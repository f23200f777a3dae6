// calcNewPosition and clampToArena in-process, on a 100 x 50 arena.
//
// Expected values are worked out from the formulas: with c = cos(angle),
// s = sin(angle) and the wall pair of the heading's range,
//   tX = |wallX - x| / |c speed|,  tY = |wallY - y| / |s speed|,
//   tY > tX: (wallX, y + s speed tX) after tX, else (x + c speed tY, wallY)
//   after tY.
// The decimal literals are python3 reprs of those double expressions
// (python's math.cos / math.sin are the same libm calls), so they convert
// back to exactly the doubles the formulas give.
#include "random_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class Arena100x50 : public ::testing::Test {
protected:
    void SetUp() override
    {
        zigwalk::initAngles();
        zigwalk::maxX = 100.0;
        zigwalk::maxY = 50.0;
    }
};

TEST_F(Arena100x50, AngleConstantsComeFromAsin)
{
    // 2 asin(1) is the double nearest pi; the others follow exactly.
    EXPECT_EQ(zigwalk::Pi, 3.141592653589793);
    EXPECT_EQ(zigwalk::twoPi, 6.283185307179586);
    EXPECT_EQ(zigwalk::PiOverTwo, 1.5707963267948966);
    EXPECT_EQ(zigwalk::threePiOverTwo, 4.71238898038469);
    EXPECT_EQ(zigwalk::minX, 0.0);
    EXPECT_EQ(zigwalk::minY, 0.0);
}

struct LegCase {
    const char* what;
    double x, y, speed, angle;
    double newX, newY, time;
};

// The angles Pi/2, Pi, 3Pi/2 and 2Pi below are the constants' values.
// cos(Pi/2) = 6.123233995736766e-17, sin(Pi/2) = 1
// cos(Pi) = -1, sin(Pi) = 1.2246467991473532e-16
// cos(3Pi/2) = -1.8369701987210297e-16, sin(3Pi/2) = -1
// cos(2Pi) = 1, sin(2Pi) = -2.4492935982947064e-16
const LegCase legCases[] = {
    // First range (right, top).
    // 0.25: tX = 90 / (2 cos) = 46.44, tY = 30 / (2 sin) = 60.63 -> right edge.
    {"range 1, right edge first", 10, 20, 2, 0.25, 100, 42.98077290989327, 46.44382607929736},
    // 1.2: tX = 124.19, tY = 16.09 -> top edge.
    {"range 1, top edge first", 10, 20, 2, 1.2, 21.66338708104615, 50, 16.09374566564846},
    // Second range (left, top).
    // 2.0: tX = 60 / (2 |c|) = 72.09, tY = 30 / (2 s) = 16.50 -> top edge.
    {"range 2, top edge first", 60, 20, 2, 2.0, 46.27027336919143, 50, 16.496252554419247},
    // 3.0: tX = 10 / (2 |c|) = 5.05, tY = 30 / (2 s) = 106.29 -> left edge.
    {"range 2, left edge first", 10, 20, 2, 3.0, 0, 21.42546543074278, 5.050543329539969},
    // Third range (left, bottom).
    // 4.0: tX = 30 / (2 |c|) = 22.95, tY = 40 / (2 |s|) = 26.43 -> left edge.
    {"range 3, left edge first", 30, 40, 2, 4.0, 0, 5.265361529512674, 22.948284846995964},
    // 4.5: tX = 80 / (2 |c|) = 189.76, tY = 10 / (2 |s|) = 5.11 -> bottom edge.
    {"range 3, bottom edge first", 80, 10, 2, 4.5, 77.84358767447206, 0, 5.11493191835651},
    // Fourth range (right, bottom).
    // 5.5: tX = 50 / (2 c) = 35.28, tY = 25 / (2 |s|) = 17.72 -> bottom edge.
    {"range 4, bottom edge first", 50, 25, 2, 5.5, 75.11088837191333, 0, 17.71691786701832},
    // 6.0: tX = 5 / (2 c) = 2.60, tY = 25 / (2 |s|) = 44.74 -> right edge.
    {"range 4, right edge first", 95, 25, 2, 6.0, 100, 23.544969043076254, 2.6037048164877694},

    // Heading 0: s = 0 exactly, tY infinite; (100, 20) after 90 / 4.
    {"heading 0", 10, 20, 4, 0.0, 100, 20, 22.5},
    // Pi/2 is in the second range: tY = 30 / 2 = 15, tX huge; newX =
    // 10 + 6.1e-17 * 2 * 15, one ulp above 10.
    {"heading Pi/2 reaches the top", 10, 20, 2, 1.5707963267948966, 10.000000000000002, 50, 15},
    // Which range Pi/2 is in shows next to the left edge: wallX = 0 gives
    // tX = 1e-18 / (2 * 6.1e-17) = 0.00817 < 15, the left edge (the first
    // range would have given the top edge).
    {"heading Pi/2 is in range 2", 1e-18, 20, 2, 1.5707963267948966, 0, 20.016331239353196,
     0.008165619676597685},
    // Pi: the third range, c = -1, s tiny positive: left edge after 10 / 2,
    // y + 1.2e-16 * 2 * 5 rounds back to 20.
    {"heading Pi reaches the left", 10, 20, 2, 3.141592653589793, 0, 20, 5},
    // Pi next to the bottom edge: wallY = 0 gives tY = 1e-18 / (2 * 1.2e-16)
    // = 0.00408 < tX = 15, the bottom edge (the second range: left edge).
    {"heading Pi is in range 3", 30, 1e-18, 2, 3.141592653589793, 29.991834380323404, 0,
     0.004082809838298842},
    // 3Pi/2: bottom edge after 20 / 2, x - 1.8e-16 * 2 * 10.
    {"heading 3Pi/2 reaches the bottom", 30, 20, 2, 4.71238898038469, 29.999999999999996, 0, 10},
    // 3Pi/2 is in the fourth range: next to the left edge the wall pair is
    // (100, 0), so the bottom edge still comes first and x goes just below
    // 0 (the third range would have stopped at the left edge).
    {"heading 3Pi/2 is in range 4", 1e-18, 20, 2, 4.71238898038469, -3.672940397442059e-15, 0, 10},
    // 2Pi is in the last range: sin is tiny negative, so the right edge after
    // 90 / 2 = 45 with y = 20 - 2.4e-16 * 2 * 45.
    {"heading 2Pi", 10, 20, 2, 6.283185307179586, 100, 19.99999999999998, 45},
    // Corner tie at 5Pi/4 (c = -0.7071067811865477, s = -0.7071067811865475):
    // from (30, 29.99999999999999), a few ulps off the diagonal through the
    // corner, both times are 21.21320343559642 exactly, so
    // the bottom edge is taken: newY = 0 and newX = 30 + c * 2 * tY, a hair
    // right of the left edge (the left-edge branch would give (0, 0)).
    {"corner tie takes the horizontal edge", 30, 29.99999999999999, 2, 3.9269908169872414,
     3.552713678800501e-15, 0, 21.21320343559642},
    // The same at 7Pi/4 from (70, 30.00000000000001): time 21.21320343559643
    // to both; (100, 0), where the vertical branch gives y = -3.55e-15.
    {"corner tie in range 4", 70, 30.00000000000001, 2, 5.497787143782138, 100, 0,
     21.21320343559643},
};

TEST_F(Arena100x50, CalcNewPositionTable)
{
    for (const LegCase& c : legCases) {
        SCOPED_TRACE(c.what);
        double newX = nan;
        double newY = nan;
        const double t = zigwalk::calcNewPosition(c.x, c.y, c.speed, c.angle, newX, newY);
        EXPECT_EQ(newX, c.newX);
        EXPECT_EQ(newY, c.newY);
        EXPECT_EQ(t, c.time);
    }
}

TEST_F(Arena100x50, AngleOutsideTheRangesStoresNothing)
{
    const double outside[] = {-0.1, -inf, std::nextafter(6.283185307179586, 7.0), 7.0, inf, nan};
    for (double angle : outside) {
        SCOPED_TRACE(angle);
        double newX = 12.5;
        double newY = -7.0;
        EXPECT_EQ(zigwalk::calcNewPosition(10, 20, 2, angle, newX, newY), 0.0);
        EXPECT_EQ(newX, 12.5);
        EXPECT_EQ(newY, -7.0);
    }
}

TEST_F(Arena100x50, SpeedZeroMakesBothTimesInfinite)
{
    // |c * 0| = |s * 0| = 0: both times are +inf, tY > tX is false, so the
    // horizontal edge of the range is stored as y and x = x + c * 0 * inf is
    // undefined.
    const struct {
        double angle;
        double wallY;
    } cases[] = {{0.0, 50}, {0.5, 50}, {2.0, 50}, {4.0, 0}, {5.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        double newX = 1;
        double newY = 1;
        EXPECT_EQ(zigwalk::calcNewPosition(10, 20, 0.0, c.angle, newX, newY), inf);
        EXPECT_TRUE(std::isnan(newX));
        EXPECT_EQ(newY, c.wallY);
    }
}

TEST_F(Arena100x50, ClampPullsEachCoordinateInside)
{
    // 100 - 0.00001 and 50 - 0.00001 are the doubles 99.99999 and 49.99999.
    const double below100 = std::nextafter(100.0, 0.0);
    const double below50 = std::nextafter(50.0, 0.0);
    const struct {
        double x, y, wantX, wantY;
    } cases[] = {
        {100, 25, 99.99999, 25},          // on the right edge
        {150, 25, 99.99999, 25},          // beyond it
        {0, 25, 0.00001, 25},             // on the left edge
        {-0.0, 25, 0.00001, 25},          // -0 is on it too
        {-3, 25, 0.00001, 25},            // beyond it
        {50, 50, 50, 49.99999},           // top
        {50, 70, 50, 49.99999},
        {50, 0, 50, 0.00001},             // bottom
        {50, -1, 50, 0.00001},
        {100, 0, 99.99999, 0.00001},      // both, independently
        {-1, 60, 0.00001, 49.99999},
        {inf, -inf, 99.99999, 0.00001},
        {below100, 1e-300, below100, 1e-300}, // strictly inside: untouched
        {1e-300, below50, 1e-300, below50},
        {0.00001, 49.99999, 0.00001, 49.99999}, // a clamped point stays put
        {50, 25, 50, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        double x = c.x;
        double y = c.y;
        zigwalk::clampToArena(x, y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
    }
}

} // namespace
