#include "link_memory.h"

#include "link_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace mobstat {

namespace {

constexpr std::size_t sampledNodes = 4096; // nodes whose neighbours are counted
constexpr std::size_t sampledNeighbours = 4096; // candidates looked at around each
constexpr std::size_t bins = 1024; // of the squared distance, for the smaller ranges

std::string bytesText(double bytes)
{
    char text[64];
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    if (bytes >= gib)
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / gib);
    else if (bytes >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / (1024.0 * 1024.0)));
    else
        std::snprintf(text, sizeof text, "%.0f KiB", std::ceil(bytes / 1024.0));
    return text;
}

std::string countText(double n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", n);
    return text;
}

std::string numberText(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// v rounded down to three significant digits.
double roundedDown(double v)
{
    if (!(v > 0.0))
        return 0.0;
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
    return std::floor(v / unit) * unit;
}

} // namespace

LiveLinks estimateLiveLinks(const std::vector<double>& x, const std::vector<double>& y, double range,
                            bool inclusive)
{
    LiveLinks estimate;
    estimate.closer.assign(bins, 0.0);
    const std::size_t n = x.size();
    if (n < 2)
        return estimate;
    // A grid of cells at least the range wide, and not many more cells
    // than nodes: every neighbour of a node lies in its cell or the eight
    // around it.
    double loX = x[0], hiX = x[0], loY = y[0], hiY = y[0];
    for (std::size_t i = 1; i < n; ++i) {
        loX = std::min(loX, x[i]);
        hiX = std::max(hiX, x[i]);
        loY = std::min(loY, y[i]);
        hiY = std::max(hiY, y[i]);
    }
    const double maxCells = static_cast<double>(n) + 64.0; // below 2^32

    double side = std::max(range, std::numeric_limits<double>::min());
    auto along = [&](double length) { return std::floor(length / side) + 1.0; };
    while (along(hiX - loX) * along(hiY - loY) > maxCells)
        side *= 2.0;
    const auto columns = static_cast<std::int64_t>(along(hiX - loX));
    const auto rows = static_cast<std::int64_t>(along(hiY - loY));
    auto cellOf = [&](double v, double lo, std::int64_t count) {
        return static_cast<std::int64_t>(std::min(std::floor((v - lo) / side), static_cast<double>(count - 1)));
    };
    std::vector<std::uint32_t> cell(n);
    std::vector<std::uint32_t> start(static_cast<std::size_t>(columns * rows) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        cell[i] = static_cast<std::uint32_t>(cellOf(y[i], loY, rows) * columns + cellOf(x[i], loX, columns));
        ++start[cell[i] + 1];
    }
    for (std::size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    std::vector<std::uint32_t> members(n);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            members[fill[cell[i]]++] = static_cast<std::uint32_t>(i);
    }
    const double range2 = range * range;
    const std::size_t samples = std::min(n, sampledNodes);
    std::vector<double> histogram(bins, 0.0);
    struct Run {
        std::uint32_t from, count;
    };
    std::vector<std::size_t> found; // the bins of the neighbours found around a node
    for (std::size_t j = 0; j < samples; ++j) {
        const std::size_t i = static_cast<std::size_t>(std::uint64_t{j} * n / samples);
        const std::int64_t cx = cell[i] % columns, cy = cell[i] / columns;
        Run runs[9];
        std::size_t runCount = 0, candidates = 0;
        for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                const std::int64_t gx = cx + dx, gy = cy + dy;
                if (gx < 0 || gy < 0 || gx >= columns || gy >= rows)
                    continue;
                const std::size_t c = static_cast<std::size_t>(gy * columns + gx);
                runs[runCount++] = Run{start[c], start[c + 1] - start[c]};
                candidates += start[c + 1] - start[c];
            }
        // Candidates looked at: all of them, or evenly spread ones.
        const std::size_t looked = std::min(candidates, sampledNeighbours);
        std::size_t checked = 0;
        found.clear();
        std::size_t run = 0, before = 0; // the run of candidate q, and the candidates before it
        for (std::size_t q = 0; q < looked; ++q) {
            const std::size_t k = static_cast<std::size_t>(std::uint64_t{q} * candidates / looked);
            while (k >= before + runs[run].count) {
                before += runs[run].count;
                ++run;
            }
            const std::uint32_t other = members[runs[run].from + (k - before)];
            if (other == i)
                continue;
            ++checked;
            const double ddx = x[other] - x[i], ddy = y[other] - y[i];
            const double d2 = ddx * ddx + ddy * ddy;
            if (inclusive ? d2 <= range2 : d2 < range2)
                found.push_back(std::min(bins - 1, static_cast<std::size_t>(d2 / range2 * static_cast<double>(bins))));
        }
        if (checked == 0)
            continue;
        const double weight = static_cast<double>(candidates - 1) / static_cast<double>(checked);
        for (std::size_t b : found)
            histogram[b] += weight;
    }
    // Each link is counted from both ends.
    const double scale = static_cast<double>(n) / static_cast<double>(samples) / 2.0;
    double sum = 0.0;
    for (std::size_t b = 0; b < bins; ++b) {
        sum += histogram[b];
        estimate.closer[b] = sum * scale;
    }
    estimate.links = estimate.closer[bins - 1];
    return estimate;
}

LinkMemory linkMemory(unsigned workers)
{
    // Measured with 1 and 8 workers (README, "Memory"): the finder keeps
    // a window's segments, boxes and grid per node for each window in
    // flight, the statistics a union-find and a copy of the live links
    // for each sample in flight; a live link costs its events of the
    // first window, the table of live pairs and their list.
    // The model of that measure: with workers the windows and the samples
    // in flight are now fewer than it counts (min(workers, 5) + 1 and
    // min(workers, 6)), so that it errs on the safe side, and the
    // messages built on it stay as they were.
    const double w = static_cast<double>(std::max(workers, 1u));
    const double windows = std::min(w, 5.0) + 1.0;
    const double samples = std::min(w, 6.0);
    LinkMemory m;
    m.perNode = 270.0 + 140.0 * windows + 8.0 * samples;
    m.perLink = 128.0 + 14.0 * samples;
    m.perLinkWritten = 56.0;
    return m;
}

void positionsAt(const std::vector<Leg>& legs, double time, std::vector<double>& x, std::vector<double>& y)
{
    x.resize(legs.size());
    y.resize(legs.size());
    for (std::size_t i = 0; i < legs.size(); ++i)
        positionAt(legs[i], std::max(time, legs[i].start), x[i], y[i]);
}

std::string checkLinkMemory(const std::vector<double>& x, const std::vector<double>& y, double time,
                            const std::vector<double>& ranges, bool inclusive, unsigned workers, bool linksWritten,
                            const MemoryBound& bound)
{
    if (ranges.empty())
        return {};
    const LinkMemory cost = linkMemory(workers);
    const double nodes = static_cast<double>(x.size());
    // The node tables of the reading, there already.
    const double tables = 128.0 * nodes;
    double need = tables;
    std::vector<LiveLinks> estimates;
    std::size_t widest = 0;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        estimates.push_back(estimateLiveLinks(x, y, ranges[r], inclusive));
        need += cost.perNode * nodes +
                estimates.back().links * (cost.perLink + (r == 0 && linksWritten ? cost.perLinkWritten : 0.0));
        if (ranges[r] > ranges[widest])
            widest = r;
    }
    if (need <= bound.bytes)
        return {};
    std::string links;
    for (std::size_t r = 0; r < ranges.size(); ++r)
        links += (r == 0 ? "" : r + 1 == ranges.size() ? " and " : ", ") + countText(estimates[r].links) +
                 (r == 0 ? " links" : "") + " at range " + numberText(ranges[r]);
    std::string message = "the link analysis would need about " + bytesText(need) + ", more than the " +
                          bytesText(bound.bytes) + " of " + bound.what + ": some " + links +
                          " are alive at once at time " + numberText(time) +
                          " (an estimate from the positions then)";
    // The widest range alone, made narrower until it fits.
    const double alone = tables + cost.perNode * nodes;
    const double perLink = cost.perLink + (linksWritten ? cost.perLinkWritten : 0.0);
    const LiveLinks& e = estimates[widest];
    double fits = 0.0;
    for (std::size_t b = bins; b-- > 0;)
        if (alone + e.closer[b] * perLink <= bound.bytes) {
            fits = roundedDown(ranges[widest] * std::sqrt(static_cast<double>(b + 1) / bins));
            break;
        }
    if (fits > 0.0)
        message += "; a range of " + numberText(fits) + (ranges.size() > 1 ? " alone" : "") +
                   " would fit (-r " + numberText(fits) + "), or leave the links out with --no-links";
    else if (alone > bound.bytes)
        message += "; the " + countText(nodes) + " nodes alone need " + bytesText(alone) +
                   " at any range: leave the links out with --no-links";
    else
        message += "; even at range " + numberText(ranges[widest] / std::sqrt(static_cast<double>(bins))) +
                   " some " + countText(e.closer[0]) + " links would be: leave the links out with --no-links";
    return message + " (or allow more with --memory)";
}

} // namespace mobstat
