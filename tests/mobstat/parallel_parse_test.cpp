// The parallel parse of a regular file: the lines, their values and the
// first fault are those of the same file read by one thread, whatever the
// stretches the file is cut into and wherever a fault falls against them.
#include "parallel_parse.h"
#include "trace_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mobstat;

namespace {

// Every field of a line as readTraceLine gives it.
struct Seen {
    LineKind kind;
    std::string text, timeText;
    std::int64_t number, offset;
    std::int32_t node;
    char axis;
    std::uint64_t value, time, x, y, speed;
    bool hasTime, head;

    bool operator==(const Seen&) const = default;
};

struct Read {
    std::vector<Seen> lines;
    LineKind last = LineKind::end; // the kind that ended the reading
    std::int64_t lastNumber = 0;
    std::string error;
    int faultKind = 0;
    bool parallel = false; // a parallel parse was used
};

Read readAll(TraceReader& reader)
{
    Read r;
    TraceLine line;
    for (;;) {
        const LineKind kind = readTraceLine(reader, line);
        r.parallel = r.parallel || reader.parallel != nullptr;
        if (kind == LineKind::end || kind == LineKind::error) {
            r.last = kind;
            r.lastNumber = line.number;
            break;
        }
        r.lines.push_back(Seen{kind, std::string(line.text), std::string(line.timeText), line.number, line.offset,
                               line.node, line.axis, std::bit_cast<std::uint64_t>(line.value),
                               std::bit_cast<std::uint64_t>(line.time), std::bit_cast<std::uint64_t>(line.x),
                               std::bit_cast<std::uint64_t>(line.y), std::bit_cast<std::uint64_t>(line.speed),
                               line.hasTime, line.head});
    }
    // Once failed, the reader stays so.
    if (r.last == LineKind::error) {
        EXPECT_EQ(readTraceLine(reader, line), LineKind::error);
    }
    r.error = reader.fault.text();
    r.faultKind = static_cast<int>(reader.fault.kind);
    return r;
}

// A scratch file holding `text`, removed at the end of the scope.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text)
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/parallel_parse_test-XXXXXX";
        const int fd = mkstemp(path.data());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

Read readFile(const std::string& path, unsigned threads, std::size_t chunk, std::int32_t maxNodes = defaultMaxNodes)
{
    TraceReader reader;
    EXPECT_TRUE(openTrace(reader, path));
    reader.threads = threads;
    reader.chunkBytes = chunk;
    reader.maxNodes = maxNodes;
    Read r = readAll(reader);
    return r;
}

// The file read by one thread and by several, in stretches of each size.
void expectSameAsOneThread(const std::string& text, const std::vector<std::size_t>& chunks,
                           std::int32_t maxNodes = defaultMaxNodes)
{
    TempFile file(text);
    const Read one = readFile(file.path, 1, 1 << 18, maxNodes);
    EXPECT_FALSE(one.parallel);
    for (const unsigned threads : {2u, 3u, 6u})
        for (const std::size_t chunk : chunks) {
            const Read many = readFile(file.path, threads, chunk, maxNodes);
            const std::string where = std::to_string(threads) + " threads, stretches of " + std::to_string(chunk);
            // A file of one stretch is read by one thread.
            EXPECT_EQ(many.parallel, text.size() > chunk) << where;
            EXPECT_EQ(many.error, one.error) << where;
            EXPECT_EQ(many.faultKind, one.faultKind) << where;
            EXPECT_EQ(many.last, one.last) << where;
            EXPECT_EQ(many.lastNumber, one.lastNumber) << where;
            ASSERT_EQ(many.lines.size(), one.lines.size()) << where;
            for (std::size_t i = 0; i < one.lines.size(); ++i)
                ASSERT_TRUE(many.lines[i] == one.lines[i]) << where << ", line " << i + 1 << ": " << one.lines[i].text;
        }
}

// Lines of a generator's form: a head, positions, then events.
std::string trace(int nodes, int events, std::uint32_t seed)
{
    std::string t = "#\tnumNodes   = " + std::to_string(nodes) + "\n#\tendTime    =    900.00\n\n";
    char line[160];
    for (int i = 0; i < nodes; ++i)
        for (const char axis : {'X', 'Y', 'Z'}) {
            seed = seed * 1103515245u + 12345u;
            std::snprintf(line, sizeof line, "$node_(%d) set %c_ %.12f\n", i, axis,
                          axis == 'Z' ? 0.0 : (seed >> 8) / 16777.216);
            t += line;
        }
    for (int e = 0; e < events; ++e) {
        seed = seed * 1103515245u + 12345u;
        const double x = (seed >> 8) / 16777.216;
        seed = seed * 1103515245u + 12345u;
        const double y = (seed >> 8) / 16777.216;
        std::snprintf(line, sizeof line, "$ns_ at %.12f \"$node_(%d) setdest %.12f %.12f %.12f\"\n", e * 0.25,
                      static_cast<int>(seed % static_cast<std::uint32_t>(nodes)), x, y, (seed % 97) / 7.0);
        t += line;
        if (e % 37 == 0)
            t += "$ns_ at " + std::to_string(e) + ".5 \"$god_ set-dist 1 2 3\"\n";
        if (e % 53 == 0)
            t += "  # a comment\n\t\n";
    }
    return t;
}

// The offset of the start of line `n` (1 for the first).
std::size_t lineStart(const std::string& text, int n)
{
    std::size_t at = 0;
    for (int i = 1; i < n; ++i)
        at = text.find('\n', at) + 1;
    return at;
}

// `text` with line `n` replaced by `line`.
std::string withLine(const std::string& text, int n, const std::string& line)
{
    const std::size_t at = lineStart(text, n);
    const std::size_t end = text.find('\n', at);
    return text.substr(0, at) + line + text.substr(end);
}

} // namespace

TEST(ParallelParse, ReadsAWholeTraceAsOneThreadDoes)
{
    const std::string t = trace(40, 3000, 7);
    expectSameAsOneThread(t, {61, 4096, 4099, 65536, 1 << 20});
    expectSameAsOneThread(trace(3, 40, 2), {1, 2, 3});
    // CR LF line ends, and no line feed after the last line.
    std::string crlf;
    for (const char c : t) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    expectSameAsOneThread(crlf, {100, 4100});
    expectSameAsOneThread(t.substr(0, t.size() - 1), {100, 4100});
    // Lines shorter than a stretch's table allows for, which the reader
    // finishes itself, with a fault among them.
    std::string shortLines;
    for (int i = 0; i < 20000; ++i)
        shortLines += i % 3 == 0 ? "\n" : i % 3 == 1 ? "#\n" : " \t\n";
    expectSameAsOneThread(shortLines, {4096, 100000});
    expectSameAsOneThread(shortLines + "x\n" + shortLines, {4096, 100000});
    expectSameAsOneThread(withLine(shortLines, 9000, "x"), {4096, 100000});
    // Nothing, a line feed alone, a line with no line feed.
    for (const char* text : {"", "\n", "\r\n", "\n\n\n", "# a", "$node_(0) set X_ 1"})
        expectSameAsOneThread(text, {1, 2, 5});
}

TEST(ParallelParse, NamesTheFirstFaultyLineWhereverTheStretchesEnd)
{
    const std::string t = trace(10, 400, 3);
    const std::size_t chunk = 1000;
    // A faulty line starting just before, at and just after each of some
    // stretch boundaries, and one ending at each: the line a boundary
    // falls in, the first line of a stretch, the last one.
    for (std::size_t boundary = chunk; boundary < 6 * chunk; boundary += chunk) {
        int first = 1;
        while (lineStart(t, first + 1) <= boundary)
            ++first;
        for (int n = first - 1; n <= first + 1; ++n) {
            const std::string bad = withLine(t, n, "$node_(1) set W_ 1");
            TempFile file(bad);
            const Read many = readFile(file.path, 4, chunk);
            // The message, known by construction, and the same as one
            // thread's.
            EXPECT_EQ(many.error, file.path + ":" + std::to_string(n) + ": unknown line") << n;
            EXPECT_EQ(many.lines.size(), static_cast<std::size_t>(n - 1));
            expectSameAsOneThread(bad, {chunk, chunk - 1, chunk + 1});
        }
    }
    // Two faults in two stretches: the first one in file order counts,
    // although a worker may parse the later stretch first.
    std::string two = withLine(withLine(t, 200, "$ns_ at 1 \"$node_(1) setdest 1 1 -1\""), 30, "bad");
    {
        TempFile file(two);
        for (const unsigned threads : {2u, 9u})
            EXPECT_EQ(readFile(file.path, threads, 64).error, file.path + ":30: unknown line");
    }
    expectSameAsOneThread(two, {64, 4096});
    // Every kind of fault of one line, at a boundary.
    for (const std::string line :
         {"$ns_ at 1 \"$node_(1) setdest 1 1 -1\"", "$ns_ at nan \"$node_(1) setdest 1 1 1\"",
          "$node_(07) set X_ 1", "$node_(1) set X_ 1e999", "$ns_ at 1 \"$node_(99999999999) setdest 1 1 1\"",
          "plot 'x'", "$node_(1) set X_ 0x"}) {
        expectSameAsOneThread(withLine(t, 100, line), {lineStart(t, 100), lineStart(t, 101) - 1, 777});
    }
}

TEST(ParallelParse, JudgesLongLinesAndTheLastLineAsOneThreadDoes)
{
    const std::string t = trace(3, 60, 5);
    const std::string longest(maxLineLength, '#');
    const std::vector<std::size_t> chunks = {4095, 4096, 4097, 4098, 4099, 8192, 1 << 16};
    // The longest line, with and without its carriage return; one more
    // character; a line far longer than a stretch.
    expectSameAsOneThread(t + longest + "\n" + t, chunks);
    expectSameAsOneThread(t + longest + "\r\n" + t, chunks);
    expectSameAsOneThread(t + longest + "#\n" + t, chunks);
    expectSameAsOneThread(t + longest + "#\r\n" + t, chunks);
    expectSameAsOneThread(t + std::string(100000, '#') + "\n" + t, chunks);
    // The same as the last line, without a line feed: a last line one
    // character too long names the line before it, as a stream's does.
    expectSameAsOneThread(t + longest, chunks);
    expectSameAsOneThread(t + longest + "\r", chunks);
    expectSameAsOneThread(t + longest + "#", chunks);
    expectSameAsOneThread(t + longest + "##", chunks);
    expectSameAsOneThread(longest + "#", chunks);
    {
        TempFile file(t + longest + "##");
        const int lines = static_cast<int>(std::count(t.begin(), t.end(), '\n'));
        EXPECT_EQ(readFile(file.path, 3, 4096).error,
                  file.path + ":" + std::to_string(lines + 1) + ": line longer than 4096 characters");
    }
    // A last line the input ends in: whole, or cut short.
    expectSameAsOneThread(t + "$ns_ at 1 \"$node_(1) setdest 1 1 1\"", {100, 4096});
    expectSameAsOneThread(t + "$ns_ at 1 \"$node_(1) setdest 1 1", {100, 4096});
    expectSameAsOneThread(t + "$ns_ at 1 \"$god_ set-dist 1 2 3\"", {100, 4096});
    expectSameAsOneThread(t + "$ns_ at 1 \"$god_ set-dist 1 2 3", {100, 4096});
}

TEST(ParallelParse, KeepsTheRulesThatDependOnEarlierLines)
{
    // The echo block's end time out of the domain (a fault before the
    // first event only), the gnuplot mode line naming a later fault, the
    // node bound.
    const std::string events = "$ns_ at 1 \"$node_(1) setdest 1 1 1\"\n";
    expectSameAsOneThread("# endTime = 1e300\n" + events, {1, 10});
    expectSameAsOneThread(events + "# endTime = 1e300\n" + events, {1, 10});
    expectSameAsOneThread("# output format is gnuplot\n" + events + "0 0\n", {1, 10, 40});
    expectSameAsOneThread(trace(30, 200, 9), {64, 1000}, 20);
    {
        TempFile file(trace(30, 200, 9));
        const Read r = readFile(file.path, 4, 100, 20);
        // The first line naming node 20: its position lines come in node
        // order after three head lines.
        EXPECT_EQ(r.error, file.path + ":" + std::to_string(3 + 20 * 3 + 1) +
                               ": node 20 makes 21 nodes, more than --max-nodes allows (20)");
    }
}

TEST(ParallelParse, ReadsAgainAfterARewindAndLeavesAPipeToOneThread)
{
    const std::string t = trace(12, 500, 11);
    TempFile file(t);
    TraceReader reader;
    ASSERT_TRUE(openTrace(reader, file.path));
    reader.threads = 4;
    reader.chunkBytes = 999;
    // Part of the file, then again from the start, twice.
    TraceLine line;
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(readTraceLine(reader, line), LineKind::error);
    ASSERT_TRUE(rewindTrace(reader));
    const Read first = readAll(reader);
    ASSERT_TRUE(rewindTrace(reader));
    const Read second = readAll(reader);
    const Read one = readFile(file.path, 1, 1 << 18);
    EXPECT_TRUE(first.parallel);
    EXPECT_TRUE(first.lines == one.lines);
    EXPECT_TRUE(second.lines == one.lines);
    EXPECT_EQ(first.error, "");

    // A pipe: the caller reads it alone.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* out = fdopen(fds[1], "w");
    std::FILE* in = fdopen(fds[0], "r");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    const std::string small = trace(2, 20, 1);
    ASSERT_LT(small.size(), 4096u); // fits the pipe without a reader
    std::fputs(small.c_str(), out);
    std::fclose(out);
    TraceReader piped;
    attachTrace(piped, in, "pipe");
    piped.threads = 4;
    const Read fromPipe = readAll(piped);
    std::fclose(in);
    EXPECT_FALSE(fromPipe.parallel);
    EXPECT_EQ(fromPipe.error, "");
    EXPECT_EQ(fromPipe.lines.size(), static_cast<std::size_t>(std::count(small.begin(), small.end(), '\n')));
}
