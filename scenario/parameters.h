// The nine run parameters of a scenario and how they are read from the
// command line.
#pragma once

namespace scenario {

// 'N' selects an NS2 mobility script, 'G' a gnuplot path; any other
// character is rejected when the mode is selected.
using OutputMode = char;

constexpr OutputMode ns2Mode = 'N';
constexpr OutputMode gnuplotMode = 'G';

struct ScenarioParameters {
    int numNodes = 0;
    double maxX = 0.0;
    double maxY = 0.0;
    double endTime = 0.0;
    double speedMean = 0.0;
    double speedDelta = 0.0;
    double pauseMean = 0.0;
    double pauseDelta = 0.0;
    OutputMode output = '\0';
};

// Number of positional arguments both programs take.
constexpr int argumentCount = 9;

// Reads argv[1] .. argv[9] with atoi / atof (leading blanks skipped, the
// longest numeric prefix used, 0 for text without one); the mode is the
// first character of the ninth argument. The caller has checked argc.
ScenarioParameters parseArguments(char* const argv[]);

// Checks the shared degenerate cases that would make a run hang, crash or
// write non-numbers. Returns the message to report, or nullptr when the
// parameters are usable. NaN fails every check it takes part in.
const char* checkParameters(const ScenarioParameters& p);

} // namespace scenario
