// The NS2 lines made from values: the two forms of their numbers (12
// digits after the point as the generators write them, and the shortest
// that reads back as the same double), as text and through a writer.
#include "ns2_lines.h"
#include "written_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mobstat;

namespace {

// Holds the text of positionText and setdestText to literals written by hand, then to what
// snprintf and strtod make of extreme doubles. The last test sends such lines through a
// TraceWriter, where each must also end in a newline. The tests share only these two constants, so
// they can run in any order.
constexpr NumberForm fixed12 = NumberForm::fixed12;
constexpr NumberForm shortest = NumberForm::shortest;

TEST(Ns2Lines, PositionLinesInBothForms)
{
    // 4e-13 and 6e-13 lie on either side of half the twelfth decimal (5e-13), so fixed12 rounds
    // one to zero and the other up to 0.000000000001.
    const struct {
        NumberForm form;
        int node;
        char axis;
        double value;
        const char* text;
    } cases[] = {
        {fixed12, 3, 'Y', 0.1, "$node_(3) set Y_ 0.100000000000"},
        {shortest, 3, 'Y', 0.1, "$node_(3) set Y_ 0.1"},
        {fixed12, 0, 'X', -2.5, "$node_(0) set X_ -2.500000000000"},
        {shortest, 0, 'X', -2.5, "$node_(0) set X_ -2.5"},
        {fixed12, 12, 'Z', 1e20, "$node_(12) set Z_ 100000000000000000000.000000000000"},
        {shortest, 12, 'Z', 1e20, "$node_(12) set Z_ 1e+20"},
        {fixed12, 1, 'X', 4e-13, "$node_(1) set X_ 0.000000000000"},
        {fixed12, 1, 'X', 6e-13, "$node_(1) set X_ 0.000000000001"},
        {shortest, 1, 'X', 4e-13, "$node_(1) set X_ 4e-13"},
        {fixed12, 2147483647, 'Y', 0.0, "$node_(2147483647) set Y_ 0.000000000000"},
        {shortest, 2147483647, 'Y', 0.0, "$node_(2147483647) set Y_ 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(positionText(c.form, c.node, c.axis, c.value), c.text) << c.text;
}

TEST(Ns2Lines, SetdestLinesInBothForms)
{
    // In doubles 0.1 + 0.2 is not the double nearest 0.3: twelve decimals hide the difference,
    // while the shortest form needs 17 digits to keep it.
    const double third = 1.0 / 3.0, sum = 0.1 + 0.2;
    EXPECT_EQ(setdestText(fixed12, 2.5, 7, 10.0, sum, third),
              "$ns_ at 2.500000000000 \"$node_(7) setdest 10.000000000000 0.300000000000 0.333333333333\"");
    EXPECT_EQ(setdestText(shortest, 2.5, 7, 10.0, sum, third),
              "$ns_ at 2.5 \"$node_(7) setdest 10 0.30000000000000004 0.3333333333333333\"");
}

// The shortest form reads back as the value; the fixed form has printf's
// digits, also for the longest numbers a line can hold.
TEST(Ns2Lines, FormsAgainstTheLibrary)
{
    const double values[] = {0.1 + 0.2, 1.0 / 3.0, -DBL_MAX, DBL_MAX, DBL_MIN, 5e-324, 123456.789, -0.0};
    for (double v : values) {
        const std::string s = shortestText(v);
        // Compared as numbers, so -0.0 equals 0.0 here; the sign of zero is held by the fixed text
        // below, where printf writes "-0.000000000000".
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
        // -DBL_MAX is the longest: a sign, 309 digits, the point and 12 decimals make 323
        // characters, plus the terminator.
        char fixed[400];
        std::snprintf(fixed, sizeof fixed, "%.12f", v);
        EXPECT_EQ(positionText(fixed12, 4, 'X', v), std::string("$node_(4) set X_ ") + fixed);
        const std::string f(fixed);
        // The value stands in all four places, so -DBL_MAX gives a line of over 1300 characters.
        EXPECT_EQ(setdestText(fixed12, v, 4, v, v, v),
                  "$ns_ at " + f + " \"$node_(4) setdest " + f + " " + f + " " + f + "\"");
    }
}

// A plain function pointer, so a lambda passed here must capture nothing.
std::string written(void (*write)(scenario::TraceWriter&))
{
    written_text::WrittenText out;
    write(out.writer());
    return out.text();
}

TEST(Ns2Lines, WholeLinesOnAWriter)
{
    // Only x and y are passed; the Z line is written as zero all the same.
    EXPECT_EQ(written([](scenario::TraceWriter& w) { writeInitialPosition(w, shortest, 2, 1.5, 0.25); }),
              "$node_(2) set X_ 1.5\n$node_(2) set Y_ 0.25\n$node_(2) set Z_ 0\n");
    EXPECT_EQ(written([](scenario::TraceWriter& w) { writeInitialPosition(w, fixed12, 0, 1.5, 0.25); }),
              "$node_(0) set X_ 1.500000000000\n$node_(0) set Y_ 0.250000000000\n"
              "$node_(0) set Z_ 0.000000000000\n");
    // Both forms go to one writer in turn, as the form belongs to each call.
    EXPECT_EQ(written([](scenario::TraceWriter& w) {
                  writePosition(w, fixed12, 5, 'Y', 3.0);
                  writeSetdest(w, fixed12, 1.0, 5, 2.0, 0.5, 0.125);
                  writeSetdest(w, shortest, 1.0, 5, 2.0, 0.5, 0.125);
              }),
              "$node_(5) set Y_ 3.000000000000\n"
              "$ns_ at 1.000000000000 \"$node_(5) setdest 2.000000000000 0.500000000000 0.125000000000\"\n"
              "$ns_ at 1 \"$node_(5) setdest 2 0.5 0.125\"\n");
}

} // namespace
