#include "bonnmotion.h"

#include "trace_order.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace mobstat {

namespace {

constexpr std::size_t readBlock = 1 << 20;

// The largest params file read: BonnMotion's are a few hundred bytes.
constexpr std::size_t maxParamsBytes = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A number of the domain, or the fault that it is not ("bad number
// "x"", "... is not finite", "... is out of range (...)"), `what` naming
// the value.
bool domainNumber(std::string_view field, const std::string& what, double& v, std::string& fault)
{
    if (!parseNumber(field, v)) {
        fault = "bad number " + quotedField(field) + " for " + what;
        return false;
    }
    if (!inDomain(v)) {
        fault = outsideDomainFault(what, v, field);
        return false;
    }
    return true;
}

const char* const axisName[] = {"time", "x", "y"};

} // namespace

InputFormat formatFromFirstByte(int c)
{
    if (c == 0x1f || (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
        return InputFormat::bonnmotion;
    return InputFormat::ns2;
}

std::string paramsPathFor(const std::string& path)
{
    std::string base = path;
    const auto endsWith = [&](std::string_view tail) {
        return base.size() > tail.size() && base.compare(base.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".gz"))
        base.resize(base.size() - 3);
    if (!endsWith(".movements"))
        return {};
    base.resize(base.size() - std::string_view(".movements").size());
    return base + ".params";
}

std::uint64_t defaultWaypointMemory() { return indexMemoryBound(); }

bool readBonnMotionParams(const std::string& path, BonnMotionParams& params, Fault& fault, bool optional)
{
    params = BonnMotionParams{};
    params.name = path;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        if (optional && errno == ENOENT)
            return true;
        return fault.raise(FaultKind::system, path, Fault::noLine, std::strerror(errno));
    }
    std::string text(maxParamsBytes + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool readError = std::ferror(f) != 0;
    const int e = errno;
    std::fclose(f);
    if (readError)
        return fault.raise(FaultKind::system, path, Fault::noLine,
                           readErrorText(e));
    if (got > maxParamsBytes)
        return fault.raise(FaultKind::input, path, Fault::noLine,
                           "larger than " + std::to_string(maxParamsBytes >> 20) +
                               " MiB, not a BonnMotion params file");
    text.resize(got);
    params.present = true;
    std::int64_t number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        std::string_view line(text.data() + at, nl - at);
        at = nl + 1;
        ++number;
        const auto fail = [&](const std::string& what) {
            return fault.raise(FaultKind::input, path, number, what);
        };
        while (!line.empty() && isBlank(line.back()))
            line.remove_suffix(1);
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail("not a line KEY=VALUE: " + quotedField(line));
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        std::string what;
        if (key == "x" || key == "y" || key == "duration") {
            double v = 0;
            if (!domainNumber(value, std::string(key), v, what))
                return fail(what);
            if (key == "x")
                params.hasX = true, params.x = v;
            else if (key == "y")
                params.hasY = true, params.y = v;
            else
                params.hasDuration = true, params.duration = v;
        } else if (key == "nn") {
            std::int64_t n = 0;
            bool digits = !value.empty() && value.size() <= 10;
            for (char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (digits)
                for (char c : value)
                    n = n * 10 + (c - '0');
            if (!digits || n > std::int64_t{maxNodeNumber} + 1)
                return fail("nn " + quotedField(value) + " is not a node count (a whole number from 0 to " +
                             std::to_string(std::int64_t{maxNodeNumber} + 1) + ")");
            params.hasNodes = true;
            params.nodes = n;
        } else if (key == "J") {
            if (value == "3D")
                return fail("J=3D: a 3D scenario (four numbers a waypoint), which mobstat does not read; "
                             "it reads 2D scenarios (J=2D)");
            if (value != "2D")
                return fail("J " + quotedField(value) + " is neither 2D nor 3D");
        }
    }
    return true;
}

namespace {

// Reads the movements field by field from a GzipInput, in fixed memory
// beyond the waypoints.
class MovementParser {
public:
    MovementParser(GzipInput& input, const BonnMotionLimits& limits, BonnMotionScenario& scenario)
        : in_(input), limits_(limits), s_(scenario), buffer_(new char[readBlock + maxLineLength + 1])
    {
    }

    bool run(Fault& fault);

private:
    bool fail(const std::string& what, std::int64_t line = -1, FaultKind kind = FaultKind::input)
    {
        return fault_.raise(kind, in_.name(), line < 0 ? line_ : line, what);
    }
    // The fault of the input itself (a gzip or read error) at the line
    // reached.
    bool inputFault() { return fail(in_.error(), -1, in_.systemError() ? FaultKind::system : FaultKind::input); }
    bool more();
    bool nextField(std::string_view& field, bool& lineEnd);
    bool startNode();
    bool endNode();
    bool takeNumber(std::string_view field);
    bool addWaypoint(const Waypoint& w);
    // Where field `field` (0 for the first) of the current line is.
    std::string place(std::int64_t field) const;

    GzipInput& in_;
    const BonnMotionLimits& limits_;
    BonnMotionScenario& s_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, filled_ = 0;
    bool end_ = false;
    Fault fault_;
    bool anyByte_ = false;
    std::int64_t line_ = 1;          // the line being read
    std::int64_t blankLines_ = 0;    // blank lines not yet followed by a node's
    std::int64_t firstBlank_ = 0;    // the first of them
    bool inNode_ = false;            // a field of the current line has been read
    std::int64_t field_ = 0;         // fields of the current line so far
    double partial_[3] = {};         // the waypoint being read
    int axis_ = 0;                   // its numbers read
    bool unterminated_ = false;      // the current line is the last and has no line feed
};

bool MovementParser::more()
{
    if (end_)
        return false;
    const std::size_t pending = filled_ - begin_;
    std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
    begin_ = 0;
    filled_ = pending;
    const std::size_t got = in_.read(buffer_.get() + filled_, readBlock);
    if (got == 0) {
        end_ = true;
        return false;
    }
    anyByte_ = true;
    filled_ += got;
    return true;
}

// The next field, with `lineEnd` set when a line feed follows it before
// any other field (or the input ends). An empty field with lineEnd set is
// the end of a line with no field after the last one; false at the end
// of the input or on a fault.
bool MovementParser::nextField(std::string_view& field, bool& lineEnd)
{
    for (;;) {
        char* const data = buffer_.get();
        std::size_t p = begin_;
        while (p < filled_ && isBlank(data[p]))
            ++p;
        begin_ = p;
        if (p == filled_) {
            if (!more())
                return false;
            continue;
        }
        if (data[p] == '\n') {
            ++begin_;
            field = {};
            lineEnd = true;
            return true;
        }
        std::size_t q = p;
        while (q < filled_ && !isBlank(data[q]) && data[q] != '\n')
            ++q;
        if (q - p > maxLineLength)
            return fail("node " + std::to_string(line_ - 1) + ", field " + std::to_string(field_ + 1) +
                        ": a field longer than " + std::to_string(maxLineLength) + " characters");
        if (q == filled_ && !end_) {
            // The field may go on in the bytes to come.
            if (!more() && in_.failed())
                return inputFault();
            continue;
        }
        if (q == filled_)
            unterminated_ = true;
        field = std::string_view(buffer_.get() + begin_, q - begin_);
        begin_ = q;
        lineEnd = false;
        return true;
    }
}

std::string MovementParser::place(std::int64_t field) const
{
    return "node " + std::to_string(line_ - 1) + ", field " + std::to_string(field + 1) + " (the " +
           axisName[field % 3] + " of waypoint " + std::to_string(field / 3 + 1) + ")";
}

bool MovementParser::startNode()
{
    if (blankLines_ > 0)
        return fail("node " + std::to_string(firstBlank_ - 1) + " has no waypoint: a blank line", firstBlank_);
    const std::int64_t node = line_ - 1;
    if (node >= limits_.maxNodes)
        return fail("node " + std::to_string(node) + " makes " + std::to_string(node + 1) +
                        " nodes, more than --max-nodes allows (" + std::to_string(limits_.maxNodes) + ")",
                    -1, FaultKind::limit);
    s_.start.push_back(s_.points.size());
    inNode_ = true;
    field_ = 0;
    axis_ = 0;
    return true;
}

bool MovementParser::endNode()
{
    if (axis_ != 0) {
        std::string what = "node " + std::to_string(line_ - 1) + ": waypoint " + std::to_string(field_ / 3 + 1) +
                           " has " + std::to_string(axis_) + " of its three numbers (t x y)";
        if (field_ % 4 == 0)
            what += "; a 3D scenario, with four numbers a waypoint, is not read";
        if (unterminated_)
            what = "the input ends in the middle of this line, which is cut short (" + what + ")";
        return fail(what);
    }
    inNode_ = false;
    return true;
}

bool MovementParser::addWaypoint(const Waypoint& w)
{
    const std::size_t first = s_.start.back();
    // The waypoint's time field, for a message.
    const auto where = [&] { return place(field_ - 2); };
    if (s_.points.size() > first) {
        const Waypoint& before = s_.points.back();
        if (w.time < before.time)
            return fail(where() + ": time " + quotedField(preciseText(w.time)) +
                        " is before the time of the waypoint before it (" + preciseText(before.time) + ")");
        const bool same = w.x == before.x && w.y == before.y;
        if (!same && w.time == before.time)
            return fail(where() + ": the waypoint is at the time of the one before it (" + preciseText(w.time) +
                        ") at another position: the node would jump");
        // The speed is below the sum of the differences over the time; only
        // a leg near the bound has its speed worked out to be sure.
        const double bound = (std::fabs(w.x - before.x) + std::fabs(w.y - before.y)) / (w.time - before.time);
        if (!same && !(bound <= maxMagnitude / 2)) {
            const double speed = legSpeed(before, w);
            if (!inDomain(speed))
                return fail(where() + ": the leg to this waypoint takes a speed of " + preciseText(speed) +
                            ", out of range (" + domainText + ")");
        }
        // A waypoint that repeats the one before it, or the position of
        // the two before it, only moves the end of a pause: it is not
        // kept, or takes the place of the one before it. A run of pauses
        // (a file of one waypoint repeated) then takes no memory.
        if (same && w.time == before.time)
            return true;
        const std::size_t size = s_.points.size();
        if (same && size >= first + 2 && s_.points[size - 2].x == w.x && s_.points[size - 2].y == w.y) {
            s_.points.back().time = w.time;
            s_.lastTime = std::max(s_.lastTime, w.time);
            return true;
        }
    }
    {
        const std::uint64_t have = s_.points.size();
        const std::uint64_t bound = limits_.memory / sizeof(Waypoint);
        if (have + 1 > bound)
            return fail("the waypoints take more than the memory they may have (" +
                        std::to_string(limits_.memory >> 20) + " MiB, " + std::to_string(bound) +
                        " waypoints: half of the memory the run may count on, which --memory sets for the report "
                        "and the series)",
                        -1, FaultKind::limit);
        try {
            s_.points.push_back(w);
        } catch (const std::bad_alloc&) {
            return fail("cannot allocate the memory for " + std::to_string(have + 1) + " waypoints", -1,
                        FaultKind::limit);
        }
    }
    s_.lastTime = s_.points.size() == 1 ? w.time : std::max(s_.lastTime, w.time);
    return true;
}

bool MovementParser::takeNumber(std::string_view field)
{
    double v = 0;
    std::string what;
    if (!domainNumber(field, axisName[axis_], v, what)) {
        if (unterminated_)
            what = "the input ends in the middle of this line, which is cut short (" + what + ")";
        return fail(place(field_) + ": " + what);
    }
    partial_[axis_] = v;
    if (++axis_ == 3) {
        axis_ = 0;
        if (!addWaypoint({partial_[0], partial_[1], partial_[2]}))
            return false;
    }
    ++field_;
    return true;
}

bool MovementParser::run(Fault& fault)
{
    s_.points.clear();
    s_.start.clear();
    s_.lastTime = 0;
    std::string_view field;
    bool lineEnd = false;
    while (nextField(field, lineEnd)) {
        if (lineEnd) {
            if (inNode_) {
                if (!endNode())
                    break;
            } else if (blankLines_++ == 0) {
                firstBlank_ = line_;
            }
            ++line_;
            continue;
        }
        // A gzip file whose text starts as an NS2 script does.
        if (!inNode_ && s_.start.empty() && in_.compressed() && (field[0] == '$' || field[0] == '#')) {
            fail("a gzip file of an NS2 script, not of a BonnMotion scenario; mobstat reads an NS2 script "
                 "uncompressed (gunzip it first)");
            break;
        }
        if (!inNode_ && !startNode())
            break;
        if (!takeNumber(field))
            break;
    }
    if (!fault_ && in_.failed())
        inputFault();
    if (!fault_ && inNode_)
        endNode();
    if (!anyByte_)
        fault_.raise(FaultKind::input, in_.name(), Fault::noLine, "the input is empty");
    if (s_.start.empty())
        fault_.raise(FaultKind::input, in_.name(), Fault::noLine,
                     "the file names no node (nothing but blank lines)");
    if (fault_) {
        fault.raise(fault_.kind, fault_.file, fault_.line, fault_.message);
        return false;
    }
    s_.start.push_back(s_.points.size());
    return true;
}

} // namespace

bool readBonnMotion(GzipInput& input, const BonnMotionLimits& limits, BonnMotionScenario& scenario, Fault& fault,
                    const BonnMotionParams* params)
{
    scenario.name = input.name();
    BonnMotionLimits bounds = limits;
    if (bounds.memory == 0)
        bounds.memory = defaultWaypointMemory();
    MovementParser parser(input, bounds, scenario);
    const bool read = parser.run(fault);
    scenario.gzip = input.compressed();
    if (!read)
        return false;
    if (params != nullptr) {
        scenario.params = *params;
        if (params->hasNodes && params->nodes != nodeCount(scenario))
            return fault.raise(FaultKind::input, scenario.name, Fault::noLine,
                               std::to_string(nodeCount(scenario)) + " node lines, but " + params->name +
                                   " says nn=" + std::to_string(params->nodes));
    }
    return true;
}

bool loadBonnMotion(const std::string& path, const BonnMotionLimits& limits, BonnMotionScenario& scenario,
                    Fault& fault)
{
    BonnMotionParams params;
    const std::string paramsPath = paramsPathFor(path);
    if (!paramsPath.empty() && !readBonnMotionParams(paramsPath, params, fault))
        return false;
    GzipInput input;
    std::string error;
    if (!input.open(path, error))
        return fault.raise(FaultKind::system, path, Fault::noLine, error.substr(path.size() + 2));
    return readBonnMotion(input, limits, scenario, fault, &params);
}

double legSpeed(const Waypoint& a, const Waypoint& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    // The time a leg at speed v takes, as an NS2 reader works it out
    // (legFrom): a length among the denormals is measured scaled up.
    constexpr double up = 0x1p600, tiny = 0x1p-900;
    const bool scaled = std::fabs(dx) < tiny && std::fabs(dy) < tiny;
    const double length = scaled ? std::hypot(dx * up, dy * up) : std::hypot(dx, dy);
    const auto arrival = [&](double v) { return a.time + (scaled ? length / v / up : length / v); };
    double speed = (scaled ? length / up : length) / (b.time - a.time);
    // A leg too short for its time to have a speed above 0 in a double
    // gets the smallest: it still moves, and arrives in time.
    if (speed == 0 && length > 0)
        speed = std::numeric_limits<double>::denorm_min();
    if (!(speed > 0) || !std::isfinite(speed))
        return speed;
    // The distance over the time, moved by the few units in the last
    // place that make the leg arrive at the waypoint's time, or just
    // before it where no speed does: the node is then at the waypoint
    // when its next leg starts.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 64 && arrival(speed) > b.time; ++k)
        speed = std::nextafter(speed, infinity);
    for (int k = 0; k < 64 && arrival(speed) < b.time; ++k) {
        const double slower = std::nextafter(speed, 0.0);
        if (!(slower > 0) || arrival(slower) > b.time)
            break;
        speed = slower;
    }
    return speed;
}

MoveStream::MoveStream(const BonnMotionScenario& scenario) : scenario_(scenario)
{
    const std::int32_t nodes = nodeCount(scenario);
    at_.resize(static_cast<std::size_t>(nodes));
    heap_.reserve(static_cast<std::size_t>(nodes));
    for (std::int32_t k = 0; k < nodes; ++k) {
        at_[static_cast<std::size_t>(k)] = scenario.start[static_cast<std::size_t>(k)];
        push(k);
    }
}

namespace {

// The heap's order: the earliest time first, then the lowest node.
struct Later {
    template <class H>
    bool operator()(const H& a, const H& b) const
    {
        return a.time > b.time || (a.time == b.time && a.node > b.node);
    }
};

} // namespace

// Moves the node's cursor to its next waypoint that starts a move (one
// whose next waypoint is elsewhere) and puts it in the heap, if it has
// one.
void MoveStream::push(std::int32_t node)
{
    std::size_t& i = at_[static_cast<std::size_t>(node)];
    const std::size_t last = scenario_.start[static_cast<std::size_t>(node) + 1];
    const auto& p = scenario_.points;
    while (i + 1 < last && p[i + 1].x == p[i].x && p[i + 1].y == p[i].y)
        ++i;
    if (i + 1 >= last)
        return;
    heap_.push_back({p[i].time, node});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
}

bool MoveStream::next(Move& move)
{
    if (heap_.empty())
        return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    const std::int32_t node = heap_.back().node;
    heap_.pop_back();
    std::size_t& i = at_[static_cast<std::size_t>(node)];
    const Waypoint& a = scenario_.points[i];
    const Waypoint& b = scenario_.points[i + 1];
    move.time = a.time;
    move.node = node;
    move.x = b.x;
    move.y = b.y;
    move.speed = legSpeed(a, b);
    move.arrive = b.time;
    ++i;
    push(node);
    return true;
}

} // namespace mobstat
