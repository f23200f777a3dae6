// A streaming reader of NS2 mobility scripts.
//
// The reader takes a trace one line at a time, in bounded memory, and
// says what each line is, with its parsed values and its raw text:
//
//   $node_(i) set X_ v            a position (X_, Y_ or Z_)
//   $ns_ at T "$node_(i) setdest X Y S"
//                                 a setdest event
//   $god_ ...                     a line of ns-2's god object, skipped
//   $ns_ at T "$god_ ..."         the same, scheduled at T
//   # ...                         a comment (leading blanks allowed)
//   (blanks only)                 a blank line
//
// Fields are separated by any run of blanks and tabs; blanks may lead and
// trail a line and stand just inside the quotes. Numbers are whatever the
// C library's strtod accepts in full ("12", "1e3", "-0.5", "0x1p3"); node
// numbers are plain decimal digits without a sign or leading zeros ("07"
// names another Tcl array element than "7"), at most maxNodeNumber and
// below the reader's node bound (maxNodes).
//
// The reader checks everything that concerns one line: times and
// coordinates finite and at most maxMagnitude in magnitude, speeds
// neither negative nor undefined nor above maxMagnitude, the end time of
// an echo block before the first event likewise (god lines are not
// checked beyond their form), no line longer than maxLineLength. It takes
// the lines in file order; the order the trace means is trace_order.h's.
// The first fault ends the reading: readTraceLine returns
// LineKind::error and `fault` holds it ("FILE:LINE: what" as text); every
// later call returns the same error again.
#pragma once

#include "fault.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace mobstat {

class ParallelParse;

// Stops a ParallelParse's workers and frees it.
struct ParallelParseEnd {
    void operator()(ParallelParse* parse) const noexcept;
};

// Longest line accepted, without its line feed.
constexpr std::size_t maxLineLength = 4096;

// Highest node number accepted: the node count must fit a signed 32-bit
// integer.
constexpr std::int32_t maxNodeNumber = 2147483646;

// The most nodes a trace may name unless the reader is told otherwise
// (TraceReader::maxNodes): every pass sizes its tables by the highest
// node number, so one short line naming a node far beyond the others
// would cost memory and time without bound.
constexpr std::int32_t defaultMaxNodes = 10000000;

// The numbers the analysis takes: every coordinate, time, speed and radio
// range at most this in magnitude (and so every window, step and end time
// built from them). Then every difference of two of them, every square
// and sum of squares of those, and every sum of durations over as many
// events as a trace can hold is finite; 1e150 squared is 1e300, below
// the largest double (1.8e308) with room for the factors the link
// geometry adds.
constexpr double maxMagnitude = 1e150;

// Whether v is a number of that domain: finite and |v| <= maxMagnitude.
inline bool inDomain(double v) { return v >= -maxMagnitude && v <= maxMagnitude; }

// How the messages of every reader show what they read: a field in double
// quotes, cut after 40 characters with "..."; a number to 17 significant
// digits ("%.17g"); the domain; and the fault of a value outside it,
// `what` naming the value and `text` the field as written:
//   WHAT "v" is not finite
//   WHAT "text" is out of range (at most 1e150 in magnitude)
std::string quotedField(std::string_view field);
std::string preciseText(double v);
inline constexpr char domainText[] = "at most 1e150 in magnitude";
std::string outsideDomainFault(std::string_view what, double v, std::string_view text);

// The shortest radio range: its square, 1e-300, is still a normal double,
// so that a distance just below the range squares below it.
constexpr double minRange = 1e-150;

enum class LineKind {
    blank,    // nothing but blanks and tabs
    comment,  // first non-blank character '#'
    god,      // $god_ ... or $ns_ at T "$god_ ..."
    position, // $node_(i) set X_|Y_|Z_ v
    setdest,  // $ns_ at T "$node_(i) setdest X Y S"
    end,      // the input is exhausted
    error,    // see TraceReader::fault
};

// One line and what was read from it. `text` is the raw line without its
// line feed; it stays valid until the next call of readTraceLine.
struct TraceLine {
    LineKind kind = LineKind::end;
    std::string_view text;
    std::int64_t number = 0; // 1 for the first line
    std::int32_t node = 0;   // position and setdest
    char axis = 0;           // position: 'X', 'Y' or 'Z'
    double value = 0.0;      // position: the coordinate
    double time = 0.0;       // setdest; god lines scheduled with "at" (see hasTime)
    bool hasTime = false;    // a god line with a readable time
    std::string_view timeText; // the time as written, of any line scheduled with "at"
    bool head = false;       // before the file's first setdest line
    std::int64_t offset = 0; // of the line's first byte in the input
    double x = 0.0, y = 0.0; // setdest: the destination
    double speed = 0.0;      // setdest
};

// The stream a reader takes its bytes from. One the reader opened itself
// (openTrace) it closes when it goes; a stream attached to it (standard
// input, or one of the caller's) stays open.
class InputStream {
public:
    InputStream() = default;
    InputStream(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
    InputStream(InputStream&& other) noexcept;
    InputStream& operator=(InputStream&& other) noexcept;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream() { close(); }

    std::FILE* get() const { return file_; }
    void close();

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

// What every input of a scenario keeps for its messages, whatever its
// format: its name, the first fault found (in it, or by the passes that
// read it), and the lines.
struct TraceInput {
    std::string name;    // as the messages name the input
    Fault fault;         // the first fault found; its text is "FILE:LINE: what"
    std::int64_t lineNumber = 0; // the lines read so far
    // The line a failure without a line number names: the latest read, or
    // the latest an OrderedTrace handed out.
    std::int64_t currentLine = 0;
    // A line naming node maxNodes or above is a fault ("node N makes N + 1
    // nodes, more than --max-nodes allows (M)"), found before any table
    // grows for it.
    std::int32_t maxNodes = defaultMaxNodes;
};

// A reader is moved, never copied: it may own its stream.
struct TraceReader : TraceInput {
    TraceReader() = default;
    TraceReader(TraceReader&&) noexcept = default;
    TraceReader& operator=(TraceReader&&) noexcept = default;
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;
    ~TraceReader() = default;

    InputStream stream;
    bool anyEvent = false;  // a setdest line has been read
    double lastTime = 0.0;  // the latest time of the setdest lines read
    bool unterminated = false; // the last line read had no line feed: the input ended in it
    bool gnuplot = false;      // a generator's mode line "# output format is gnuplot" came
    // The input buffer: the bytes from `begin` to `filled` are read but not
    // yet handed out.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t begin = 0, filled = 0;
    std::int64_t base = 0; // the input offset of the buffer's first byte
    bool eof = false;
    // The threads that may read the input, the caller's among them (0: one
    // per core). Above one, the lines of a regular file are parsed by the
    // others ahead of the caller (parallel_parse.h), in stretches of
    // chunkBytes; the lines and the faults are the same. A pipe is read by
    // the caller alone.
    unsigned threads = 1;
    std::size_t chunkBytes = std::size_t{1} << 18;
    std::unique_ptr<ParallelParse, ParallelParseEnd> parallel;
    bool parallelChecked = false; // whether the input was looked at for a parallel parse
};

// Opens `path` for reading ("-" or empty: standard input, named
// "standard input" in messages); the reader closes the file when it goes,
// or when it opens another. Returns false with the fault set ("FILE:
// reason") when the file cannot be opened.
bool openTrace(TraceReader& reader, const std::string& path);

// Reads from an open stream, which stays the caller's to close; `name` is
// used in messages.
void attachTrace(TraceReader& reader, std::FILE* stream, const std::string& name);

// Goes back to the start of a seekable input for another pass. Returns false if the stream cannot seek.
bool rewindTrace(TraceReader& reader);

// Whether the input is a regular file, which can be read twice.
bool traceIsSeekable(const TraceReader& reader);

// Reads up to `size` bytes at `offset` of the file `fd`, through
// interruptions; the count read (short only at the end of the file), or
// -1 with errno set.
std::int64_t readAt(int fd, char* to, std::size_t size, std::int64_t offset);

// Reads the next line into `line` and returns its kind.
LineKind readTraceLine(TraceReader& reader, TraceLine& line);

// Ends the reading with a fault of line `line` ("FILE:LINE: what"), the
// current line (currentLine) by default; for the checks that need more than one line,
// such as the node rules of the paths.
void failTrace(TraceInput& input, const std::string& what, std::int64_t line = -1,
               FaultKind kind = FaultKind::input);

// Ends the reading with a fault of the input as a whole ("FILE: what").
// Returns false.
bool failFile(TraceInput& input, FaultKind kind, const std::string& what);

// Ends the reading with a fault of the run that names no file ("what"),
// such as one of a thread or an output file. Returns false.
bool failRun(TraceInput& input, FaultKind kind, const std::string& what);

// What one line's text is, as readTraceLine reads it (without `number`,
// `head` and `offset`); on a fault, LineKind::error with `fault` set to
// what it is.
LineKind parseTraceText(std::string_view text, TraceLine& line, std::string& fault);

// The end time stated by a generator's echo block: a comment line
// "#<blanks>endTime<blanks>=<blanks>V". Returns false for any other text.
bool echoEndTime(std::string_view comment, double& endTime);

// Any number of an echo block, "#<blanks>KEY<blanks>=<blanks>V"
// ("speedMean", say).
bool echoNumber(std::string_view comment, std::string_view key, double& value);

// A whole field read as strtod reads it; false unless every character of
// `field` is part of the number.
bool parseNumber(std::string_view field, double& value);

} // namespace mobstat
