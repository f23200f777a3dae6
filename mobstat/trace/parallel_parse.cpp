#include "parallel_parse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <unistd.h>

namespace mobstat {

namespace {

// A line's raw bytes with its line feed fit in this many: the longest
// line, its carriage return and its line feed.
constexpr std::size_t lineWithEnd = maxLineLength + 2;

// The most workers, and the stretches in flight beyond one each: the
// reader takes the lines soon after they are parsed, from the cache
// rather than from memory, and one worker parses a stretch about as fast
// as the reader takes in its lines.
constexpr unsigned maxWorkers = 8;
constexpr std::size_t spareChunks = 4;

// Reads up to `size` bytes at `offset`; the count read (short only at
// the end of the file), or -1 with errno set.
std::int64_t readAt(int fd, char* to, std::size_t size, std::int64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, to + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

} // namespace

unsigned ParallelParse::workersFor(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads - 1, maxWorkers);
}

ParallelParse::ParallelParse(int fd, unsigned workers, std::size_t chunkBytes)
    : fd_(fd), chunkBytes_(std::max<std::size_t>(chunkBytes, 1))
{
    // Enough stretches in flight that every worker has one while the
    // reader takes the lines of another, and a few more for the unevenness
    // of the stretches.
    chunks_.resize(static_cast<std::size_t>(workers) + spareChunks);
    try {
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        throw;
    }
}

ParallelParse::~ParallelParse()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ParallelParse::work()
{
    const auto slots = static_cast<std::int64_t>(chunks_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        freed_.wait(lock, [&] { return stopping_ || (nextToParse_ <= lastChunk_ && nextToParse_ < released_ + slots); });
        if (stopping_)
            return;
        const std::int64_t index = nextToParse_++;
        Chunk& chunk = chunks_[static_cast<std::size_t>(index % slots)];
        lock.unlock();
        try {
            parse(index, chunk);
        } catch (const std::bad_alloc&) {
            chunk.lines.clear();
            chunk.after = Next::readError;
            chunk.error = ENOMEM;
        }
        lock.lock();
        chunk.index = index;
        chunk.done = true;
        if (chunk.after != Next::line)
            lastChunk_ = std::min(lastChunk_, index);
        if (waiting_ && index == current_)
            parsed_.notify_one();
    }
}

void ParallelParse::parse(std::int64_t index, Chunk& chunk) const
{
    chunk.lines.clear();
    chunk.fault.clear();
    chunk.unterminated = false;
    chunk.after = Next::line;
    chunk.error = 0;
    // The stretch's bytes, the one before them (a line starts after a line
    // feed) and enough after them to end a line that starts in it.
    const std::int64_t start = index * static_cast<std::int64_t>(chunkBytes_);
    const std::int64_t from = index == 0 ? 0 : start - 1;
    const std::size_t limit = static_cast<std::size_t>(start - from) + chunkBytes_; // past the last start
    const std::size_t wanted = limit + lineWithEnd;
    chunk.data.resize(wanted);
    const std::int64_t got = readAt(fd_, chunk.data.data(), wanted, from);
    if (got < 0) {
        chunk.after = Next::readError;
        chunk.error = errno != 0 ? errno : EIO;
        return;
    }
    const char* const data = chunk.data.data();
    const std::size_t size = static_cast<std::size_t>(got);
    const bool atEnd = size < wanted; // the file ends inside what was read
    std::size_t s = 0;                // the next line's start
    if (index > 0) {
        // The first line feed at start - 1 or later, before the next
        // stretch's first byte.
        const std::size_t before = std::min(size, limit - 1);
        const void* nl = before > 0 ? std::memchr(data, '\n', before) : nullptr;
        if (nl == nullptr) {
            // No line starts here: the file ends first, or a line goes on
            // through the whole stretch.
            chunk.after = atEnd && size <= limit ? Next::end : Next::line;
            return;
        }
        s = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    }
    while (s < limit) {
        if (s >= size) {
            chunk.after = atEnd ? Next::end : Next::line;
            return;
        }
        const std::size_t reach = std::min(size - s, lineWithEnd);
        const void* nl = std::memchr(data + s, '\n', reach);
        std::size_t length = 0;
        bool last = false;
        if (nl != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(nl) - (data + s));
        } else if (reach == lineWithEnd) {
            chunk.after = Next::longLine;
            return;
        } else {
            // What is left ends the file without a line feed.
            length = size - s;
            last = true;
        }
        std::string_view text(data + s, length);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.size() > maxLineLength) {
            chunk.after = last ? Next::longLastLine : Next::longLine;
            return;
        }
        TraceLine& line = chunk.lines.emplace_back();
        const LineKind kind = parseTraceText(text, line, chunk.fault);
        line.offset = from + static_cast<std::int64_t>(s);
        if (last) {
            chunk.unterminated = true;
            chunk.after = Next::end;
            return;
        }
        if (kind == LineKind::error) {
            // The reading ends with this line (unless it is the input's
            // last, which the reader judges otherwise).
            chunk.after = Next::end;
            return;
        }
        s += length + 1;
    }
}

ParallelParse::Next ParallelParse::next(const TraceLine*& line, const std::string*& fault, bool& unterminated,
                                        int& error)
{
    const auto slots = static_cast<std::int64_t>(chunks_.size());
    for (;;) {
        Chunk& chunk = chunks_[static_cast<std::size_t>(current_ % slots)];
        if (!haveCurrent_) {
            std::unique_lock<std::mutex> lock(mutex_);
            waiting_ = true;
            parsed_.wait(lock, [&] { return chunk.done && chunk.index == current_; });
            waiting_ = false;
            haveCurrent_ = true;
            nextLine_ = 0;
        }
        if (nextLine_ < chunk.lines.size()) {
            line = &chunk.lines[nextLine_];
            ++nextLine_;
            const bool lastOne = nextLine_ == chunk.lines.size();
            fault = lastOne ? &chunk.fault : nullptr;
            unterminated = lastOne && chunk.unterminated;
            return Next::line;
        }
        if (chunk.after != Next::line) {
            error = chunk.error;
            return chunk.after;
        }
        // On to the next stretch; this one's slot is free for another.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunk.done = false;
            ++released_;
        }
        freed_.notify_one();
        ++current_;
        haveCurrent_ = false;
    }
}

} // namespace mobstat
