#include "link_keys.h"

#include <algorithm>

namespace mobstat {

namespace {

void closeRun(KeyRuns& k)
{
    std::sort(k.pending.begin(), k.pending.end());
    k.pending.erase(std::unique(k.pending.begin(), k.pending.end()), k.pending.end());
    std::vector<std::uint8_t> run;
    std::uint64_t previous = 0;
    for (std::uint64_t key : k.pending) {
        std::uint64_t step = key - previous;
        previous = key;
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
    std::int64_t distinct = 0;
    bool any = false;
    std::uint64_t last = 0;
    for (;;) {
        Reader* low = nullptr;
        for (Reader& r : readers)
            if (!r.done && (!low || r.key < low->key))
                low = &r;
        if (!low)
            break;
        if (!any || low->key != last)
            ++distinct;
        any = true;
        last = low->key;
        next(*low);
    }
    return distinct;
}

} // namespace mobstat
