// The reader of NS2 mobility scripts, line by line: every line form with
// the values it carries, and the faults it reports with their line numbers.
#include "trace_reader.h"
#include "trace_survey.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

using namespace mobstat;

namespace {

// Reads `text` through a memory stream and returns every line.
struct ReadAll {
    std::vector<TraceLine> lines;
    std::vector<std::string> texts;
    std::string error;
};

ReadAll readAll(const std::string& text)
{
    ReadAll all;
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (text.empty())
        f = std::fopen("/dev/null", "r");
    TraceReader reader;
    attachTrace(reader, f, "t.tcl");
    TraceLine line;
    for (;;) {
        const LineKind kind = readTraceLine(reader, line);
        if (kind == LineKind::end || kind == LineKind::error)
            break;
        all.lines.push_back(line);
        all.texts.emplace_back(line.text);
    }
    all.error = reader.fault.text();
    std::fclose(f);
    return all;
}

TraceLine only(const std::string& text)
{
    ReadAll all = readAll(text + "\n");
    EXPECT_EQ(all.error, "") << text;
    EXPECT_EQ(all.lines.size(), 1u) << text;
    return all.lines.empty() ? TraceLine{} : all.lines[0];
}

struct Setdest {
    std::int32_t node;
    double time, x, y, speed;
};

void expectSetdest(const TraceLine& l, const Setdest& e)
{
    EXPECT_EQ(l.kind, LineKind::setdest);
    EXPECT_EQ(l.node, e.node);
    EXPECT_EQ(l.time, e.time);
    EXPECT_EQ(l.x, e.x);
    EXPECT_EQ(l.y, e.y);
    EXPECT_EQ(l.speed, e.speed);
}

TEST(TraceReader, ReadsEveryLineForm)
{
    TraceLine l = only("$node_(12) set X_ 5.879693155121");
    EXPECT_EQ(l.kind, LineKind::position);
    EXPECT_EQ(l.node, 12);
    EXPECT_EQ(l.axis, 'X');
    EXPECT_EQ(l.value, 5.879693155121);

    l = only("\t $node_(0)\tset  Y_\t-0.5 \t");
    EXPECT_EQ(l.kind, LineKind::position);
    EXPECT_EQ(l.axis, 'Y');
    EXPECT_EQ(l.value, -0.5);

    l = only("$node_(3) set Z_ 1e3");
    EXPECT_EQ(l.axis, 'Z');
    EXPECT_EQ(l.value, 1000.0);

    expectSetdest(only("$ns_ at 2.5 \"$node_(7) setdest 83.906430697025 95.483055196462 5.413688951365\""),
                  {7, 2.5, 83.906430697025, 95.483055196462, 5.413688951365});
    // Blanks and tabs anywhere Tcl allows them, strtod's forms.
    expectSetdest(only("  $ns_\tat  +12 \t\" $node_(0)  setdest\t0x1p3 1E-1 0 \"  "), {0, 12.0, 8.0, 0.1, 0.0});

    EXPECT_EQ(only("$god_ set-dist 0 1 2").kind, LineKind::god);
    l = only("$ns_ at 4.118606522369 \"$god_ set-dist 0 5 1\"");
    EXPECT_EQ(l.kind, LineKind::god);
    EXPECT_TRUE(l.hasTime);
    EXPECT_EQ(l.time, 4.118606522369);
    EXPECT_EQ(only("# Link Changes: 0").kind, LineKind::comment);
    EXPECT_EQ(only("   #\tInitial positions:").kind, LineKind::comment);
    EXPECT_EQ(only(" \t ").kind, LineKind::blank);
    EXPECT_EQ(only("").kind, LineKind::blank);
}

TEST(TraceReader, KeepsRawTextAndLineNumbersAndReadsALastLineWithoutLineFeed)
{
    const ReadAll all = readAll("# a\n\n$node_(1) set X_ 2\n$ns_ at 0 \"$node_(1) setdest 1 1 1\"");
    ASSERT_EQ(all.error, "");
    ASSERT_EQ(all.lines.size(), 4u);
    EXPECT_EQ(all.texts[0], "# a");
    EXPECT_EQ(all.texts[1], "");
    EXPECT_EQ(all.texts[2], "$node_(1) set X_ 2");
    EXPECT_EQ(all.texts[3], "$ns_ at 0 \"$node_(1) setdest 1 1 1\"");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(all.lines[i].number, static_cast<std::int64_t>(i + 1));
}

TEST(TraceReader, ReadsLinesAcrossItsBufferBoundaries)
{
    // Enough lines to pass the 1 MiB read block several times.
    std::string text;
    const int count = 120000;
    for (int i = 0; i < count; ++i)
        text += "$ns_ at " + std::to_string(i) + " \"$node_(" + std::to_string(i % 97) +
                ") setdest 1.25 2.5 " + std::to_string(i % 5) + "\"\n";
    const ReadAll all = readAll(text);
    ASSERT_EQ(all.error, "");
    ASSERT_EQ(all.lines.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 7919) {
        EXPECT_EQ(all.lines[i].time, i);
        EXPECT_EQ(all.lines[i].node, i % 97);
        EXPECT_EQ(all.lines[i].speed, i % 5);
    }
}

struct Fault {
    std::string text;  // the whole input
    std::string error; // the reader's message
};
// `head` and `count` times `c` (built so, GCC 12 sees no overlap in the
// copy that "literal" + std::string(...) makes).
std::string repeated(std::string head, std::size_t count, char c)
{
    head.append(count, c);
    return head;
}

// The text with every line feed made a carriage return and a line feed.
std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST(TraceReader, ReadsCrLfLineEndsAsLineFeeds)
{
    const std::string lf = "# a\n\n$node_(1) set X_ 2\n  $ns_ at 0 \"$node_(1) setdest 1 1 1\"  \n"
                           "$ns_ at 5 \"$god_ set-dist 0 1 2\"\n" + repeated("#", 4095, ' ') + "\n";
    const ReadAll expected = readAll(lf);
    ASSERT_EQ(expected.error, "");
    // CR LF throughout, and with the last line feed gone (a CR alone then
    // ends the last line), and LF and CR LF mixed.
    const std::string crlf = withCrLf(lf);
    const std::string texts[] = {crlf, crlf.substr(0, crlf.size() - 1), "# a\r\n" + lf.substr(4)};
    for (const std::string& text : texts) {
        const ReadAll all = readAll(text);
        EXPECT_EQ(all.error, "");
        ASSERT_EQ(all.lines.size(), expected.lines.size());
        for (std::size_t i = 0; i < all.lines.size(); ++i) {
            EXPECT_EQ(all.texts[i], expected.texts[i]) << i;
            EXPECT_EQ(all.lines[i].kind, expected.lines[i].kind) << i;
            EXPECT_EQ(all.lines[i].number, expected.lines[i].number) << i;
        }
        EXPECT_EQ(all.lines[3].time, 0.0);
        EXPECT_EQ(all.lines[3].speed, 1.0);
    }
    // The bound on the length does not count the CR; a CR inside a line
    // is no line end.
    EXPECT_EQ(readAll(repeated("#", 4096, ' ') + "\r\n").error, "t.tcl:1: line longer than 4096 characters");
    EXPECT_EQ(readAll("$node_(0) set X_ 1\r2\n").error, "t.tcl:1: bad number \"1\r2\"");
    EXPECT_EQ(readAll("$node_(0) set X_ 1\r\r\n").error, "t.tcl:1: bad number \"1\r\"");
}

// A last line without its line feed is taken when it reads as a whole
// line; one that does not is a file cut short.
TEST(TraceReader, ALastLineThatDoesNotReadIsAnInputCutShort)
{
    const std::string head = "# a\n$node_(0) set X_ 2\n";
    const std::string cut = "the input ends in the middle of this line, which is cut short";
    const std::vector<Fault> faults = {
        {head + "$ns_ at 1 \"$node_(0) setdest 1 1 1", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$ns_ at 1 \"$node_(0) setdest 1 1", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$ns_ at 1 \"$node_(0) setdest 1 1 1e", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$ns_ at 1", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$node_(0) set Y_ 1e", "t.tcl:3: " + cut + " (bad number \"1e\")"},
        {head + "$node_(0) set Y_", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$node_(1", "t.tcl:3: " + cut + " (bad node number \"1\")"},
        {head + "$ns_ at 1 \"$node_(0) setdest 1 1 1\r", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$ns_ at 1 \"$god_ set-dist 0 1 2", "t.tcl:3: " + cut + " (unknown line)"},
        {head + "$ns_ at 1 \"$god_ set-dist 0 1 2\"x", "t.tcl:3: " + cut + " (unknown line)"},
    };
    for (const Fault& f : faults)
        EXPECT_EQ(readAll(f.text).error, f.error) << f.text;
    // Whole last lines, and the same fault inside the file, which is no cut.
    for (const char* last : {"$ns_ at 1 \"$node_(0) setdest 1 1 1\"", "$node_(0) set Y_ 1.5", "# a comm",
                                    "   ", "$god_ set-dist 0 1 2", "$ns_ at 1 \"$god_ set-dist 0 1 2\" "})
        EXPECT_EQ(readAll(head + last).error, "") << last;
    EXPECT_EQ(readAll(head + "$ns_ at 1\n").error, "t.tcl:3: unknown line");
}

TEST(TraceReader, AGnuplotPathIsNamedAsOne)
{
    // The head of a generator's mode-G output, and a bare plot command.
    const std::string gnuplot = "a gnuplot path (a generator's mode G), not an NS2 mobility script; generate "
                                "the trace with mode N";
    EXPECT_EQ(readAll("#\tendTime    =    100.00\n#\toutput     =      G\n\n# output format is gnuplot\n"
                      "plot '-' notitle with linespoints\n#\tInitial positions:\n500.0 500.0\ne\n")
                  .error,
              "t.tcl:5: " + gnuplot);
    EXPECT_EQ(readAll("# output format is gnuplot\n500.0 500.0\n").error, "t.tcl:2: " + gnuplot);
    EXPECT_EQ(readAll("\tplot '-' with lines\n").error, "t.tcl:1: " + gnuplot);
    // Other unknown lines stay unknown.
    EXPECT_EQ(readAll("plotting\n").error, "t.tcl:1: unknown line");
    EXPECT_EQ(readAll("# output format is NS2\n500.0 500.0\n").error, "t.tcl:2: unknown line");
}

TEST(TraceReader, ReportsTheFirstFaultWithItsLineNumber)
{
    const std::string ok = "$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n";
    const std::vector<Fault> faults = {
        {"hello\n", "t.tcl:1: unknown line"},
        {"$node_(0) set W_ 1\n", "t.tcl:1: unknown line"},
        {"$node_(0) set X_ 1 2\n", "t.tcl:1: unknown line"},
        {"$node_(0) set X_\n", "t.tcl:1: unknown line"},
        {"$node_(0)set X_ 1\n", "t.tcl:1: unknown line"},
        {"$god_x\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 $node_(0) setdest 1 1 1\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 1\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1\"\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 1 1\"\n", "t.tcl:1: unknown line"},
        {"$ns_ at 1 \"$node_(0) move 1 1 1\"\n", "t.tcl:1: unknown line"},
        {"# c\n$node_(0) set X_ 1x\n", "t.tcl:2: bad number \"1x\""},
        {"$node_(0) set X_ 1,5\n", "t.tcl:1: bad number \"1,5\""},
        {"$ns_ at 1e \"$node_(0) setdest 1 1 1\"\n", "t.tcl:1: bad number \"1e\""},
        {"$ns_ at 1 \"$node_(0) setdest 1 . 1\"\n", "t.tcl:1: bad number \".\""},
        {"$node_(a) set X_ 1\n", "t.tcl:1: bad node number \"a\""},
        {"$node_(-1) set X_ 1\n", "t.tcl:1: bad node number \"-1\""},
        {"$node_(07) set X_ 1\n", "t.tcl:1: bad node number \"07\" (a leading zero names another node)"},
        {"$node_(2147483647) set X_ 1\n", "t.tcl:1: node number \"2147483647\" out of range (at most 2147483646)"},
        {"$node_(0) set X_ inf\n", "t.tcl:1: coordinate \"inf\" is not finite"},
        {"$node_(0) set Y_ nan\n", "t.tcl:1: coordinate \"nan\" is not finite"},
        {"$ns_ at 1e999 \"$node_(0) setdest 1 1 1\"\n", "t.tcl:1: time \"inf\" is not finite"},
        {"$ns_ at 1 \"$node_(0) setdest -inf 1 1\"\n", "t.tcl:1: coordinate \"-inf\" is not finite"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 -0.5\"\n", "t.tcl:1: speed \"-0.5\" is negative"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 nan\"\n", "t.tcl:1: speed is undefined (nan)"},
        {"$ns_ at 1 \"$node_(0) setdest 1 1 inf\"\n", "t.tcl:1: speed is infinite"},
        {ok + std::string(4097, ' ') + "\n", "t.tcl:2: line longer than 4096 characters"},
        {ok + std::string(5000, '#'), "t.tcl:2: line longer than 4096 characters"},
    };
    for (const Fault& f : faults) {
        const ReadAll all = readAll(f.text);
        EXPECT_EQ(all.error, f.error) << f.text.substr(0, 80);
    }
    // A line of exactly the limit is fine.
    EXPECT_EQ(readAll(repeated("#", 4095, ' ') + "\n").error, "");
    // God lines scheduled out of order or with odd times are skipped.
    EXPECT_EQ(readAll(ok + "$ns_ at x \"$god_ set-dist 0 1 2\"\n$ns_ at 0 \"$god_ set-dist 0 1 2\"\n").error, "");
}

TEST(TraceReader, FindsTheEchoBlocksEndTime)
{
    double t = 0;
    EXPECT_TRUE(echoEndTime("#\tendTime    =    900.00", t));
    EXPECT_EQ(t, 900.0);
    EXPECT_TRUE(echoEndTime("#\tendTime       =     -1.50", t)); // zigwalk's wider labels
    EXPECT_EQ(t, -1.5);
    EXPECT_FALSE(echoEndTime("#\tendTime    =    ", t));
    EXPECT_FALSE(echoEndTime("#\tendTimes   =  9", t));
    EXPECT_FALSE(echoEndTime("# nodes: 3, pause: 2.00", t));
    EXPECT_FALSE(echoEndTime("#\tendTime    =  9 s", t));
    // Any number of the block by its key.
    EXPECT_TRUE(echoNumber("#\tspeedDelta    =     -2.50", "speedDelta", t));
    EXPECT_EQ(t, -2.5);
    EXPECT_FALSE(echoNumber("#\tspeedDelta    =     -2.50", "speed", t));
    EXPECT_FALSE(echoNumber("#\tspeedMean  =      x", "speedMean", t));
}

TEST(TraceReader, ParsesNumbersAsStrtodInFull)
{
    double v = 0;
    for (const char* text : {"12", "1e3", "-0.5", "+7", ".5", "5.", "0x1.8p1", "INF", "-nan", "nan(1)", "1e-320"}) {
        EXPECT_TRUE(parseNumber(text, v)) << text;
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(v)) << text;
        else
            EXPECT_EQ(v, expected) << text;
    }
    for (const char* text : {"", " 1", "1 ", "1e", "e1", "0x", "--1", "1.2.3", "one"})
        EXPECT_FALSE(parseNumber(text, v)) << '"' << text << '"';
}

// Whether parseNumber takes `text` exactly as the C library's strtod does:
// the same verdict (strtod reads every character, and the text does not
// start with white space, which strtod skips), and the same bits.
void expectFieldAsAlone(const std::string& text);

void expectAsStrtod(const std::string& text)
{
    expectFieldAsAlone(text);
    char* end = nullptr;
    errno = 0;
    const double expected = std::strtod(text.c_str(), &end);
    const bool accepted = !text.empty() && end == text.c_str() + text.size() && !std::isspace(static_cast<unsigned char>(text[0]));
    double v = -7.25;
    ASSERT_EQ(parseNumber(text, v), accepted) << '"' << text << '"';
    if (!accepted)
        return;
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(v)) << text;
    else
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(expected))
            << text << ": " << v << " against strtod's " << expected;
}

// Whether a number field of a line reads as parseNumber reads the field
// alone, in each place a line holds a number: a value the line accepts
// has the same bits, a text parseNumber rejects is a bad number.
void expectFieldAsAlone(const std::string& text)
{
    if (text.empty() || text.find_first_of(" \t\"") != std::string::npos)
        return;
    double alone = 0;
    const bool accepted = parseNumber(text, alone);
    const bool usable = accepted && std::isfinite(alone) && std::abs(alone) <= maxMagnitude;
    const std::vector<std::string> lines = {
        "$node_(0) set X_ " + text,
        "$ns_ at " + text + " \"$node_(1) setdest 1 2 3\"",
        "$ns_ at 1 \"$node_(1) setdest " + text + " 2 3\"",
        "$ns_ at 1 \"$node_(1) setdest 1 " + text + " 3\"",
        "$ns_ at 1 \"$node_(1) setdest 1 2 " + text + "\"",
    };
    for (std::size_t place = 0; place < lines.size(); ++place) {
        TraceLine line;
        std::string fault;
        const LineKind kind = parseTraceText(lines[place], line, fault);
        if (!accepted) {
            EXPECT_EQ(kind, LineKind::error) << lines[place];
            EXPECT_EQ(fault, "bad number \"" + text.substr(0, 40) + (text.size() > 40 ? "...\"" : "\"")) << lines[place];
            continue;
        }
        if (!usable || (place == 4 && std::signbit(alone) && alone != 0))
            continue;
        ASSERT_NE(kind, LineKind::error) << lines[place] << ": " << fault;
        const double values[] = {line.value, line.time, line.x, line.y, line.speed};
        EXPECT_EQ(std::bit_cast<std::uint64_t>(values[place]), std::bit_cast<std::uint64_t>(alone)) << lines[place];
    }
}

TEST(TraceReader, ParsesDecimalsBitForBitAsStrtod)
{
    std::mt19937_64 random(18);
    const auto below = [&](std::uint64_t n) { return random() % n; };
    const auto digits = [&](std::size_t n) {
        std::string d;
        for (std::size_t i = 0; i < n; ++i)
            d += static_cast<char>('0' + below(10));
        return d;
    };
    // An exponent part, written in each way strtod reads.
    const auto exponent = [&](int magnitude) {
        const int e = static_cast<int>(below(2 * static_cast<std::uint64_t>(magnitude) + 1)) - magnitude;
        std::string part = below(2) ? "e" : "E";
        if (e >= 0 && below(2))
            part += '+';
        if (e < 0)
            part += '-';
        if (below(5) == 0)
            part += '0';
        part += std::to_string(std::abs(e));
        return part;
    };
    const auto sign = [&] { return below(3) == 0 ? "-" : below(8) == 0 ? "+" : ""; };
    // Random digits on either side of the point, with and without an
    // exponent: both sides of 19 digits and of 2^53, exponents to +-30.
    for (int i = 0; i < 40000; ++i) {
        std::string text = sign();
        text += digits(below(21));
        if (below(4) != 0) {
            text += '.';
            text += digits(below(21));
        }
        if (below(3) == 0)
            text += exponent(below(2) ? 25 : 400);
        expectAsStrtod(text);
    }
    // The generators' own forms: fixed 12, 10 and 2 decimals, 17 significant
    // digits, and zigwalk's times with 15 significant digits.
    char buffer[64];
    for (int i = 0; i < 15000; ++i) {
        const double x = std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, static_cast<double>(below(9)));
        for (const char* format : {"%.12f", "%.10f", "%.2f", "%.17g", "%.15g", "%.6e"}) {
            std::snprintf(buffer, sizeof buffer, format, below(4) == 0 ? -x : x);
            expectAsStrtod(buffer);
        }
    }
    // Around 2^53, where one more digit no longer fits a double exactly, at
    // every small exponent: a value there scaled by a power of ten is a tie
    // or next to one.
    for (std::uint64_t w = (std::uint64_t{1} << 53) - 40; w <= (std::uint64_t{1} << 53) + 40; ++w)
        for (int e = -24; e <= 24; ++e) {
            const std::string t = std::to_string(w);
            std::string e10 = "e";
            e10 += std::to_string(e);
            expectAsStrtod(t + e10);
            std::string pointed = t;
            pointed.insert(9, 1, '.');
            expectAsStrtod(pointed + e10);
        }
    // 19 and 20 digits, the most that fit 64 bits and one more; the exact
    // powers of ten and the first inexact ones; ties of the halfway kind;
    // zeros, denormals and the ends of the range; forms strtod reads
    // otherwise or not at all.
    for (const char* text :
         {"9999999999999999999", "99999999999999999999", "18446744073709551615", "18446744073709551616",
          "1e22", "1e23", "1e-22", "1e-23", "9007199254740993", "9007199254740992.5", "4503599627370496.5",
          "4503599627370497.5", "0.1", "0.3", "2.2250738585072014e-308", "4.9e-324", "2.4703282292062327e-324",
          "1.7976931348623157e308", "1.7976931348623159e308", "-0", "-0.000000000000", "0.000000000000",
          "0000000000000000000001", "00000000000000000001.5", "1.00000000000000000000", "000.", "-.5", "5.",
          "1e0000", "1e00001", "1e9999", "1e-9999", "0e9999", "0x10", "0X1p-3", "-inf", "infinity", "nan",
          "NAN(abc)", ".", "-", "+", "-.", ".e1", "1e", "1e+", "1e-", "1.2.3", "1..2", "--1", "+-1", "1-", "1e1.5",
          "1 ", " 1", "\t1", "1\t", "12a", "0x", "1,5", "\xb9", "1e22x", "123456789012345678"}) {
        expectAsStrtod(text);
    }
}

// A setdest line in the generators' layout is read in one sweep; with a
// blank after it, the same line goes the general way, which must give the
// same kind, values to the bit and fault, for every field's edge forms.
TEST(TraceReader, ReadsTheGeneratorsSetdestLayoutAsAnyOther)
{
    const std::vector<std::string> numbers = {
        "0", "0.000000000000", "-0.000000000000", "-0", "-0.5", "194.852218122618", "999.999999999999", "1e3", "1e22",
        "1e23", "-1", "7.5", "9007199254740993", "12345678901234567890", "1e150", "1e151", "-1e150", "nan", "inf",
        "0x1p3", "+2", ".5", "5.", "1.2.3", "", "x"};
    const std::vector<std::string> nodes = {"0", "7", "01", "00", "2147483646", "2147483647", "9999999999",
                                            "12345678901", "", "a", "-1"};
    std::mt19937 random(4);
    auto pick = [&](const std::vector<std::string>& v) { return v[random() % v.size()]; };
    int sweeps = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = "$ns_ at " + pick(numbers) + " \"$node_(" + pick(nodes) + ") setdest " +
                                 pick(numbers) + " " + pick(numbers) + " " + pick(numbers) + "\"";
        TraceLine fast, general;
        std::string fastFault, generalFault;
        const LineKind kind = parseTraceText(text, fast, fastFault);
        const std::string padded = text + " ";
        ASSERT_EQ(parseTraceText(padded, general, generalFault), kind) << text;
        EXPECT_EQ(fastFault, generalFault) << text;
        EXPECT_EQ(fast.node, general.node) << text;
        EXPECT_EQ(fast.timeText, general.timeText) << text;
        for (const auto& [a, b] : {std::pair{fast.time, general.time}, {fast.x, general.x}, {fast.y, general.y},
                                   {fast.speed, general.speed}})
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << text;
        sweeps += kind == LineKind::setdest;
    }
    // Both outcomes are among the cases.
    EXPECT_GT(sweeps, 100);
    EXPECT_LT(sweeps, 19000);
    // By hand: the layout's values and the time as written.
    TraceLine l;
    std::string fault;
    EXPECT_EQ(parseTraceText("$ns_ at 0.250000000000 \"$node_(2147483646) setdest 1.5 -0.000000000000 7\"", l, fault),
              LineKind::setdest);
    EXPECT_EQ(l.node, 2147483646);
    EXPECT_EQ(l.time, 0.25);
    EXPECT_EQ(l.timeText, "0.250000000000");
    EXPECT_EQ(l.x, 1.5);
    EXPECT_TRUE(l.y == 0 && std::signbit(l.y));
    EXPECT_EQ(l.speed, 7.0);
}

TEST(TraceReader, ParsesLongNumbersInFull)
{
    // Decimal digits any number of them, in each form strtod takes: a
    // sign, hexadecimal, beyond the range, below the smallest double.
    const std::string zeros(600, '0');
    const std::vector<std::pair<std::string, double>> numbers = {
        {"+1" + zeros, HUGE_VAL},
        {"+0." + zeros + "5", 0.0},
        {"+12.5" + zeros, 12.5},
        {"-12.5" + zeros + "e-2", -0.125},
        {"0x1" + zeros + "p-2400", 0x1p0},
        {"0x0." + zeros + "8p+2403", 4.0},
        {"1" + zeros + "e-598", 100.0},
        {std::string(3900, '0') + "7.25", 7.25},
    };
    for (const auto& [text, expected] : numbers) {
        double v = -1;
        EXPECT_TRUE(parseNumber(text, v)) << text.substr(0, 40);
        EXPECT_EQ(v, expected) << text.substr(0, 40);
    }
    // Within a line of the longest length, on every line form.
    const std::string number = repeated("+", 4000, '0') + "2.5";
    TraceLine l = only("$node_(3) set X_ " + number);
    EXPECT_EQ(l.value, 2.5);
    expectSetdest(only("$ns_ at 1 \"$node_(1) setdest " + number + " 1 1\""), {1, 1.0, 2.5, 1.0, 1.0});
    expectSetdest(only("$ns_ at " + number + " \"$node_(1) setdest 1 1 1\""), {1, 2.5, 1.0, 1.0, 1.0});
    double end = 0;
    EXPECT_TRUE(echoEndTime("#\tendTime = " + number, end));
    EXPECT_EQ(end, 2.5);
}

} // namespace

namespace {

// The fault that ends a run: the first one raised is kept, whatever comes
// after it, and its text names the file and the line it has.
TEST(RunFault, FirstRaisedWinsAndTextNamesWhatItHas)
{
    mobstat::Fault none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.text(), "");

    struct Case {
        std::string file;
        std::int64_t line;
        std::string text;
    };
    const Case cases[] = {
        {"t.tcl", 7, "t.tcl:7: bad speed"},
        {"t.tcl", 0, "t.tcl:0: bad speed"},
        {"t.tcl", mobstat::Fault::noLine, "t.tcl: bad speed"},
        {"", mobstat::Fault::noLine, "bad speed"},
    };
    for (const Case& c : cases) {
        mobstat::Fault f;
        EXPECT_FALSE(f.raise(FaultKind::input, c.file, c.line, "bad speed"));
        EXPECT_TRUE(f);
        EXPECT_EQ(f.kind, FaultKind::input);
        EXPECT_FALSE(f.raise(FaultKind::system, "other.tcl", 9, "read error"));
        EXPECT_EQ(f.kind, FaultKind::input) << c.text;
        EXPECT_EQ(f.text(), c.text);
        f.clear();
        EXPECT_FALSE(f);
        f.raise(FaultKind::limit, "u.tcl", 3, "too many");
        EXPECT_EQ(f.text(), "u.tcl:3: too many");
    }
}

// Through the reader: a fault of a line, then one of the whole file, then
// one of the run; only the first is reported, and reading stays ended.
TEST(RunFault, ReaderKeepsItsFirstFault)
{
    const std::string text = "$node_(0) set X_ 1\n$node_(0) set Y_ 2\n";
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    TraceReader reader;
    attachTrace(reader, f, "t.tcl");
    TraceLine line;
    ASSERT_EQ(readTraceLine(reader, line), LineKind::position);
    failTrace(reader, "node 0 moves twice");
    EXPECT_FALSE(failFile(reader, FaultKind::input, "the trace names no node (no $node_ line)"));
    EXPECT_FALSE(failRun(reader, FaultKind::system, "error writing links.csv: No space left on device"));
    EXPECT_EQ(reader.fault.text(), "t.tcl:1: node 0 moves twice");
    EXPECT_EQ(readTraceLine(reader, line), LineKind::error);
    EXPECT_EQ(reader.fault.text(), "t.tcl:1: node 0 moves twice");
    std::fclose(f);

    TraceReader other;
    attachTrace(other, nullptr, "standard input");
    EXPECT_FALSE(failFile(other, FaultKind::input, "the input is empty"));
    failTrace(other, "unknown line", 4);
    EXPECT_EQ(other.fault.text(), "standard input: the input is empty");
}

} // namespace

namespace {

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A file the reader opened is closed when the reader goes, once, by the
// reader it was moved to; a stream attached to it stays the caller's.
TEST(ReaderStream, AFileOpenedIsClosedByItsLastOwner)
{
    char name[] = "/tmp/mobstat-reader-XXXXXX";
    const int scratch = mkstemp(name);
    ASSERT_GE(scratch, 0);
    const std::string text = "$node_(0) set X_ 1\n$node_(0) set Y_ 2\n";
    ASSERT_EQ(write(scratch, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(scratch);

    int fd = -1;
    {
        TraceReader moved;
        {
            TraceReader reader;
            ASSERT_TRUE(openTrace(reader, name));
            fd = fileno(reader.stream.get());
            TraceLine line;
            ASSERT_EQ(readTraceLine(reader, line), LineKind::position);
            moved = std::move(reader);
        }
        // The reader it was moved from is gone: the file is still open and
        // reads on where it stopped.
        EXPECT_TRUE(descriptorOpen(fd));
        TraceLine line;
        ASSERT_EQ(readTraceLine(moved, line), LineKind::position);
        EXPECT_EQ(line.number, 2);
        EXPECT_EQ(line.axis, 'Y');
        // Opening another file closes the first.
        ASSERT_TRUE(openTrace(moved, name));
        const int second = fileno(moved.stream.get());
        EXPECT_NE(second, fd); // the new file is opened before the old one is closed
        EXPECT_FALSE(descriptorOpen(fd));
        fd = second;
        EXPECT_TRUE(descriptorOpen(fd));
    }
    EXPECT_FALSE(descriptorOpen(fd));

    std::FILE* own = std::fopen(name, "rb");
    ASSERT_NE(own, nullptr);
    {
        TraceReader reader;
        attachTrace(reader, own, "t.tcl");
        TraceLine line;
        EXPECT_EQ(readTraceLine(reader, line), LineKind::position);
    }
    EXPECT_TRUE(descriptorOpen(fileno(own)));
    std::fclose(own);
    std::remove(name);
}

} // namespace

namespace {

// What `run` writes to standard error.
template <typename Run>
std::string standardErrorOf(Run run)
{
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    std::FILE* capture = std::tmpfile();
    if (saved < 0 || capture == nullptr)
        return "(no capture)";
    dup2(fileno(capture), STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

// A progress line shown is wiped (carriage return, erase to the end of
// the line) when its pass ends, by a return or an exception alike; one
// never shown leaves standard error alone.
TEST(ProgressLine, IsWipedWhenItsPassEndsHoweverItEnds)
{
    const std::string wipe = "\r\033[K";
    EXPECT_EQ(standardErrorOf([] {
                  Progress p;
                  startProgress(p, true);
                  p.shown = true;
              }),
              wipe);
    EXPECT_EQ(standardErrorOf([] {
                  try {
                      Progress p;
                      startProgress(p, true);
                      p.shown = true;
                      throw std::bad_alloc();
                  } catch (const std::bad_alloc&) {
                      std::fputs("after", stderr);
                  }
              }),
              wipe + "after");
    EXPECT_EQ(standardErrorOf([] {
                  Progress p;
                  startProgress(p, true);
                  p.shown = true;
                  clearProgress(p);
              }),
              wipe);
    EXPECT_EQ(standardErrorOf([] {
                  Progress p;
                  startProgress(p, true);
              }),
              "");
}

} // namespace
