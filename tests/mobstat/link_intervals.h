// BonnMotion's link intervals against mobstat's: both files read into
// one table of intervals by node pair, and two tables compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace link_intervals {

// A BonnMotion link interval file: "i j b-e b-e ...", numbers in Java's
// form (the '-' between an interval's numbers follows a digit and
// precedes one).
using Intervals = std::map<std::pair<int, int>, std::vector<std::pair<double, double>>>;

inline Intervals linkDump(const std::string& text)
{
    Intervals all;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        int i = 0, j = 0;
        if (!(in >> i >> j))
            continue;
        auto& list = all[{std::min(i, j), std::max(i, j)}];
        for (std::string w; in >> w;) {
            std::size_t dash = 1;
            while (dash + 1 < w.size() && !(w[dash] == '-' && std::isdigit(static_cast<unsigned char>(w[dash - 1])) &&
                                            std::isdigit(static_cast<unsigned char>(w[dash + 1]))))
                ++dash;
            list.emplace_back(std::stod(w.substr(0, dash)), std::stod(w.substr(dash + 1)));
        }
    }
    return all;
}

// mobstat's links file: "i j begin end", one interval a line.
inline Intervals linksFile(const std::string& text)
{
    Intervals all;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        int i = 0, j = 0;
        double b = 0, e = 0;
        if (in >> i >> j >> b >> e)
            all[{std::min(i, j), std::max(i, j)}].emplace_back(b, e);
    }
    return all;
}

// The same pairs with the same intervals, each end to 1e-9; `what`
// names the case.
inline void expectSameIntervals(const Intervals& got, const Intervals& expected, const std::string& what)
{
    EXPECT_EQ(got.size(), expected.size()) << what;
    for (const auto& [pair, list] : expected) {
        const auto found = got.find(pair);
        ASSERT_NE(found, got.end()) << what << " pair " << pair.first << " " << pair.second;
        ASSERT_EQ(found->second.size(), list.size()) << what << " pair " << pair.first << " " << pair.second;
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_NEAR(found->second[k].first, list[k].first, 1e-9) << what << " " << pair.first;
            EXPECT_NEAR(found->second[k].second, list[k].second, 1e-9) << what << " " << pair.first;
        }
    }
}

} // namespace link_intervals
