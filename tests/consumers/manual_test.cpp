// The manual pages render cleanly, document every error the programs
// write, and install with the programs.
#include "consumer_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using namespace consumers;
using testing_support::runProgram;

namespace {

// Takes the page from the source tree, so the tests read the pages as they stand there and not
// copies that happen to be installed.
std::string pagePath(const std::string& program)
{
    return std::string(SCENARIO_SOURCE_DIR) + "/docs/" + program + ".1";
}

// The page as plain ASCII text on very long lines: man strips the
// emphasis when its output is not a terminal.
std::string renderPage(const std::string& man, const std::string& program, std::string* err = nullptr)
{
    // The -l option makes man format this very file instead of searching its installed pages. A
    // width of 1000 keeps a long message from being split or hyphenated at a line end, where a
    // substring search would miss it.
    const auto run = runProgram(man, {"--warnings=w", "-l", pagePath(program)},
                                {.env = {"MANWIDTH=1000", "LC_ALL=C", "MANPAGER=cat", "PAGER=cat"},
                                 .fake = false});
    EXPECT_EQ(run.status, 0) << run.err;
    // The warnings go back to the caller only on request; a failing exit status is reported here
    // either way.
    if (err != nullptr)
        *err = run.err;
    return run.out;
}

// The parameter is a program's name, which gives both the page to render and the binary to run.
class ManPage : public testing::TestWithParam<std::string> {};

TEST_P(ManPage, RendersWithoutWarnings)
{
    const std::string groff = findTool("groff");
    const std::string man = findTool("man");
    // Either formatter alone is enough to run the test, so it is skipped only when both are
    // absent.
    if (groff.empty() && man.empty())
        GTEST_SKIP() << "neither groff nor man is installed (Debian packages groff-base, man-db)";
    if (!groff.empty()) {
        // With -z groff formats the page but prints nothing, and -ww turns on all its warnings, so
        // standard error must stay empty.
        const auto run = runProgram(groff, {"-man", "-ww", "-z", pagePath(GetParam())}, {.fake = false});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << "groff warned";
    }
    if (!man.empty()) {
        std::string err;
        const std::string text = renderPage(man, GetParam(), &err);
        EXPECT_EQ(err, "") << "man warned";
        // The line feeds on both sides demand a heading alone on an unindented line; the same word
        // inside a paragraph does not count.
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ARGUMENTS", "OUTPUT", "EXIT STATUS",
                                    "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"})
            EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
}

struct ErrorCase {
    std::vector<std::string> args;
    std::string message; // on standard error, without the line feed
    // Set only for the write error: on Linux every write to /dev/full fails for lack of space.
    std::string stdoutPath = "";
};

// The cases common to both programs vary the accepted arguments 1 100 100 10 5 2 3 1 N, so that
// each run meets the one error it names.
std::vector<ErrorCase> errorCases(bool zigwalk)
{
    std::vector<ErrorCase> cases = {
        {{"1", "100", "100", "10", "5", "2", "3", "1", "X"}, "Unknown output type requested"},
        {{"2", "100", "100", "10", "5", "2", "3", "1", "G"},
         "Gnuplot output is only possible with one mobile node."},
        {{"0", "100", "100", "10", "5", "2", "3", "1", "N"}, "The number of nodes must be at least 1."},
        {{"1", "-1", "100", "10", "5", "2", "3", "1", "N"}, "The arena sides must be finite and not negative."},
        {{"1", "0", "0", "10", "5", "2", "3", "1", "N"}, "The arena must not have both sides 0."},
        {{"1", "100", "100", "10", "inf", "2", "3", "1", "N"}, "The speed range must be finite."},
        {{"1", "100", "100", "10", "1", "2", "3", "1", "N"}, "The speed range must not reach below 0."},
        {{"1", "100", "100", "10", "0", "0", "3", "1", "N"}, "The speed range must include a speed above 0."},
        {{"1", "100", "100", "10", "5", "2", "nan", "1", "N"}, "The pause range must be finite."},
        {{"1", "100", "100", "10", "5", "2", "1", "2", "N"}, "The pause range must not reach below 0."},
        {{"1", "100", "100", "inf", "5", "2", "3", "1", "N"}, "The end time must not be infinite."},
        {{"1", "100", "100", "1e300", "5", "2", "3", "1", "N"},
         "The end time is out of reach of the speed and pause ranges."},
        {{"1", "100", "100", "10", "5", "2", "3", "1", "N"}, "Error writing output: ", "/dev/full"},
    };
    if (zigwalk) {
        // Exactly at the limit: twice 0.00001 is 0.00002, and the side must be more than that.
        cases.push_back({{"1", "0.00002", "100", "10", "5", "2", "3", "1", "N"},
                         "The arena sides must be more than twice the edge margin of 0.00001."});
        // The upper limit itself, 2^37, is already refused.
        cases.push_back({{"1", "100", "137438953472", "10", "5", "2", "3", "1", "N"},
                         "The arena sides must be less than 2^37 (137438953472)."});
    }
    return cases;
}

TEST_P(ManPage, DocumentsEveryErrorTheProgramWrites)
{
    const std::string man = findTool("man");
    if (man.empty())
        GTEST_SKIP() << "man is not installed (Debian package man-db)";
    const bool zigwalk = GetParam() == "zigwalk";
    const std::string program = zigwalk ? testing_support::zigwalkPath() : testing_support::roamerPath();
    const std::string page = squeeze(renderPage(man, GetParam()));

    // Without arguments the program prints its usage on standard output and exits with 255, the
    // status of the error cases too.
    const auto usage = runProgram(program, {});
    EXPECT_EQ(usage.status, 255);
    std::istringstream lines(usage.out);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_NE(page.find(squeeze(line)), std::string::npos) << "usage line not in the page: " << line;

    for (const ErrorCase& c : errorCases(zigwalk)) {
        const auto run = runProgram(program, c.args, {.stdoutPath = c.stdoutPath});
        EXPECT_EQ(run.status, 255) << c.message;
        // Only the start has to match, since a line feed or the system's reason may follow the
        // message.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        // A message that goes on with a reason is documented with a
        // placeholder for it.
        const std::string documented = c.message.back() == ' ' ? c.message + "reason" : c.message;
        // The write error, for example, is looked up as "Error writing output: reason".
        EXPECT_NE(page.find(documented), std::string::npos) << "not in the page: " << documented;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ManPage, testing::Values("roamer", "zigwalk"),
                         [](const auto& info) { return info.param; });

bool isExecutable(const std::filesystem::path& p)
{
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat st{};
    // Directories carry execute bits too, hence the test for a regular file. A path that cannot be
    // examined counts as not executable.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

TEST(Install, PutsTheProgramsAndTheirPagesUnderThePrefix)
{
    ScratchDir dir;
    // The install step copies what is already built, so the programs must be built first. The
    // scratch prefix replaces the configured one.
    const auto run = runProgram(SCENARIO_CMAKE_COMMAND, {"--install", SCENARIO_BINARY_DIR, "--prefix", dir.path},
                                {.fake = false, .timeoutSeconds = 60});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::filesystem::path prefix = dir.path;
    EXPECT_TRUE(isExecutable(prefix / "bin/roamer"));
    EXPECT_TRUE(isExecutable(prefix / "bin/zigwalk"));
    EXPECT_TRUE(isExecutable(prefix / "bin/mobstat"));
    for (const std::string program : {"roamer", "zigwalk", "mobstat"}) {
        const auto installed = prefix / "share/man/man1" / (program + ".1");
        ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
        // The contents must be identical, so compressing or editing the pages during installation
        // would fail here.
        EXPECT_EQ(readFile(installed.string()), readFile(pagePath(program)));
    }
}

} // namespace
