// The mobstat program from outside: malformed input and bad command lines,
// each with its message and exit status, a trace in the form ns-2's
// scenario generator writes, and the output forms.
#include "consumer_support.h"
#include "mobstat_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using consumers::readFile;
using consumers::splitLines;
using consumers::ScratchDir;
using consumers::writeFile;
using mobstat_support::mobstatPath;
using testing_support::runProgram;

namespace {

const auto mobstat = mobstat_support::runMobstat;
const auto mobstatFromPipe = mobstat_support::runMobstatFromPipe;

const std::string leg = "$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n";

struct BadInput {
    std::string trace;
    std::string message; // after "mobstat: FILE:"
    std::vector<std::string> args = {"--no-links", "--end", "100"};
};

std::vector<BadInput> badInputs()
{
    return {
        {"# a\nhello\n", "2: unknown line"},
        {"$node_(0) set X_ 1.5.5\n", "1: bad number \"1.5.5\""},
        {"$ns_ at nan \"$node_(0) setdest 1 1 1\"\n", "1: time \"nan\" is not finite"},
        {"$ns_ at 0 \"$node_(0) setdest 1e400 1 1\"\n", "1: coordinate \"inf\" is not finite"},
        {"$node_(1) set Y_ -inf\n", "1: coordinate \"-inf\" is not finite"},
        // Beyond the numeric domain, 1e150 in magnitude. An infinite echo
        // end time gave a window of infinitely many samples
        // (std::length_error), and "end inf" with --no-links; coordinates
        // whose difference overflows a grid of NaN cells.
        {"# endTime = inf\n" + leg, "1: endTime \"inf\" is not finite", {}},
        {"# endTime = inf\n" + leg, "1: endTime \"inf\" is not finite", {"--no-links"}},
        {"#\tendTime    =   -1e151\n" + leg, "1: endTime \"-1e151\" is out of range (at most 1e150 in magnitude)", {}},
        {"$node_(0) set X_ -1e308\n$node_(0) set Y_ -1e308\n$node_(1) set X_ 1e308\n" + leg,
         "1: coordinate \"-1e308\" is out of range (at most 1e150 in magnitude)", {}},
        {leg + "$ns_ at 2 \"$node_(1) setdest 1 1.0000001e150 1\"\n",
         "2: coordinate \"1.0000001e150\" is out of range (at most 1e150 in magnitude)"},
        {"$ns_ at 1e151 \"$node_(0) setdest 1 1 1\"\n", "1: time \"1e151\" is out of range (at most 1e150 in magnitude)"},
        {"$ns_ at 0 \"$node_(0) setdest 1 1 1e307\"\n", "1: speed \"1e307\" is out of range (at most 1e150 in magnitude)",
         {}},
        {"$ns_ at 0 \"$node_(0) setdest 1 1 -1\"\n", "1: speed \"-1\" is negative"},
        {"$ns_ at 0 \"$node_(0) setdest 1 1 -nan\"\n", "1: speed is undefined (nan)"},
        {"$node_(99999999999) set X_ 1\n", "1: node number \"99999999999\" out of range (at most 2147483646)"},
        {"$node_(x1) set X_ 1\n", "1: bad node number \"x1\""},
        // A NUL byte in the line, shown as \0 in the message (which it
        // otherwise cut short), and other control characters, which a
        // terminal would act on, escaped too.
        {std::string("$node_(0) set X_ 1\0" "2\n", 21), "1: bad number \"1\\02\""},
        {"$node_(0) set X_ 1\r2\n", "1: bad number \"1\\r2\""},
        {"$node_(0) set X_ 1\x1b[2J\n", "1: bad number \"1\\x1b[2J\""},
        {"#\n" + std::string(5000, 'x') + "\n", "2: line longer than 4096 characters"},
        // The fault is found wherever it is, and nothing is reported from
        // the lines before it.
        {"#\tendTime    =    10.00\n" + leg + leg + "$node_(0) set Z_ oops\n", "4: bad number \"oops\"",
         {"--no-links"}},
    };
}

TEST(MobstatInput, EachFaultGivesItsLineAndStatusOneAndNoOutput)
{
    const std::vector<BadInput> cases = badInputs();
    ScratchDir dir;
    const std::string file = dir.file("bad.tcl");
    for (const BadInput& c : cases) {
        writeFile(file, c.trace);
        // The report, and the traces that --ns2-god and --cut write.
        const std::vector<std::string> argsOfEach[] = {c.args, {"--ns2-god"}, {"--cut", "0.5"}};
        for (std::vector<std::string> args : argsOfEach) {
            args.push_back(file);
            const auto run = mobstat(args);
            EXPECT_EQ(run.status, 1) << c.message << " with " << args.front();
            EXPECT_EQ(run.out, "") << c.message << " with " << args.front();
            EXPECT_EQ(run.err, "mobstat: " + file + ":" + c.message + "\n") << "with " << args.front();
        }
    }
}

TEST(MobstatInput, WhatAPipeCannotGiveIsAnInputError)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    // The end time is needed before the first event.
    writeFile(file, "$node_(0) set X_ 1\n" + leg);
    auto run = mobstatFromPipe(file, "--no-links");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mobstat: standard input: the trace states no end time in an echo block; give --end, "
                       "or the trace as a file\n");
    // From a file the last event ends the window.
    run = mobstat({"--no-links", file});
    EXPECT_EQ(run.status, 0) << run.err;

    // A node first named after the link analysis has begun.
    writeFile(file, leg + "$ns_ at 2 \"$node_(1) setdest 1 1 1\"\n");
    run = mobstatFromPipe(file, "--end 5 -");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mobstat: standard input:2: node 1 first appears after the link analysis began at time "
                       "0.000000; give the trace as a file, which is read twice, instead of a pipe\n");
    run = mobstat({"--end", "5", file});
    EXPECT_EQ(run.status, 0) << run.err;

    // An echo block whose end time leaves no window.
    writeFile(file, "#\tendTime    =      0.00\n" + leg);
    run = mobstat({"--no-links", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: " + file + ": the window [0.000000, 0.000000] is empty; give an --end after --begin\n");

    // Sample instants beyond counting.
    writeFile(file, "#\tendTime    =    900.00\n" + leg);
    run = mobstat({"--no-links", "--series", "1e-5", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mobstat: " + file + ": a step of 1e-05 gives more than 10000000 sample instants over the "
                       "window [0.000000, 900.000000]\n");
    run = mobstat({"--interval", "1e-5", file});
    EXPECT_EQ(run.status, 1);

    run = mobstat({dir.file("missing.tcl")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: " + dir.file("missing.tcl") + ": No such file or directory\n");
}

// What a user will have: an empty file, a failed generator run (the echo
// block alone), a gnuplot path, a file cut short. Each is an error in
// every mode, from a file and from a pipe.
struct UnusableInput {
    std::string trace;
    std::string message; // after "mobstat: FILE"
};

std::vector<UnusableInput> unusableInputs()
{
    const std::string echo = "#~~~~~~~~~~~~\n#\tnumNodes   =      3\n#\tendTime    =    100.00\n"
                             "#\toutput     =      X\n#~~~~~~~~~~~~\n";
    return {
        {"", ": the input is empty"},
        {echo, ": the trace names no node (no $node_ line)"},
        {"\n \n# a\n", ": the trace names no node (no $node_ line)"},
        {"$god_ set-dist 0 1 2\n", ": the trace names no node (no $node_ line)"},
        {echo + "\n# output format is gnuplot\nplot '-' notitle with linespoints\n500.0 500.0\ne\n",
         ":8: a gnuplot path (a generator's mode G), not an NS2 mobility script; generate the trace with mode N"},
        {echo + "$node_(0) set X_ 1\n$ns_ at 1 \"$node_(0) setdest 1 1 1\"\n$ns_ at 2 \"$node_(0) setdest 1 2",
         ":8: the input ends in the middle of this line, which is cut short (unknown line)"},
    };
}

TEST(MobstatInput, AnInputWithoutANodeOrNotAnNs2ScriptIsAnError)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    const std::vector<std::string> modes[] = {
        {}, {"--end", "10"}, {"--no-links"}, {"--no-links", "--end", "10"}, {"--cut", "0.5"}, {"--ns2-god"}};
    for (const UnusableInput& c : unusableInputs()) {
        writeFile(file, c.trace);
        for (const std::vector<std::string>& mode : modes) {
            std::vector<std::string> args = mode;
            args.push_back(file);
            std::string words;
            for (const std::string& a : mode)
                words += a + " ";
            auto run = mobstat(args);
            EXPECT_EQ(run.status, 1) << c.message << " with " << words;
            EXPECT_EQ(run.out, "") << c.message << " with " << words;
            EXPECT_EQ(run.err, "mobstat: " + file + c.message + "\n") << "with " << words;
            run = mobstatFromPipe(file, words);
            EXPECT_EQ(run.status, 1) << c.message << " from a pipe with " << words;
            EXPECT_EQ(run.err, "mobstat: standard input" + c.message + "\n") << "from a pipe with " << words;
        }
    }
}

// A file whose lines end in CR LF, as a Windows editor writes it, means
// what the same file with LF means: every output is the same, the lines
// --cut and --ns2-god copy included, which end in LF alone.
TEST(MobstatInput, CrLfLineEndsMeanWhatLineFeedsMean)
{
    ScratchDir dir;
    const std::string lfFile = dir.file("lf.tcl"), crlfFile = dir.file("crlf.tcl");
    const std::string trace =
        "#\tnumNodes   =      3\n#\tendTime    =     40.00\n\n# output format is NS2\n"
        "$node_(0) set X_ 10\n$node_(0) set Y_ 10\n$node_(1) set X_ 200\n$node_(1) set Y_ 10\n"
        "$node_(2) set X_ 400\n$node_(2) set Y_ 300\n"
        "$ns_ at 0 \"$node_(0) setdest 300 10 10\"\n$ns_ at 3 \"$god_ set-dist 0 1 1\"\n"
        "$ns_ at 5 \"$node_(2) setdest 10 10 20\"\n$ns_ at 20 \"$node_(1) setdest 200 300 5\"\n"
        "#\n# Destination Unreachables: 0\n#\n";
    std::string crlf;
    for (char c : trace)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(lfFile, trace);
    writeFile(crlfFile, crlf);
    const std::vector<std::string> modes[] = {
        {"--format", "csv", "-r", "100,250"}, {"--series", "2"}, {"--cut", "12"}, {"--ns2-god", "-r", "200"}};
    for (const std::vector<std::string>& mode : modes) {
        std::vector<std::string> lfArgs = mode, crlfArgs = mode;
        lfArgs.push_back(lfFile);
        crlfArgs.push_back(crlfFile);
        const auto lf = mobstat(lfArgs);
        const auto fromCrLf = mobstat(crlfArgs);
        ASSERT_EQ(lf.status, 0) << mode[0] << lf.err;
        EXPECT_EQ(fromCrLf.status, 0) << mode[0] << fromCrLf.err;
        EXPECT_EQ(fromCrLf.out, lf.out) << mode[0];
        EXPECT_EQ(fromCrLf.out.find('\r'), std::string::npos) << mode[0];
    }
}

struct BadCommand {
    std::vector<std::string> args;
    std::string message;
};

std::vector<BadCommand> badCommands()
{
    return {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-r"}, "option -r needs a value"},
        {{"-r", "0"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '0'"},
        {{"-r", "100,x"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '100,x'"},
        {{"-r100,"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '100,'"},
        {{"--begin", "inf"}, "option --begin: not a finite number: 'inf'"},
        {{"--end", "5", "--begin", "5"}, "--end must be after --begin"},
        {{"--end", "-1"}, "--end must be after the begin, 0"},
        {{"--interval", "0"}, "option --interval must be above 0"},
        {{"--series=-2"}, "option --series must be above 0"},
        {{"--gnuplot"}, "--gnuplot goes with --series"},
        {{"--series", "1", "--format", "json"}, "--format does not apply to --series (CSV, or --gnuplot)"},
        {{"--format", "xml"}, "unknown format 'xml' (text, json or csv)"},
        {{"--no-links", "--links", "l.txt"}, "--links and --no-links exclude each other"},
        {{"-r", "1,2", "--links", "l.txt"}, "--links needs exactly one range"},
        {{"--threads", "0"}, "option --threads needs a whole number from 1 to 1024"},
        {{"--threads", "2x"}, "option --threads needs a whole number from 1 to 1024"},
        {{"--inclusive=yes"}, "option --inclusive takes no value"},
        {{"a.tcl", "b.tcl"}, "only one input file can be given"},
        {{"--cut", "-1"}, "option --cut must not be negative"},
        {{"--cut", "nan"}, "option --cut: not a finite number: 'nan'"},
        {{"--cut"}, "option --cut needs a value"},
        {{"--ns2-god=1"}, "option --ns2-god takes no value"},
        {{"--memory", "16"}, "option --memory needs a size in bytes with K, M, G or T after it, such as 16G: '16'"},
        {{"--memory", "0G"}, "option --memory needs a size in bytes with K, M, G or T after it, such as 16G: '0G'"},
        {{"--memory", "-1M"}, "option --memory needs a size in bytes with K, M, G or T after it, such as 16G: '-1M'"},
        {{"--cut", "5", "--memory", "1G"}, "option --memory does not apply to --cut"},
        {{"--max-nodes", "0", "--ns2-god"}, "option --max-nodes needs a whole number from 1 to 2147483647"},
        {{"--max-nodes", "2147483648"}, "option --max-nodes needs a whole number from 1 to 2147483647"},
        {{"--max-nodes", "1e6"}, "option --max-nodes needs a whole number from 1 to 2147483647"},
        {{"--max-nodes", "65535", "--ns2-god"}, "option --max-nodes needs a whole number from 1 to 65534 with --ns2-god"},
        {{"--cut", "5", "--ns2-god"}, "--cut and --ns2-god exclude each other"},
        {{"--cut", "5", "-r", "100"}, "option -r does not apply to --cut"},
        {{"--cut", "5", "--format", "json"}, "option --format does not apply to --cut"},
        {{"--ns2-god", "--begin", "5"}, "option --begin does not apply to --ns2-god"},
        {{"--ns2-god", "--no-links"}, "option --no-links does not apply to --ns2-god"},
        {{"--ns2-god", "--series", "10"}, "option --series does not apply to --ns2-god"},
        {{"--ns2-god", "-r", "100,250"}, "--ns2-god needs exactly one range"},
        {{"--view"}, "option --view needs a file name"},
        {{"-r", "1,2", "--view", "v.html"}, "--view needs exactly one range"},
        {{"--cut", "5", "--view", "v.html"}, "option --view does not apply to --cut"},
        // The forms of a name and a value: '=' after a long name, a value
        // joined to -r, an empty file name, the whole argument of an
        // unknown option.
        {{"--help=1"}, "option --help takes no value"},
        {{"--per-node"}, "option --per-node needs a file name"},
        {{"--links="}, "option --links needs a file name"},
        {{"--interval=x"}, "option --interval: not a finite number: 'x'"},
        {{"--range=0"}, "option --range: ranges must be numbers from 1e-150 to 1e150: '0'"},
        {{"-r=5"}, "option -r: ranges must be numbers from 1e-150 to 1e150: '=5'"},
        {{"--frob=1"}, "unknown option --frob=1"},
        {{"-hx"}, "unknown option -hx"},
        {{"--"}, "unknown option --"},
        // An option outside its modes is named as it was given.
        {{"--cut", "5", "--range", "100"}, "option --range does not apply to --cut"},
        {{"--cut", "5", "--gnuplot"}, "option --gnuplot does not apply to --cut"},
        {{"--ns2-god", "--links", "l.txt"}, "option --links does not apply to --ns2-god"},
        {{"--ns2-god", "--format", "csv"}, "option --format does not apply to --ns2-god"},
        {{"--ns2-god", "--cut", "5"}, "--cut and --ns2-god exclude each other"},
        {{"--series", "1", "--gnuplot", "--format", "text"}, "--format does not apply to --series (CSV, or --gnuplot)"},
        // Which of two faults comes first: a trace writer refuses what does
        // not shape its trace before anything else; the window comes before
        // the options of the report and the series, and those before the
        // side files.
        {{"--cut", "5", "--end", "-1"}, "option --end does not apply to --cut"},
        {{"--ns2-god", "--begin", "5", "-r", "1,2"}, "option --begin does not apply to --ns2-god"},
        {{"--ns2-god", "-r", "1,2", "--max-nodes", "70000"}, "--ns2-god needs exactly one range"},
        {{"--gnuplot", "--end", "-1"}, "--end must be after the begin, 0"},
        {{"--series", "1", "--format", "csv", "--end", "0"}, "--end must be after the begin, 0"},
        {{"--gnuplot", "--no-links", "--links", "l.txt"}, "--gnuplot goes with --series"},
        {{"-r", "1,2", "--no-links", "--links", "l.txt"}, "--links and --no-links exclude each other"},
        // The input's format and --to: two trace writers are named in the
        // order --to, --cut, --ns2-god; --from goes with every mode.
        {{"--from"}, "option --from needs a value"},
        {{"--from=x"}, "unknown input format 'x' (ns2 or bonnmotion)"},
        {{"--to"}, "option --to needs a value"},
        {{"--to", "ns2", "--ns2-god"}, "--to and --ns2-god exclude each other"},
        {{"--cut", "5", "--ns2-god", "--to", "ns2"}, "--to and --cut exclude each other"},
        {{"--ns2-god", "--to", "ns2", "--from", "ns2"}, "--to and --ns2-god exclude each other"},
        {{"--from", "ns2", "--to", "ns2", "-r", "5"},
         "--to ns2 writes a BonnMotion scenario as an NS2 script: not with --from ns2"},
        {{"--series", "1", "--to", "ns2", "--format", "csv"}, "option --series does not apply to --to"},
        {{"--cut", "5", "--from", "ns2", "--end", "9"}, "option --end does not apply to --cut"},
    };
}

TEST(MobstatCommandLine, UsageErrorsGiveTheUsageTextAndStatusTwo)
{
    const auto help = mobstat({"--help"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(help.out.rfind("Usage: mobstat [OPTION]... [FILE]\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    const std::vector<BadCommand> cases = badCommands();
    for (const BadCommand& c : cases) {
        const auto run = mobstat(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mobstat: " + c.message + "\n" + help.out);
    }
    // --help ends the reading of the command line: what follows it is not
    // looked at, what comes before it is.
    const auto first = mobstat({"-h", "--frobnicate", "--cut"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, help.out);
    EXPECT_EQ(first.err, "");
    const auto after = mobstat({"--frobnicate", "--help"});
    EXPECT_EQ(after.status, 2);
    EXPECT_EQ(after.err, "mobstat: unknown option --frobnicate\n" + help.out);
}

// The report as CSV: "section,range,figure" to value.
std::map<std::string, std::string> csvFigures(const std::string& text)
{
    std::map<std::string, std::string> figures;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "section,range,figure,value");
    while (std::getline(in, line)) {
        const std::size_t a = line.find(',');
        const std::size_t b = line.find(',', a + 1);
        const std::size_t c = line.find(',', b + 1);
        figures[line.substr(0, c)] = line.substr(c + 1);
    }
    return figures;
}

// A node beyond the node bound is refused at its line, before any table
// grows for it: in an address space of 256 MiB, where the 200,000,001
// nodes of one short line would not fit, and with no more output than
// the message.
TEST(MobstatInput, ANodeBeyondTheBoundIsRefusedAtItsLine)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    const std::string start = "$node_(0) set X_ 1\n" + leg;
    struct Case {
        std::string trace;
        std::vector<std::string> args;
        std::string message; // after "mobstat: FILE:"
    };
    const Case cases[] = {
        {start + "$node_(200000000) set X_ 1\n", {}, "3: node 200000000 makes 200000001 nodes, more than --max-nodes allows (10000000)"},
        {start + "$node_(200000000) set X_ 1\n", {"--no-links", "--end", "5"}, "3: node 200000000 makes 200000001 nodes, more than --max-nodes allows (10000000)"},
        {start + "$node_(200000000) set X_ 1\n", {"--cut", "5"}, "3: node 200000000 makes 200000001 nodes, more than --max-nodes allows (10000000)"},
        {start + "$ns_ at 2 \"$node_(10000000) setdest 1 1 1\"\n", {"--no-links"}, "3: node 10000000 makes 10000001 nodes, more than --max-nodes allows (10000000)"},
        {start + "$node_(2000) set X_ 1\n", {"--ns2-god"}, "3: node 2000 makes 2001 nodes, more than --max-nodes allows (2000)"},
        {start + "$node_(4) set X_ 1\n", {"--ns2-god", "--max-nodes", "4"}, "3: node 4 makes 5 nodes, more than --max-nodes allows (4)"},
        {start + "$node_(4) set X_ 1\n", {"--max-nodes", "4"}, "3: node 4 makes 5 nodes, more than --max-nodes allows (4)"},
        {start + "$node_(4) set X_ 1\n", {"--cut", "0", "--max-nodes", "4"}, "3: node 4 makes 5 nodes, more than --max-nodes allows (4)"},
    };
    for (const Case& c : cases) {
        writeFile(file, c.trace);
        std::vector<std::string> args = c.args;
        args.push_back(file);
#ifdef SCENARIO_TESTS_SANITIZED
        const unsigned long long limit = 0; // AddressSanitizer needs the address space
#else
        const unsigned long long limit = 256ull << 20;
#endif
        const auto run = runProgram(mobstatPath(), args, {.fake = false, .addressSpaceLimit = limit});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(run.err, "mobstat: " + file + ":" + c.message + "\n");
    }
    // From a pipe, the same at the same line.
    writeFile(file, start + "$node_(200000000) set X_ 1\n");
    auto run = mobstatFromPipe(file, "--no-links --end 5");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: standard input:3: node 200000000 makes 200000001 nodes, more than --max-nodes "
                       "allows (10000000)\n");
    // At the bound the trace is taken, in every mode.
    writeFile(file, start + "$node_(4) set X_ 1\n");
    run = mobstat({"--max-nodes", "5", "--format", "csv", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(csvFigures(run.out)["scenario,,nodes"], "5");
    run = mobstat({"--max-nodes", "5", "--ns2-god", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("$god_ set-dist 3 4 "), std::string::npos);
    run = mobstat({"--max-nodes", "5", "--cut", "0", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("$node_(4) set X_ "), std::string::npos);
}

// A trace written by hand in the form of ns-2's scenario generator: its
// header comments, god lines before and among the events, its trailing
// comment block, no echo block (the window ends at the last event, 39).
TEST(MobstatRealInput, ReadsATraceInTheFormOfNs2sScenarioGenerator)
{
    const std::string trace = std::string(MOBSTAT_DATA_DIR) + "/setdest-form.tcl";
    const auto run = mobstat({"--no-links", "--format", "csv", trace});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto f = csvFigures(run.out);
    // Node 0: (10,10) to (10,40) at 3 over [2,12], a pause to 14, to
    // (40,80) at 2.5 over [14,34]. Node 1: (50,10) to (50,50) at 4 over
    // [2,12], a pause to 14, to (20,10) at 2 over [14,39]. Node 2 rests.
    const std::map<std::string, std::string> expected = {
        {"scenario,,nodes", "3"},
        {"scenario,,leg_lines", "4"},
        {"scenario,,stop_lines", "5"},
        {"scenario,,begin", "0.000000000000"},
        {"scenario,,end", "39.000000000000"},
        {"scenario,,min_x", "10.000000000000"},
        {"scenario,,max_x", "90.000000000000"},
        {"scenario,,min_y", "10.000000000000"},
        {"scenario,,max_y", "90.000000000000"},
        {"movement,,total_distance", "170.000000"},    // 30 + 50 + 40 + 50
        {"movement,,mean_speed", "1.452991"},          // 170 / (3 * 39)
        {"movement,,moving_fraction", "0.555556"},     // (10 + 20 + 10 + 25) / 117
        {"movement,,legs", "4"},
        {"movement,,mean_leg_length", "42.500000"},    // 170 / 4
        {"movement,,mean_leg_duration", "16.250000"},  // 65 / 4
        {"movement,,pauses", "2"},
        {"movement,,mean_pause", "2.000000"},
        {"settling,,first_tenth_speed", "1.136752"},   // (1.9 * 3 + 1.9 * 4) / (3 * 3.9)
        {"settling,,last_tenth_speed", "0.666667"},    // 3.9 * 2 / (3 * 3.9)
        {"settling,,settled", "false"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(f[key], value) << key;
    EXPECT_NE(f["settling,,warning"].find("has not settled"), std::string::npos);

    // The same through a pipe, with the end given.
    const auto piped = mobstatFromPipe(trace, "--no-links --format csv --end 39");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, run.out);

    // Links. Range 250 covers the whole 100 x 100 area: three pairs linked
    // all the time. Range 45: only nodes 0 and 1, 40 apart at the start,
    // 41.23 at 12; from 14 their difference is (40 - 2.7u, 10 - 3.6u) at
    // u = t - 14, at distance 45 when 20.25u^2 - 288u - 325 = 0, so the
    // link goes down at 14 + (288 + sqrt(109269)) / 40.5 = 29.273052.
    const auto links = mobstat({"-r", "45,250", "--format", "csv", trace});
    ASSERT_EQ(links.status, 0) << links.err;
    f = csvFigures(links.out);
    const std::map<std::string, std::string> linkFigures = {
        {"links,250,link_changes", "0"},
        {"links,250,mean_degree", "2.000000"},
        {"links,250,cut_off_links", "3"},
        {"links,250,pairs_ever_linked", "3"},
        {"links,250,connected_fraction", "1.000000"},
        {"links,45,link_ups", "0"},
        {"links,45,link_downs", "1"},
        {"links,45,changes_per_node_second", "0.008547009"}, // 1 / 3 / 39
        {"links,45,mean_degree", "0.500394"},                // 2 * 29.273052 / 117
        {"links,45,isolated_fraction", "0.499606"},          // (39 + 2 * 9.726948) / 117
        {"links,45,completed_links", "0"},
        {"links,45,cut_off_links", "1"},
        {"links,45,pairs_ever_linked", "1"},
        // Samples every 0.039: 751 up to 29.25 with the pair linked (2
        // components, the largest 2 of 3 nodes, 2 of 6 ordered pairs
        // connected), 250 after with 3 components.
        {"links,45,samples", "1001"},
        {"links,45,mean_components", "2.249750"},            // 2252 / 1001
        {"links,45,largest_component_fraction", "0.583417"}, // 1752 / 3003
        {"links,45,path_availability", "0.250083"},          // 751 / 3003
        {"links,45,connected_fraction", "0.000000"},
    };
    for (const auto& [key, value] : linkFigures)
        EXPECT_EQ(f[key], value) << key;
}

// A figure over an empty set has no value: no leg, no pause and no
// completed link give no mean leg length and duration, no mean pause and
// no link durations, written "-" in text, empty in CSV, null in JSON;
// the counts over them are 0.
TEST(MobstatOutput, FiguresOverAnEmptySetHaveNoValue)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    const char* none[] = {"mean_leg_length", "mean_leg_duration", "mean_pause", "duration_mean",
                          "duration_median", "duration_p90"};
    // Two nodes 100 apart that never move: linked all the time, no link completed.
    writeFile(file, "$node_(1) set X_ 100\n$ns_ at 0 \"$node_(1) setdest 100 0 0\"\n");
    auto csv = mobstat({"--end", "10", "--format", "csv", file});
    ASSERT_EQ(csv.status, 0) << csv.err;
    auto f = csvFigures(csv.out);
    for (const char* key : none) {
        const std::string row = std::string(key).rfind("duration", 0) == 0 ? "links,250," : "movement,,";
        ASSERT_EQ(f.count(row + key), 1u) << key;
        EXPECT_EQ(f[row + key], "") << key;
    }
    EXPECT_EQ(f["movement,,legs"], "0");
    EXPECT_EQ(f["movement,,pauses"], "0");
    EXPECT_EQ(f["links,250,completed_links"], "0");
    EXPECT_EQ(f["links,250,mean_degree"], "1.000000");
    const auto json = mobstat({"--end", "10", "--format", "json", file});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto text = mobstat({"--end", "10", file});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* key : none) {
        std::string inJson = "\"";
        inJson.append(key).append("\": null");
        EXPECT_NE(json.out.find(inJson), std::string::npos) << key;
        std::string line = "\n  ";
        line.append(key);
        for (char& c : line)
            if (c == '_')
                c = ' ';
        line.resize(31, ' ');
        line.append("-\n");
        EXPECT_NE(text.out.find(line), std::string::npos) << key << "\n" << text.out;
    }
    // Legs but no pause: the leg figures have their values.
    writeFile(file, "$ns_ at 0 \"$node_(0) setdest 30 40 5\"\n");
    f = csvFigures(mobstat({"--end", "20", "--format", "csv", "--no-links", file}).out);
    EXPECT_EQ(f["movement,,mean_leg_length"], "50.000000");
    EXPECT_EQ(f["movement,,mean_leg_duration"], "10.000000");
    EXPECT_EQ(f["movement,,mean_pause"], "");
    // One node: no pair, no path availability.
    f = csvFigures(mobstat({"--end", "20", "--format", "csv", file}).out);
    EXPECT_EQ(f["links,250,path_availability"], "");
    EXPECT_EQ(f["links,250,mean_components"], "1.000000");
}

// The settling warning names no generator's model and advises from what
// the echo block says of the speeds: a range down to 0 never settles (a
// lowest speed above 0 helps, cutting the start does not); one above 0
// does in time (--cut); without the range, both.
TEST(MobstatOutput, TheSettlingWarningAdvisesFromTheEchoBlocksSpeeds)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    // A leg of 50 at 5 over [0, 10], then a rest to 100: 5 over the first
    // tenth, 0 over the last.
    const std::string leg = "$ns_ at 0 \"$node_(0) setdest 50 0 5\"\n";
    const std::string head = "the movement has not settled: the mean speed is 5.000000 over the first tenth of "
                             "the window, 0.000000 over the last. ";
    const std::string fromZero = "with a lowest speed of 0 the mean speed keeps falling however long the trace, "
                                 "so generate it with a lowest speed above 0 (speedMean above speedDelta)";
    const std::string cut = "generate a longer trace and cut its start off with --cut T, T a time from which "
                            "the mean speed stays level (see --series)";
    struct Case {
        std::string echo;
        std::string advice;
    };
    const Case cases[] = {
        {"#\tspeedMean  =     10.00\n#\tspeedDelta =     10.00\n",
         "The echo block's speeds reach down to 0: " + fromZero + "."},
        {"#\tspeedMean     =     10.00\n#\tspeedDelta    =    -10.00\n", // zigwalk's labels, |delta|
         "The echo block's speeds reach down to 0: " + fromZero + "."},
        {"#\tspeedMean  =     10.00\n#\tspeedDelta =      5.00\n",
         "The echo block's speeds are all above 0, so the mean speed levels off in time: " + cut + "."},
        {"", "If the speeds reach down to 0, " + fromZero + "; else " + cut + "."},
        {"#\tspeedMean  =     10.00\n", "If the speeds reach down to 0, " + fromZero + "; else " + cut + "."},
    };
    for (const Case& c : cases) {
        writeFile(file, "#\tendTime    =    100.00\n" + c.echo + leg);
        const auto run = mobstat({"--no-links", "--format", "json", file});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"settled\": false, \"warning\": \"" + head + c.advice + "\"}"), std::string::npos)
            << c.echo << run.out;
    }
    // Speeds stated after the first event are no echo block.
    writeFile(file, "#\tendTime    =    100.00\n" + leg + "#\tspeedMean  =     10.00\n#\tspeedDelta =      5.00\n");
    const auto run = mobstat({"--no-links", "--format", "json", file});
    EXPECT_NE(run.out.find("If the speeds reach down to 0"), std::string::npos) << run.out;
}

TEST(MobstatOutput, TakesTheEchoBlocksEndTimeAndWritesEveryForm)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    // One node, a leg of 50 at 5 over [0, 10]; the echo block says 20.
    writeFile(file, "#\tnumNodes   =      1\n#\tendTime    =     20.00\n"
                    "$ns_ at 0 \"$node_(0) setdest 30 40 5\"\n");
    auto run = mobstat({"--no-links", "--format", "json", file});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* part : {"\"end\": 20.000000000000", "\"mean_speed\": 2.500000", "\"moving_fraction\": 0.500000",
                             "\"settled\": false", "\"links\": []"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");

    run = mobstat({"--no-links", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n  mean speed                  2.500000\n"), std::string::npos) << run.out;

    // The series at 0, 4, ..., 20, and the per-node rows.
    run = mobstat({"--no-links", "--series", "4", "--per-node", dir.file("nodes.csv"), file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "time,mean_speed,moving_fraction\n"
                       "0.000000,5.000000,1.000000\n4.000000,5.000000,1.000000\n8.000000,5.000000,1.000000\n"
                       "12.000000,0.000000,0.000000\n16.000000,0.000000,0.000000\n20.000000,0.000000,0.000000\n");
    EXPECT_EQ(readFile(dir.file("nodes.csv")), "node,distance,moving_fraction\n0,50.000000,0.500000\n");

    run = mobstat({"--no-links", "--series", "10", "--gnuplot", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nplot '-' using 1:2 "), std::string::npos);
    EXPECT_NE(run.out.find("\n0.000000 5.000000 1.000000\n10.000000 0.000000 0.000000\n"
                           "20.000000 0.000000 0.000000\ne\n"),
              std::string::npos)
        << run.out;

    // An output that cannot be written.
    run = runProgram(mobstatPath(), {"--no-links", file}, {.fake = false, .stdoutPath = "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: error writing output: No space left on device\n");
    run = runProgram(mobstatPath(), {"--help"}, {.fake = false, .stdoutPath = "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: error writing output: No space left on device\n");
    run = mobstat({"--no-links", "--per-node", "/dev/full", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: error writing /dev/full: No space left on device\n");
    EXPECT_EQ(run.out, "");
    // Two nodes linked all the time: one interval for the links file.
    const std::string pair = dir.file("pair.tcl");
    writeFile(pair, "$node_(1) set X_ 100\n$ns_ at 0 \"$node_(0) setdest 30 40 5\"\n");
    run = mobstat({"--end", "20", "--links", "/dev/full", pair});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: error writing /dev/full: No space left on device\n");
    EXPECT_EQ(run.out, "");
}

} // namespace

namespace {

using consumers::squeeze;

TEST(MobstatManual, RendersCleanlyAndDocumentsTheUsageTextAndTheMessages)
{
    const std::string man = consumers::findTool("man");
    if (man.empty())
        GTEST_SKIP() << "man is not installed (Debian package man-db)";
    const std::string page = std::string(MOBSTAT_SOURCE_DIR) + "/docs/mobstat.1";
    const auto run = runProgram(man, {"--warnings=w", "-l", page},
                                {.env = {"MANWIDTH=1000", "LC_ALL=C", "MANPAGER=cat", "PAGER=cat"}, .fake = false});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "man warned";
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ARGUMENTS", "OUTPUT", "EXIT STATUS",
                                "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(run.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    const std::string text = squeeze(run.out);
    // A request run into the text before it is printed, not obeyed.
    for (const char* request : {".TP", ".TQ", ".PP", ".B ", ".BI ", ".BR ", ".IB "})
        EXPECT_EQ(run.out.find(request), std::string::npos) << "request in the text: " << request;

    const auto help = mobstat({"--help"});
    std::istringstream lines(help.out);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_NE(text.find(squeeze(line)), std::string::npos) << "usage line not in the page: " << line;

    // The messages without variable parts, as the program writes them;
    // those with a number or a quoted text are documented with
    // placeholders.
    std::vector<std::string> messages;
    for (const BadInput& c : badInputs())
        messages.push_back(c.message.substr(c.message.find(": ") + 2));
    for (const BadCommand& c : badCommands())
        messages.push_back(c.message);
    messages.push_back("the trace states no end time in an echo block; give --end, or the trace as a file");
    for (const UnusableInput& c : unusableInputs())
        if (c.message.find("cut short") == std::string::npos) // documented with its fault as a placeholder
            messages.push_back(c.message.substr(c.message.find(": ") + 2));
    for (const std::string& m : messages) {
        if (m.find_first_of("\"'0123456789") == std::string::npos && m.rfind("option -", 0) != 0 &&
            m.rfind("unknown option", 0) != 0) {
            EXPECT_NE(text.find(m), std::string::npos) << "not in the page: " << m;
        }
    }
}

} // namespace

namespace {

// A roamer trace with the test library's fixed draws.
std::string roamerTrace(const std::vector<std::string>& args)
{
    const auto run = runProgram(testing_support::roamerPath(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Two nodes 1000 apart, one heading for the other at 10: with range 250
// the link comes up at (1000 - 250) / 10 = 75 and is alive at the end, 100.
TEST(MobstatLinks, AHeadOnApproachWorkedByHand)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ 1000\n$ns_ at 0 \"$node_(1) setdest 0 0 10\"\n");
    const auto run = mobstat({"--end", "100", "--format", "csv", "--links", dir.file("links.txt"), "--per-node",
                              dir.file("nodes.csv"), file});
    ASSERT_EQ(run.status, 0) << run.err;
    auto f = csvFigures(run.out);
    EXPECT_EQ(f["links,250,link_ups"], "1");
    EXPECT_EQ(f["links,250,link_downs"], "0");
    EXPECT_EQ(f["links,250,changes_per_node_second"], "0.005000000"); // 1 / 2 / 100
    EXPECT_EQ(f["links,250,mean_degree"], "0.250000");                // 25 of 100 s
    EXPECT_EQ(f["links,250,isolated_fraction"], "0.750000");
    EXPECT_EQ(f["links,250,completed_links"], "0");
    EXPECT_EQ(f["links,250,cut_off_links"], "1");
    EXPECT_EQ(f["links,250,pairs_ever_linked"], "1");
    // 1001 samples, every 0.1: at the one at 75 the nodes are exactly 250
    // apart, so not linked; the 250 after it find them linked.
    EXPECT_EQ(f["links,250,samples"], "1001");
    EXPECT_EQ(f["links,250,mean_components"], "1.750250");            // (751 * 2 + 250) / 1001
    EXPECT_EQ(f["links,250,largest_component_fraction"], "0.624875"); // (751 / 2 + 250) / 1001
    EXPECT_EQ(f["links,250,path_availability"], "0.249750");          // 250 / 1001
    EXPECT_EQ(f["links,250,connected_fraction"], "0.249750");
    const auto links = splitLines(readFile(dir.file("links.txt")));
    ASSERT_EQ(links.size(), 1u);
    double up = 0, down = 0;
    int a = -1, b = -1;
    ASSERT_EQ(std::sscanf(links[0].c_str(), "%d %d %lf %lf", &a, &b, &up, &down), 4) << links[0];
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_NEAR(up, 75, 1e-9);
    EXPECT_EQ(down, 100);
    EXPECT_EQ(readFile(dir.file("nodes.csv")), "node,distance,moving_fraction,link_changes_250,degree_250\n"
                                               "0,0.000000,0.000000,1,0.250000\n"
                                               "1,1000.000000,1.000000,1,0.250000\n");
    // The series: linked from 75 on, so at 80 and 100 one component of
    // both nodes, each of degree 1; node 1 arrives at 100 and rests there.
    const auto series = mobstat({"--end", "100", "--series", "20", file});
    ASSERT_EQ(series.status, 0) << series.err;
    EXPECT_EQ(series.out, "time,mean_speed,moving_fraction,degree_250,components_250,largest_fraction_250\n"
                          "0.000000,5.000000,0.500000,0.000000,2,0.500000\n"
                          "20.000000,5.000000,0.500000,0.000000,2,0.500000\n"
                          "40.000000,5.000000,0.500000,0.000000,2,0.500000\n"
                          "60.000000,5.000000,0.500000,0.000000,2,0.500000\n"
                          "80.000000,5.000000,0.500000,1.000000,1,1.000000\n"
                          "100.000000,0.000000,0.000000,1.000000,1,1.000000\n");
}

// Five million nodes at rest: their paths and movement records fit in
// 1 GiB, the link engine's records of them on top do not.
TEST(MobstatLinks, NoMemoryForTheLinkEngineIsAMessage)
{
#ifdef SCENARIO_TESTS_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#else
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(4999999) set X_ 1\n");
    // Their 12.5e12 links at once (all but one node stand at the origin)
    // are refused before the analysis, in the bound of the address space.
    auto run = runProgram(mobstatPath(), {"--end", "10", file}, {.fake = false, .addressSpaceLimit = 1ull << 30});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("mobstat: " + file + ": the link analysis would need about ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" of the process's address-space limit (ulimit -v): some 12499997"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    // Allowed more than there is, the engine finds no room for them.
    run = runProgram(mobstatPath(), {"--end", "10", "--memory", "1000000000T", file},
                     {.fake = false, .addressSpaceLimit = 1ull << 30});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: " + file + ": cannot allocate the memory the analysis needs\n");
    EXPECT_EQ(run.out, "");
    // --ns2-god's table of 40001 x 40001 hop counts does not fit either.
    writeFile(file, "$node_(40000) set X_ 1\n$ns_ at 1 \"$node_(0) setdest 1 2 3\"\n");
    const auto god = runProgram(mobstatPath(), {"--ns2-god", "--max-nodes", "65534", "--end", "10", file},
                                {.fake = false, .addressSpaceLimit = 1ull << 30});
    EXPECT_EQ(god.status, 1);
    EXPECT_EQ(god.err, "mobstat: " + file + ": cannot allocate the memory the analysis needs\n");
#endif
}

// Many ranges share the run's workers: they start no threads of their own
// beyond them, so that they fit in an address space that one range at a
// time would fit in. Node 1 stands at (100, 0); node 0 goes from (0, 0)
// to (30, 40) at speed 5 over [0, 10], its distance to node 1 falling
// from 100 to sqrt(70^2 + 40^2) = 80.62: one link up at ranges 81 to 90,
// none at 31 to 80.
TEST(MobstatLinks, ManyRangesShareTheWorkers)
{
#ifdef SCENARIO_TESTS_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#else
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ 100\n$ns_ at 0 \"$node_(0) setdest 30 40 5\"\n");
    std::string ranges;
    for (int r = 31; r <= 90; ++r) {
        if (r > 31)
            ranges += ',';
        ranges += std::to_string(r);
    }
    const auto run = runProgram(mobstatPath(), {"--threads", "4", "--end", "10", "-r", ranges, file},
                                {.fake = false, .addressSpaceLimit = 1ull << 29});
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t up = 0, none = 0;
    for (std::size_t at = run.out.find("  link ups "); at != std::string::npos;
         at = run.out.find("  link ups ", at + 1)) {
        const std::string value = run.out.substr(run.out.find_first_not_of(' ', at + 11), 2);
        up += value == "1\n";
        none += value == "0\n";
    }
    EXPECT_EQ(up, 10u);
    EXPECT_EQ(none, 50u);
#endif
}

// The links alive at the start, estimated from the positions then, are
// set against the memory before the analysis starts.
TEST(MobstatLinks, LinksThatCannotFitAreRefusedBeforeTheAnalysis)
{
    ScratchDir dir;
    // 100 nodes on a 10 x 10 lattice 10 apart: 180 pairs 10 apart and 162
    // diagonal ones 14.14 apart, the estimate's exact case (few nodes).
    std::string lattice;
    for (int i = 0; i < 100; ++i)
        lattice += "$node_(" + std::to_string(i) + ") set X_ " + std::to_string(i % 10 * 10) + "\n$node_(" +
                   std::to_string(i) + ") set Y_ " + std::to_string(i / 10 * 10) + "\n";
    const std::string file = dir.file("lattice.tcl");
    writeFile(file, lattice + "$ns_ at 0 \"$node_(0) setdest 5 0 1\"\n");
    const std::string head = "mobstat: " + file + ": the link analysis would need about ";
    struct Case {
        std::vector<std::string> args;
        std::string links; // as the message names them
    };
    const Case cases[] = {
        {{"-r", "10.5"}, "some 180 links at range 10.5 are alive at once at time 0"},
        {{"-r", "10"}, "some 0 links at range 10 are alive at once at time 0"},
        {{"-r", "10", "--inclusive"}, "some 180 links at range 10 are alive at once at time 0"},
        {{"-r", "10.5,20"}, "some 180 links at range 10.5 and 342 at range 20 are alive at once at time 0"},
        {{"-r", "10.5", "--begin", "0.5"}, "some 180 links at range 10.5 are alive at once at time 0.5"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--end", "1", "--memory", "1K", file});
        const auto run = mobstat(args);
        EXPECT_EQ(run.status, 1) << c.links;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(", more than the 1 KiB of --memory: " + c.links +
                               " (an estimate from the positions then); the 100 nodes alone need "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(" at any range: leave the links out with --no-links (or allow more with --memory)\n"),
                  std::string::npos)
            << run.err;
        // Without links the same trace takes no memory to speak of.
        args.insert(args.begin(), "--no-links");
        args.erase(args.begin() + 1, args.begin() + 1 + static_cast<std::ptrdiff_t>(c.args.size()));
        EXPECT_EQ(mobstat(args).status, 0) << c.links;
    }
    // Nodes that stand at their starting points when the window begins
    // are judged before the file is read through: a fault at its end is
    // not reached. From a later begin the first pass reads it all.
    writeFile(dir.file("faulty.tcl"), lattice + "$ns_ at 0 \"$node_(0) setdest 5 0 1\"\nhello\n");
    auto early = mobstat({"-r", "10.5", "--end", "1", "--memory", "1K", dir.file("faulty.tcl")});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("some 180 links at range 10.5 are alive at once at time 0 "), std::string::npos)
        << early.err;
    early = mobstat({"-r", "10.5", "--begin", "0.5", "--end", "1", "--memory", "1K", dir.file("faulty.tcl")});
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.err, "mobstat: " + dir.file("faulty.tcl") + ":202: unknown line\n");
    // Room for the nodes and some links: the narrower range it names runs
    // in that room, the range given does in twice it.
    const auto tight = mobstat({"-r", "10.5", "--end", "1", "--memory", "150K", file});
    EXPECT_EQ(tight.status, 1);
    const std::size_t at = tight.err.find("; a range of ");
    ASSERT_NE(at, std::string::npos) << tight.err;
    const std::string fits = tight.err.substr(at + 13, tight.err.find(' ', at + 13) - at - 13);
    EXPECT_LT(std::stod(fits), 10.0) << tight.err; // below the 180 pairs' distance
    EXPECT_NE(tight.err.find(" would fit (-r " + fits + "), or leave the links out with --no-links"),
              std::string::npos)
        << tight.err;
    auto run = mobstat({"-r", fits, "--end", "1", "--memory", "150K", file});
    EXPECT_EQ(run.status, 0) << run.err;
    run = mobstat({"-r", "10.5", "--end", "1", "--memory", "300K", "--format", "csv", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(csvFigures(run.out)["links,10.5,cut_off_links"], "180");

    // 100,000 nodes in 1000 x 1000 at range 250: of the n (n - 1) / 2
    // pairs of points spread evenly over a square of side L, a fraction
    // pi a^2 - 8/3 a^3 + a^4 / 2 (a = r / L, here 0.25) lies within r:
    // 0.1566 of 5e9, some 783 million links, which the estimate gives to
    // within 2% from a sample; the default memory of any machine there is
    // is too small for their 100 GiB or more.
    const std::string dense = dir.file("dense.tcl");
    writeFile(dense, roamerTrace({"100000", "1000", "1000", "1", "10", "5", "30", "10", "N"}));
    // Room for a loaded machine and the sanitizers: 100,000 nodes take
    // some seconds to read there.
    const testing_support::RunOptions patient = {.fake = false, .timeoutSeconds = 180};
    run = runProgram(mobstatPath(), {dense}, patient);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::size_t some = run.err.find("some ");
    ASSERT_NE(some, std::string::npos) << run.err;
    const double a = 0.25, pi = std::acos(-1.0);
    const double expected = (pi * a * a - 8.0 / 3.0 * a * a * a + a * a * a * a / 2.0) * 100000.0 * 99999.0 / 2.0;
    EXPECT_NEAR(std::stod(run.err.substr(some + 5)), expected, 0.02 * expected) << run.err;
    EXPECT_NE(run.err.find(" links at range 250 are alive at once at time 0 (an estimate from the positions then)"),
              std::string::npos)
        << run.err;
    // An ordinary scenario of as many nodes, in 44721 x 44721 (some ten
    // neighbours each), runs.
    const std::string wide = dir.file("wide.tcl");
    writeFile(wide, roamerTrace({"100000", "44721", "44721", "900", "10", "5", "30", "10", "N"}));
    run = runProgram(mobstatPath(), {"--end", "2", "--interval", "1", "--format", "csv", wide}, patient);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(std::stod(csvFigures(run.out)["links,250,mean_degree"]), 5.0);
}

// Node 1 starts 1000 from node 0, at rest at the origin, and heads at
// 1e12 for a point 1e12 away: linked while |1e12 t - 1000| < 250, from
// 7.5e-10 to 1.25e-9, then never again. Windows sized by the range alone
// would take some 1e10 of them to follow the rest of its way.
TEST(MobstatLinks, AFastPassAcrossAVastFieldFinishes)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ -1000\n$ns_ at 0 \"$node_(1) setdest 1e12 0 1e12\"\n");
    const auto run = mobstat({"--end", "3", "--format", "csv", "--links", dir.file("links.txt"), file});
    ASSERT_EQ(run.status, 0) << run.err;
    auto f = csvFigures(run.out);
    EXPECT_EQ(f["links,250,link_ups"], "1");
    EXPECT_EQ(f["links,250,link_downs"], "1");
    EXPECT_EQ(f["links,250,changes_per_node_second"], "0.333333333"); // 2 / 2 / 3
    EXPECT_EQ(f["links,250,completed_links"], "1");
    EXPECT_EQ(readFile(dir.file("links.txt")), "0 1 0.000000000750 0.000000001250\n");
}

// Nodes fast against the range that keep their distances: node 1 flies
// 100 beside node 0, both at 1e10 for 100 s, linked all the time; a node
// alone flies at 1e10, no pair at all. Windows in which a node covers a
// fraction of the range would take some 1e11 of them.
TEST(MobstatLinks, FastNodesThatKeepTheirDistancesFinish)
{
    struct Case {
        std::string trace;
        std::vector<std::string> args;
        std::map<std::string, std::string> figures;
    };
    const std::vector<Case> cases = {
        {"$node_(1) set Y_ 100\n$ns_ at 0 \"$node_(0) setdest 1e12 0 1e10\"\n"
         "$ns_ at 0 \"$node_(1) setdest 1e12 100 1e10\"\n",
         {"--end", "100"},
         {{"movement,,mean_speed", "10000000000.000000"},
          {"links,250,link_changes", "0"},
          {"links,250,mean_degree", "1.000000"},
          {"links,250,cut_off_links", "1"},
          {"links,250,connected_fraction", "1.000000"}}},
        {"$ns_ at 0 \"$node_(0) setdest 1e12 0 1e10\"\n",
         {"--begin", "10", "--end", "100"},
         {{"movement,,mean_speed", "10000000000.000000"},
          {"links,250,link_changes", "0"},
          {"links,250,mean_degree", "0.000000"},
          {"links,250,samples", "1001"}}},
    };
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    for (const Case& c : cases) {
        writeFile(file, c.trace);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "csv", file});
        const auto run = mobstat(args);
        ASSERT_EQ(run.status, 0) << run.err << c.trace;
        auto f = csvFigures(run.out);
        for (const auto& [key, value] : c.figures)
            EXPECT_EQ(f[key], value) << key << " of " << c.trace;
    }
}

// Node 1 passes node 0 at exactly the range, at (0, 250) at time 10: no
// link under the strict rule, one of no duration under --inclusive.
// Node 1 goes from 100 to 250 from node 0 over [0, 150] and turns back:
// the pair is at the range at 150 alone. Under the strict rule the series
// row at 150 and the sample there see no link; the link itself goes on
// (no up, no down).
TEST(MobstatLinks, ATurnBackExactlyAtTheRangeIsNoLinkAtItsInstant)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ 100\n$ns_ at 0 \"$node_(1) setdest 250 0 1\"\n"
                    "$ns_ at 150 \"$node_(1) setdest 100 0 1\"\n");
    for (const char* threads : {"1", "4"}) {
        auto run = mobstat({"--end", "300", "--series", "25", "--threads", threads, file});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> rows = splitLines(run.out);
        ASSERT_EQ(rows.size(), 14u);
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const bool touch = k == 7;
            EXPECT_EQ(rows[k].substr(0, rows[k].find(',')), std::to_string(25 * (k - 1)) + ".000000");
            // degree, components, largest fraction
            std::string links = rows[k];
            for (int field = 0; field < 3; ++field)
                links.erase(0, links.find(',') + 1);
            EXPECT_EQ(links, touch ? "0.000000,2,0.500000" : "1.000000,1,1.000000") << rows[k];
        }
        run = mobstat({"--end", "300", "--interval", "25", "--threads", threads, "--format", "csv", file});
        ASSERT_EQ(run.status, 0) << run.err;
        auto f = csvFigures(run.out);
        EXPECT_EQ(f["links,250,link_changes"], "0");
        EXPECT_EQ(f["links,250,samples"], "13");
        EXPECT_EQ(f["links,250,mean_components"], "1.076923");  // 14 / 13
        EXPECT_EQ(f["links,250,connected_fraction"], "0.923077"); // 12 / 13
        EXPECT_EQ(f["links,250,mean_degree"], "1.000000");
        // With --inclusive the pair is linked at 150 too.
        run = mobstat({"--end", "300", "--interval", "25", "--inclusive", "--format", "csv", file});
        f = csvFigures(run.out);
        EXPECT_EQ(f["links,250,connected_fraction"], "1.000000");
    }
}

// The series and the connectivity samples are at the same instants:
// begin + k step for k = 0 .. 999, the instant k = 1000 falling
// 3.59805e-10 past the end (in decimal: 20.172519083969465 + 1000 *
// 0.35980148883374691 - 379.97400791735657), more than a billionth of the
// step, 3.59801e-10.
TEST(MobstatLinks, TheSeriesAndTheSamplesHaveOneRuleForTheirInstants)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ 100\n$ns_ at 0 \"$node_(1) setdest 250 0 1\"\n");
    const std::vector<std::string> window = {"--begin", "20.172519083969465", "--end", "379.97400791735657"};
    std::vector<std::string> args = window;
    for (const char* a : {"--series", "0.35980148883374691", file.c_str()})
        args.push_back(a);
    auto run = mobstat(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = splitLines(run.out);
    ASSERT_EQ(rows.size(), 1001u);
    EXPECT_EQ(rows.back().substr(0, rows.back().find(',')), "379.614206"); // 20.172519 + 999 * 0.359801
    args = window;
    for (const char* a : {"--interval", "0.35980148883374691", "--format", "csv", file.c_str()})
        args.push_back(a);
    run = mobstat(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(csvFigures(run.out)["links,250,samples"], "1000");
}

TEST(MobstatLinks, APassAtExactlyTheRange)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, "$node_(1) set X_ -100\n$node_(1) set Y_ 250\n$ns_ at 0 \"$node_(1) setdest 100 250 10\"\n");
    auto run = mobstat({"--end", "20", "--format", "csv", file});
    ASSERT_EQ(run.status, 0) << run.err;
    auto f = csvFigures(run.out);
    EXPECT_EQ(f["links,250,link_changes"], "0");
    EXPECT_EQ(f["links,250,pairs_ever_linked"], "0");
    EXPECT_EQ(f["links,250,inclusive"], "false");
    run = mobstat({"--end", "20", "--format", "csv", "--inclusive", file});
    ASSERT_EQ(run.status, 0) << run.err;
    f = csvFigures(run.out);
    EXPECT_EQ(f["links,250,inclusive"], "true");
    EXPECT_EQ(f["links,250,link_ups"], "1");
    EXPECT_EQ(f["links,250,link_downs"], "1");
    EXPECT_EQ(f["links,250,completed_links"], "1");
    EXPECT_EQ(f["links,250,duration_mean"], "0.000000");
    EXPECT_EQ(f["links,250,pairs_ever_linked"], "1");
    EXPECT_EQ(f["links,250,mean_degree"], "0.000000");
}

TEST(MobstatLinks, TheSameFiguresForAnyThreadCountFromAFileOrAPipe)
{
    ScratchDir dir;
    const std::string file = dir.file("t.tcl");
    writeFile(file, roamerTrace({"150", "1500", "1000", "300", "10", "5", "5", "5", "N"}));
    const std::vector<std::string> common = {"-r", "120,300", "--format", "csv", "--interval", "3"};
    std::string reference, referenceNodes;
    for (const char* threads : {"1", "2", "7"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--threads", threads, "--per-node", dir.file("nodes.csv"), file});
        const auto run = mobstat(args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (reference.empty()) {
            reference = run.out;
            referenceNodes = readFile(dir.file("nodes.csv"));
            continue;
        }
        EXPECT_EQ(run.out, reference) << threads << " threads";
        EXPECT_EQ(readFile(dir.file("nodes.csv")), referenceNodes) << threads << " threads";
    }
    const auto piped = mobstatFromPipe(file, "-r 120,300 --format csv --interval 3 --threads 3 --end 300");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, reference);

    // Every link change is one node's change twice over.
    auto f = csvFigures(reference);
    const auto rows = splitLines(referenceNodes);
    ASSERT_EQ(rows.size(), 151u);
    EXPECT_EQ(rows[0], "node,distance,moving_fraction,link_changes_120,degree_120,link_changes_300,degree_300");
    long long sum120 = 0, sum300 = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        long long node = 0, c120 = 0, c300 = 0;
        double d = 0, m = 0, g120 = 0, g300 = 0;
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "%lld,%lf,%lf,%lld,%lf,%lld,%lf", &node, &d, &m, &c120, &g120, &c300,
                              &g300),
                  7);
        sum120 += c120;
        sum300 += c300;
    }
    EXPECT_GT(std::stoll(f["links,120,link_changes"]), 0);
    EXPECT_EQ(sum120, 2 * std::stoll(f["links,120,link_changes"]));
    EXPECT_EQ(sum300, 2 * std::stoll(f["links,300,link_changes"]));
}

// The trace with node i renamed to `order[i]`, every line in its place.
std::string renumber(const std::string& trace, const std::vector<int>& order)
{
    std::string out;
    for (const std::string& line : splitLines(trace)) {
        const std::size_t at = line.find("$node_(");
        if (at == std::string::npos) {
            out += line + "\n";
            continue;
        }
        const std::size_t close = line.find(')', at);
        const int node = std::stoi(line.substr(at + 7, close - at - 7));
        out += line.substr(0, at + 7) + std::to_string(order[static_cast<std::size_t>(node)]) + line.substr(close) +
               "\n";
    }
    return out;
}

TEST(MobstatLinks, RenumberingTheNodesChangesNoFigure)
{
    ScratchDir dir;
    const std::string trace = roamerTrace({"60", "800", "800", "200", "8", "4", "3", "3", "N"});
    std::vector<int> order(60);
    for (int i = 0; i < 60; ++i)
        order[static_cast<std::size_t>(i)] = (i * 37 + 11) % 60; // a permutation: 37 is prime to 60
    writeFile(dir.file("a.tcl"), trace);
    writeFile(dir.file("b.tcl"), renumber(trace, order));
    const auto a = mobstat({"-r", "150", "--format", "csv", dir.file("a.tcl")});
    const auto b = mobstat({"-r", "150", "--format", "csv", dir.file("b.tcl")});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    auto fa = csvFigures(a.out);
    auto fb = csvFigures(b.out);
    EXPECT_GT(std::stoll(fa["links,150,link_changes"]), 0);
    for (const auto& [key, value] : fa) {
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        if (value.find('.') == std::string::npos || *end != '\0') {
            EXPECT_EQ(fb[key], value) << key;
        } else {
            // Sums taken in another order may differ in the last digit.
            EXPECT_NEAR(std::stod(fb[key]), std::stod(value), 2e-6 * std::max(1.0, std::fabs(std::stod(value))))
                << key;
        }
    }
}

// The names in a directory, . and .. left out.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A trace of 1,000 nodes close together (2 MB) whose links' durations
// and pair keys are more than the figures hold in memory: they go to a temporary
// file in $TMPDIR, and where none can be made that is an error.
TEST(MobstatLinks, TheTemporaryFileOfTheFiguresHasNoNameAndItsFailureIsAnError)
{
    ScratchDir dir;
    const std::string trace = dir.file("t.tcl");
    writeFile(trace, roamerTrace({"1000", "300", "300", "500", "10", "5", "30", "10", "N"}));
    const std::string missing = dir.file("missing");
    const auto run = runProgram(mobstatPath(), {"-r", "30", trace},
                                {.env = {"TMPDIR=" + missing}, .fake = false});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: cannot create a temporary file in " + missing + ": No such file or directory\n");
    EXPECT_EQ(run.out, "");
    // Fewer links need no file: the same directory does not matter then.
    const auto few = runProgram(mobstatPath(), {"-r", "2", "--end", "5", trace},
                                {.env = {"TMPDIR=" + missing}, .fake = false});
    EXPECT_EQ(few.status, 0) << few.err;

    // Read from a pipe held open (in blocks of 1 MiB), the program waits
    // for more with the file open: it has no name in the directory then, nor after a signal.
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    const std::string text = readFile(trace);
    for (const int signal : {SIGINT, SIGTERM}) {
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const std::string program = mobstatPath();
        const std::string tmpdir = "TMPDIR=" + tmp;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            putenv(const_cast<char*>(tmpdir.c_str()));
            execl(program.c_str(), program.c_str(), "-r", "30", "--end", "500", "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(feed[0]);
        ASSERT_EQ(write(feed[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Its descriptors until one is a file of the directory.
        bool open = false;
        for (int tries = 0; tries < 400 && !open; ++tries) {
            const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
            for (const std::string& fd : namesIn(fds)) {
                char target[4096];
                const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
                if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(tmp + "/", 0) == 0)
                    open = true;
            }
            if (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(open) << "no temporary file seen";
        EXPECT_EQ(namesIn(tmp), std::vector<std::string>{});
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(feed[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(namesIn(tmp), std::vector<std::string>{});
    }
}

} // namespace

namespace {

// Every file of a folder, hidden ones too, with its content, and the
// target of each symbolic link.
std::map<std::string, std::string> folderContents(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = readFile(entry.path().string());
        else
            files[name] = "(not a regular file)";
    }
    return files;
}

unsigned permissions(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

const std::string pairTrace = "$node_(1) set X_ 100\n$ns_ at 0 \"$node_(0) setdest 30 40 5\"\n";

// An output that is the input, however it is named, stops the run before
// anything is written: the input and every other file stay as they were.
TEST(MobstatFiles, AnOutputThatIsTheInputIsAUsageError)
{
    ScratchDir dir;
    const std::string trace = dir.file("t.tcl");
    writeFile(trace, pairTrace);
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_hard_link(trace, dir.file("hard.tcl"));
    std::filesystem::create_symlink("t.tcl", dir.file("soft.tcl"));
    std::filesystem::create_symlink("new.csv", dir.file("dangling.csv"));
    writeFile(dir.file("other.csv"), "keep\n");
    // A BonnMotion scenario: its params file is read as well.
    const std::string movements = dir.file("s.movements");
    const std::string params = dir.file("s.params");
    writeFile(movements, "0 1 1 10 5 5\n0 3 3 10 7 7\n");
    writeFile(params, "nn=2\nduration=10\n");
    const auto before = folderContents(dir.path);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string sameFile = "--links " + dir.file("other.csv") + " --per-node " + dir.file("other.csv");
    const Case cases[] = {
        {{"--end", "20", "--links", trace, trace}, "--links " + trace + " is the input trace"},
        {{"--end", "20", "--per-node", trace, trace}, "--per-node " + trace + " is the input trace"},
        {{"--per-node", dir.file("hard.tcl"), trace}, "--per-node " + dir.file("hard.tcl") + " is the input trace"},
        {{"--links", dir.file("soft.tcl"), trace}, "--links " + dir.file("soft.tcl") + " is the input trace"},
        {{"--links", trace, dir.file("soft.tcl")}, "--links " + trace + " is the input trace"},
        {{"--links", dir.file("sub/../t.tcl"), trace}, "--links " + dir.file("sub/../t.tcl") + " is the input trace"},
        {{"--per-node", dir.file("other.csv"), "--links", dir.file("other.csv"), trace},
         "--per-node and --links name the same file"},
        // Two names of one file that does not exist yet.
        {{"--per-node", dir.file("new.csv"), "--links", dir.file("sub/../new.csv"), trace},
         "--per-node and --links name the same file"},
        {{"--per-node", dir.file("dangling.csv"), "--links", dir.file("new.csv"), trace},
         "--per-node and --links name the same file"},
        {{"--per-node", params, movements}, "--per-node " + params + " is the input's params file"},
        {{"--links", dir.file("sub/../s.params"), movements},
         "--links " + dir.file("sub/../s.params") + " is the input's params file"},
        {{"--from", "bonnmotion", "--view", params, movements}, "--view " + params + " is the input's params file"},
    };
    const std::string usage = mobstat({"--help"}).out;
    for (const Case& c : cases) {
        const auto run = mobstat(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(run.err, "mobstat: " + c.message + "\n" + usage);
        EXPECT_EQ(folderContents(dir.path), before) << c.message;
    }
    // Standard output appending to the input, in every mode.
    for (const std::string args : {"--end 20", "--cut 1", "--ns2-god"}) {
        const auto run = runProgram("/bin/sh", {"-c", "'" + mobstatPath() + "' " + args + " '" + trace + "' >> '" +
                                                          trace + "'"},
                                    {.fake = false});
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err, "mobstat: standard output is the input trace\n" + usage) << args;
        EXPECT_EQ(folderContents(dir.path), before) << args;
    }
    // Standard output appending to a scenario's params file.
    for (const std::string args : {"--end 5", "--to ns2", "--cut 1"}) {
        const auto run = runProgram("/bin/sh", {"-c", "'" + mobstatPath() + "' " + args + " '" + movements +
                                                          "' >> '" + params + "'"},
                                    {.fake = false});
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err, "mobstat: standard output is the input's params file\n" + usage) << args;
        EXPECT_EQ(folderContents(dir.path), before) << args;
    }
    // The input from standard input.
    const auto run = runProgram("/bin/sh", {"-c", "'" + mobstatPath() + "' --end 20 --links '" + trace + "' < '" +
                                                      trace + "'"},
                                {.fake = false});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "mobstat: --links " + trace + " is the input trace\n" + usage);
    EXPECT_EQ(folderContents(dir.path), before);
}

// A run that fails, for whatever reason, leaves the files its outputs
// name as they were and no temporary file behind.
TEST(MobstatFiles, AFailedRunLeavesEveryFileAsItWas)
{
    ScratchDir dir;
    writeFile(dir.file("keep.txt"), "keep\n");
    writeFile(dir.file("keep.csv"), "keep too\n");
    // A fault on the last line, found after the links have been written.
    writeFile(dir.file("bad.tcl"), pairTrace + "$ns_ at 30 \"$node_(0) setdest 0 0 1\"\n$node_(0) set X_ oops\n");
    writeFile(dir.file("good.tcl"), pairTrace);
    const auto before = folderContents(dir.path);
    const std::vector<std::string> outputs = {"--links", dir.file("keep.txt"), "--per-node", dir.file("keep.csv")};
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdoutPath;
    };
    const Case cases[] = {
        {"input missing", {dir.file("missing.tcl")}, ""},
        {"input fault", {dir.file("bad.tcl")}, ""},
        {"no end time from a pipe", {"-"}, ""},
        {"report not written", {"--end", "20", dir.file("good.tcl")}, "/dev/full"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = outputs;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runProgram(mobstatPath(), args, {.fake = false, .stdoutPath = c.stdoutPath});
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
        EXPECT_EQ(folderContents(dir.path), before) << c.name;
    }
    // An output that cannot be had stops the run before the others are
    // touched.
    const auto run = mobstat({"--links", dir.file("keep.txt"), "--per-node", dir.file("no/such/folder.csv"), "--end",
                              "20", dir.file("good.tcl")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mobstat: " + dir.file("no/such/folder.csv") +
                           ": cannot create a file in its folder for it: No such file or directory\n");
    EXPECT_EQ(folderContents(dir.path), before);
    // A links file larger than the file size limit: the write fails
    // (SIGXFSZ ignored) or the signal ends the run.
    writeFile(dir.file("many.tcl"), roamerTrace({"150", "1500", "1000", "300", "10", "5", "5", "5", "N"}));
    const auto withMany = folderContents(dir.path);
    for (const std::string trap : {"", "trap '' XFSZ; "}) {
        const auto limited = runProgram("/bin/sh", {"-c", trap + "ulimit -f 2; exec '" + mobstatPath() + "' --links '" +
                                                              dir.file("keep.txt") + "' '" + dir.file("many.tcl") +
                                                              "' > /dev/null"},
                                        {.fake = false});
        EXPECT_EQ(limited.status, trap.empty() ? 128 + SIGXFSZ : 1) << trap;
        if (!trap.empty()) {
            EXPECT_EQ(limited.err, "mobstat: error writing " + dir.file("keep.txt") + ": File too large\n");
        }
        EXPECT_EQ(folderContents(dir.path), withMany) << trap;
    }
    std::filesystem::remove(dir.file("many.tcl"));
    // A signal while the run waits for its input: the program is killed
    // by it, as it would be without its files.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const std::string program = mobstatPath();
        std::vector<std::string> words = {program};
        words.insert(words.end(), outputs.begin(), outputs.end());
        words.insert(words.end(), {"--end", "20", "-"});
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(input[0]);
        // The temporary files are there once the run reads its input.
        const std::string line = "$node_(1) set X_ 100\n";
        EXPECT_EQ(write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        for (int wait = 0; wait < 1000 && folderContents(dir.path).size() < before.size() + 2; ++wait)
            usleep(10000);
        EXPECT_EQ(folderContents(dir.path).size(), before.size() + 2) << "no temporary files";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_EQ(folderContents(dir.path), before) << signal;
    }
}

// A run that succeeds replaces the files, keeps their permissions and the
// links that lead to them, and writes what cannot be replaced directly.
TEST(MobstatFiles, ASuccessfulRunReplacesTheFilesItNames)
{
    ScratchDir dir;
    const std::string trace = dir.file("t.tcl");
    writeFile(trace, pairTrace);
    const std::string links = "0 1 0.000000000000 20.000000000000\n";
    const std::string nodes = "node,distance,moving_fraction,link_changes_250,degree_250\n"
                              "0,50.000000,0.500000,0,1.000000\n1,0.000000,0.000000,0,1.000000\n";
    // A new file gets the permissions of a file created under the umask.
    const mode_t mask = umask(0);
    umask(mask);
    auto run = mobstat({"--end", "20", "--links", dir.file("new.txt"), trace});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("new.txt")), links);
    EXPECT_EQ(permissions(dir.file("new.txt")), 0666u & ~mask);
    // An existing one keeps its own; a symbolic link stays and its target
    // is replaced, also one that does not exist yet.
    writeFile(dir.file("old.csv"), "old\n");
    chmod(dir.file("old.csv").c_str(), 0604);
    std::filesystem::create_symlink("old.csv", dir.file("link.csv"));
    std::filesystem::create_symlink("later.txt", dir.file("dangling.txt"));
    run = mobstat({"--end", "20", "--links", dir.file("dangling.txt"), "--per-node", dir.file("link.csv"), trace});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("old.csv")), nodes);
    EXPECT_EQ(permissions(dir.file("old.csv")), 0604u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling.txt")));
    EXPECT_EQ(readFile(dir.file("later.txt")), links);
    const auto names = folderContents(dir.path);
    EXPECT_EQ(names.size(), 6u) << "a temporary file left behind";
    // A file the user may not write is not replaced (unless the user is
    // root, whom nothing stops).
    if (geteuid() != 0) {
        chmod(dir.file("old.csv").c_str(), 0444);
        run = mobstat({"--end", "20", "--per-node", dir.file("old.csv"), trace});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "mobstat: " + dir.file("old.csv") + ": Permission denied\n");
    }
    // Standard output and a FIFO are written, not replaced: /dev/stdout
    // into a file puts the links before the report.
    run = runProgram("/bin/sh", {"-c", "'" + mobstatPath() + "' --end 20 --format csv --links /dev/stdout '" + trace +
                                           "' > '" + dir.file("both.txt") + "'"},
                     {.fake = false});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("both.txt")).substr(0, links.size() + 8), links + "section,");
    run = runProgram("/bin/sh", {"-c", "cd '" + dir.path + "' && mkfifo fifo && { cat fifo > from-fifo & } && '" +
                                           mobstatPath() + "' --end 20 --links fifo t.tcl > /dev/null && wait"},
                     {.fake = false});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("from-fifo")), links);
    EXPECT_FALSE(std::filesystem::is_regular_file(dir.file("fifo")));
}

} // namespace
