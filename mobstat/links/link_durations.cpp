/*
 * Picks exact order statistics out of doubles by a radix selection on their bit patterns.
 * addDuration fills `current` and moves it to the store's file whenever a block is full; scanStore
 * reads both back. valuesAtRanks keeps one Target per rank and scans the stores once a pass: a
 * rank with too many candidates gets a histogram, the others have theirs gathered. The calling
 * thread then merges what the stores' tasks collected. The stores must stay unchanged until it
 * returns, since each pass relies on the counts of the one before.
 */
#include "link_durations.h"

#include <algorithm>
#include <cstring>

namespace mobstat {

void addDuration(DurationStore& store, double value)
{
    store.current.push_back(value);
    // Counts written and unwritten values alike, so that the total needs no scan.
    ++store.count;
    if (store.current.size() >= store.blockValues) {
        const std::size_t bytes = store.current.size() * sizeof(double);
        store.blocks.push_back(FileExtent{store.file->append(store.current.data(), bytes), bytes});
        store.current.clear();
    }
}

namespace {

// Four passes use up the 64 bits; a histogram takes 65536 counters of 8 bytes, 512 KiB per store
// and open rank.
constexpr int digitBits = 16;
constexpr std::size_t digits = std::size_t{1} << digitBits;

// A rank being narrowed: it is rank `within` among the `candidates`
// values whose leading `known` bits are `prefix`.
struct Target {
    std::uint64_t within = 0;
    std::uint64_t prefix = 0;
    int known = 0;
    std::uint64_t candidates = 0;
    bool done = false;
    std::uint64_t bits = 0; // the value found
};

bool matches(const Target& t, std::uint64_t v)
{
    // With nothing known every value matches; the test comes first because a shift by 64 is
    // undefined.
    return t.known == 0 || v >> (64 - t.known) == t.prefix;
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every value of the store, a block at a time.
template <typename Take>
void scanStore(const DurationStore& store, const Take& take)
{
    std::vector<double> block;
    for (const FileExtent& e : store.blocks) {
        block.resize(static_cast<std::size_t>(e.size / sizeof(double)));
        store.file->read(e.offset, block.data(), static_cast<std::size_t>(e.size));
        for (double v : block)
            take(bitsOf(v));
    }
    for (double v : store.current)
        take(bitsOf(v));
}

} // namespace

std::vector<double> valuesAtRanks(const std::vector<const DurationStore*>& stores,
                                  const std::vector<std::uint64_t>& ranks, const EveryStore& every,
                                  std::size_t gatherLimit)
{
    std::uint64_t total = 0;
    for (const DurationStore* s : stores)
        total += s->count;
    std::vector<Target> targets;
    for (std::uint64_t r : ranks)
        targets.push_back(Target{r, 0, 0, total, false, 0});
    const std::size_t n = stores.size();
    for (;;) {
        // What this pass does for each rank still open: a histogram of
        // the next digit, or the candidates gathered.
        std::vector<std::size_t> counted, gathered;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            Target& target = targets[t];
            if (target.done)
                continue;
            // The candidates left are all the same value, however many: this ends a rank among
            // more than `gatherLimit` duplicates.
            if (target.known == 64) {
                target.bits = target.prefix;
                target.done = true;
            } else if (target.candidates <= gatherLimit) {
                gathered.push_back(t);
            } else {
                counted.push_back(t);
            }
        }
        if (counted.empty() && gathered.empty())
            break;
        // Per store and rank, so that the stores are gone through at once.
        std::vector<std::vector<std::vector<std::uint64_t>>> histograms(n), values(n);
        // Tasks may run at once without a lock: each writes only to its own slot k, and `targets`
        // is not changed until all are done.
        every([&](std::size_t k) {
            std::vector<std::vector<std::uint64_t>>& hist = histograms[k];
            std::vector<std::vector<std::uint64_t>>& gather = values[k];
            hist.assign(counted.size(), std::vector<std::uint64_t>(digits, 0));
            gather.assign(gathered.size(), {});
            scanStore(*stores[k], [&](std::uint64_t v) {
                for (std::size_t i = 0; i < counted.size(); ++i) {
                    const Target& target = targets[counted[i]];
                    // The digit after the known bits: with 16 known, the shift is 32 and the mask
                    // keeps bits 32 to 47.
                    if (matches(target, v))
                        ++hist[i][static_cast<std::size_t>(v >> (64 - target.known - digitBits)) &
                                  (digits - 1)];
                }
                for (std::size_t i = 0; i < gathered.size(); ++i)
                    if (matches(targets[gathered[i]], v))
                        gather[i].push_back(v);
            });
        });
        for (std::size_t i = 0; i < counted.size(); ++i) {
            Target& target = targets[counted[i]];
            std::uint64_t below = 0;
            for (std::size_t d = 0; d < digits; ++d) {
                std::uint64_t here = 0;
                for (std::size_t k = 0; k < n; ++k)
                    here += histograms[k][i][d];
                // `within` stays below `candidates`, so some digit takes the rank. For rank 7 and
                // digit counts 5 and 4, digit 1 is chosen (7 < 9), leaving rank 2 among 4
                // candidates.
                if (target.within < below + here) {
                    target.within -= below;
                    target.candidates = here;
                    target.prefix = target.prefix << digitBits | d;
                    target.known += digitBits;
                    break;
                }
                below += here;
            }
        }
        // Freed before the gathered values are joined, to keep the peak of memory down.
        histograms.clear();
        for (std::size_t i = 0; i < gathered.size(); ++i) {
            Target& target = targets[gathered[i]];
            std::vector<std::uint64_t> all;
            all.reserve(static_cast<std::size_t>(target.candidates));
            for (std::size_t k = 0; k < n; ++k) {
                all.insert(all.end(), values[k][i].begin(), values[k][i].end());
                // Swapped rather than cleared, which would keep the room.
                std::vector<std::uint64_t>().swap(values[k][i]);
            }
            // In range, as `all` holds exactly `candidates` values.
            const auto at = all.begin() + static_cast<std::ptrdiff_t>(target.within);
            std::nth_element(all.begin(), at, all.end());
            target.bits = *at;
            target.done = true;
        }
    }
    std::vector<double> out;
    for (const Target& t : targets) {
        double v;
        std::memcpy(&v, &t.bits, sizeof v);
        out.push_back(v);
    }
    return out;
}

} // namespace mobstat
