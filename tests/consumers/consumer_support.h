// What the checks against ns-2, ns-3 and gnuplot share: finding a tool,
// scratch files, the motion an NS2 mobility trace describes, and the
// "position TIME NODE X Y" reports of the probe scripts.
#pragma once

#include <string>
#include <vector>

namespace consumers {

// Absolute path of an executable found on PATH, or "" when there is none.
std::string findTool(const std::string& name);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& text);

// The arguments of /bin/sh that run `program` with `args` in directory
// `dir`: for ns-2's scenario generator, which keeps its random state in a
// file of the directory it runs in.
std::vector<std::string> shellInDirectory(const std::string& dir, const std::string& program,
                                          const std::vector<std::string>& args);

// The lines ns-2 prints on every wireless run, whatever the trace (an
// empty line too).
bool isNs2Banner(const std::string& line);

// Runs of blanks as one space, so that justified text compares with a
// message written on one line.
std::string squeeze(const std::string& text);
std::string readFile(const std::string& path);

// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct SetDest {
    double time;
    int node;
    Point target;
    double speed;
};

// A "$god_ set-dist i j h" line: at load time, or scheduled at `time`.
struct GodSetting {
    double time = 0.0;
    bool timed = false;
    int i = 0;
    int j = 0;
    long long hops = 0;
};

// The movement an NS2 mobility trace schedules, and the hop counts it
// loads into ns-2's god object.
struct Motion {
    std::vector<Point> initial;    // by node number
    std::vector<SetDest> setdests; // in trace order
    std::vector<GodSetting> god;   // in trace order
    int unreadLines = 0;           // "$..." lines that are none of these forms
};

Motion parseNs2Trace(const std::string& text);

// Where node stands at time t: each setdest starts, at its time, from the
// node's position at that time and runs straight towards its target at
// its speed, stopping on arrival; a later setdest takes over.
Point positionAt(const Motion& motion, int node, double t);

// The hop count between i and j that the god lines hold at time t: the
// last setting of the pair (in either order) at or before t, the lines
// at load time first; -1 when the pair is never set.
long long godHopsAt(const Motion& motion, int i, int j, double t);

// The tables that ns-2's god object prints on "dump": a line "Dump
// min_hops", then one row "i) h h ..." per node. Returns one matrix per
// dump in order; every other line goes to `other`.
std::vector<std::vector<std::vector<long long>>> parseGodDumps(const std::string& text,
                                                               std::vector<std::string>& other);

struct Probe {
    double time;
    int node;
    Point at;
};

// The "position TIME NODE X Y" lines of a report; every other line goes
// to `other`.
std::vector<Probe> parseProbes(const std::string& text, std::vector<std::string>& other);

// Probe times: 0, then every `step` from `first` up to `last`.
std::vector<double> probeTimes(double first, double step, double last);

std::string joinTimes(const std::vector<double>& times);

} // namespace consumers
