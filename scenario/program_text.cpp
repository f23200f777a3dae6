/*
 * Writes the text around the movement lines, from usage and echo block to trailer, by appending to
 * the TraceWriter's buffer. Usage, echo and mode lines go through putFormatted, which reserves its
 * own room; the other functions call reserveLine once and then append with the put functions. A
 * refused output mode is returned as a message and not written here.
 */
#include "program_text.h"

#include <cstring>

namespace scenario {

void writeUsage(TraceWriter& w, const ProgramVariant& v)
{
    // The continuation lines start under the "<" of "<number of nodes>".
    const int indent = static_cast<int>(std::strlen("Usage:  ") + std::strlen(v.name) + 1);
    putFormatted(w, "Usage:  %s <number of nodes>\n", v.name);
    const char* rest[] = {"<max-x> <max-y> <end time>", "<speed mean> <speed delta>",
                          v.pauseArguments, "<'N' or 'G'>", "'N' implies NS2 mobility file",
                          "'G' implies gnuplot path file"};
    // "%*s" with an empty string yields indent blanks: for a five-letter program name, 8 + 5 + 1 =
    // 14.
    for (const char* line : rest)
        putFormatted(w, "%*s%s\n", indent, "", line);
}

void writeEcho(TraceWriter& w, const ProgramVariant& v, const ScenarioParameters& p)
{
    const int width = v.labelWidth;
    putFormatted(w, "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
    putFormatted(w, "#\t%-*s= %6d\n", width, "numNodes", p.numNodes);
    const struct {
        const char* label;
        double value;
    } values[] = {{"maxX", p.maxX},           {"maxY", p.maxY},
                  {"endTime", p.endTime},     {"speedMean", p.speedMean},
                  {"speedDelta", p.speedDelta}, {"pauseMean", p.pauseMean},
                  {"pauseDelta", p.pauseDelta}};
    // Two decimals are for reading only: a speedDelta of 0.004 is echoed as 0.00, while p keeps
    // the full value.
    for (const auto& item : values)
        putFormatted(w, "#\t%-*s= %9.2f\n", width, item.label, item.value);
    putFormatted(w, "#\t%-*s= %6c\n", width, "output", p.output);
    putFormatted(w, "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n");
}

const char* selectOutputMode(TraceWriter& w, const ScenarioParameters& p)
{
    if (p.output == ns2Mode) {
        putFormatted(w, "# output format is NS2\n");
        return nullptr;
    }
    if (p.output == gnuplotMode) {
        putFormatted(w, "# output format is gnuplot\n");
        if (p.numNodes != 1)
            return "Gnuplot output is only possible with one mobile node.\n";
        // '-' makes gnuplot take its points from the lines that follow, up to the line "e" that
        // writeTrailer adds in this mode.
        putFormatted(w, "plot '-' notitle with linespoints\n");
        return nullptr;
    }
    return "Unknown output type requested\n";
}

void writeInitialHeading(TraceWriter& w)
{
    reserveLine(w);
    putText(w, "#\tInitial positions:\n");
}

void writeInitialPosition(TraceWriter& w, OutputMode mode, int node, double x, double y)
{
    // One reservation covers all three NS2 lines: two coordinates of at most 330 characters, a
    // zero and the short texts stay far below maxTraceLine.
    reserveLine(w);
    if (mode == gnuplotMode) {
        putFixed(w, x, 12);
        putText(w, " ");
        putFixed(w, y, 12);
        putText(w, "\n");
        return;
    }
    const char* axis[] = {" set X_ ", " set Y_ ", " set Z_ "};
    const double value[] = {x, y, 0.0};
    for (int i = 0; i < 3; ++i) {
        putText(w, "$node_(");
        putInt(w, node);
        putText(w, ")");
        putText(w, axis[i]);
        putFixed(w, value[i], 12);
        putText(w, "\n");
    }
}

void writeMovementsHeading(TraceWriter& w)
{
    reserveLine(w);
    putText(w, "\n\n#\tMovements:\n");
}

void writeTrailer(TraceWriter& w, OutputMode mode)
{
    reserveLine(w);
    putText(w, mode == gnuplotMode ? "e\n\n" : "\n\n\n");
}

} // namespace scenario
