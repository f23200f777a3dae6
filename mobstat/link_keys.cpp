/*
 * Counts distinct 64-bit keys by sorting them in blocks, packing each block into bytes and merging
 * the blocks. addKey fills pending and closeRun packs it into a run when full; distinctKeys packs
 * what is left and merges. The runs stay in place, so keys may be added after a count and counted
 * again.
 */
#include "link_keys.h"

#include <algorithm>

namespace mobstat {

namespace {

void closeRun(KeyRuns& k)
{
    // The steps below are unsigned differences, so the keys must ascend.
    std::sort(k.pending.begin(), k.pending.end());
    k.pending.erase(std::unique(k.pending.begin(), k.pending.end()), k.pending.end());
    std::vector<std::uint8_t> run;
    std::uint64_t previous = 0;
    for (std::uint64_t key : k.pending) {
        std::uint64_t step = key - previous;
        previous = key;
        // Low groups go first, and the top bit marks that more follow. A step of 300 becomes 0xAC
        // (44 with the top bit set), then 0x02.
        while (step >= 0x80) {
            run.push_back(static_cast<std::uint8_t>(step | 0x80));
            step >>= 7;
        }
        run.push_back(static_cast<std::uint8_t>(step));
    }
    run.shrink_to_fit();
    k.runs.push_back(std::move(run));
    k.pending.clear();
}

} // namespace

void addKey(KeyRuns& k, std::uint64_t key)
{
    k.pending.push_back(key);
    if (k.pending.size() == 65536)
        closeRun(k);
}

std::int64_t distinctKeys(KeyRuns& k)
{
    if (!k.pending.empty())
        closeRun(k);
    struct Reader {
        const std::vector<std::uint8_t>* run;
        std::size_t at;
        std::uint64_t key;
        bool done;
    };
    // Undoes closeRun's packing: adds the next step to the reader's key, or marks the reader done
    // at the end of its run.
    auto next = [](Reader& r) {
        if (r.at == r.run->size()) {
            r.done = true;
            return;
        }
        std::uint64_t step = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t byte = (*r.run)[r.at++];
            step |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80)
                break;
        }
        r.key += step;
    };
    std::vector<Reader> readers;
    for (const std::vector<std::uint8_t>& run : k.runs) {
        readers.push_back(Reader{&run, 0, 0, false});
        next(readers.back());
    }
    // The readers in a heap on their current keys, the lowest on top: a
    // scan of every run for each key would cost the square of the keys,
    // with a run for every 65,536 of them.
    std::vector<Reader*> heap;
    // Pointers are taken only now that the vector of readers has stopped growing, as growth would
    // move them.
    for (Reader& r : readers)
        if (!r.done)
            heap.push_back(&r);
    auto higher = [](const Reader* x, const Reader* y) { return x->key > y->key; };
    std::make_heap(heap.begin(), heap.end(), higher);
    // The top, moved on, back down to its place.
    auto siftTop = [&] {
        const std::size_t n = heap.size();
        Reader* const top = heap[0];
        std::size_t at = 0;
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= n)
                break;
            if (child + 1 < n && heap[child + 1]->key < heap[child]->key)
                ++child;
            if (!(heap[child]->key < top->key))
                break;
            heap[at] = heap[child];
            at = child;
        }
        heap[at] = top;
    };
    std::int64_t distinct = 0;
    bool any = false;
    std::uint64_t last = 0;
    while (!heap.empty()) {
        Reader& low = *heap[0];
        // Equal keys from different runs leave the heap one after another, so comparing with the
        // last one is enough. The flag lets a first key of 0 count although last starts at 0.
        if (!any || low.key != last)
            ++distinct;
        any = true;
        last = low.key;
        next(low);
        if (low.done) {
            // A finished reader gives its place to the last one in the heap; if it was the only
            // one, the heap is now empty.
            heap[0] = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            siftTop();
    }
    return distinct;
}

} // namespace mobstat
