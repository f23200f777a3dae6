// The trace formatter against snprintf, which defines the line formats:
// the same text for "%.Nf" and "%d", value by value.
#include "fixed_digits.h"
#include "trace_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

scenario::TraceWriter writer;

std::string ours(double value, int precision)
{
    scenario::initTraceWriter(writer, nullptr);
    scenario::putFixed(writer, value, precision);
    return std::string(writer.buffer, writer.used);
}

std::string printfs(double value, int precision)
{
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

TEST(Formatter, FixedMatchesPrintfAtEdgesAndTies)
{
    const double values[] = {
        0.0, -0.0, 1.0, 0.5, 1.5, 2.5, -2.5,
        // Exactly half a unit in the last place: rounds to even.
        0.0001220703125, 0.0000000000005, 0.0000000000015, 0.00000000025, 0.00000000035,
        // Just below and above half a unit.
        4.9999999999999999e-13, 5.0000000000000001e-13, 0.99999999999949996, 0.9999999999995,
        // Negative values that round to zero keep their sign.
        -1e-20, -4e-13, -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        // Around the largest magnitudes whose digits fit 64 bits.
        16777215.999999999, 16777216.0, 18446744.073709551, 18446744.073709552, 1.9e7,
        4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1e15, 123456789.123456789,
        // Hundreds of digits; not numbers at all.
        1e300, -1.7976931348623157e308, std::numeric_limits<double>::max(), HUGE_VAL, -HUGE_VAL,
        std::nan(""), -std::nan("")};
    for (double v : values)
        for (int precision : {0, 1, 8, 9, 10, 11, 12}) {
            EXPECT_EQ(ours(v, precision), printfs(v, precision)) << v << " %." << precision << "f";
            EXPECT_EQ(ours(-v, precision), printfs(-v, precision))
                << -v << " %." << precision << "f";
        }
}

TEST(Formatter, FixedMatchesPrintfOverRandomValues)
{
    std::mt19937_64 random(20261218);
    int mismatches = 0;
    for (int i = 0; i < 300000 && mismatches < 5; ++i) {
        const std::uint64_t bits = random();
        double v;
        switch (i % 4) {
        case 0: // any bit pattern
            std::memcpy(&v, &bits, sizeof v);
            break;
        case 1: // times, coordinates and speeds of ordinary runs
            v = static_cast<double>(bits >> 11) / 9007199254740992.0 * 2000.0;
            break;
        case 2: // short binary fractions, many of them exact decimal ties
            v = static_cast<double>(bits % 100000000) / 8192.0;
            break;
        default: // every magnitude from 2^-90 to 2^30
            v = std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 120) - 143);
            break;
        }
        const int precision = i % 3 == 0 ? 10 : 12;
        if (ours(v, precision) != printfs(v, precision)) {
            ++mismatches;
            ADD_FAILURE() << "%." << precision << "f of " << std::hexfloat << v << ": "
                          << ours(v, precision) << " against " << printfs(v, precision);
        }
    }
}

// Every block of eight digits, against a decimal counter that steps
// through them one by one, and every block as the last eight places of a
// number against snprintf at a stride that walks all digit positions.
TEST(Formatter, EveryEightDigitBlock)
{
    char counter[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    int mismatches = 0;
    for (std::uint32_t x = 0; x < 100000000 && mismatches < 5; ++x) {
        char text[16];
        scenario::storeDigitBytes(text, scenario::digitBytes8(x), 8);
        if (std::memcmp(text, counter, 8) != 0) {
            ++mismatches;
            ADD_FAILURE() << x << " gave " << std::string(text, 8);
        }
        for (int i = 7; i >= 0 && ++counter[i] > '9'; --i)
            counter[i] = '0';
    }
    for (std::uint32_t x = 0; x < 100000000 && mismatches < 5; x += 9973) {
        const double v = 123.0 + x / 1e12;
        if (ours(v, 12) != printfs(v, 12)) {
            ++mismatches;
            ADD_FAILURE() << ours(v, 12) << " against " << printfs(v, 12);
        }
    }
}

TEST(Formatter, IntegersMatchPrintf)
{
    for (int v : {0, 7, -7, 999999, 1000000, INT_MAX, INT_MIN}) {
        scenario::initTraceWriter(writer, nullptr);
        scenario::putInt(writer, v);
        char text[32];
        std::snprintf(text, sizeof text, "%d", v);
        EXPECT_EQ(std::string(writer.buffer, writer.used), text);
    }
}

} // namespace
