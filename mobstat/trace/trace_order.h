// The order a trace means, whatever order its file holds.
//
// ns-2 runs a mobility script in two steps: loading it runs every line
// that is not scheduled ("$node_(i) set X_ v", "$god_ ..."), then the
// simulation runs the scheduled lines ("$ns_ at T ...") by their time,
// those of one time in the order of the file. So a trace means:
//   - first its load-time lines, in file order: the lines before its
//     first setdest line (the head: the echo block, the positions, ...),
//     then the position lines and the god lines that are not scheduled
//     after it, wherever they stand;
//   - then its events (setdest lines, and god lines scheduled at a
//     readable time) stably sorted by time;
//   - after the head, a comment or blank line, and a god line scheduled
//     at a time that does not read as a number, goes with the next line
//     of another kind and stays right before it; those after the last
//     such line stay at the end.
// Every mode reads the trace in that order through an OrderedTrace:
//   - direct: the file order, for a file a first pass found in order
//     (the usual case, and no cost), or for a file read once, which is
//     read again with a first pass if it turns out to be out of order;
//   - window: a reorder window, which holds back the latest
//     reorderWindowLines events (with the comment lines that go with
//     them, at most as many again) until so many later ones have come
//     that none can go before them, for a pipe and for a file a little
//     out of order (a first pass shows that the window is enough); a run
//     of more comment lines than that in a row goes with the latest event
//     before it instead (the same place in a trace in order);
//   - index: a file far out of order is sorted through an index in
//     memory (indexEntryBytes a line: time, line number, offset, length)
//     and its lines are read again by offset.
// A line from a pipe that belongs before what the window has already let
// through is an input error naming both lines and their times as written.
#pragma once

#include "trace_reader.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace mobstat {

// The lines the reorder window holds back at most.
constexpr std::size_t reorderWindowLines = 16384;

// The memory the index of a file far out of order takes for each line.
constexpr std::size_t indexEntryBytes = 32;

// Which lines a mode reads besides the positions and the setdest lines.
enum class LinesRead : std::uint8_t {
    figures, // the comments of the head (for an echo block's end time)
    leading, // the comments, blank lines and god lines of the head
    every,   // every line
};

// Where a line goes in the order of the trace.
enum class LinePlace : std::uint8_t {
    dropped, // nothing the reading mode needs
    load,    // at load time, before every event
    timed,   // an event at its time
    next,    // right before the next line that is neither of these
};

LinePlace placeOf(const TraceLine& line, LinesRead lines);

// What a first pass in file order finds out about the order.
// The window sizes a file may be read with: the smallest that puts it in
// order, since a small window is faster.
constexpr std::size_t windowSizes[] = {16, 256, 4096, reorderWindowLines};
constexpr std::size_t windowCount = std::size(windowSizes);

struct OrderCheck {
    LinesRead lines = LinesRead::figures;
    bool inOrder = true;          // file order is the trace's order
    std::int64_t keptLines = 0;   // the lines the index would hold
    std::int64_t nextLines = 0;   // the comment lines that go with a next line
    // The timed lines so far, the times of the latest reorderWindowLines
    // of them, and for each window size whether it is enough and the
    // latest time of the lines before the latest so many.
    std::int64_t timedLines = 0;
    std::vector<double> recent;
    bool enough[windowCount] = {true, true, true, true};
    double before[windowCount] = {};
    double latest = 0;            // of every event so far
};

void checkOrder(OrderCheck& check, const TraceLine& line);

struct OrderedTrace {
    enum class Mode { direct, window, index };

    TraceReader& reader;
    LinesRead lines = LinesRead::figures;
    Mode mode = Mode::window;
    // A file read once: when it turns out to be out of order, the reading
    // stops with `needsFirstPass` set so that the caller reads it again
    // with a first pass.
    bool retryWithFirstPass = false;
    bool needsFirstPass = false;

    // What has been handed out: whether an event was, and the latest
    // event's time.
    bool anyEvent = false;
    double lastTime = 0;

    // The events read, and the latest time among them; the events a
    // first pass counted (-1: no first pass), which the file must still
    // have when it is read again.
    std::int64_t timedRead = 0;
    double latestRead = 0;
    std::int64_t timedCounted = -1;
    std::size_t window = reorderWindowLines; // the events the window holds

    // Window: held lines in slots; the keys of those that came in order
    // (a queue in time order) and of those that came late (a heap); the
    // comment lines waiting for their next line; the lines to hand out.
    struct Slot {
        TraceLine line;
        std::string text;
        std::string timeText;
        bool comment = false; // placed before its next line
    };
    struct Key {
        double time = 0;
        std::int64_t number = 0;
        std::uint32_t slot = 0;
    };
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    std::vector<Key> queue;
    std::size_t queueHead = 0;
    std::vector<Key> late;
    std::size_t heldEvents = 0, heldComments = 0;
    std::vector<std::uint32_t> waiting;
    std::vector<std::uint32_t> ready;
    std::size_t readyHead = 0;
    bool released = false; // an event was let through
    std::int64_t releasedNumber = 0;
    double releasedTime = 0;
    std::string releasedTimeText;
    std::int64_t handedSlot = -1; // its text is in use until the next call
    bool inputDone = false;

    // Index.
    struct Entry {
        double time = 0;
        std::int64_t number = 0;
        std::int64_t offset = 0;
        std::uint32_t length = 0;
        std::uint8_t load = 0;  // 1: at load time
        LinePlace place{};      // of the line itself
    };
    std::vector<Entry> entries;
    std::size_t nextEntry = 0;
    std::int64_t firstEventLine = 0; // 0: none
    std::string lineText;

    explicit OrderedTrace(TraceReader& r, LinesRead read = LinesRead::figures) : reader(r), lines(read) {}
};

// Chooses how to read a file a first pass has checked (`check`), and for
// a file far out of order builds its index, reading it once more. Returns
// false with the reader's error set when the index cannot be had.
bool orderFromCheck(OrderedTrace& order, const OrderCheck& check);

// The next line in the trace's order, as readTraceLine gives it; failures
// of the consumer (failTrace without a line) name this line.
LineKind readOrdered(OrderedTrace& order, TraceLine& line);

// At the end of a pass after a first one: true when the file still had
// the events the first pass counted, else false with the fault raised (a
// file cut short or grown in between).
bool sameEventsAsFirstPass(OrderedTrace& order);

// The memory the index may take: half of what the run may count on
// (memory_bound.h).
std::uint64_t indexMemoryBound();

} // namespace mobstat
