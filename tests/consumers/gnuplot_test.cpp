// gnuplot draws the gnuplot paths of both programs.
#include "consumer_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace consumers;
using testing_support::runProgram;

namespace {

constexpr int width = 480;
constexpr int height = 360;

struct Picture {
    bool pngSignature = false;
    int width = 0;
    int height = 0;
};

Picture readHeader(const std::string& png)
{
    Picture p;
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    p.pngSignature = png.compare(0, 8, signature) == 0;
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return static_cast<int>(v);
    };
    if (png.size() >= 24 && png.compare(12, 4, "IHDR") == 0) {
        p.width = be32(16);
        p.height = be32(20);
    }
    return p;
}

// Pixels whose colour is not a grey: the path itself, since the
// background is white and the border, tics and labels are black.
struct Ink {
    long pixels = 0;     // pixels read back
    long coloured = 0;
    int minX = width, maxX = -1, minY = height, maxY = -1; // box around the coloured pixels
};

// Reads the image back through gnuplot's own PNG reader (libgd), which
// tabulates every pixel as "x y red green blue alpha type".
Ink readInk(const std::string& gnuplot, const std::string& png, const std::string& table)
{
    const auto run = runProgram(gnuplot,
                                {"-e", "set table '" + table + "'; plot '" + png +
                                           "' binary filetype=png with rgbimage"},
                                {.fake = false});
    EXPECT_EQ(run.status, 0) << run.err;
    Ink ink;
    std::istringstream in(readFile(table));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int x, y, r, g, b, a;
        if (!(fields >> x >> y >> r >> g >> b >> a))
            continue;
        ++ink.pixels;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 40) {
            ++ink.coloured;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    }
    return ink;
}

class Gnuplot : public testing::TestWithParam<bool> {};

TEST_P(Gnuplot, DrawsThePathWithoutWarnings)
{
    const std::string gnuplot = findTool("gnuplot");
    if (gnuplot.empty())
        GTEST_SKIP() << "gnuplot is not installed (no 'gnuplot' on PATH; Debian package gnuplot-nox)";
    const bool zigwalk = GetParam();
    const auto trace = runProgram(zigwalk ? testing_support::zigwalkPath() : testing_support::roamerPath(),
                                  {"1", "150.5", "90.25", "400", "6", "4", "5", "5", "G"},
                                  {.env = {"FAKE_TIME=1700000000", "FAKE_PID=4242"}});
    ASSERT_EQ(trace.status, 0) << trace.err;
    ASSERT_GT(std::count(trace.out.begin(), trace.out.end(), '\n'), 20);

    ScratchDir dir;
    writeFile(dir.file("path.gp"), trace.out);
    const std::string png = dir.file("path.png");
    const auto run = runProgram(gnuplot,
                                {"-e",
                                 "set terminal pngcairo size " + std::to_string(width) + "," +
                                     std::to_string(height) + "; set output '" + png + "'",
                                 dir.file("path.gp")},
                                {.fake = false});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "gnuplot warned";

    const Picture header = readHeader(readFile(png));
    ASSERT_TRUE(header.pngSignature);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);

    const Ink ink = readInk(gnuplot, png, dir.file("pixels.txt"));
    EXPECT_EQ(ink.pixels, long{width} * height);
    // Twenty-odd legs across the arena leave thousands of coloured pixels
    // spread over most of the plot; a blank image or an empty frame has none.
    EXPECT_GT(ink.coloured, 2000);
    EXPECT_GT(ink.maxX - ink.minX, width / 2);
    EXPECT_GT(ink.maxY - ink.minY, height / 2);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Gnuplot, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "zigwalk" : "roamer"); });

} // namespace
