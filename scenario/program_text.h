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

// "$ns_ at T \"$node_(N) setdest X Y S\"\n" with the given digits, the
// speed given as its text.
inline void putSetdest(TraceWriter& w, int digits, double t, int node, double x, double y)
{
    reserveLine(w);
    putText(w, "$ns_ at ");
    putFixed(w, t, digits);
    putText(w, " \"$node_(");
    putInt(w, node);
    putText(w, ") setdest ");
    putFixed(w, x, digits);
    putText(w, " ");
    putFixed(w, y, digits);
    putText(w, " ");
}

// One line for a node that starts a leg towards (x, y) at event time t.
// Inline, like the put functions, since every event writes one.
inline void writeLegLine(TraceWriter& w, OutputMode mode, int legDigits, double t, int node,
                         double x, double y, double speed)
{
    if (mode != gnuplotMode) {
        putSetdest(w, legDigits, t, node, x, y);
        putFixed(w, speed, legDigits);
        putText(w, "\"\n");
        return;
    }
    reserveLine(w);
    putFixed(w, x, 12);
    putText(w, " ");
    putFixed(w, y, 12);
    putText(w, " # node ");
    putInt(w, node);
    putText(w, " at ");
    putFixed(w, t, 10);
    putText(w, " speed=");
    putFixed(w, speed, 10);
    putText(w, "\n");
}

// One line for a node that begins a pause at (x, y); mode 'N' only. Its
// speed is 0.0, "%.12f" of which is written as it stands.
inline void writeStopLine(TraceWriter& w, double t, int node, double x, double y)
{
    putSetdest(w, 12, t, node, x, y);
    putText(w, "0.000000000000\"\n");
}

void writeTrailer(TraceWriter& w, OutputMode mode);

} // namespace scenario
