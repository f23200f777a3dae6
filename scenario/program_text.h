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

// "$ns_ at T \"$node_(N) setdest X Y " with the given digits; the speed
// and the end of the line follow.
inline void putSetdest(LineCursor& c, int digits, double t, int node, double x, double y)
{
    putText(c, "$ns_ at ");
    putFixed(c, t, digits);
    putText(c, " \"$node_(");
    putInt(c, node);
    putText(c, ") setdest ");
    putFixed(c, x, digits);
    putText(c, " ");
    putFixed(c, y, digits);
    putText(c, " ");
}

// One line for a node that starts a leg towards (x, y) at event time t.
// Always inline, like the put functions, since every event writes one and
// the mode and digits are constants where it is called.
[[gnu::always_inline]] inline void writeLegLine(TraceWriter& w, OutputMode mode, int legDigits, double t, int node,
                         double x, double y, double speed)
{
    LineCursor c = beginLine(w);
    if (mode != gnuplotMode) {
        putSetdest(c, legDigits, t, node, x, y);
        putFixed(c, speed, legDigits);
        putText(c, "\"\n");
    } else {
        putFixed(c, x, 12);
        putText(c, " ");
        putFixed(c, y, 12);
        putText(c, " # node ");
        putInt(c, node);
        putText(c, " at ");
        putFixed(c, t, 10);
        putText(c, " speed=");
        putFixed(c, speed, 10);
        putText(c, "\n");
    }
    endLine(w, c);
}

// One line for a node that begins a pause at (x, y); mode 'N' only. Its
// speed is 0.0, "%.12f" of which is written as it stands.
[[gnu::always_inline]] inline void writeStopLine(TraceWriter& w, double t, int node, double x,
                                                double y)
{
    LineCursor c = beginLine(w);
    putSetdest(c, 12, t, node, x, y);
    putText(c, "0.000000000000\"\n");
    endLine(w, c);
}

void writeTrailer(TraceWriter& w, OutputMode mode);

} // namespace scenario
