// Runs the analysis on a trace given as text, as a file or as a stream
// that cannot seek, and the built program.
#pragma once

#include "analysis.h"
#include "run_program.h"

#include <string>
#include <vector>

namespace mobstat_support {

// The trace in a scratch file, the window [begin, end], no link figures;
// series at `seriesStep` when it is above 0.
bool analyseText(const std::string& trace, double begin, double end, mobstat::Analysis& result,
                 std::string& error, double seriesStep = 0.0);

// The same from a stream that cannot seek.
bool analyseStream(const std::string& trace, double begin, double end, mobstat::Analysis& result,
                   std::string& error);

// Path of the built program.
std::string mobstatPath();

// The built program run on `args`, with the real clock.
testing_support::ProgramRun runMobstat(const std::vector<std::string>& args);

// The built program reading `file` through a pipe; `args` are shell words.
testing_support::ProgramRun runMobstatFromPipe(const std::string& file, const std::string& args);

} // namespace mobstat_support
