/*
 * Hands out the lines of a trace in the order the simulation takes them: load lines first, then
 * timed lines by time, equal times in file order. checkOrder, fed the lines beforehand, measures
 * how far the file is out of order; orderFromCheck turns that into one of three modes, and
 * readOrdered serves lines in that mode: straight from the reader, through a bounded window of
 * held lines, or through a sorted index of the file. Check and modes share placeOf, so they agree
 * on where a line belongs.
 */
#include "trace_order.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace mobstat {

namespace {

bool scheduled(const TraceLine& line) { return !line.timeText.empty(); }

std::string nodeText(std::int32_t node) { return "$node_(" + std::to_string(node) + ")"; }

// Where a line goes, with a comment placed after the line before it.
LinePlace placed(const TraceLine& line, bool everyLine, bool& previousTimed, double& previousTime, double& time)
{
    LinePlace place = placeOf(line, everyLine);
    if (place == LinePlace::after) {
        time = previousTime;
        return previousTimed ? LinePlace::timed : LinePlace::load;
    }
    if (place == LinePlace::timed) {
        previousTimed = true;
        previousTime = time = line.time;
    } else if (place == LinePlace::load) {
        previousTimed = false;
    }
    return place;
}

bool before(const OrderedTrace::Key& a, const OrderedTrace::Key& b)
{
    return a.time < b.time || (a.time == b.time && a.number < b.number);
}

// The heap of late keys keeps its least key on top.
bool heapOrder(const OrderedTrace::Key& a, const OrderedTrace::Key& b) { return before(b, a); }

std::string what(const TraceLine& line)
{
    if (line.kind == LineKind::position)
        return std::string("the position line of ") + nodeText(line.node);
    return "the god line";
}

bool fail(OrderedTrace& o, const std::string& message, std::int64_t number)
{
    failTrace(o.reader, message, number);
    return false;
}

constexpr const char* remedy = "give the trace as a file, which mobstat sorts, or sort it by time first";

// A line from a pipe that goes before what the window has let through.
LineKind tooLate(OrderedTrace& o, const TraceLine& line, bool load)
{
    const std::string window = "the reorder window (" + std::to_string(reorderWindowLines) +
                               " lines) has already let through";
    const std::string released = "line " + std::to_string(o.releasedNumber) + " at time " + o.releasedTimeText;
    if (load)
        fail(o,
             what(line) + " belongs before every event (ns-2 runs it when it loads the script), but " + window +
                 " the event of " + released + "; " + remedy,
             line.number);
    else
        fail(o,
             "time " + std::string(line.timeText) + " is before the event of " + released + ", which " + window +
                 "; " + remedy,
             line.number);
    return LineKind::error;
}

void freeHanded(OrderedTrace& o)
{
    // The line last handed out has views into this slot's strings, so the slot is given back only
    // when the next line is asked for.
    if (o.handedSlot >= 0)
        o.freeSlots.push_back(static_cast<std::uint32_t>(o.handedSlot));
    o.handedSlot = -1;
}

std::size_t held(const OrderedTrace& o) { return o.queue.size() - o.queueHead + o.late.size(); }

void hold(OrderedTrace& o, const TraceLine& line, double time)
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
    // The views copied here last only until the next readTraceLine; the strings below keep the
    // text, and release points the views at them.
    s.line = line;
    s.text.assign(line.text);
    s.timeText.assign(line.timeText);
    const OrderedTrace::Key key{time, line.number, slot};
    if (o.queueHead == o.queue.size()) {
        o.queue.clear();
        o.queueHead = 0;
    }
    // A key not before the queue's last one is appended, which keeps the queue sorted without a
    // search; any other goes to the heap. Times 1, 5, 3, 6 leave 1, 5, 6 in the queue and 3 in the
    // heap.
    if (o.queueHead == o.queue.size() || !before(key, o.queue.back())) {
        // A full vector drops its handed-out front instead of growing, so the storage stays in
        // proportion to the window, not to the trace.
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

// Hands out the least held line.
LineKind release(OrderedTrace& o, TraceLine& line)
{
    OrderedTrace::Key key;
    if (o.late.empty() || (o.queueHead < o.queue.size() && before(o.queue[o.queueHead], o.late.front()))) {
        key = o.queue[o.queueHead++];
    } else {
        std::pop_heap(o.late.begin(), o.late.end(), heapOrder);
        key = o.late.back();
        o.late.pop_back();
    }
    OrderedTrace::Slot& s = o.slots[key.slot];
    line = s.line;
    line.text = s.text;
    line.timeText = s.timeText;
    o.handedSlot = key.slot;
    if (placeOf(line, o.everyLine) == LinePlace::timed) {
        o.released = true;
        o.releasedNumber = line.number;
        o.releasedTime = key.time;
        o.releasedTimeText = s.timeText;
    }
    return line.kind;
}

LineKind readWindow(OrderedTrace& o, TraceLine& line)
{
    freeHanded(o);
    while (!o.inputDone) {
        const LineKind kind = readTraceLine(o.reader, line);
        if (kind == LineKind::error)
            return kind;
        if (kind == LineKind::end) {
            o.inputDone = true;
            break;
        }
        double time = 0;
        switch (placed(line, o.everyLine, o.previousTimed, o.previousTime, time)) {
        case LinePlace::dropped:
            continue;
        case LinePlace::load:
            // Load lines skip the window and go out at once, ahead of the held lines, which works
            // only while no timed line has gone out.
            if (o.released)
                return tooLate(o, line, true);
            return kind; // before everything held
        case LinePlace::timed:
        case LinePlace::after:
            // An equal time is still in order, since this line has the higher number: after time 5
            // was released, 5 passes and 4.9 is a fault.
            if (o.released && time < o.releasedTime)
                return tooLate(o, line, false);
            hold(o, line, time);
            if (held(o) > reorderWindowLines)
                return release(o, line);
            continue;
        }
    }
    if (held(o) == 0) {
        line = TraceLine{};
        line.number = o.reader.lineNumber;
        return line.kind = LineKind::end;
    }
    return release(o, line);
}

LineKind readDirect(OrderedTrace& o, TraceLine& line)
{
    const LineKind kind = readTraceLine(o.reader, line);
    if (kind == LineKind::end || kind == LineKind::error)
        return kind;
    double time = 0;
    const LinePlace place = placed(line, o.everyLine, o.previousTimed, o.previousTime, time);
    if (place == LinePlace::dropped)
        return kind;
    const bool timed = place == LinePlace::timed && placeOf(line, o.everyLine) == LinePlace::timed;
    if ((place == LinePlace::load && o.anyRead) || (timed && o.anyRead && time < o.latestRead)) {
        // With retryWithFirstPass set, the flag marks this stop as a call for a first pass;
        // otherwise the order was expected to hold, and a break in it is put down to a changed
        // file.
        o.needsFirstPass = o.retryWithFirstPass;
        fail(o, o.needsFirstPass ? "out of time order" : "the file changed while it was read", line.number);
        return LineKind::error;
    }
    if (timed) {
        o.latestRead = o.anyRead ? std::max(o.latestRead, time) : time;
        o.anyRead = true;
    }
    return kind;
}

bool sameSpot(const OrderedTrace::Entry& a, const OrderedTrace::Entry& b)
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
    const int fd = fileno(o.reader.stream);
    std::size_t got = 0;
    while (got < e.length) {
        const ssize_t n = pread(fd, o.lineText.data() + got, e.length - got, e.offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(o, std::string("read error: ") + std::strerror(errno), e.number);
            return line.kind = LineKind::error;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    std::string fault;
    const LineKind kind = got == e.length ? parseTraceText(o.lineText, line, fault) : LineKind::error;
    line.number = e.number;
    line.offset = e.offset;
    // parseTraceText does not set head, yet placeOf needs it to decide whether a comment is kept.
    // With no setdest line in the file, each line counts as head.
    line.head = o.firstEventLine == 0 || e.number < o.firstEventLine;
    o.reader.currentLine = e.number;
    const LinePlace place = placeOf(line, o.everyLine);
    // The line was readable when the index was built, so a parse failure, another place or another
    // time means that the bytes have changed. A line placed `after` took its place from its
    // neighbour and has none of its own to compare.
    const bool same = kind != LineKind::error && place != LinePlace::dropped &&
                      (place == LinePlace::after || (e.load == 1) == (place == LinePlace::load)) &&
                      (place != LinePlace::timed || line.time == e.time);
    if (!same) {
        fail(o, "the file changed while it was read", e.number);
        return line.kind = LineKind::error;
    }
    return kind;
}

// Reads the file once more for the index of its lines, and sorts it.
bool buildIndex(OrderedTrace& o, const OrderCheck& check)
{
    const std::uint64_t need = static_cast<std::uint64_t>(check.keptLines) * sizeof(OrderedTrace::Entry);
    const std::uint64_t bound = indexMemoryBound();
    if (need > bound) {
        o.reader.error = o.reader.name + ": the trace is out of time order beyond the reorder window, and its index (" +
                         std::to_string(check.keptLines) + " lines, " + std::to_string(need >> 20) +
                         " MiB) would take more than half of this machine's memory (" + std::to_string(bound >> 20) +
                         " MiB); sort it by time first";
        return false;
    }
    try {
        o.entries.reserve(static_cast<std::size_t>(check.keptLines));
    } catch (const std::bad_alloc&) {
        o.reader.error = o.reader.name + ": cannot allocate memory for the index of its " +
                         std::to_string(check.keptLines) + " lines, which sorts them by time";
        return false;
    }
    bool previousTimed = false;
    double previousTime = 0;
    TraceLine line;
    for (;;) {
        const LineKind kind = readTraceLine(o.reader, line);
        if (kind == LineKind::error)
            return false;
        if (kind == LineKind::end)
            break;
        if (kind == LineKind::setdest && o.firstEventLine == 0)
            o.firstEventLine = line.number;
        double time = 0;
        const LinePlace place = placed(line, o.everyLine, previousTimed, previousTime, time);
        if (place == LinePlace::dropped)
            continue;
        // A full table means more kept lines than checkOrder counted; stopping here also keeps
        // push_back from reallocating beyond the bound checked above.
        if (o.entries.size() == o.entries.capacity()) {
            o.reader.error = o.reader.name + ": the file changed while it was read";
            return false;
        }
        o.entries.push_back(OrderedTrace::Entry{place == LinePlace::load ? 0.0 : time, line.number, line.offset,
                                                static_cast<std::uint32_t>(line.text.size()),
                                                static_cast<std::uint8_t>(place == LinePlace::load)});
    }
    std::sort(o.entries.begin(), o.entries.end(), sameSpot);
    return true;
}

} // namespace

LinePlace placeOf(const TraceLine& line, bool everyLine)
{
    switch (line.kind) {
    case LineKind::position:
        return LinePlace::load;
    case LineKind::setdest:
        return LinePlace::timed;
    case LineKind::comment:
        return everyLine || line.head ? LinePlace::after : LinePlace::dropped;
    case LineKind::blank:
        return everyLine ? LinePlace::after : LinePlace::dropped;
    case LineKind::god:
        if (!everyLine)
            return LinePlace::dropped;
        // A god line with a readable time is an event; one scheduled at an unreadable time stays
        // behind its neighbour; one not scheduled runs while the script loads.
        if (line.hasTime)
            return LinePlace::timed;
        return scheduled(line) ? LinePlace::after : LinePlace::load;
    default:
        return LinePlace::dropped;
    }
}

void checkOrder(OrderCheck& c, const TraceLine& line)
{
    double time = 0;
    const LinePlace own = placeOf(line, c.everyLine);
    const LinePlace place = placed(line, c.everyLine, c.previousTimed, c.previousTime, time);
    if (place == LinePlace::dropped)
        return;
    ++c.keptLines;
    if (place == LinePlace::load) {
        if (c.timedLines > 0)
            c.inOrder = false;
        // readWindow lets its first line out once one more than the window is held, so a load line
        // after exactly that many timed lines still passes, and one after more does not.
        if (c.timedLines > static_cast<std::int64_t>(reorderWindowLines))
            c.windowEnough = false;
        return;
    }
    if (own == LinePlace::timed) {
        if (c.timedLines > 0 && time < c.latest)
            c.inOrder = false;
        c.latest = c.timedLines > 0 ? std::max(c.latest, time) : time;
    }
    // The window lets the held lines through before line i once i -
    // reorderWindowLines lines have come: line i is in order if no line
    // before those is later.
    if (c.anyBefore && time < c.before)
        c.windowEnough = false;
    if (c.recent.empty())
        c.recent.resize(reorderWindowLines);
    const std::size_t at = static_cast<std::size_t>(c.timedLines % static_cast<std::int64_t>(reorderWindowLines));
    if (c.timedLines >= static_cast<std::int64_t>(reorderWindowLines)) {
        // The greatest time among lines that far back is at least the latest time the window can
        // have released, so passing the test above is sufficient for window mode.
        c.before = c.anyBefore ? std::max(c.before, c.recent[at]) : c.recent[at];
        c.anyBefore = true;
    }
    c.recent[at] = time;
    ++c.timedLines;
}

bool orderFromCheck(OrderedTrace& o, const OrderCheck& check)
{
    // The cheapest mode that works is chosen: direct holds no lines, the window a bounded number,
    // the index an entry for each kept line.
    if (check.inOrder) {
        o.mode = OrderedTrace::Mode::direct;
        return true;
    }
    if (check.windowEnough) {
        o.mode = OrderedTrace::Mode::window;
        return true;
    }
    o.mode = OrderedTrace::Mode::index;
    // buildIndex reads on from where the reader stands, so the reader must be at the start of the
    // file when this function is called.
    if (!buildIndex(o, check))
        return false;
    if (!rewindTrace(o.reader)) {
        o.reader.error = o.reader.name + ": cannot read the file a second time";
        return false;
    }
    return true;
}

LineKind readOrdered(OrderedTrace& o, TraceLine& line)
{
    if (!o.reader.error.empty()) {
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
        // The window reads ahead, so the reader's own count is past the line handed out; messages
        // should name the latter.
        if (kind != LineKind::error && kind != LineKind::end)
            o.reader.currentLine = line.number;
        break;
    case OrderedTrace::Mode::index:
        kind = readIndex(o, line);
        break;
    }
    if (kind == LineKind::error)
        line.kind = kind;
    if (kind == LineKind::setdest) {
        o.lastTime = o.anyEvent ? std::max(o.lastTime, line.time) : line.time;
        o.anyEvent = true;
    }
    return kind;
}

std::uint64_t indexMemoryBound()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // Where the system does not tell its memory size, the bound is 1 GiB. Otherwise it is half:
    // 1048576 pages of 4096 bytes are 4 GiB, which gives 2 GiB.
    if (pages <= 0 || size <= 0)
        return std::uint64_t{1} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) / 2;
}

} // namespace mobstat
