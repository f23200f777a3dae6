// The lines of a regular file parsed by several threads at once.
//
// The file is cut into stretches of `chunkBytes`; a stretch holds the
// lines that start in it (the line it starts inside belongs to the one
// before). Workers read the stretches (pread, on a descriptor of their
// own) and parse their lines ahead of the reader, in file order and a
// bounded number at a time; the reader takes the lines in order. What one
// line is depends on its text alone (parseTraceText); what depends on the
// lines before it (the line numbers, the head, the gnuplot mode line, the
// node bound) is left to the reader, which takes the lines one by one as
// it takes them from a stream.
//
// The workers take no memory of their own: every buffer is the reader's,
// made before they start, so that a process in a bounded address space
// keeps it for the analysis. A stretch of more lines than its table holds
// is finished by the reader; a faulty line, whose message takes memory,
// is read again by the reader, and a stretch's parse stops there, since
// the reading ends with it.
#pragma once

#include "trace_reader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace mobstat {

class ParallelParse {
public:
    // What comes next in file order.
    enum class Next {
        line,         // a line; see next()
        end,          // the input is exhausted
        longLine,     // a line longer than maxLineLength
        longLastLine, // the same of a last line without its line feed, which the input ends in
        readError,    // the file could not be read; see next()
    };

    // Starts up to `workers` threads reading the regular file `fd` of
    // `size` bytes (as it was found; it is read to its end whatever it
    // is) from its start. Throws std::system_error when the system cannot
    // start them (none is left running then), std::bad_alloc without the
    // memory.
    ParallelParse(int fd, unsigned workers, std::size_t chunkBytes, std::int64_t size);
    ~ParallelParse();
    ParallelParse(const ParallelParse&) = delete;
    ParallelParse& operator=(const ParallelParse&) = delete;

    // The next line, as parseTraceText reads it (with `offset` set, not
    // `number` nor `head`), and on Next::line its fault (empty unless the
    // line is LineKind::error) and whether the input ends in it without a
    // line feed; on Next::readError `error` is the errno. The line and the
    // fault stay valid until the next call.
    Next next(const TraceLine*& line, const std::string*& fault, bool& unterminated, int& error)
    {
        // The common case, another line of the stretch at hand.
        if (chunk_ != nullptr && nextLine_ + 1 < chunk_->count) {
            line = &chunk_->lines[nextLine_++];
            fault = &chunk_->fault;
            unterminated = false;
            return Next::line;
        }
        return nextInOrder(line, fault, unterminated, error);
    }

    // The number of workers to use for `threads` reading threads (0: one
    // per core): all but the reader's own, up to a bound past which the
    // reader cannot take the lines any faster.
    static unsigned workersFor(unsigned threads);

private:
    struct RawDelete {
        void operator()(TraceLine* p) const noexcept { ::operator delete(p); }
    };
    struct Chunk {
        std::int64_t index = -1; // the stretch held, once parsed
        bool done = false;
        // Made by the reader, not cleared: the workers' first writes bring
        // the pages in.
        std::unique_ptr<char[]> data;
        std::int64_t from = 0;  // the file offset of data[0]
        std::size_t size = 0;   // the bytes read
        std::size_t limit = 0;  // data[limit] is the next stretch's first byte
        bool atEnd = false;     // the file ends inside what was read
        std::size_t resume = 0; // where the parse of the lines goes on (Next::line with lines left)
        std::unique_ptr<TraceLine[], RawDelete> lines; // room for `room` lines, made in place
        std::size_t room = 0;
        std::size_t count = 0;        // of `lines` in use
        std::string fault;            // of the last line in use, when it is faulty
        bool unterminated = false;    // the last line ends the input without a line feed
        bool more = false;            // lines left from `resume` on, the table being full
        Next after = Next::line;      // after the lines: Next::line to go on with the next stretch
        int error = 0;
    };

    Next nextInOrder(const TraceLine*& line, const std::string*& fault, bool& unterminated, int& error);
    static void* start(void* self);
    void stop(); // stops the workers and closes the descriptor
    void work();
    void read(std::int64_t index, Chunk& chunk) const;
    void parseLines(Chunk& chunk, bool worker) const;

    int fd_;
    std::size_t chunkBytes_;
    std::vector<Chunk> chunks_; // stretch k in chunks_[k % size]

    std::mutex mutex_;
    std::condition_variable parsed_; // a stretch is parsed
    std::condition_variable freed_;  // the reader is done with a stretch
    std::int64_t nextToParse_ = 0;
    std::int64_t released_ = 0;          // stretches the reader is done with
    std::int64_t lastChunk_ = INT64_MAX; // the stretch the file ends in, once known
    bool stopping_ = false;
    bool waiting_ = false; // the reader waits for its stretch
    std::size_t unannounced_ = 0;  // slots freed since the workers were last told
    std::size_t announceEvery_ = 1;

    // The reader's place.
    std::int64_t current_ = 0;
    std::size_t nextLine_ = 0;
    Chunk* chunk_ = nullptr; // the stretch current_, once parsed

    std::vector<pthread_t> workers_;
};

} // namespace mobstat
