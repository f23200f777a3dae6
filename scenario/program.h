// The entry both programs share: argument count, parsing, echo block,
// output mode, checks, seeding and the run, for a MovementModel (see
// event_loop.h).
#pragma once

#include "event_loop.h"
#include "parameters.h"
#include "program_text.h"
#include "trace_writer.h"

#include <cstdio>

namespace scenario {

// Room for the program's one output buffer; static, so that nothing but
// the node table is allocated.
inline TraceWriter programOutput;

// Runs the whole program on the given streams and returns main's result:
// 0 after a complete trace, -1 after usage or an error.
template <MovementModel Model>
int runProgram(int argc, char* const argv[], std::FILE* out, std::FILE* err)
{
    TraceWriter& w = programOutput;
    initTraceWriter(w, out);
    if (argc != argumentCount + 1) {
        writeUsage(w, Model::variant);
        finishTrace(w, err);
        return -1;
    }
    const ScenarioParameters p = parseArguments(argv);
    Model::configure(p);
    writeEcho(w, Model::variant, p);
    const char* problem = selectOutputMode(w, p);
    if (problem == nullptr)
        problem = checkParameters(p);
    if (problem == nullptr)
        problem = Model::checkArena(p);
    if (problem != nullptr) {
        reportError(w, err, problem);
        return -1;
    }
    return runScenario<Model>(p, Model::clockSeed(), w, err);
}

} // namespace scenario
