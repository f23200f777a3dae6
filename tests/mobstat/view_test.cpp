// mobstat --view from outside and its link stream: the bits of a stream
// worked out by hand, the step chosen for a budget, and the page that the
// program writes or refuses to write. The page's own model is tested
// under Node (tests/view/core.test.js), the page itself in a browser
// (tests/view/browser_test.js).
#include "consumer_support.h"
#include "mobstat_support.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using consumers::readFile;
using consumers::ScratchDir;
using consumers::writeFile;

namespace {

const auto mobstat = mobstat_support::runMobstat;

std::string bitsOf(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::string bits;
    for (std::size_t i = 0; i < count; ++i)
        bits += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return bits;
}

const double never = INFINITY;

// Three intervals over [0, 10] in steps of 2^-1: the end is 20 steps, an
// up takes bit_width(21) = 5 bits; the durations 5, 13 and 4 steps have
// the mean 7, so their codes are of order bit_width(7) - 1 = 2.
TEST(ViewLinkStream, ThreeIntervalsBitByBit)
{
    // Given out of order: the stream orders them by pair, then up.
    const std::vector<mobstat::ViewLink> links = {{2, 5, 1.0, 3.0}, {0, 1, 4.0, never}, {0, 1, 0.0, 2.5}};
    const mobstat::LinkStream s = mobstat::encodeLinks(links, 0.0, 10.0, -1);
    EXPECT_EQ(s.step, -1);
    EXPECT_EQ(s.upBits, 5);
    EXPECT_EQ(s.durationK, 2);
    const std::string expected =
        // (0, 1): a step of 0, b 1 - 0 = 1; up 0; duration 5: 5 + 4 = 1001 after one 0
        std::string("1") + "010" + "00000" + "01001" +
        // (0, 1) again: a step of 0, b step 0; up 8; to the end: 21 - 8 = 13, 13 + 4 = 10001 after two 0s
        "1" + "1" + "01000" + "0010001" +
        // (2, 5): a step of 2, b - a - 1 = 2; up 2; duration 4: 4 + 4 = 1000 after one 0
        "011" + "011" + "00010" + "01000";
    ASSERT_EQ(s.bytes.size(), (expected.size() + 7) / 8);
    EXPECT_EQ(bitsOf(s.bytes, expected.size()), expected);
    EXPECT_EQ(bitsOf(s.bytes, s.bytes.size() * 8).substr(expected.size()),
              std::string(s.bytes.size() * 8 - expected.size(), '0'));
}

TEST(ViewLinkStream, TimesRoundToTheNearestStep)
{
    // Steps of 2^2 = 4 over [100, 140]: 101.9 is step 0, 102.1 step 1 (104),
    // 139.9 step 10 (the end).
    const mobstat::LinkStream s = mobstat::encodeLinks({{0, 1, 101.9, 102.1}, {0, 2, 102.1, 139.9}}, 100, 140, 2);
    // 10 steps to the end: ups of bit_width(11) = 4 bits; durations 1 and
    // 9, mean 5, order 2.
    // (0, 1): up 0, duration 1: 1 + 4 = 101, no 0 before it.
    // (0, 2): a step 0, b step 1; up 1, duration 9: 9 + 4 = 1101 after one 0.
    const std::string expected = std::string("1") + "010" + "0000" + "101" + "1" + "010" + "0001" + "01101";
    EXPECT_EQ(bitsOf(s.bytes, expected.size()), expected);
}

TEST(ViewLinkStream, TheFinestStepThatKeepsWithinTheBudget)
{
    std::vector<mobstat::ViewLink> links;
    for (int i = 0; i < 2000; ++i)
        links.push_back({i % 37, 40 + i % 91, 0.37 * i, 0.37 * i + 11.3 + i % 13});
    const double begin = 0, end = 900;
    // Room for anything: the finest step, 2^40 steps over the window
    // (900 < 2^10).
    EXPECT_EQ(mobstat::encodeLinksWithin(links, begin, end, 1 << 30).step, 10 - 40);
    for (const std::int64_t budget : {12000, 10000, 9000}) {
        const mobstat::LinkStream s = mobstat::encodeLinksWithin(links, begin, end, budget);
        EXPECT_LE(static_cast<std::int64_t>(s.bytes.size()), budget) << budget;
        EXPECT_GT(static_cast<std::int64_t>(mobstat::encodeLinks(links, begin, end, s.step - 1).bytes.size()), budget)
            << budget;
    }
}

// Two nodes 1000 apart, one heading for the other at 10.
const std::string approach = "#\tendTime    =    100.00\n"
                             "$node_(0) set X_ 0.0\n$node_(0) set Y_ 0.0\n"
                             "$node_(1) set X_ 1000.0\n$node_(1) set Y_ 0.0\n"
                             "$ns_ at 0.0 \"$node_(1) setdest 0.0 0.0 10.0\"\n";

TEST(ViewProgram, WritesOneSelfContainedPageBesideTheReport)
{
    ScratchDir dir;
    writeFile(dir.file("t.tcl"), approach);
    const auto plain = mobstat({dir.file("t.tcl")});
    const auto run = mobstat({"--view", dir.file("v.html"), dir.file("t.tcl")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out) << "the report is the same with a page";
    const std::string page = readFile(dir.file("v.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* outside : {" src=", " href=", "http://", "https://", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("\"nodes\":2,\"begin\":0,\"end\":100,\"range\":250"), std::string::npos);
    EXPECT_NE(page.find("\"arenaFrom\":\"extent\""), std::string::npos);
    // Node 1's leg: from (1000, 0) at 0, arriving at 100 at (0, 0).
    EXPECT_NE(page.find("\"legs\":[[0,0,-1e999,-1e999,0,0],[1000,0,0,100,0,0]]"), std::string::npos);
    // Only the window's names in the folder: no temporary file left.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t.tcl", "v.html"}));
}

TEST(ViewProgram, RefusalsLeaveNoPageAndKeepAnOldOne)
{
    ScratchDir dir;
    std::string many;
    for (int i = 0; i <= mobstat::viewMaxNodes; ++i)
        many += "$node_(" + std::to_string(i) + ") set X_ " + std::to_string(1000 * i) + ".0\n";
    writeFile(dir.file("many.tcl"), many);
    writeFile(dir.file("bad.tcl"), approach + "$ns_ at 5.0 \"$node_(0) setdest 1.0 oops 1.0\"\n");
    writeFile(dir.file("t.tcl"), approach);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--end", "10", "many.tcl"}, 1,
         "many.tcl: --view: the trace has 10001 nodes, more than a page shows (10000); view a trace of fewer nodes"},
        {{"bad.tcl"}, 1, "bad.tcl:7: bad number \"oops\""},
        {{"-r", "100,200", "t.tcl"}, 2, "--view needs exactly one range"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("v.html"), "kept");
        std::vector<std::string> args = {"--view", dir.file("v.html")};
        for (const std::string& a : c.args)
            args.push_back(a.find(".tcl") != std::string::npos ? dir.file(a) : a);
        const auto run = mobstat(args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir.file("v.html")), "kept") << c.message;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 4) << "a file left behind";
    }
    // The input named as the page, also through a link: a usage error,
    // the input as it was.
    std::filesystem::create_hard_link(dir.file("t.tcl"), dir.file("link.tcl"));
    for (const char* name : {"t.tcl", "link.tcl"}) {
        const auto run = mobstat({"--view", dir.file(name), dir.file("t.tcl")});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find("--view " + dir.file(name) + " is the input trace"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir.file("t.tcl")), approach);
    }
    // A folder that does not exist.
    const auto run = mobstat({"--view", dir.file("none/v.html"), dir.file("t.tcl")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("none/v.html: cannot create a file in its folder for it: No such file or directory"),
              std::string::npos)
        << run.err;
}

} // namespace
