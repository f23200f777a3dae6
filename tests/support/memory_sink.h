// A stdio stream that writes into memory (fopencookie): it counts the
// bytes and lines written and, when asked, keeps them; a write that would
// go past its budget fails with ENOSPC instead, as on a full disk. The
// fuzz target, the benchmark and the in-process tests hand it to the
// trace writer.
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace testing_support {

struct MemorySink {
    bool keep = false;           // keep the bytes in data, or only count them
    long long budget = LLONG_MAX; // bytes accepted before writes fail
    std::string data;
    long long bytes = 0;
    long long lines = 0;
    bool overflowed = false; // a write has failed for the budget
};

inline ssize_t memorySinkWrite(void* cookie, const char* buffer, std::size_t size)
{
    MemorySink& sink = *static_cast<MemorySink*>(cookie);
    if (static_cast<long long>(size) > sink.budget - sink.bytes) {
        sink.overflowed = true;
        errno = ENOSPC;
        return 0; // a cookie write reports failure with 0, never a negative count
    }
    if (sink.keep)
        sink.data.append(buffer, size);
    sink.bytes += static_cast<long long>(size);
    sink.lines += std::count(buffer, buffer + size, '\n');
    return static_cast<ssize_t>(size);
}

// A write-only stream into sink, which must outlive it; close it with
// fclose.
inline std::FILE* openSink(MemorySink& sink)
{
    cookie_io_functions_t io{};
    io.write = memorySinkWrite;
    return fopencookie(&sink, "w", io);
}

} // namespace testing_support
