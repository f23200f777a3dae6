#include "parallel_parse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <thread>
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

// The lines a stretch's table holds, for lines of 32 bytes on average
// (a generator's are 35 to 95); a stretch of more is finished by the
// reader.
std::size_t linesFor(std::size_t chunkBytes) { return chunkBytes / 32 + 16; }

// A worker's stack: the parse of a line needs a few kilobytes.
constexpr std::size_t workerStack = std::size_t{1} << 19;

} // namespace

unsigned ParallelParse::workersFor(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads - 1, maxWorkers);
}

ParallelParse::ParallelParse(int fd, unsigned workers, std::size_t chunkBytes, std::int64_t size)
    : fd_(-1), chunkBytes_(std::max<std::size_t>(chunkBytes, 1))
{
    // No more workers than stretches, and enough stretches in flight that
    // every worker has one while the reader takes the lines of another,
    // and a few more for the unevenness of the stretches.
    const auto stretches = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)) / chunkBytes_ + 1;
    workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, stretches));
    chunks_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(workers + spareChunks, stretches + 1)));
    announceEvery_ = std::max<std::size_t>(1, chunks_.size() / 3);
    for (Chunk& c : chunks_) {
        c.data.reset(new char[chunkBytes_ + 1 + lineWithEnd]);
        c.room = linesFor(chunkBytes_);
        c.lines.reset(static_cast<TraceLine*>(::operator new(c.room * sizeof(TraceLine))));
    }
    workers_.reserve(workers); // no allocation once a thread runs
    // A descriptor of the workers' own: the reader's stream may be closed
    // or replaced before they are stopped.
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "dup");
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, workerStack);
    int failure = 0;
    for (unsigned i = 0; i < workers && failure == 0; ++i) {
        pthread_t t;
        failure = pthread_create(&t, &attr, &ParallelParse::start, this);
        if (failure == 0)
            workers_.push_back(t);
    }
    pthread_attr_destroy(&attr);
    if (failure != 0) {
        stop();
        throw std::system_error(failure, std::generic_category(), "pthread_create");
    }
}

ParallelParse::~ParallelParse() { stop(); }

void ParallelParse::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
    for (pthread_t t : workers_)
        pthread_join(t, nullptr);
    workers_.clear();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void* ParallelParse::start(void* self)
{
    static_cast<ParallelParse*>(self)->work();
    return nullptr;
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
        // One worker woken at a time, each waking the next while there is
        // work.
        const bool more = nextToParse_ <= lastChunk_ && nextToParse_ < released_ + slots;
        lock.unlock();
        if (more)
            freed_.notify_one();
        read(index, chunk);
        if (chunk.after == Next::line)
            parseLines(chunk, true);
        lock.lock();
        chunk.index = index;
        chunk.done = true;
        if (chunk.after != Next::line)
            lastChunk_ = std::min(lastChunk_, index);
        if (waiting_ && index == current_)
            parsed_.notify_one();
    }
}

void ParallelParse::read(std::int64_t index, Chunk& chunk) const
{
    chunk.count = 0;
    chunk.unterminated = false;
    chunk.more = false;
    chunk.after = Next::line;
    chunk.error = 0;
    // The stretch's bytes, the one before them (a line starts after a line
    // feed) and enough after them to end a line that starts in it.
    const std::int64_t start = index * static_cast<std::int64_t>(chunkBytes_);
    chunk.from = index == 0 ? 0 : start - 1;
    chunk.limit = static_cast<std::size_t>(start - chunk.from) + chunkBytes_;
    const std::size_t wanted = chunk.limit + lineWithEnd;
    const std::int64_t got = readAt(fd_, chunk.data.get(), wanted, chunk.from);
    if (got < 0) {
        chunk.after = Next::readError;
        chunk.error = errno != 0 ? errno : EIO;
        return;
    }
    chunk.size = static_cast<std::size_t>(got);
    chunk.atEnd = chunk.size < wanted;
    chunk.resume = 0;
    if (index > 0) {
        // The first line feed at start - 1 or later, before the next
        // stretch's first byte.
        const std::size_t before = std::min(chunk.size, chunk.limit - 1);
        const void* nl = before > 0 ? std::memchr(chunk.data.get(), '\n', before) : nullptr;
        if (nl == nullptr) {
            // No line starts here: the file ends first, or a line goes on
            // through the whole stretch.
            chunk.after = chunk.atEnd && chunk.size <= chunk.limit ? Next::end : Next::line;
            chunk.resume = chunk.limit;
            return;
        }
        chunk.resume = static_cast<std::size_t>(static_cast<const char*>(nl) - chunk.data.get()) + 1;
    }
}

void ParallelParse::parseLines(Chunk& chunk, bool worker) const
{
    const char* const data = chunk.data.get();
    const std::size_t size = chunk.size;
    std::size_t s = chunk.resume; // the next line's start
    chunk.count = 0;
    chunk.more = false;
    while (s < chunk.limit) {
        if (s >= size) {
            chunk.after = chunk.atEnd ? Next::end : Next::line;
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
        if (chunk.count == chunk.room) {
            chunk.more = true;
            chunk.resume = s;
            return;
        }
        TraceLine& line = *new (&chunk.lines[chunk.count]) TraceLine;
        LineKind kind = LineKind::error;
        if (worker) {
            // The message of a fault takes memory, which a worker may not
            // have: the reader reads such a line again.
            try {
                kind = parseTraceText(text, line, chunk.fault);
            } catch (const std::bad_alloc&) {
                chunk.more = true;
                chunk.resume = s;
                return;
            }
        } else {
            kind = parseTraceText(text, line, chunk.fault);
        }
        line.offset = chunk.from + static_cast<std::int64_t>(s);
        ++chunk.count;
        if (last) {
            chunk.unterminated = true;
            chunk.after = Next::end;
            return;
        }
        if (kind == LineKind::error) {
            // The reading ends with this line.
            chunk.after = Next::end;
            return;
        }
        s += length + 1;
    }
}

ParallelParse::Next ParallelParse::nextInOrder(const TraceLine*& line, const std::string*& fault,
                                               bool& unterminated, int& error)
{
    const auto slots = static_cast<std::int64_t>(chunks_.size());
    for (;;) {
        Chunk& chunk = chunks_[static_cast<std::size_t>(current_ % slots)];
        if (chunk_ == nullptr) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!(chunk.done && chunk.index == current_) && unannounced_ > 0) {
                unannounced_ = 0;
                freed_.notify_one();
            }
            waiting_ = true;
            parsed_.wait(lock, [&] { return chunk.done && chunk.index == current_; });
            waiting_ = false;
            chunk_ = &chunk;
            nextLine_ = 0;
        }
        if (nextLine_ < chunk.count) {
            line = &chunk.lines[nextLine_];
            ++nextLine_;
            const bool lastOne = nextLine_ == chunk.count && !chunk.more;
            fault = &chunk.fault;
            unterminated = lastOne && chunk.unterminated;
            return Next::line;
        }
        if (chunk.more) {
            // The rest of the stretch, read here.
            parseLines(chunk, false);
            nextLine_ = 0;
            continue;
        }
        if (chunk.after != Next::line) {
            error = chunk.error;
            return chunk.after;
        }
        // On to the next stretch; this one's slot is free for another. The
        // workers hear of free slots a few at a time (or when the reader
        // would wait), since each wake-up costs the reader a system call.
        bool announce = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunk.done = false;
            ++released_;
            announce = ++unannounced_ >= announceEvery_;
            if (announce)
                unannounced_ = 0;
        }
        if (announce)
            freed_.notify_one();
        ++current_;
        chunk_ = nullptr;
    }
}

} // namespace mobstat
