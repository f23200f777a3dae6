/*
 * Turns trace text and simulator reports into data that can be compared. parseNs2Trace builds a
 * Motion, which positionAt and godHopsAt replay up to a given time, while parseProbes and
 * parseGodDumps read printed reports and pass lines they do not recognise back to the caller. The
 * other functions find tools, handle scratch files and text, and prepare shell commands and probe
 * times.
 */
#include "consumer_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace consumers {

std::string findTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // A shell would read an empty entry as the current directory; here it is skipped.
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "consumers-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. On failure
    // path stays empty, which tells the destructor to remove nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        path = pattern;
}

ScratchDir::~ScratchDir()
{
    if (!path.empty()) {
        // With an error_code, a failed removal is reported here instead of being thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

std::string squeeze(const std::string& text)
{
    std::string s;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        // Testing for an empty s drops leading blanks, but a trailing run still leaves one space:
        // " a\n\tb\n" becomes "a b ".
        if (blank && (s.empty() || s.back() == ' '))
            continue;
        s += blank ? ' ' : c;
    }
    return s;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> shellInDirectory(const std::string& dir, const std::string& program,
                                          const std::vector<std::string>& args)
{
    // A failed cd keeps the program from starting, and exec replaces the shell, so the exit status
    // is the program's own.
    std::string command = "cd '" + dir + "' && exec '" + program + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    return {"-c", command};
}

bool isNs2Banner(const std::string& line)
{
    // The empty last alternative is what accepts an empty line. The regex is static so that it is
    // compiled once, not per line.
    static const std::regex banner(
        R"(num_nodes is set [0-9]+|INITIALIZE THE LIST xListHead|SORTING LISTS \.\.\.DONE!|)");
    return std::regex_match(line, banner);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

Motion parseNs2Trace(const std::string& text)
{
    Motion m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '$')
            continue;
        int node = 0;
        char axis = 0;
        double value = 0.0;
        SetDest d{};
        int used = 0;
        // %n stores the characters consumed and is not part of sscanf's count. Comparing it with
        // the line's length rejects trailing text, and also a missing closing quote in the forms
        // below, where %n is never reached and used stays 0.
        if (std::sscanf(line.c_str(), "$node_(%d) set %c_ %lf%n", &node, &axis, &value, &used) == 3 &&
            used == static_cast<int>(line.size()) && node >= 0) {
            // Nodes may appear in any order: the vector grows to the highest number seen, and
            // nodes without a line of their own stay at (0, 0).
            if (m.initial.size() <= static_cast<std::size_t>(node))
                m.initial.resize(node + 1);
            if (axis == 'X')
                m.initial[node].x = value;
            else if (axis == 'Y')
                m.initial[node].y = value;
            else if (axis != 'Z')
                ++m.unreadLines;
        } else if (std::sscanf(line.c_str(), "$ns_ at %lf \"$node_(%d) setdest %lf %lf %lf\"%n", &d.time,
                               &d.node, &d.target.x, &d.target.y, &d.speed, &used) == 5 &&
                   used == static_cast<int>(line.size()) && d.node >= 0) {
            m.setdests.push_back(d);
        } else if (GodSetting g{}; std::sscanf(line.c_str(), "$god_ set-dist %d %d %lld%n", &g.i, &g.j, &g.hops,
                                               &used) == 3 &&
                                   used == static_cast<int>(line.size())) {
            m.god.push_back(g);
        } else if (std::sscanf(line.c_str(), "$ns_ at %lf \"$god_ set-dist %d %d %lld\"%n", &g.time, &g.i,
                               &g.j, &g.hops, &used) == 4 &&
                   used == static_cast<int>(line.size())) {
            // g is still in scope from the condition of the branch above.
            g.timed = true;
            m.god.push_back(g);
        } else {
            ++m.unreadLines;
        }
    }
    return m;
}

namespace {

struct Leg {
    Point from;
    double start = 0.0;
    Point to;
    double speed = 0.0;
};

// From (0, 0) towards (3, 4) at speed 2, starting at time 10, the length is 5: at time 11 the node
// has travelled 2 and stands at (1.2, 1.6), and from 12.5 on it is at the target.
Point along(const Leg& leg, double t)
{
    const double dx = leg.to.x - leg.from.x;
    const double dy = leg.to.y - leg.from.y;
    const double length = std::hypot(dx, dy);
    // Covers a node that has had no setdest yet (speed 0), a NaN speed, and a leg of no length,
    // which would divide by zero below.
    if (!(leg.speed > 0.0) || length == 0.0)
        return leg.from;
    const double travelled = leg.speed * (t - leg.start);
    if (travelled >= length)
        return leg.to;
    return {leg.from.x + dx * travelled / length, leg.from.y + dy * travelled / length};
}

} // namespace

Point positionAt(const Motion& motion, int node, double t)
{
    Leg leg;
    // at() throws std::out_of_range for a node beyond the highest one with an initial position.
    leg.from = motion.initial.at(node);
    leg.to = leg.from;
    for (const SetDest& d : motion.setdests) {
        if (d.node != node || d.time > t)
            continue;
        // Has to come before the other assignments: along still needs the old leg to find where
        // the node is when the new one takes over. Setdests are applied in trace order, so those
        // of one node must stand in time order.
        leg.from = along(leg, d.time);
        leg.start = d.time;
        leg.to = d.target;
        leg.speed = d.speed;
    }
    return along(leg, t);
}

long long godHopsAt(const Motion& motion, int i, int j, double t)
{
    // The last match wins, so a scheduled setting already due overrides one from load time
    // wherever it stands in the trace. Among scheduled settings trace order decides, not the
    // larger time.
    long long hops = -1;
    for (int pass = 0; pass < 2; ++pass) // the lines at load time, then the scheduled ones
        for (const GodSetting& g : motion.god)
            if (g.timed == (pass == 1) && ((g.i == i && g.j == j) || (g.i == j && g.j == i)) &&
                (!g.timed || g.time <= t))
                hops = g.hops;
    return hops;
}

std::vector<std::vector<std::vector<long long>>> parseGodDumps(const std::string& text,
                                                               std::vector<std::string>& other)
{
    std::vector<std::vector<std::vector<long long>>> dumps;
    std::istringstream in(text);
    std::string line;
    bool inDump = false;
    while (std::getline(in, line)) {
        int row = 0;
        int used = 0;
        if (line == "Dump min_hops") {
            dumps.emplace_back();
            inDump = true;
        } else if (inDump && std::sscanf(line.c_str(), " %d)%n", &row, &used) == 1 &&
                   row == static_cast<int>(dumps.back().size())) {
            // Rows must count up from 0 without gaps: after rows 0 and 1 only "2)" is taken, and a
            // row with another number closes the dump and goes to other.
            std::istringstream cells(line.substr(static_cast<std::size_t>(used)));
            std::vector<long long> values;
            for (long long v; cells >> v;)
                values.push_back(v);
            dumps.back().push_back(values);
        } else if (inDump && line.rfind("God computes routes ", 0) == 0) {
            // This closing line is dropped, but the same text outside a dump goes to other.
            inDump = false;
        } else {
            inDump = false;
            other.push_back(line);
        }
    }
    return dumps;
}

std::vector<Probe> parseProbes(const std::string& text, std::vector<std::string>& other)
{
    std::vector<Probe> probes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Probe p{};
        int used = 0;
        if (std::sscanf(line.c_str(), "position %lf %d %lf %lf%n", &p.time, &p.node, &p.at.x, &p.at.y,
                        &used) == 4 &&
            used == static_cast<int>(line.size()))
            probes.push_back(p);
        else
            other.push_back(line);
    }
    return probes;
}

std::vector<double> probeTimes(double first, double step, double last)
{
    // Times are computed as first + k * step, so rounding does not build up as it would by
    // repeated adding. First 0.5, step 1 and last 3 give 0, 0.5, 1.5, 2.5. The step must be above
    // 0 for the loop to end.
    std::vector<double> times{0.0};
    for (int k = 0; first + k * step <= last; ++k)
        times.push_back(first + k * step);
    return times;
}

std::string joinTimes(const std::vector<double>& times)
{
    std::string s;
    char buffer[64];
    for (double t : times) {
        // The buffer holds 53 integer digits, the point, nine decimals and the NUL; snprintf would
        // cut off anything longer.
        std::snprintf(buffer, sizeof buffer, "%.9f", t);
        if (!s.empty())
            s += ' ';
        s += buffer;
    }
    return s;
}

} // namespace consumers
