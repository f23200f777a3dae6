// The incremental hop counts against a breadth-first search of the whole
// network after every instant, and small networks worked out by hand.
#include "god_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using mobstat::GodTable;
using mobstat::HopChange;
using mobstat::LinkEvent;
using mobstat::godUnreachable;

namespace {

constexpr std::uint32_t none = godUnreachable;

// A network kept as a matrix of links; its hop counts come from a
// breadth-first search from every node.
struct Network {
    int n = 0;
    std::vector<std::vector<bool>> link;
    explicit Network(int nodes) : n(nodes), link(nodes, std::vector<bool>(nodes, false)) {}

    void apply(const LinkEvent& e)
    {
        link[e.a][e.b] = e.up;
        link[e.b][e.a] = e.up;
    }

    std::vector<std::vector<std::uint32_t>> hops() const
    {
        std::vector<std::vector<std::uint32_t>> d(n, std::vector<std::uint32_t>(n, none));
        for (int s = 0; s < n; ++s) {
            std::vector<int> queue{s};
            d[s][s] = 0;
            for (std::size_t head = 0; head < queue.size(); ++head)
                for (int w = 0; w < n; ++w)
                    if (link[queue[head]][w] && d[s][w] == none) {
                        d[s][w] = d[s][queue[head]] + 1;
                        queue.push_back(w);
                    }
        }
        return d;
    }
};

LinkEvent up(int a, int b) { return {0.0, std::min(a, b), std::max(a, b), true}; }
LinkEvent down(int a, int b) { return {0.0, std::min(a, b), std::max(a, b), false}; }

std::vector<HopChange> applyBatch(GodTable& t, const std::vector<LinkEvent>& batch)
{
    std::vector<HopChange> changed;
    mobstat::applyInstant(t, batch.data(), batch.data() + batch.size(), changed);
    return changed;
}

std::string show(const std::vector<HopChange>& changes)
{
    std::string s;
    for (const HopChange& c : changes)
        s += std::to_string(c.i) + "-" + std::to_string(c.j) + ":" +
             (c.hops == none ? std::string("none") : std::to_string(c.hops)) + " ";
    return s;
}

// The table and the change list of one instant, against the reference.
void expectInstant(const GodTable& t, const std::vector<std::vector<std::uint32_t>>& before,
                   const std::vector<std::vector<std::uint32_t>>& after, const std::vector<HopChange>& changed,
                   const std::string& where)
{
    const int n = static_cast<int>(after.size());
    std::vector<HopChange> want;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (before[i][j] != after[i][j])
                want.push_back({i, j, after[i][j]});
    EXPECT_EQ(show(changed), show(want)) << where;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (mobstat::hopCount(t, i, j) != after[i][j]) {
                ADD_FAILURE() << where << ": pair " << i << "-" << j << " holds " << mobstat::hopCount(t, i, j)
                              << ", a search gives " << after[i][j];
                return;
            }
}

// Random networks of several shapes: each instant brings a batch of link
// events (links that come up, links that go down, now and then a link
// that comes up and goes down again, or the reverse, in the same
// instant); after each instant the table must equal a fresh search.
struct RandomCase {
    const char* name;
    int nodes;
    int instants;
    int targetLinks;    // the network hovers around this many links
    int largestBatch;   // batch sizes are drawn from 1 to this, sometimes far larger
};

std::ostream& operator<<(std::ostream& os, const RandomCase& c) { return os << c.name; }

const RandomCase randomCases[] = {
    // Few links: many bridges, partitions that form and heal.
    {"sparse", 24, 600, 20, 2},
    // Around a tree's worth of links: long paths and frequent splits.
    {"near_tree", 40, 600, 42, 3},
    // Many links: short paths with many alternatives.
    {"dense", 30, 400, 200, 3},
    // Tiny networks where every pair matters.
    {"tiny", 4, 400, 3, 2},
    // Large batches, where the whole table may be recomputed.
    {"large_batches", 40, 200, 80, 60},
};

class GodTableRandom : public testing::TestWithParam<RandomCase> {};

TEST_P(GodTableRandom, EqualsABreadthFirstSearchAfterEveryInstant)
{
    const RandomCase& c = GetParam();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed * 7919 + static_cast<unsigned>(c.nodes));
        GodTable t;
        mobstat::initGodTable(t, c.nodes);
        Network net(c.nodes);
        auto before = net.hops();
        int links = 0;
        for (int instant = 0; instant < c.instants; ++instant) {
            std::vector<LinkEvent> batch;
            const int size = (rng() % 10 == 0) ? 1 + static_cast<int>(rng() % (4 * c.largestBatch))
                                                : 1 + static_cast<int>(rng() % c.largestBatch);
            Network next = net;
            for (int k = 0; k < size; ++k) {
                const int a = static_cast<int>(rng() % c.nodes);
                int b = static_cast<int>(rng() % c.nodes);
                if (a == b)
                    b = (b + 1) % c.nodes;
                const LinkEvent probe = up(a, b);
                const bool present = next.link[probe.a][probe.b];
                const double upChance = links < c.targetLinks ? 0.8 : 0.2;
                const bool makeUp = (rng() % 1000) / 1000.0 < upChance;
                if (present == makeUp)
                    continue; // not a valid event for this pair now
                LinkEvent e = present ? down(a, b) : up(a, b);
                batch.push_back(e);
                next.apply(e);
                links += e.up ? 1 : -1;
                // Sometimes the same link changes back within the instant.
                if (rng() % 8 == 0) {
                    LinkEvent back = e;
                    back.up = !e.up;
                    batch.push_back(back);
                    next.apply(back);
                    links += back.up ? 1 : -1;
                }
            }
            const auto changed = applyBatch(t, batch);
            const auto after = next.hops();
            expectInstant(t, before, after, changed,
                          std::string(c.name) + " seed " + std::to_string(seed) + " instant " +
                              std::to_string(instant));
            if (testing::Test::HasFailure())
                return;
            net = next;
            before = after;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GodTableRandom, testing::ValuesIn(randomCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cases worked out by hand. Each step is one instant: its events and the
// pairs whose counts change then, with their new counts.
struct Step {
    std::vector<LinkEvent> events;
    std::vector<HopChange> changes;
};

struct HandCase {
    const char* name;
    int nodes;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const HandCase& c) { return os << c.name; }

const HandCase handCases[] = {
    // A line 0-1-2-3 built from one end, then cut in the middle, then
    // closed into a ring.
    {"line_of_four",
     4,
     {
         {{up(0, 1)}, {{0, 1, 1}}},
         {{up(1, 2)}, {{0, 2, 2}, {1, 2, 1}}},
         {{up(2, 3)}, {{0, 3, 3}, {1, 3, 2}, {2, 3, 1}}},
         // 1-2 breaks: {0, 1} and {2, 3} lose each other.
         {{down(1, 2)}, {{0, 2, none}, {0, 3, none}, {1, 2, none}, {1, 3, none}}},
         // 0-3 joins the ends: 3-0-1 and 2-3-0-1.
         {{up(0, 3)}, {{0, 2, 2}, {0, 3, 1}, {1, 2, 3}, {1, 3, 2}}},
         // 1-2 again: a ring of four; only 1-2 gets shorter, the
         // opposite corners stay at 2.
         {{up(1, 2)}, {{1, 2, 1}}},
     }},
    // A ring 0-1-2-3-0 that loses 0-1 becomes the line 1-2-3-0: 0-1 takes
    // three hops, every other pair keeps its count.
    {"ring_of_four_loses_a_side",
     4,
     {
         {{up(0, 1), up(1, 2), up(2, 3), up(0, 3)}, {{0, 1, 1}, {0, 2, 2}, {0, 3, 1}, {1, 2, 1}, {1, 3, 2}, {2, 3, 1}}},
         {{down(0, 1)}, {{0, 1, 3}}},
     }},
    // A link that comes up and goes down in the same instant changes
    // nothing, in either order, alone or among other changes.
    {"up_and_down_in_one_instant",
     3,
     {
         {{up(0, 1), down(0, 1)}, {}},
         {{up(0, 1)}, {{0, 1, 1}}},
         {{down(0, 1), up(0, 1)}, {}},
         // 1-2 comes up while 0-1 goes down and back: only 1-2 and 0-2.
         {{down(0, 1), up(1, 2), up(0, 1)}, {{0, 2, 2}, {1, 2, 1}}},
     }},
    // Changes within one instant are seen only as their sum: the star
    // around 0 becomes a star around 2 with all counts but one the same.
    {"star_moves_its_centre",
     4,
     {
         {{up(0, 1), up(0, 2), up(0, 3)}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 2, 2}, {1, 3, 2}, {2, 3, 2}}},
         // 0-1 and 0-3 break, 2-1 and 2-3 form: 0-1 and 0-3 become 2,
         // 1-2 and 2-3 become 1, 1-3 stays 2.
         {{down(0, 1), down(0, 3), up(1, 2), up(2, 3)}, {{0, 1, 2}, {0, 3, 2}, {1, 2, 1}, {2, 3, 1}}},
     }},
    // A pair that becomes unreachable while others keep their paths: the
    // triangle 0-1-2 with a tail 2-3 loses the tail.
    {"tail_cut_off",
     4,
     {
         {{up(0, 1), up(1, 2), up(0, 2), up(2, 3)}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 2}, {1, 2, 1}, {1, 3, 2}, {2, 3, 1}}},
         {{down(0, 2)}, {{0, 2, 2}, {0, 3, 3}}},
         {{down(2, 3)}, {{0, 3, none}, {1, 3, none}, {2, 3, none}}},
     }},
};

class GodTableByHand : public testing::TestWithParam<HandCase> {};

TEST_P(GodTableByHand, ChangesInTheOrderWorkedOut)
{
    const HandCase& c = GetParam();
    GodTable t;
    mobstat::initGodTable(t, c.nodes);
    for (std::size_t k = 0; k < c.steps.size(); ++k)
        EXPECT_EQ(show(applyBatch(t, c.steps[k].events)), show(c.steps[k].changes)) << "step " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, GodTableByHand, testing::ValuesIn(handCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GodTable, StartsWithEveryPairUnreachable)
{
    GodTable t;
    mobstat::initGodTable(t, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(mobstat::hopCount(t, i, j), i == j ? 0u : none);
}

// Events that do not match the network (an up for a link that is there,
// a down for one that is not) leave it as it is.
TEST(GodTable, IgnoresEventsThatDoNotMatchTheLinks)
{
    GodTable t;
    mobstat::initGodTable(t, 3);
    EXPECT_EQ(show(applyBatch(t, {down(0, 1)})), "");
    EXPECT_EQ(show(applyBatch(t, {up(0, 1), up(0, 1)})), "0-1:1 ");
    EXPECT_EQ(show(applyBatch(t, {down(0, 1), down(0, 1)})), "0-1:none ");
}

} // namespace
