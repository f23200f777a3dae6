/*
 * Turns the argument vector into a Settings. parseCommandLine splits each argument into a name and
 * a value, finds the option's row in the table and calls that row's take function, which stores
 * the value or returns the text of an error. Rules that span several options wait until every
 * argument has been read: checkTogether then picks the mode from the recorded options and judges
 * the combination, because an option may stand before the one that selects its mode. An empty
 * string means success throughout, and parseCommandLine alone passes the errors on to usageError.
 */
#include "options.h"

#include "god_table.h"
#include "trace_reader.h"

#include <cmath>
#include <cstdio>

namespace mobstat {

// The defaults quoted here are plain text, not derived from the code: the 250 is set in
// parseCommandLine and the 2000 of --ns2-god in checkTogether, so a change there has to be
// repeated here.
const char usageText[] =
    "Usage: mobstat [OPTION]... [FILE]\n"
    "Reports what an NS2 mobility script means for a wireless network: its\n"
    "movement, whether the movement has settled, and the links between nodes.\n"
    "With no FILE, or when FILE is -, reads standard input.\n"
    "FILE may also be a BonnMotion scenario (NAME.movements[.gz], NAME.params beside it).\n"
    "\n"
    "  -r R[,R...]       radio ranges (default 250)\n"
    "  --inclusive       nodes at exactly the range are linked too\n"
    "  --no-links        leave the link figures out\n"
    "  --begin T         start of the window (default 0)\n"
    "  --end T           end of the window (default the trace's endTime, else its last event)\n"
    "  --interval DT     step of the connectivity samples (default a thousandth of the window)\n"
    "  --format F        text (default), json or csv\n"
    "  --per-node FILE   one CSV row per node into FILE\n"
    "  --links FILE      every link interval of the one range into FILE\n"
    "  --series DT       a time series at begin, begin + DT, ... instead of the report\n"
    "  --view FILE       a page that plays the scenario with its links into FILE (HTML)\n"
    "  --gnuplot         the series as a gnuplot command that draws the mean speed\n"
    "  --memory SIZE     the memory the link analysis may count on, as 512M or 16G\n"
    "                    (default the machine's)\n"
    "  --threads N       worker threads of the link analysis, all ranges together (default one per core)\n"
    "  --cut T           instead of the report, the trace from time T on, with times T less\n"
    "  --ns2-god         instead of the report, the trace with ns-2's god table of hop counts\n"
    "                    merged in (at one range, -r, default 250)\n"
    "  --from F          the input's format: ns2 or bonnmotion (default: what its first byte shows)\n"
    "  --to ns2          instead of the report, the scenario as an NS2 mobility script\n"
    "  --max-nodes N     the most nodes the trace may name (default 10000000; with\n"
    "                    --ns2-god 2000, at most 65534)\n"
    "  -h, --help        this text\n";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "mobstat: %s\n%s", message.c_str(), usageText);
    return 2;
}

namespace {

// An infinity or a NaN that parseNumber might accept is refused here, so the comparisons of the
// callers only ever meet ordinary numbers.
bool finiteNumber(std::string_view text, double& v) { return parseNumber(text, v) && std::isfinite(v); }

// Plain decimal digits, at least one and at most maxDigits of them.
bool wholeNumber(std::string_view text, std::size_t maxDigits, long& n)
{
    // The length counts characters, leading zeros included: with a bound of 4, "00001" is refused
    // although its value is 1. The bound and the digit test together let std::stol run without
    // throwing where long has 64 bits. A sign is refused too.
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    n = std::stol(std::string(text));
    return true;
}

// A size as 512M or 1.5G: a number above 0, then K, M, G or T (powers
// of 1024).
bool parseSize(std::string_view text, double& bytes)
{
    // text.back() below is undefined on an empty view.
    if (text.empty())
        return false;
    const std::string_view units = "KMGT";
    // The position in the string is the power less one: K is 0 and T is 3. A plain "512" ends in a
    // digit, is not found and is refused, as is a lower-case unit.
    const std::size_t unit = units.find(text.back());
    double v = 0;
    // The cap on v comes before the multiplication, so the largest result, 1e9 times 1024 to the
    // fourth, is about 1.1e21 and still finite.
    if (unit == std::string_view::npos || !finiteNumber(text.substr(0, text.size() - 1), v) || !(v > 0) ||
        v > 1e9)
        return false;
    // "1.5G" has unit 2, so it gives 1.5 * 1024^3 = 1610612736 bytes.
    bytes = v * std::pow(1024.0, static_cast<double>(unit + 1));
    return true;
}

bool parseRanges(std::string_view text, std::vector<double>& ranges)
{
    // A new list replaces the default and any earlier -r: "-r 100 -r 200" leaves only 200.
    ranges.clear();
    for (;;) {
        const std::size_t comma = text.find(',');
        double r = 0;
        // Without a comma, find returns npos and substr takes all the rest. Both bounds are
        // themselves allowed.
        if (!finiteNumber(text.substr(0, comma), r) || !(r >= minRange && r <= maxMagnitude))
            return false;
        // Order and duplicates are kept: "250,250" counts as two ranges, which the checks for
        // exactly one range then refuse.
        ranges.push_back(r);
        if (comma == std::string_view::npos)
            return true;
        // "100,250" has its comma at 3, so four characters go and the next round reads "250",
        // finds no comma and ends the loop.
        text.remove_prefix(comma + 1);
    }
}

// A time or a step: a finite number of the analysis' domain.
std::string number(const std::string& name, std::string_view value, double& v)
{
    // v is usually a field of Settings itself, so a refused value may stay in it. That does no
    // harm as long as the caller gives up on the first error, as parseCommandLine does.
    if (!finiteNumber(value, v))
        return "option " + name + ": not a finite number: '" + std::string(value) + "'";
    if (!inDomain(v))
        return "option " + name + ": '" + std::string(value) + "' is out of range (at most 1e150 in magnitude)";
    return "";
}

// A step of the samples or of the series: above 0.
std::string step(const std::string& name, std::string_view value, double& v)
{
    std::string error = number(name, value, v);
    // The sign is looked at only when number() accepted the text, so its more exact message is not
    // replaced.
    if (error.empty() && !(v > 0))
        error = "option " + name + " must be above 0";
    return error;
}

std::string takeRanges(Settings& s, const std::string& name, std::string_view value)
{
    // How many ranges are allowed depends on the mode and on other options, so the count is left
    // to checkTogether.
    if (parseRanges(value, s.analysis.ranges))
        return "";
    return "option " + name + ": ranges must be numbers from 1e-150 to 1e150: '" + std::string(value) + "'";
}

std::string takeEnd(Settings& s, const std::string& name, std::string_view value)
{
    // checkTogether compares the end with the begin only when this flag is set; otherwise the end
    // is still to come from the trace.
    s.analysis.endGiven = true;
    return number(name, value, s.analysis.end);
}

std::string takeFormat(Settings& s, const std::string&, std::string_view value)
{
    if (value == "text")
        s.format = ReportFormat::text;
    else if (value == "json")
        s.format = ReportFormat::json;
    else if (value == "csv")
        s.format = ReportFormat::csv;
    else
        return "unknown format '" + std::string(value) + "' (text, json or csv)";
    return "";
}

std::string takeMemory(Settings& s, const std::string& name, std::string_view value)
{
    if (parseSize(value, s.analysis.memory))
        return "";
    return "option " + name + " needs a size in bytes with K, M, G or T after it, such as 16G: '" +
           std::string(value) + "'";
}

std::string takeThreads(Settings& s, const std::string& name, std::string_view value)
{
    long n = 0;
    // Four digits are just enough for 1024, the largest count; n < 1 catches "0".
    if (!wholeNumber(value, 4, n) || n < 1 || n > 1024)
        return "option " + name + " needs a whole number from 1 to 1024";
    s.analysis.threads = static_cast<unsigned>(n);
    return "";
}

std::string takeCut(Settings& s, const std::string& name, std::string_view value)
{
    std::string error = number(name, value, s.cut);
    // Zero is a valid time to cut at; only times below it are refused.
    if (error.empty() && s.cut < 0)
        error = "option " + name + " must not be negative";
    return error;
}

std::string takeFrom(Settings& s, const std::string&, std::string_view value)
{
    if (value == "ns2")
        s.from = FormatChoice::ns2;
    else if (value == "bonnmotion")
        s.from = FormatChoice::bonnmotion;
    else
        return "unknown input format '" + std::string(value) + "' (ns2 or bonnmotion)";
    return "";
}

std::string takeTo(Settings&, const std::string&, std::string_view value)
{
    // Nothing is stored: the table row's selects already asks for Mode::toNs2, and this only
    // checks the word.
    return value == "ns2" ? "" : "unknown output format '" + std::string(value) + "' (ns2)";
}

std::string takeMaxNodes(Settings& s, const std::string& name, std::string_view value)
{
    long n = 0;
    // Widened to 64 bits before the one is added, so the sum cannot overflow a narrower type. The
    // lower bound of --ns2-god cannot be tested here, as the mode is not known until all options
    // are read.
    constexpr long most = std::int64_t{maxNodeNumber} + 1;
    if (!wholeNumber(value, 10, n) || n < 1 || n > most)
        return "option " + name + " needs a whole number from 1 to " + std::to_string(most);
    s.maxNodes = n;
    return "";
}

// One bit per mode in the order of the enum: report is 1 and series 2, so figures is 3; god is 16,
// which makes the next set 19.
constexpr Modes figures = modes(Mode::report, Mode::series);
constexpr Modes figuresAndGod = modes(Mode::report, Mode::series, Mode::god);

// A row names the fields it sets; the others keep their defaults (no
// argument, every mode, no mode asked for, the usual message).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
const Option table[] = {
    {.names = {"-r", "--range"}, .argument = Argument::value, .applies = figuresAndGod, .take = takeRanges},
    {.names = {"--inclusive"}, .applies = figuresAndGod,
     .take = [](Settings& s, const std::string&, std::string_view) { s.analysis.inclusive = true; return std::string(); }},
    {.names = {"--no-links"}, .applies = figures,
     .take = [](Settings& s, const std::string&, std::string_view) { s.links = false; return std::string(); }},
    {.names = {"--begin"}, .argument = Argument::value, .applies = figures,
     .take = [](Settings& s, const std::string& name, std::string_view v) { return number(name, v, s.analysis.begin); }},
    {.names = {"--end"}, .argument = Argument::value, .applies = figuresAndGod, .take = takeEnd},
    {.names = {"--interval"}, .argument = Argument::value, .applies = figures,
     .take = [](Settings& s, const std::string& name, std::string_view v) { return step(name, v, s.analysis.interval); }},
    {.names = {"--format"}, .argument = Argument::value, .applies = modes(Mode::report),
     .misplaced = "--format does not apply to --series (CSV, or --gnuplot)", .take = takeFormat},
    {.names = {"--per-node"}, .argument = Argument::file, .applies = figures,
     .take = [](Settings& s, const std::string&, std::string_view v) { s.perNodePath = v; return std::string(); }},
    {.names = {"--links"}, .argument = Argument::file, .applies = figures,
     .take = [](Settings& s, const std::string&, std::string_view v) { s.linksPath = v; return std::string(); }},
    {.names = {"--series"}, .argument = Argument::value, .applies = modes(Mode::series), .selects = Mode::series,
     .take = [](Settings& s, const std::string& name, std::string_view v) { return step(name, v, s.analysis.seriesStep); }},
    {.names = {"--view"}, .argument = Argument::file, .applies = figures,
     .take = [](Settings& s, const std::string&, std::string_view v) { s.viewPath = v; return std::string(); }},
    {.names = {"--gnuplot"}, .applies = modes(Mode::series), .misplaced = "--gnuplot goes with --series",
     .take = [](Settings& s, const std::string&, std::string_view) { s.gnuplot = true; return std::string(); }},
    {.names = {"--memory"}, .argument = Argument::value, .applies = figures, .take = takeMemory},
    {.names = {"--threads"}, .argument = Argument::value, .applies = figuresAndGod, .take = takeThreads},
    {.names = {"--cut"}, .argument = Argument::value, .applies = modes(Mode::cut), .selects = Mode::cut,
     .take = takeCut},
    {.names = {"--ns2-god"}, .applies = modes(Mode::god), .selects = Mode::god,
     .take = [](Settings&, const std::string&, std::string_view) { return std::string(); }},
    {.names = {"--from"}, .argument = Argument::value, .take = takeFrom},
    {.names = {"--to"}, .argument = Argument::value, .applies = modes(Mode::toNs2), .selects = Mode::toNs2,
     .take = takeTo},
    {.names = {"--max-nodes"}, .argument = Argument::value, .take = takeMaxNodes},
    {.names = {"-h", "--help"},
     .take = [](Settings& s, const std::string&, std::string_view) { s.help = true; return std::string(); }},
};
// clang-format on
#pragma GCC diagnostic pop

// The name a mode is known by in a message.
std::string modeName(Mode m)
{
    switch (m) {
    case Mode::report:
        return "the report";
    case Mode::series:
        return "--series";
    case Mode::toNs2:
        return "--to";
    case Mode::cut:
        return "--cut";
    case Mode::god:
        return "--ns2-god";
    }
    return "";
}

const Option* findOption(std::string_view name)
{
    // A row with a single name has an empty second one, which must not match an empty search text.
    // The pointer returned refers to the static table, so it stays valid, and comparing two of
    // them tells whether they are the same option.
    for (const Option& o : table)
        for (std::string_view n : o.names)
            if (!n.empty() && n == name)
                return &o;
    return nullptr;
}

// A short name that takes a value may have it joined ("-r250").
const Option* joinedShortOption(std::string_view arg)
{
    if (arg.size() <= 2 || arg[0] != '-' || arg[1] == '-')
        return nullptr;
    // "-r250" finds -r, which takes a value. "-help" finds -h, a flag, so it yields null here and
    // the caller looks up the whole word, which is unknown.
    const Option* o = findOption(arg.substr(0, 2));
    return o != nullptr && o->argument != Argument::none ? o : nullptr;
}

// The mode the options given ask for: a trace writer's, else the
// series', else the report. Returns the usage error of two trace writers,
// named in the order of Mode.
std::string chooseMode(Settings& s)
{
    // A set of bits, so an option given twice asks for its mode once: "--cut 5 --cut 9" is no
    // conflict, and the later value holds.
    Modes asked = 0;
    for (const GivenOption& g : s.given)
        if (g.option->selects)
            asked |= modes(*g.option->selects);
    std::vector<Mode> traces;
    // Walking the modes in a fixed order makes the message independent of the command line:
    // "--ns2-god --cut 5" still names --cut first.
    for (Mode m : {Mode::toNs2, Mode::cut, Mode::god})
        if ((asked & modes(m)) != 0)
            traces.push_back(m);
    if (traces.size() > 1)
        return modeName(traces[0]) + " and " + modeName(traces[1]) + " exclude each other";
    // A trace writer beats --series without an error here; misplacedOption then reports it, as
    // "--series 10 --cut 5" ends with "option --series does not apply to --cut".
    s.mode = !traces.empty() ? traces[0] : (asked & modes(Mode::series)) != 0 ? Mode::series : Mode::report;
    return "";
}

// The first option given that does not apply to the mode, as a usage
// error.
std::string misplacedOption(const Settings& s)
{
    // Relies on s.mode, so chooseMode must have run. The row's own wording is used only for the
    // report and the series; in a trace mode --format gets the general message.
    for (const GivenOption& g : s.given)
        if ((g.option->applies & modes(s.mode)) == 0)
            return !writesTrace(s.mode) && !g.option->misplaced.empty()
                       ? std::string(g.option->misplaced)
                       : "option " + g.name + " does not apply to " + modeName(s.mode);
    return "";
}

bool given(const Settings& s, std::string_view name)
{
    // Rows are compared, not the typed text, so an option is found under either of its names.
    const Option* o = findOption(name);
    for (const GivenOption& g : s.given)
        if (g.option == o)
            return true;
    return false;
}

// What the options mean together, once each has been read.
std::string checkTogether(Settings& s)
{
    // The order of the checks decides which error is shown when several apply, and the later ones
    // rely on the mode chosen here.
    std::string error = chooseMode(s);
    if (error.empty() && s.mode == Mode::toNs2 && s.from == FormatChoice::ns2)
        error = "--to ns2 writes a BonnMotion scenario as an NS2 script: not with --from ns2";
    // A trace writer takes only the options that shape its trace.
    if (error.empty() && writesTrace(s.mode))
        error = misplacedOption(s);
    if (!error.empty())
        return error;
    const bool god = s.mode == Mode::god;
    // The default range satisfies this; only a list such as "-r 100,200" fails. main reads
    // ranges[0] in this mode without testing for it.
    if (god && s.analysis.ranges.size() != 1)
        return "--ns2-god needs exactly one range";
    // The god table holds every pair of nodes: its bound is far lower.
    if (god && s.maxNodes && *s.maxNodes > godMaxNodes)
        return "option --max-nodes needs a whole number from 1 to " + std::to_string(godMaxNodes) + " with --ns2-god";
    // The default depends on the mode, which is why maxNodes stays unset until now. From here on
    // it has a value, and main dereferences it without a test.
    if (!s.maxNodes)
        s.maxNodes = god ? 2000 : defaultMaxNodes;
    // An end equal to the begin is refused too, as the window would be empty. The message quotes
    // the 0 when the user never typed a begin.
    if (s.analysis.endGiven && !(s.analysis.end > s.analysis.begin))
        return given(s, "--begin") ? "--end must be after --begin" : "--end must be after the begin, 0";
    if (!writesTrace(s.mode))
        error = misplacedOption(s);
    if (!error.empty())
        return error;
    if (!s.links && !s.linksPath.empty())
        return "--links and --no-links exclude each other";
    if (!s.linksPath.empty() && s.analysis.ranges.size() != 1)
        return "--links needs exactly one range";
    // With --no-links the number of ranges does not matter to the page, so it is not checked.
    if (!s.viewPath.empty() && s.links && s.analysis.ranges.size() != 1)
        return "--view needs exactly one range";
    // Has to follow the checks above, which count the ranges. An empty list is what carries
    // --no-links onward: main then hands the view a range of -1.
    if (!s.links)
        s.analysis.ranges.clear();
    return "";
}

} // namespace

std::span<const Option> optionTable() { return table; }

int parseCommandLine(int argc, char* argv[], Settings& s)
{
    // Set before the loop, so that any -r replaces it.
    s.analysis.ranges = {250.0};
    for (int i = 1; i < argc; ++i) {
        const std::string_view whole = argv[i];
        std::string_view arg = whole, value;
        bool hasValue = false;
        const Option* option = nullptr;
        // "--" alone is too short for this branch and ends as an unknown option; it does not mark
        // the end of the options.
        if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            // Only the first '=' splits: "--links=a=b" names the file "a=b". After "--end="
            // hasValue is true with an empty value, so the next argument is not taken in its
            // place.
            const std::size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
            option = findOption(arg);
        } else if ((option = joinedShortOption(arg)) != nullptr) {
            // The value has to be cut off before arg is shortened to the name: "-r250" gives
            // "250", then "-r".
            value = arg.substr(2);
            arg = arg.substr(0, 2);
            hasValue = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            option = findOption(arg);
        } else {
            // "-" and an empty argument arrive here too and count as the input, so a second file
            // after either is refused. The optional tells them from no file at all.
            if (s.input)
                return usageError("only one input file can be given");
            s.input = std::string(arg);
            continue;
        }
        // The argument is quoted as typed, with any "=value" that was split off.
        if (option == nullptr)
            return usageError("unknown option " + std::string(whole));
        const std::string name(arg);
        switch (option->argument) {
        case Argument::none:
            // Only the "--name=value" form gets here, since joinedShortOption never returns a
            // flag.
            if (hasValue)
                return usageError("option " + name + " takes no value");
            break;
        case Argument::value:
        case Argument::file:
            // The next argument is taken whatever it looks like, so "--begin -5" reads a negative
            // time rather than an option.
            if (!hasValue && i + 1 < argc) {
                value = argv[++i];
                hasValue = true;
            }
            // An empty path in Settings means the file was not asked for, so an empty name must be
            // refused instead of being ignored.
            if (!hasValue || (option->argument == Argument::file && value.empty()))
                return usageError("option " + name +
                                  (option->argument == Argument::file ? " needs a file name" : " needs a value"));
            break;
        }
        const std::string error = option->take(s, name, value);
        if (!error.empty())
            return usageError(error);
        // Help ends the reading at once: later arguments and the joint checks are skipped, and
        // maxNodes may stay unset. A mistake before it has already been reported.
        if (s.help)
            return 0;
        // Recorded only after its value was accepted. chooseMode, misplacedOption and given work
        // from this list, so an option left out of it would escape their checks.
        s.given.push_back(GivenOption{option, name});
    }
    const std::string error = checkTogether(s);
    return error.empty() ? 0 : usageError(error);
}

} // namespace mobstat
