// A heading's sine and cosine come from one sincos call. That is only
// right if sincos gives the same bits as separate sin and cos calls on
// every heading a run can draw: unitDraw() * twoPi for each of the 2^31
// values rand() can return. The test takes every 251st of them and the
// values at the ends and at the quadrant bounds; SINCOS_CHECK_ALL=1 takes
// all of them (a few minutes on one core).
#include "random_direction.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <math.h>

namespace {

// Called through pointers, so that the compiler cannot merge the two
// calls into one sincos call of its own.
double (*volatile sinCall)(double) = std::sin;
double (*volatile cosCall)(double) = std::cos;

// The first draw value whose heading differs, or -1.
long long firstDifference(std::int64_t from, std::int64_t to, std::int64_t step)
{
    for (std::int64_t r = from; r <= to; r += step) {
        const double angle = static_cast<double>(r) / 2147483647.0 * zigwalk::twoPi;
        double s = 0;
        double c = 0;
        ::sincos(angle, &s, &c);
        if (std::bit_cast<std::uint64_t>(s) != std::bit_cast<std::uint64_t>(sinCall(angle)) ||
            std::bit_cast<std::uint64_t>(c) != std::bit_cast<std::uint64_t>(cosCall(angle)))
            return r;
    }
    return -1;
}

TEST(Sincos, SameBitsAsSinAndCosOnTheDrawnHeadings)
{
    zigwalk::initAngles();
    const std::int64_t last = 2147483647;
    const char* all = std::getenv("SINCOS_CHECK_ALL");
    const std::int64_t step = all != nullptr && all[0] == '1' ? 1 : 251;
    EXPECT_EQ(firstDifference(0, last, step), -1);
    // Around 0, the quadrant bounds and the end, every value.
    for (std::int64_t centre : {std::int64_t{0}, last / 4, last / 2, last / 4 * 3, last}) {
        SCOPED_TRACE(centre);
        EXPECT_EQ(firstDifference(std::max<std::int64_t>(0, centre - 5000),
                                  std::min(last, centre + 5000), 1),
                  -1);
    }
}

} // namespace
