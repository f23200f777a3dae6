// The text interface both programs share: usage text, echo block, output
// mode selection and the formats of every trace line. Where the programs
// differ, the difference is a field of ProgramVariant.
#pragma once

#include "parameters.h"
#include "trace_writer.h"

namespace scenario {

struct ProgramVariant {
    const char* name;            // fixed program name of the usage text
    const char* pauseArguments;  // fourth usage line
    int labelWidth;              // echo labels are padded to this width
    int legDigits;               // digits after the point in NS2 leg lines
    bool initialHeadingInGnuplot; // "Initial positions" heading also in mode 'G'
    bool lowestNodeFirst;        // tie rule among equal event times
    bool skipsZeroPauses;        // no pauses when both pause arguments are 0
};

void writeUsage(TraceWriter& w, const ProgramVariant& v);
void writeEcho(TraceWriter& w, const ProgramVariant& v, const ScenarioParameters& p);

// Applies the output-mode rules after the echo block: writes the mode lines
// and returns nullptr, or returns the message for standard error.
const char* selectOutputMode(TraceWriter& w, const ScenarioParameters& p);

void writeInitialHeading(TraceWriter& w);
void writeInitialPosition(TraceWriter& w, OutputMode mode, int node, double x, double y);
void writeMovementsHeading(TraceWriter& w);

// One line for a node that starts a leg towards (x, y) at event time t.
void writeLegLine(TraceWriter& w, OutputMode mode, int legDigits, double t, int node, double x,
                  double y, double speed);
// One line for a node that begins a pause at (x, y); mode 'N' only.
void writeStopLine(TraceWriter& w, double t, int node, double x, double y);

void writeTrailer(TraceWriter& w, OutputMode mode);

} // namespace scenario
