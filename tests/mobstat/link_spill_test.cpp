// What the link figures keep in a temporary file: the pair keys counted
// once and the durations picked out at ranks, with runs, blocks and
// merges small enough here that every path through them is taken, against
// plain sets and sorts.
#include "link_durations.h"
#include "link_keys.h"
#include "spill_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

std::uint64_t nextDraw(std::uint64_t& draw)
{
    draw = draw * 6364136223846793005ull + 1442695040888963407ull;
    return draw;
}

// The count of pairs ever linked: keys repeated within and across the
// runs they are kept in, the extremes among them, with runs merged in one
// go or over several rounds, against a plain set.
TEST(PairKeys, DistinctAcrossRuns)
{
    mobstat::KeyRuns none;
    EXPECT_EQ(mobstat::distinctKeys(none), 0);
    struct Case {
        std::size_t runKeys, fanIn;
    };
    for (const Case c : {Case{65536, 64}, Case{1000, 64}, Case{1000, 4}, Case{777, 2}, Case{1, 3}}) {
        for (const std::uint64_t universe : {std::uint64_t{700}, std::uint64_t{100000}}) {
            mobstat::SpillFile file;
            mobstat::KeyRuns runs;
            runs.file = &file;
            runs.runKeys = c.runKeys;
            runs.fanIn = c.fanIn;
            std::set<std::uint64_t> seen;
            std::uint64_t draw = 12345;
            const int count = c.runKeys == 1 ? 3000 : 300000;
            for (int k = 0; k < count; ++k) {
                nextDraw(draw);
                const std::uint64_t a = (draw >> 20) % universe, b = (draw >> 40) % universe;
                const std::uint64_t key = k % 1000 == 0 ? ~std::uint64_t{1} : a << 32 | b;
                mobstat::addKey(runs, key);
                seen.insert(key);
            }
            mobstat::addKey(runs, 0);
            seen.insert(0);
            EXPECT_GT(runs.runs.size(), 3u);
            EXPECT_TRUE(file.used());
            EXPECT_EQ(mobstat::distinctKeys(runs), static_cast<std::int64_t>(seen.size()))
                << universe << " " << c.runKeys << " " << c.fanIn;
        }
    }
}

// Keys that never fill a run stay in memory: no file is made.
TEST(PairKeys, FewKeysNeedNoFile)
{
    mobstat::SpillFile file;
    mobstat::KeyRuns runs;
    runs.file = &file;
    for (std::uint64_t key : {5u, 3u, 5u, 9u, 3u})
        mobstat::addKey(runs, key);
    EXPECT_EQ(mobstat::distinctKeys(runs), 3);
    EXPECT_FALSE(file.used());
}

double valueOf(std::uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

const mobstat::EveryStore inOrder = [](const std::function<void(std::size_t)>& task) {
    for (std::size_t k = 0; k < 3; ++k)
        task(k);
};

// The values at ranks of durations spread over three stores, against a
// sort of all of them: values drawn over many magnitudes, all equal (every
// leading digit the same, down to the last bit), few distinct ones, zeros
// and subnormals, with blocks in the file or not and the gathering limit
// small enough that the ranks are narrowed digit by digit.
TEST(Durations, ValuesAtRanksAgainstASort)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t blockValues, gatherLimit;
    };
    const Case cases[] = {
        {"spread, in memory", 5000, 8192, 1 << 20},
        {"spread, spilled", 50000, 100, 1 << 20},
        {"spread, narrowed", 50000, 100, 10},
        {"spread, one value", 1, 100, 0},
        {"equal", 20000, 64, 5},
        {"few distinct", 20000, 64, 5},
        {"tiny", 20000, 64, 5},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        mobstat::SpillFile file;
        mobstat::DurationStore stores[3];
        for (mobstat::DurationStore& s : stores) {
            s.file = &file;
            s.blockValues = c.blockValues;
        }
        std::vector<double> all;
        std::uint64_t draw = 99;
        for (std::size_t i = 0; i < c.count; ++i) {
            nextDraw(draw);
            double v;
            if (name == "equal")
                v = 0.1 + 0.2;
            else if (name == "few distinct")
                v = static_cast<double>(draw >> 61) * 0.25; // 0 to 1.75, zeros among them
            else if (name == "tiny")
                v = valueOf(draw >> 40); // subnormals and zeros
            else
                v = valueOf((draw >> 2) % 0x7fe0000000000000ull); // any finite non-negative
            all.push_back(v);
            mobstat::addDuration(stores[(draw >> 33) % 3], v);
        }
        EXPECT_EQ(file.used(), c.count > 3 * c.blockValues) << name;
        std::vector<double> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint64_t> ranks{0, c.count - 1, c.count / 2, (c.count * 9) / 10, c.count / 2};
        if (c.count > 1)
            ranks.push_back(c.count / 2 - 1);
        const std::vector<double> got =
            mobstat::valuesAtRanks({&stores[0], &stores[1], &stores[2]}, ranks, inOrder, c.gatherLimit);
        ASSERT_EQ(got.size(), ranks.size()) << name;
        for (std::size_t i = 0; i < ranks.size(); ++i)
            EXPECT_EQ(got[i], sorted[static_cast<std::size_t>(ranks[i])]) << name << " rank " << ranks[i];
    }
}

// A directory where no file can be made is an error that names it.
TEST(SpillFile, CannotCreate)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/nonexistent-directory/for-this-test", 1);
    mobstat::SpillFile file;
    try {
        const char byte = 1;
        file.append(&byte, 1);
        ADD_FAILURE() << "no error";
    } catch (const mobstat::SpillError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot create a temporary file in /nonexistent-directory/for-this-test: No such file or "
                  "directory");
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A write the file cannot take (past the size limit of the process here)
// is an error that names the directory and the reason.
TEST(SpillFile, AFailedWriteIsAnError)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string where = dir && *dir ? dir : "/tmp";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    {
        mobstat::SpillFile file;
        const std::vector<char> bytes(3000, 'x');
        try {
            file.append(bytes.data(), bytes.size());
            file.append(bytes.data(), bytes.size());
        } catch (const mobstat::SpillError& e) {
            message = e.what();
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "cannot write a temporary file in " + where + ": File too large");
}

// What is written is read back, from any offsets, and the file has no
// name anywhere.
TEST(SpillFile, ReadsBackWhatWasWritten)
{
    mobstat::SpillFile file;
    EXPECT_FALSE(file.used());
    std::vector<std::uint32_t> a(10000), b(3);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint32_t>(i * 2654435761u);
    b = {7, 8, 9};
    const std::uint64_t at = file.append(a.data(), a.size() * 4);
    const std::uint64_t bt = file.append(b.data(), b.size() * 4);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(bt, a.size() * 4);
    std::vector<std::uint32_t> back(3);
    file.read(bt, back.data(), 12);
    EXPECT_EQ(back, b);
    back.resize(5);
    file.read(at + 4 * 9995, back.data(), 20);
    EXPECT_EQ(back, std::vector<std::uint32_t>(a.end() - 5, a.end()));
    EXPECT_TRUE(file.used());
}

} // namespace
