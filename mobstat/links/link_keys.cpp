#include "link_keys.h"

#include <algorithm>

namespace mobstat {

namespace {

constexpr std::size_t readPiece = 16384;  // bytes a reader fetches at once
constexpr std::size_t writePiece = 65536; // bytes a merge writes at once

void putStep(std::vector<std::uint8_t>& out, std::uint64_t step)
{
    while (step >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(step | 0x80));
        step >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(step));
}

// The pending keys sorted, without repeats, encoded.
std::vector<std::uint8_t> encodePending(KeyRuns& k)
{
    std::sort(k.pending.begin(), k.pending.end());
    k.pending.erase(std::unique(k.pending.begin(), k.pending.end()), k.pending.end());
    std::vector<std::uint8_t> run;
    std::uint64_t previous = 0;
    for (std::uint64_t key : k.pending) {
        putStep(run, key - previous);
        previous = key;
    }
    k.pending.clear();
    return run;
}

void closeRun(KeyRuns& k)
{
    const std::vector<std::uint8_t> run = encodePending(k);
    const std::uint64_t offset = k.file->append(run.data(), run.size());
    k.runs.push_back({FileExtent{offset, run.size()}});
}

// The keys of one run in order, from the file a piece at a time or from
// memory.
class RunReader {
public:
    RunReader(const SpillFile& file, const std::vector<FileExtent>& extents)
        : file_(&file), extents_(&extents)
    {
        next();
    }
    explicit RunReader(const std::vector<std::uint8_t>& bytes)
        : bytes_(bytes.data()), size_(bytes.size())
    {
        next();
    }

    std::uint64_t key = 0;
    bool done = false;

    void next()
    {
        std::uint64_t step = 0;
        for (int shift = 0;; shift += 7) {
            if (at_ == size_ && !refill()) {
                done = true;
                return;
            }
            const std::uint8_t byte = bytes_[at_++];
            step |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80)
                break;
        }
        key += step;
    }

private:
    bool refill()
    {
        if (!extents_)
            return false;
        while (extent_ < extents_->size() && within_ == (*extents_)[extent_].size) {
            ++extent_;
            within_ = 0;
        }
        if (extent_ == extents_->size())
            return false;
        const FileExtent& e = (*extents_)[extent_];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(readPiece, e.size - within_));
        buffer_.resize(n);
        file_->read(e.offset + within_, buffer_.data(), n);
        within_ += n;
        bytes_ = buffer_.data();
        size_ = n;
        at_ = 0;
        return true;
    }

    const SpillFile* file_ = nullptr;
    const std::vector<FileExtent>* extents_ = nullptr;
    std::size_t extent_ = 0;
    std::uint64_t within_ = 0;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0, at_ = 0;
};

// Hands every distinct key of the readers to `take`, in increasing order.
template <typename Take>
void mergeRuns(std::vector<RunReader>& readers, const Take& take)
{
    // The readers in a heap on their current keys, the lowest on top: a
    // scan of every run for each key would cost the square of the keys.
    std::vector<RunReader*> heap;
    for (RunReader& r : readers)
        if (!r.done)
            heap.push_back(&r);
    auto higher = [](const RunReader* x, const RunReader* y) { return x->key > y->key; };
    std::make_heap(heap.begin(), heap.end(), higher);
    // The top, moved on, back down to its place.
    auto siftTop = [&] {
        const std::size_t n = heap.size();
        RunReader* const top = heap[0];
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
    bool any = false;
    std::uint64_t last = 0;
    while (!heap.empty()) {
        RunReader& low = *heap[0];
        if (!any || low.key != last)
            take(low.key);
        any = true;
        last = low.key;
        low.next();
        if (low.done) {
            heap[0] = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            siftTop();
    }
}

// Runs [first, first + count) merged into one run at the end of the list.
void mergeIntoRun(KeyRuns& k, std::size_t first, std::size_t count)
{
    std::vector<RunReader> readers;
    readers.reserve(count);
    for (std::size_t i = first; i < first + count; ++i)
        readers.emplace_back(*k.file, k.runs[i]);
    std::vector<FileExtent> run;
    std::vector<std::uint8_t> out;
    std::uint64_t previous = 0;
    auto flush = [&] {
        if (out.empty())
            return;
        run.push_back(FileExtent{k.file->append(out.data(), out.size()), out.size()});
        out.clear();
    };
    mergeRuns(readers, [&](std::uint64_t key) {
        putStep(out, key - previous);
        previous = key;
        if (out.size() >= writePiece)
            flush();
    });
    flush();
    k.runs.push_back(std::move(run));
}

} // namespace

void addKey(KeyRuns& k, std::uint64_t key)
{
    k.pending.push_back(key);
    if (k.pending.size() >= k.runKeys)
        closeRun(k);
}

std::int64_t distinctKeys(KeyRuns& k)
{
    if (k.runs.empty()) {
        std::sort(k.pending.begin(), k.pending.end());
        const std::int64_t distinct = std::unique(k.pending.begin(), k.pending.end()) - k.pending.begin();
        k.pending.clear();
        return distinct;
    }
    // Merged a few at a time, the oldest first, until one merge takes
    // what is left together with the keys still in memory.
    const std::size_t fanIn = std::max<std::size_t>(k.fanIn, 2);
    std::size_t first = 0;
    while (k.runs.size() - first + 1 > fanIn) {
        mergeIntoRun(k, first, fanIn);
        first += fanIn;
    }
    const std::vector<std::uint8_t> last = encodePending(k);
    std::vector<RunReader> readers;
    readers.reserve(k.runs.size() - first + 1);
    for (std::size_t i = first; i < k.runs.size(); ++i)
        readers.emplace_back(*k.file, k.runs[i]);
    readers.emplace_back(last);
    std::int64_t distinct = 0;
    mergeRuns(readers, [&distinct](std::uint64_t) { ++distinct; });
    k.runs.clear();
    return distinct;
}

} // namespace mobstat
