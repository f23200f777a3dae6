/*
 * Brings the lines of a trace into the order the simulation runs them in, with all working state
 * in one OrderedTrace. A first pass feeds each line to checkOrder, and orderFromCheck then picks
 * the cheapest mode that suffices: file order, a window or an index. After that readOrdered is
 * called for one line at a time and hands the work to the reader of that mode. placeOf alone
 * decides where a line belongs, so the check and the modes agree on it. Failures are raised on the
 * underlying TraceReader, and once it has a fault readOrdered returns only errors.
 */
#include "trace_order.h"

#include "memory_bound.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unistd.h>

namespace mobstat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

constexpr const char* remedy = "give the trace as a file, which mobstat sorts, or sort it by time first";

bool before(const OrderedTrace::Key& a, const OrderedTrace::Key& b)
{
    return a.time < b.time || (a.time == b.time && a.number < b.number);
}

// The heap of late keys keeps its least key on top.
bool heapOrder(const OrderedTrace::Key& a, const OrderedTrace::Key& b) { return before(b, a); }

LineKind fail(OrderedTrace& o, const std::string& message, std::int64_t number,
              FaultKind kind = FaultKind::input)
{
    failTrace(o.reader, message, number, kind);
    return LineKind::error;
}

// A line from a pipe that goes before what the window has let through.
LineKind tooLate(OrderedTrace& o, const TraceLine& line, bool load)
{
    const std::string window = "the reorder window (" + std::to_string(o.window) +
                               " lines) has already let through";
    const std::string released = "line " + std::to_string(o.releasedNumber) + " at time " + o.releasedTimeText;
    if (load) {
        const std::string what = line.kind == LineKind::position
                                     ? "the position line of $node_(" + std::to_string(line.node) + ")"
                                     : std::string("the god line");
        return fail(o,
                    what + " belongs before every event (ns-2 runs it when it loads the script), but " + window +
                        " the event of " + released + "; " + remedy,
                    line.number);
    }
    return fail(o,
                "time " + std::string(line.timeText) + " is before the event of " + released + ", which " + window +
                    "; " + remedy,
                line.number);
}

// Copies a line into a slot, since the line is handed out only after others have been read. Slots
// are reused, so their number follows the lines held at once and not the length of the trace.
std::uint32_t keep(OrderedTrace& o, const TraceLine& line, bool comment)
{
    std::uint32_t slot = 0;
    if (!o.freeSlots.empty()) {
        slot = o.freeSlots.back();
        o.freeSlots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(o.slots.size());
        o.slots.emplace_back();
    }
    OrderedTrace::Slot& s = o.slots[slot];
    s.line = line;
    // The analysis takes nothing from the text of an event but its time.
    if (o.lines != LinesRead::figures || line.kind != LineKind::setdest)
        s.text.assign(line.text);
    else
        s.text.clear();
    s.timeText.assign(line.timeText);
    s.comment = comment;
    return slot;
}

// Files a kept line under `time`, which for a comment line is not its own: it is the time of the
// event it goes with, or infinity at the end of the input.
void hold(OrderedTrace& o, std::uint32_t slot, double time)
{
    const OrderedTrace::Key key{time, o.slots[slot].line.number, slot};
    if (o.slots[slot].comment)
        ++o.heldComments;
    else
        ++o.heldEvents;
    // A used-up queue is reset first, so that back() below is only reached with a key still held.
    if (o.queueHead == o.queue.size()) {
        o.queue.clear();
        o.queueHead = 0;
    }
    // A key not before the last one is appended, which keeps the queue sorted without any work;
    // the others go to the heap. Times 1, 4, 3, 5 leave 1, 4, 5 in the queue and 3 in the heap.
    if (o.queueHead == o.queue.size() || !before(key, o.queue.back())) {
        // When the storage is full, the keys already taken from the front are dropped before the
        // vector would grow, so it does not grow with the number of lines read.
        if (o.queueHead > 0 && o.queue.size() == o.queue.capacity()) {
            o.queue.erase(o.queue.begin(), o.queue.begin() + static_cast<std::ptrdiff_t>(o.queueHead));
            o.queueHead = 0;
        }
        o.queue.push_back(key);
    } else {
        o.late.push_back(key);
        std::push_heap(o.late.begin(), o.late.end(), heapOrder);
    }
}

bool anyHeld(const OrderedTrace& o) { return o.queueHead < o.queue.size() || !o.late.empty(); }

// Moves the least held line to the lines to hand out; false for a comment.
bool releaseLeast(OrderedTrace& o)
{
    OrderedTrace::Key key;
    // The least held key is at the front of the queue or on top of the heap, so comparing these
    // two is enough. At least one of them must hold a key; callers make sure through anyHeld or a
    // count of held comments above the window.
    if (o.late.empty() || (o.queueHead < o.queue.size() && before(o.queue[o.queueHead], o.late.front()))) {
        key = o.queue[o.queueHead++];
    } else {
        std::pop_heap(o.late.begin(), o.late.end(), heapOrder);
        key = o.late.back();
        o.late.pop_back();
    }
    o.ready.push_back(key.slot);
    const OrderedTrace::Slot& s = o.slots[key.slot];
    if (s.comment) {
        --o.heldComments;
        return false;
    }
    --o.heldEvents;
    // What later lines are checked against, and what tooLate reports. The time text is copied
    // because the slot may hold another line by then.
    o.released = true;
    o.releasedNumber = s.line.number;
    o.releasedTime = key.time;
    o.releasedTimeText = s.timeText;
    return true;
}

// Lets the least event through, with the comment lines before it.
void releaseEvent(OrderedTrace& o)
{
    while (anyHeld(o) && !releaseLeast(o)) {
    }
}

// Needs a line in `ready`. The line is pointed at the slot's own copies of its texts, so the slot
// stays taken until the next call of readWindow gives it back.
void handOut(OrderedTrace& o, TraceLine& line)
{
    const std::uint32_t slot = o.ready[o.readyHead++];
    if (o.readyHead == o.ready.size()) {
        o.ready.clear();
        o.readyHead = 0;
    }
    const OrderedTrace::Slot& s = o.slots[slot];
    line = s.line;
    line.text = s.text;
    line.timeText = s.timeText;
    o.handedSlot = slot;
}

LineKind readWindow(OrderedTrace& o, TraceLine& line)
{
    if (o.handedSlot >= 0)
        o.freeSlots.push_back(static_cast<std::uint32_t>(o.handedSlot));
    o.handedSlot = -1;
    // Each round hands out a ready line if there is one, else drains what is held once the input
    // is over, else reads one more line. The cases below only move lines towards `ready`; the top
    // of the loop is where they leave.
    for (;;) {
        if (o.readyHead < o.ready.size()) {
            handOut(o, line);
            return line.kind;
        }
        if (o.inputDone) {
            if (!anyHeld(o)) {
                line = TraceLine{};
                line.number = o.reader.lineNumber;
                return line.kind = LineKind::end;
            }
            releaseLeast(o);
            continue;
        }
        const LineKind kind = readTraceLine(o.reader, line);
        if (kind == LineKind::error)
            return kind;
        if (kind == LineKind::end) {
            o.inputDone = true;
            // Comment lines with no line after them get a time no finite event time exceeds, so
            // they come out last, among themselves by line number.
            for (const std::uint32_t slot : o.waiting)
                hold(o, slot, infinity);
            o.waiting.clear();
            continue;
        }
        switch (placeOf(line, o.lines)) {
        case LinePlace::dropped:
            break;
        case LinePlace::next:
            // The time of a comment line is not known yet; it waits for the next line that has a
            // place of its own.
            o.waiting.push_back(keep(o, line, true));
            // A run of comment lines longer than the window waits no
            // longer: it goes with the latest event before it (the same
            // place for a trace in order).
            if (o.waiting.size() > o.window) {
                for (const std::uint32_t slot : o.waiting)
                    hold(o, slot, o.latestRead);
                o.waiting.clear();
                // The count is of comment lines, but the least held line goes each time, so events
                // that come before them are let through as well.
                while (o.heldComments > o.window)
                    releaseLeast(o);
            }
            break;
        case LinePlace::load:
            if (o.released)
                return tooLate(o, line, true);
            // Before everything held, and after every load-time line.
            o.ready.insert(o.ready.end(), o.waiting.begin(), o.waiting.end());
            o.waiting.clear();
            o.ready.push_back(keep(o, line, false));
            break;
        case LinePlace::timed:
            // An equal time is not too late, since the higher line number goes after the released
            // event anyway. With 5.0 released, another 5.0 is taken and 4.9 is refused.
            if (o.released && line.time < o.releasedTime)
                return tooLate(o, line, false);
            for (const std::uint32_t slot : o.waiting)
                hold(o, slot, line.time);
            o.waiting.clear();
            hold(o, keep(o, line, false), line.time);
            // The first event sets the value instead of being compared with the initial 0, which
            // was never read: a first time of -1 gives -1.
            o.latestRead = o.timedRead > 0 ? std::max(o.latestRead, line.time) : line.time;
            ++o.timedRead;
            // One event is added for each one read, so letting one go is enough. With a window of
            // 16, the 17th event releases the least of the 17.
            if (o.heldEvents > o.window)
                releaseEvent(o);
            while (o.heldComments > o.window)
                releaseLeast(o);
            break;
        }
    }
}

LineKind readDirect(OrderedTrace& o, TraceLine& line)
{
    const LineKind kind = readTraceLine(o.reader, line);
    if (kind == LineKind::end || kind == LineKind::error)
        return kind;
    // After a first pass that found the file in order, a line out of
    // order is the file changing in between: an event going back would
    // break what the passes rely on; a position line the passes take
    // from the first pass, and they check its node.
    const LinePlace place = placeOf(line, o.lines);
    if ((place == LinePlace::load && o.timedRead > 0 && o.retryWithFirstPass) ||
        (place == LinePlace::timed && o.timedRead > 0 && line.time < o.latestRead)) {
        // The reading stops with a fault in both cases; needsFirstPass tells the caller that it
        // can start over with a first pass.
        o.needsFirstPass = o.retryWithFirstPass;
        return fail(o, o.needsFirstPass ? "out of time order" : "the file changed while it was read", line.number);
    }
    if (place == LinePlace::timed) {
        o.latestRead = o.timedRead > 0 ? std::max(o.latestRead, line.time) : line.time;
        ++o.timedRead;
    }
    return kind;
}

// Load-time lines come first, in file order whatever their time field holds; the rest go by time,
// then by line number. Since line numbers differ, no two entries compare equal, and std::sort
// gives the result of a stable sort.
bool indexOrder(const OrderedTrace::Entry& a, const OrderedTrace::Entry& b)
{
    if (a.load != b.load)
        return a.load > b.load;
    if (a.load == 0 && a.time != b.time)
        return a.time < b.time;
    return a.number < b.number;
}

LineKind readIndex(OrderedTrace& o, TraceLine& line)
{
    if (o.nextEntry == o.entries.size()) {
        line = TraceLine{};
        line.number = o.reader.lineNumber;
        return line.kind = LineKind::end;
    }
    const OrderedTrace::Entry& e = o.entries[o.nextEntry++];
    o.lineText.resize(e.length);
    // A line cut short by the end of the file yields fewer bytes than its entry says and counts as
    // a changed file below.
    const std::int64_t got = readAt(fileno(o.reader.stream.get()), o.lineText.data(), e.length, e.offset);
    if (got < 0)
        return fail(o, readErrorText(errno), e.number, FaultKind::system);
    std::string fault;
    const LineKind kind = got == static_cast<std::int64_t>(e.length) ? parseTraceText(o.lineText, line, fault) : LineKind::error;
    // parseTraceText sees the text alone, so the number, the offset and the head flag come from
    // the index. The head flag must be set before placeOf, which depends on it.
    line.number = e.number;
    line.offset = e.offset;
    line.head = o.firstEventLine == 0 || e.number < o.firstEventLine;
    o.reader.currentLine = e.number;
    // The time is compared for timed lines only: the entry of a comment line carries the time of
    // the line it goes with.
    if (kind == LineKind::error || placeOf(line, o.lines) != e.place ||
        (e.place == LinePlace::timed && line.time != e.time))
        return fail(o, "the file changed while it was read", e.number, FaultKind::system);
    return kind;
}

// Reads the file once more for the index of its lines, and sorts it.
bool buildIndex(OrderedTrace& o, const OrderCheck& check)
{
    // Checked before anything is allocated, from the count of the first pass. At 32 bytes an
    // entry, 50,000,000 lines need 1,600,000,000 bytes, shown as 1525 MiB.
    const std::uint64_t need = static_cast<std::uint64_t>(check.keptLines) * sizeof(OrderedTrace::Entry);
    const std::uint64_t bound = indexMemoryBound();
    const std::string lines = std::to_string(check.keptLines) + " lines";
    if (need > bound) {
        return failFile(o.reader, FaultKind::limit,
                        "the trace is out of time order beyond the reorder window, and its index (" + lines + ", " +
                            std::to_string(need >> 20) + " MiB) would take more than half of this machine's memory (" +
                            std::to_string(bound >> 20) + " MiB); sort it by time first");
    }
    try {
        o.entries.reserve(static_cast<std::size_t>(check.keptLines));
    } catch (const std::bad_alloc&) {
        return failFile(o.reader, FaultKind::limit,
                        "cannot allocate memory for the index of its " + lines + ", which sorts them by time");
    }
    std::size_t waiting = 0; // the latest entries, comment lines before their next line
    TraceLine line;
    for (;;) {
        const LineKind kind = readTraceLine(o.reader, line);
        if (kind == LineKind::error)
            return false;
        if (kind == LineKind::end)
            break;
        if (kind == LineKind::setdest && o.firstEventLine == 0)
            o.firstEventLine = line.number;
        const LinePlace place = placeOf(line, o.lines);
        if (place == LinePlace::dropped)
            continue;
        // The reserve covers every line the first pass kept, so a full table means the file has
        // more lines now. Stopping here also keeps push_back from ever reallocating.
        if (o.entries.size() == o.entries.capacity())
            return failFile(o.reader, FaultKind::system, "the file changed while it was read");
        o.entries.push_back(OrderedTrace::Entry{line.time, line.number, line.offset,
                                                static_cast<std::uint32_t>(line.text.size()),
                                                static_cast<std::uint8_t>(place == LinePlace::load), place});
        if (place == LinePlace::next) {
            ++waiting;
            continue;
        }
        // The line's own entry is the last, and the waiting ones stand right before it. With 10
        // entries and 2 waiting, entries 7 and 8 take the time and the load flag of entry 9, and
        // their lower line numbers keep them in front of it.
        for (std::size_t k = o.entries.size() - 1 - waiting; k + 1 < o.entries.size(); ++k) {
            o.entries[k].time = line.time;
            o.entries[k].load = o.entries.back().load;
        }
        waiting = 0;
    }
    // Comment lines still waiting at the end of the file sort after every event, even when the
    // last line before them was a load-time line.
    for (std::size_t k = o.entries.size() - waiting; k < o.entries.size(); ++k) {
        o.entries[k].time = infinity;
        o.entries[k].load = 0;
    }
    std::sort(o.entries.begin(), o.entries.end(), indexOrder);
    return true;
}

} // namespace

// The answer rests on the line's kind, its head flag, its time and what the mode reads, not on the
// lines around it, so a line read again by offset can be checked against its first place.
LinePlace placeOf(const TraceLine& line, LinesRead lines)
{
    switch (line.kind) {
    case LineKind::position:
        return LinePlace::load;
    case LineKind::setdest:
        return LinePlace::timed;
    case LineKind::comment:
    case LineKind::blank:
        if (line.kind == LineKind::blank && lines == LinesRead::figures)
            return LinePlace::dropped;
        if (line.head)
            return LinePlace::load;
        return lines == LinesRead::every ? LinePlace::next : LinePlace::dropped;
    case LineKind::god:
        // A god line of the head ends the leading comment block: the
        // comments after it are not part of it, from a file or a pipe.
        if (lines == LinesRead::leading)
            return line.head ? LinePlace::load : LinePlace::dropped;
        if (lines != LinesRead::every)
            return LinePlace::dropped;
        if (line.hasTime)
            return LinePlace::timed;
        // Without a time text the god line is not scheduled and runs at load time. With one that
        // does not read as a number, it is load-time in the head and goes with its next line after
        // it.
        return line.timeText.empty() || line.head ? LinePlace::load : LinePlace::next;
    default:
        return LinePlace::dropped;
    }
}

// Takes the lines one by one in file order and tries all window sizes at once, so a single pass
// settles the mode.
void checkOrder(OrderCheck& c, const TraceLine& line)
{
    const LinePlace place = placeOf(line, c.lines);
    if (place == LinePlace::dropped)
        return;
    ++c.keptLines;
    if (place == LinePlace::next) {
        // A window holds as many comment lines as events, at most.
        ++c.nextLines;
        // This counts the comment lines of the whole file, not those held at one moment, which
        // errs on the side of a larger window. 300 of them rule out 16 and 256 but leave 4096.
        for (std::size_t k = 0; k < windowCount; ++k)
            c.enough[k] = c.enough[k] && c.nextLines <= static_cast<std::int64_t>(windowSizes[k]);
        return;
    }
    if (place == LinePlace::load) {
        if (c.timedLines > 0)
            c.inOrder = false;
        // A window of K lets its first event through when event K + 1 is read; until then a
        // load-time line can still go before all of them. After 16 events a window of 16 will do,
        // after 17 it will not.
        for (std::size_t k = 0; k < windowCount; ++k)
            c.enough[k] = c.enough[k] && c.timedLines <= static_cast<std::int64_t>(windowSizes[k]);
        return;
    }
    if (c.timedLines > 0 && line.time < c.latest)
        c.inOrder = false;
    c.latest = c.timedLines > 0 ? std::max(c.latest, line.time) : line.time;
    // When the i-th event comes, a window of K has let through i - K of
    // those before; it is in order if none of the events before the
    // latest K is later than it.
    constexpr std::int64_t ring = static_cast<std::int64_t>(reorderWindowLines);
    if (c.recent.empty())
        c.recent.resize(reorderWindowLines);
    const std::int64_t i = c.timedLines;
    for (std::size_t k = 0; k < windowCount; ++k) {
        const std::int64_t size = static_cast<std::int64_t>(windowSizes[k]);
        // before[k] is still as the previous event left it. For a size of 16, event 16 (counted
        // from 0) puts the time of event 0 there, and event 17 is the first to be compared with
        // it.
        if (i > size && line.time < c.before[k])
            c.enough[k] = false;
        if (i >= size) {
            const double leaving = c.recent[static_cast<std::size_t>((i - size) % ring)];
            c.before[k] = i > size ? std::max(c.before[k], leaving) : leaving;
        }
    }
    // Written after the loop, because for the largest window the time leaving it sits in this same
    // place of the ring.
    c.recent[static_cast<std::size_t>(i % ring)] = line.time;
    ++c.timedLines;
}

bool orderFromCheck(OrderedTrace& o, const OrderCheck& check)
{
    // (The index has each line's place from the reading that built it,
    // and checks each line against it.)
    o.timedCounted = check.timedLines;
    if (check.inOrder) {
        o.mode = OrderedTrace::Mode::direct;
        return true;
    }
    // The sizes are in ascending order, so the first that is enough is the smallest.
    for (std::size_t k = 0; k < windowCount; ++k)
        if (check.enough[k]) {
            o.mode = OrderedTrace::Mode::window;
            o.window = windowSizes[k];
            return true;
        }
    // No event count is checked at the end in this mode; readIndex compares each line with its
    // entry instead.
    o.timedCounted = -1;
    o.mode = OrderedTrace::Mode::index;
    return buildIndex(o, check);
}

LineKind readOrdered(OrderedTrace& o, TraceLine& line)
{
    if (o.reader.fault) {
        line = TraceLine{};
        return line.kind = LineKind::error;
    }
    LineKind kind = LineKind::end;
    switch (o.mode) {
    case OrderedTrace::Mode::direct:
        kind = readDirect(o, line);
        break;
    case OrderedTrace::Mode::window:
        kind = readWindow(o, line);
        // The window has read ahead of the line it hands out, so the reader's current line is set
        // to that one for failures to name it.
        if (kind != LineKind::error && kind != LineKind::end)
            o.reader.currentLine = line.number;
        break;
    case OrderedTrace::Mode::index:
        kind = readIndex(o, line);
        break;
    }
    line.kind = kind;
    if (kind == LineKind::setdest) {
        // Only setdest lines count here, not scheduled god lines. The maximum keeps the time from
        // going back.
        o.lastTime = o.anyEvent ? std::max(o.lastTime, line.time) : line.time;
        o.anyEvent = true;
    }
    return kind;
}

bool sameEventsAsFirstPass(OrderedTrace& o)
{
    // Nothing to compare without a count from a first pass, and a fault already raised is left as
    // it is.
    if (o.timedCounted < 0 || o.timedRead == o.timedCounted || o.reader.fault)
        return true;
    return failFile(o.reader, FaultKind::system, "the file changed while it was read");
}

std::uint64_t indexMemoryBound()
{
    const double half = memoryBound().bytes / 2;
    // Converting a double too large for the integer type is undefined, so a half of 2^63 or more
    // becomes the largest value, which no index size exceeds.
    return half < 0x1p63 ? static_cast<std::uint64_t>(half) : std::numeric_limits<std::uint64_t>::max();
}

} // namespace mobstat
