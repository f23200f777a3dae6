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

// Runs of blanks as one space, so that justified text compares with a
// message written on one line.
std::string squeeze(const std::string& text);
std::string readFile(const std::string& path);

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

// The movement an NS2 mobility trace schedules.
struct Motion {
    std::vector<Point> initial;   // by node number
    std::vector<SetDest> setdests; // in trace order
    int unreadLines = 0;          // "$..." lines that are neither of the two forms
};

Motion parseNs2Trace(const std::string& text);

// Where node stands at time t: each setdest starts, at its time, from the
// node's position at that time and runs straight towards its target at
// its speed, stopping on arrival; a later setdest takes over.
Point positionAt(const Motion& motion, int node, double t);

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
