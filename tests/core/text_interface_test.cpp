// The command-line text both programs share: usage, echo block, mode
// selection, argument parsing and seeding, through the built programs.
#include "expected_text.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace testing_support;
using namespace std::string_literals;

namespace {

// Builds the nine arguments with a variable mode and node count. The seven numbers between them
// correspond field by field to modeEcho, so a change in either place must be made in both.
Args withMode(const std::string& mode, const std::string& nodes = "1")
{
    return {nodes, "100", "50", "10", "5", "1", "2", "1", mode};
}

// What the echo block should show for withMode("N"). Tests copy it and overwrite numNodes or
// output where their arguments differ, so the shared value stays constant.
const EchoValues modeEcho{1, 100, 50, 10, 5, 1, 2, 1, 'N'};

} // namespace

// Runs both programs with one argument too few, one too many and none at all. Comparing the whole
// output, not a prefix, proves that no echo block follows the usage text.
TEST(Usage, WrongArgumentCountWritesOnlyTheUsageText)
{
    const Args eight = {"1", "100", "100", "10", "5", "1", "2", "1"};
    Args tenArgs = eight;
    tenArgs.push_back("N");
    tenArgs.push_back("extra");
    // The braced list in the loop below needs elements of one type. &tenArgs would be a pointer to
    // non-const next to pointers to const, and deduction would fail, so the vector is reached
    // through a const reference.
    const Args& ten = tenArgs;
    const Args none;
    // Spelled out here, not built: the text the other tests use is checked
    // against it.
    const struct {
        Program program;
        std::string usage;
    } programs[] = {
        {Program::roamer, "Usage:  roamer <number of nodes>\n"
                          "               <max-x> <max-y> <end time>\n"
                          "               <speed mean> <speed delta>\n"
                          "               <pause time> <pause time delta>\n"
                          "               <'N' or 'G'>\n"
                          "               'N' implies NS2 mobility file\n"
                          "               'G' implies gnuplot path file\n"},
        {Program::zigwalk, "Usage:  zigwalk <number of nodes>\n"
                           "                <max-x> <max-y> <end time>\n"
                           "                <speed mean> <speed delta>\n"
                           "                <pause mean> <pause delta>\n"
                           "                <'N' or 'G'>\n"
                           "                'N' implies NS2 mobility file\n"
                           "                'G' implies gnuplot path file\n"},
    };
    for (const auto& [program, usage] : programs) {
        EXPECT_EQ(usageText(program), usage);
        for (const Args* args : {&eight, &ten, &none}) {
            SCOPED_TRACE(std::string(programName(program)) + " with " +
                         std::to_string(args->size()) + " arguments");
            const ProgramRun run = runProgram(programPath(program), *args);
            EXPECT_EQ(run.out, usage);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 255);
        }
    }
}

namespace {

// The echo block of each program, spelled out rather than built, for the
// arguments below: 12.345 and 0.005 lie just above the halfway points, 1e6
// overflows the width of 9, "-0" keeps its sign. And its mode line for an
// empty ninth argument, which prints a NUL character.
const Args echoArgs = {"3", "100.5", "2e1", "-7.25", "12.345", "0.005", "1e6", "-0", "X"};

// The two programs print the same values and differ in the label column: 11 characters for roamer,
// 14 for zigwalk. Keeping the blocks as literals makes a wrong width show up even if echoBlock()
// had the same mistake.
const struct EchoCase {
    Program program;
    std::string echo;
    // The s suffix on these literals is essential: it takes the length from the literal, whereas
    // construction from a plain char pointer would stop at the embedded NUL and lose the newline
    // after it.
    std::string nulLine;
} echoCases[] = {
    {Program::roamer,
     "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
     "#\tnumNodes   =      3\n"
     "#\tmaxX       =    100.50\n"
     "#\tmaxY       =     20.00\n"
     "#\tendTime    =     -7.25\n"
     "#\tspeedMean  =     12.35\n"
     "#\tspeedDelta =      0.01\n"
     "#\tpauseMean  = 1000000.00\n"
     "#\tpauseDelta =     -0.00\n"
     "#\toutput     =      X\n"
     "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n",
     "#\toutput     =      \0\n"s},
    {Program::zigwalk,
     "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
     "#\tnumNodes      =      3\n"
     "#\tmaxX          =    100.50\n"
     "#\tmaxY          =     20.00\n"
     "#\tendTime       =     -7.25\n"
     "#\tspeedMean     =     12.35\n"
     "#\tspeedDelta    =      0.01\n"
     "#\tpauseMean     = 1000000.00\n"
     "#\tpauseDelta    =     -0.00\n"
     "#\toutput        =      X\n"
     "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n",
     "#\toutput        =      \0\n"s},
};

} // namespace

// The mode X selects no output format, so the run ends right after the echo block and its complete
// output can be compared with the literal.
TEST(Echo, EveryFieldInItsFormatThenUnknownMode)
{
    for (const EchoCase& c : echoCases) {
        SCOPED_TRACE(programName(c.program));
        const ProgramRun run = runProgram(programPath(c.program), echoArgs);
        EXPECT_EQ(run.out, c.echo);
        // The builder the other tests use writes the same text.
        EXPECT_EQ(echoBlock(c.program, echoArgs), c.echo);
        EXPECT_EQ(run.err, "Unknown output type requested\n");
        EXPECT_EQ(run.status, 255);
    }
}

TEST(Echo, EmptyModeArgumentPrintsANulCharacter)
{
    for (const EchoCase& c : echoCases) {
        SCOPED_TRACE(programName(c.program));
        // Guards the literal itself. For roamer, "#" and the tab make 2, the label 11, the equals
        // sign 1, the blanks 6, NUL and newline 2: 22, which is 11 + 11. Cut at the NUL it would
        // have 20 characters, and the search below would still succeed on that shorter text.
        ASSERT_EQ(c.nulLine.size(), static_cast<std::size_t>(labelWidth(c.program)) + 11);
        EchoValues v = modeEcho;
        v.output = '\0';
        const ProgramRun run = runProgram(programPath(c.program), withMode(""));
        // Searching with a std::string compares by length, so the NUL and the newline behind it
        // take part in the match.
        EXPECT_NE(run.out.find(c.nulLine), std::string::npos);
        EXPECT_EQ(run.out, echoBlock(c.program, v));
        EXPECT_EQ(run.err, "Unknown output type requested\n");
        EXPECT_EQ(run.status, 255);
    }
}

// Only the first character of the ninth argument counts, case-sensitively.
TEST(OutputMode, SelectionRules)
{
    const std::string ns2 = "# output format is NS2\n";
    const std::string gnu = "# output format is gnuplot\n";
    const std::string plot = "plot '-' notitle with linespoints\n";
    const std::string unknown = "Unknown output type requested\n";
    const std::string oneNode = "Gnuplot output is only possible with one mobile node.\n";
    // Mode G with 0 nodes expects the gnuplot message, not the one about needing at least 1 node,
    // which pins the order of the two checks. Both G failures also expect the format line, so it
    // is written before the node count is refused.
    struct Case {
        std::string mode;
        std::string nodes;
        int status;
        std::string afterEcho; // the mode lines (prefix of the rest when status is 0)
        std::string err;
    } cases[] = {
        {"NS2", "1", 0, ns2, ""},
        {"Gnu", "1", 0, gnu + plot, ""},
        {"G", "3", 255, gnu, oneNode},
        {"G", "0", 255, gnu, oneNode},
        {"gnuplot", "1", 255, "", unknown},
        {"n", "1", 255, "", unknown},
        {" N", "1", 255, "", unknown},
    };
    for (const Program program : bothPrograms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(programName(program)) + " mode \"" + c.mode + "\" nodes " + c.nodes);
            EchoValues v = modeEcho;
            // Uses the conversion the programs are expected to apply, so the echoed count follows
            // from the same text that is passed on the command line.
            v.numNodes = std::atoi(c.nodes.c_str());
            // The echo shows the first character alone: "NS2" gives N, while " N" gives a blank
            // and is therefore refused.
            v.output = c.mode[0];
            const ProgramRun run = runScripted(program, withMode(c.mode, c.nodes), {M, H, L});
            const std::string echo = echoBlock(program, v);
            // A successful run goes on to write a scenario after the mode lines, so just the
            // opening is compared. A refused run must end there, so its whole output has to be
            // equal.
            if (c.status == 0) {
                EXPECT_EQ(run.out.substr(0, echo.size() + c.afterEcho.size()), echo + c.afterEcho);
            } else {
                EXPECT_EQ(run.out, echo + c.afterEcho);
            }
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(run.status, c.status);
        }
    }
}

// roamer writes the initial-positions heading in both modes, zigwalk only
// in mode 'N'.
TEST(OutputMode, InitialHeadingPerProgram)
{
    const std::string& heading = initialHeading;
    struct Case {
        Program program;
        std::string mode;
        bool heading;
    } cases[] = {{Program::roamer, "N", true},
                 {Program::roamer, "G", true},
                 {Program::zigwalk, "N", true},
                 {Program::zigwalk, "G", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(programName(c.program)) + " " + c.mode);
        const ProgramRun run = runScripted(c.program, withMode(c.mode), {M, H, L});
        ASSERT_EQ(run.status, 0) << run.err;
        EchoValues v = modeEcho;
        v.output = c.mode[0];
        const std::string modeLines = c.mode == "N" ? ns2ModeLine : gnuplotModeLines;
        const std::string opening = echoBlock(c.program, v) + modeLines;
        // Must stop the test on a mismatch: compare() below throws when its start position lies
        // past the end of the output, and this check proves that the output is at least as long as
        // the opening.
        ASSERT_EQ(run.out.substr(0, opening.size()), opening);
        // The comparison yields a bool, so one line covers both cases: the heading must follow the
        // mode lines directly where it is expected and must not stand there for zigwalk in mode G.
        EXPECT_EQ(run.out.compare(opening.size(), heading.size(), heading) == 0, c.heading);
    }
}

// atoi / atof: leading blanks skipped, longest numeric prefix, 0 for text.
TEST(Parsing, NumericPrefixes)
{
    // Pairs raw arguments with the values they should parse to. The node count is an integer, so
    // "2.9" stops at the point and gives 2; the others are floating point, so "1e3" gives 1000 and
    // "  2E1xyz" gives 20.
    struct Case {
        std::vector<std::string> args;
        EchoValues echo;
        int status;
    } cases[] = {
        {{"2.9", "100", "50", "10", "5", "1", "2", "1", "N"}, {2, 100, 50, 10, 5, 1, 2, 1, 'N'}, 0},
        {{"1", "1e3", "50", "10", "5", "1", "2", "1", "N"}, {1, 1000, 50, 10, 5, 1, 2, 1, 'N'}, 0},
        {{"   7", " \t12.5", "  2E1xyz", "10", "5", "1", "2", "1", "N"},
         {7, 12.5, 20, 10, 5, 1, 2, 1, 'N'},
         0},
        {{"1", "100", "50", "10s", "5m/s", "1", "2", "1", "N"}, {1, 100, 50, 10, 5, 1, 2, 1, 'N'}, 0},
        {{"three", "100", "50", "10", "5", "1", "2", "1", "N"}, {0, 100, 50, 10, 5, 1, 2, 1, 'N'}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const ProgramRun run = runRoamer(c.args, {M, H, L});
        const std::string opening = echoBlock(Program::roamer, c.echo) + ns2ModeLine;
        if (c.status == 0) {
            EXPECT_EQ(run.out.substr(0, opening.size()), opening);
            EXPECT_EQ(run.err, "");
        } else {
            // "three" parses to 0 nodes. The refusal comes after the mode line, so the output is
            // exactly the opening and nothing more.
            EXPECT_EQ(run.out, opening);
            EXPECT_EQ(run.err, "The number of nodes must be at least 1.\n");
        }
        EXPECT_EQ(run.status, c.status);
    }
}

namespace {

// Returns the whole file as text. A file that cannot be opened gives an empty string, so the
// caller sees a failed comparison and no exception.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// mkstemp() fills in the X characters in place, hence the writable array, and creates the file.
// The descriptor is closed at once because just the name is needed; the caller removes the file.
std::string temporaryPath()
{
    char name[] = "/tmp/core_srand_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return name;
}

} // namespace

// roamer seeds with the clock alone, zigwalk with clock plus process id;
// srand is called once. Without scripted draws the real generator runs from
// that seed, so the first initial position follows from srand(seed) here.
TEST(Seeding, ClockAndProcessId)
{
    // With the clock at 1000 and the process id at 234, roamer should seed with 1000 and zigwalk
    // with 1000 + 234 = 1234.
    struct Case {
        Program program;
        unsigned seed;
    } cases[] = {{Program::roamer, 1000u}, {Program::zigwalk, 1234u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(programName(c.program));
        const std::string log = temporaryPath();
        const ProgramRun run =
            runProgram(programPath(c.program), {"1", "100", "50", "-1", "5", "1", "2", "1", "N"},
                       {.env = {"FAKE_TIME=1000", "FAKE_PID=234", "FAKE_SRAND_LOG=" + log}});
        EXPECT_EQ(run.status, 0) << run.err;
        // Compares the entire log with a single line holding the seed.
        EXPECT_EQ(readFile(log), std::to_string(c.seed) + "\n");
        std::remove(log.c_str());

        // Replays the program's first draws in the test process. This works while both use the
        // same C library generator and the program draws the flag, x and y in this order; an added
        // or moved draw would shift the positions.
        std::srand(c.seed);
        std::rand(); // the moving flag
        // The divisor is the largest value glibc's rand() returns, so the quotient lies in 0 to 1
        // and is scaled by the maximum x of 100, then by the maximum y of 50 for the next draw.
        const double x = std::rand() / 2147483647.0 * 100;
        const double y = std::rand() / 2147483647.0 * 50;
        char lines[256];
        // Strictly inside the arena, so zigwalk's clamp leaves them alone
        // unless a draw hits an edge exactly.
        std::snprintf(lines, sizeof lines, "$node_(0) set X_ %.12f\n$node_(0) set Y_ %.12f\n", x,
                      y);
        // Both lines are searched for as one text, so they must be adjacent, with X before Y, and
        // agree to all 12 decimals.
        EXPECT_NE(run.out.find(lines), std::string::npos) << run.out;
    }
}

// Two roamer runs in the same second give the same scenario; another
// second gives another one.
TEST(Seeding, RoamerDependsOnTheClockOnly)
{
    const std::vector<std::string> args = {"3", "100", "50", "20", "5", "1", "2", "1", "N"};
    // Runs the same arguments under a given clock and process id, with no scripted draws, so that
    // the seed decides the output.
    auto at = [&](const char* time, const char* pid) {
        return runProgram(roamerPath(), args, {.env = {time, pid}});
    };
    const ProgramRun a = at("FAKE_TIME=5000", "FAKE_PID=1");
    const ProgramRun b = at("FAKE_TIME=5000", "FAKE_PID=2");
    // Takes the process id of the first run again, so the clock is the one input that differs
    // between a and c.
    const ProgramRun c = at("FAKE_TIME=5001", "FAKE_PID=1");
    // Without a successful first run, two equal error outputs would pass the comparison below and
    // prove nothing about seeding.
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
}
