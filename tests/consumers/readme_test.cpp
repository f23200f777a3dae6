// The README's examples work as written: its ns-2 simulation script, with
// the commands shown under it, runs in ns-2 on a generator's trace and on
// the same trace with mobstat's god lines; its sample report is what
// mobstat writes for the trace it names.
#include "consumer_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace consumers;
using testing_support::runProgram;

namespace {

std::string readme() { return readFile(std::string(SCENARIO_SOURCE_DIR) + "/README.md"); }

// An indented example of the README: the lines indented by four spaces
// that follow one another, without the indentation.
struct Block {
    std::string text;
    std::size_t end = std::string::npos; // where the text after it starts
};

Block blockAt(const std::string& doc, std::size_t at)
{
    Block b;
    while (at < doc.size() && doc.compare(at, 4, "    ") == 0) {
        const std::size_t eol = doc.find('\n', at);
        const std::size_t next = eol == std::string::npos ? doc.size() : eol + 1;
        b.text += doc.substr(at + 4, next - at - 4);
        at = next;
    }
    b.end = at;
    return b;
}

// The example whose first line is `first`; empty when there is none.
Block blockStartingWith(const std::string& doc, const std::string& first)
{
    const std::size_t at = doc.find("\n    " + first + "\n");
    if (at == std::string::npos)
        return {};
    return blockAt(doc, at + 1);
}

// The next example after `at`.
Block nextBlock(const std::string& doc, std::size_t at)
{
    const std::size_t start = doc.find("\n    ", at);
    if (start == std::string::npos)
        return {};
    return blockAt(doc, start + 1);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The simulation script of "Using the traces with ns-2", saved as the
// sim.tcl its commands name, and those commands run in a shell from a
// directory where ./build is this build: ns-2 runs it on roamer's trace
// and on that trace merged with mobstat's god table without a word.
TEST(ReadmeExamples, Ns2ScriptRunsOnATraceAndOnItsGodTrace)
{
    if (findTool("ns").empty())
        GTEST_SKIP() << "ns-2 is not installed (no 'ns' on PATH; Debian package ns2)";
    const std::string doc = readme();
    const Block script = blockStartingWith(doc, "set ns_ [new Simulator]");
    ASSERT_NE(script.text, "") << "no ns-2 script in the README";
    const Block commands = nextBlock(doc, script.end);
    ASSERT_NE(commands.text.find("ns sim.tcl "), std::string::npos) << "no ns run after the script:\n"
                                                                     << commands.text;
    ASSERT_NE(commands.text.find("--ns2-god"), std::string::npos) << "the commands make no god trace:\n"
                                                                  << commands.text;
    ScratchDir dir;
    writeFile(dir.file("sim.tcl"), script.text);
    const auto run = runProgram("/bin/sh",
                                {"-c", "cd '" + dir.path + "' && ln -s '" + SCENARIO_BINARY_DIR +
                                           "' build && set -e\n" + commands.text},
                                {.fake = false, .timeoutSeconds = 120});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const std::string& line : lines(run.out + "\n" + run.err))
        EXPECT_TRUE(isNs2Banner(line)) << line;
    // One banner per run of ns-2, and the god lines were there to load.
    EXPECT_EQ(count(run.out + run.err, "num_nodes is set"), count(commands.text, "ns sim.tcl "));
    bool godLines = false;
    for (const std::string& line : lines(commands.text))
        if (const auto to = line.find("--ns2-god"); to != std::string::npos) {
            const auto gt = line.find("> ");
            ASSERT_NE(gt, std::string::npos) << line;
            const std::string merged = line.substr(gt + 2, line.find_first_of(" \t", gt + 2) - gt - 2);
            godLines = count(readFile(dir.file(merged)), "$god_ set-dist ") > 0;
        }
    EXPECT_TRUE(godLines) << "the merged trace holds no god lines";
}

// The sample report of the mobstat section is what mobstat writes for the
// trace the README names: roamer's, with the clock at the time stated.
TEST(ReadmeExamples, SampleReportIsWhatMobstatWrites)
{
    const std::string doc = readme();
    const std::vector<std::string> roamerArgs{"50", "1000", "1000", "900", "10", "5", "30", "10", "N"};
    const std::string prose = squeeze(doc);
    ASSERT_NE(prose.find("`roamer 50 1000 1000 900 10 5 30 10 N`"), std::string::npos);
    ASSERT_NE(prose.find("clock read 1,700,000,000 seconds"), std::string::npos);
    const Block sample = blockStartingWith(doc, "scenario");
    ASSERT_NE(sample.text, "") << "no sample report in the README";

    const auto trace = runProgram(testing_support::roamerPath(), roamerArgs, {.env = {"FAKE_TIME=1700000000"}});
    ASSERT_EQ(trace.status, 0) << trace.err;
    ScratchDir dir;
    writeFile(dir.file("trace.tcl"), trace.out);
    const auto report = runProgram(SCENARIO_MOBSTAT, {dir.file("trace.tcl")}, {.fake = false});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(sample.text, report.out) << "the README's sample report is out of date; mobstat now writes\n"
                                       << report.out;
}

} // namespace
