// mobstat's table of options: the options it knows are those the usage
// text lists, each with the argument the text shows; and what a command
// line sets, mode by mode.
#include "options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace mobstat;

namespace {

// An option line of the usage text: "  -h, --help        this text" or
// "  --end T           end of ...": its names, and the word after them
// ("T", "FILE"), if any.
struct UsageLine {
    std::vector<std::string> names;
    std::string argument;
};

std::vector<UsageLine> usageLines()
{
    std::vector<UsageLine> lines;
    std::istringstream in(usageText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  -", 0) != 0)
            continue;
        // The description starts after a run of at least two blanks.
        const std::size_t gap = line.find("  ", 2);
        std::istringstream head(line.substr(2, gap - 2));
        UsageLine u;
        for (std::string word; head >> word;) {
            if (word.back() == ',')
                word.pop_back();
            if (word[0] == '-')
                u.names.push_back(word);
            else
                u.argument = word;
        }
        lines.push_back(u);
    }
    return lines;
}

const Option* rowNamed(const std::string& name)
{
    for (const Option& o : optionTable())
        for (std::string_view n : o.names)
            if (!n.empty() && n == name)
                return &o;
    return nullptr;
}

TEST(OptionTable, NamesTheOptionsOfTheUsageTextWithTheirArguments)
{
    const std::vector<UsageLine> lines = usageLines();
    // -r, --inclusive, ..., -h: the lines the text has today at least.
    ASSERT_GE(lines.size(), 19u);
    std::set<const Option*> listed;
    for (const UsageLine& u : lines) {
        ASSERT_FALSE(u.names.empty());
        for (const std::string& name : u.names) {
            const Option* o = rowNamed(name);
            ASSERT_NE(o, nullptr) << name << " is in the usage text, not in the table";
            listed.insert(o);
            const Argument expected = u.argument.empty()      ? Argument::none
                                      : u.argument == "FILE" ? Argument::file
                                                             : Argument::value;
            EXPECT_EQ(o->argument, expected) << name << " " << u.argument;
        }
    }
    for (const Option& o : optionTable()) {
        EXPECT_TRUE(listed.count(&o)) << o.names[0] << " is in the table, not in the usage text";
        EXPECT_NE(o.take, nullptr) << o.names[0];
        EXPECT_NE(o.applies, 0u) << o.names[0];
        // A row that asks for a mode applies in it.
        if (o.selects) {
            EXPECT_NE(o.applies & modes(*o.selects), 0u) << o.names[0];
        }
    }
}

struct Parsed {
    int status = 0;
    Settings s;
};

Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "mobstat");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    p.status = parseCommandLine(static_cast<int>(args.size()), argv.data(), p.s);
    return p;
}

TEST(OptionTable, ACommandLineSetsWhatItsOptionsSay)
{
    {
        const Parsed p = parse({"-r100,200", "--inclusive", "--end=5", "--begin", "1", "--threads", "3",
                                "--max-nodes", "7", "--from", "bonnmotion", "--format", "json", "--memory", "2K",
                                "--interval", "0.5", "in.tcl"});
        ASSERT_EQ(p.status, 0);
        EXPECT_EQ(p.s.mode, Mode::report);
        EXPECT_EQ(p.s.analysis.ranges, (std::vector<double>{100, 200}));
        EXPECT_TRUE(p.s.analysis.inclusive);
        EXPECT_TRUE(p.s.analysis.endGiven);
        EXPECT_EQ(p.s.analysis.end, 5);
        EXPECT_EQ(p.s.analysis.begin, 1);
        EXPECT_EQ(p.s.analysis.threads, 3u);
        EXPECT_EQ(p.s.analysis.memory, 2048);
        EXPECT_EQ(p.s.analysis.interval, 0.5);
        EXPECT_EQ(p.s.maxNodes, 7);
        EXPECT_EQ(p.s.from, FormatChoice::bonnmotion);
        EXPECT_EQ(p.s.format, ReportFormat::json);
        EXPECT_EQ(p.s.input, "in.tcl");
        ASSERT_EQ(p.s.given.size(), 10u); // every option but the input file
        EXPECT_EQ(p.s.given[0].name, "-r");
        EXPECT_EQ(p.s.given[2].name, "--end");
    }
    {
        const Parsed p = parse({"--series", "2", "--gnuplot", "--no-links", "-"});
        ASSERT_EQ(p.status, 0);
        EXPECT_EQ(p.s.mode, Mode::series);
        EXPECT_EQ(p.s.analysis.seriesStep, 2);
        EXPECT_TRUE(p.s.gnuplot);
        EXPECT_FALSE(p.s.links);
        EXPECT_TRUE(p.s.analysis.ranges.empty()); // no links, no ranges
        EXPECT_EQ(p.s.maxNodes, defaultMaxNodes);
        EXPECT_EQ(p.s.input, "-");
    }
    {
        const Parsed p = parse({"--ns2-god", "--range", "50", "--end", "9"});
        ASSERT_EQ(p.status, 0);
        EXPECT_EQ(p.s.mode, Mode::god);
        EXPECT_EQ(p.s.analysis.ranges, (std::vector<double>{50}));
        EXPECT_EQ(p.s.maxNodes, 2000); // the god table's own default
        EXPECT_FALSE(p.s.input.has_value());
    }
    {
        const Parsed p = parse({"--cut=3.5", "--per-node"}); // --per-node takes the next argument
        EXPECT_EQ(p.status, 2);
        const Parsed q = parse({"--cut", "3.5"});
        ASSERT_EQ(q.status, 0);
        EXPECT_EQ(q.s.mode, Mode::cut);
        EXPECT_EQ(q.s.cut, 3.5);
        EXPECT_EQ(q.s.maxNodes, defaultMaxNodes);
    }
    {
        const Parsed p = parse({"--to", "ns2", "a.movements.gz"});
        ASSERT_EQ(p.status, 0);
        EXPECT_EQ(p.s.mode, Mode::toNs2);
        EXPECT_EQ(p.s.input, "a.movements.gz");
    }
    {
        // A value is the next argument whatever it looks like.
        const Parsed p = parse({"--per-node", "--links", "--links", "-r"});
        ASSERT_EQ(p.status, 0);
        EXPECT_EQ(p.s.perNodePath, "--links");
        EXPECT_EQ(p.s.linksPath, "-r");
    }
    {
        const Parsed p = parse({"--help", "--frobnicate"});
        EXPECT_EQ(p.status, 0);
        EXPECT_TRUE(p.s.help);
    }
}

} // namespace
