/*
 * Composes each line in a put function at a cursor and delivers it in two ways. The write
 * functions put it between beginLine and endLine and add a line feed; the text functions put it in
 * a local buffer and return a string. As both share the put function, a line held as text matches
 * the one written, less its line feed.
 */
#include "ns2_lines.h"

#include <charconv>

namespace mobstat {

using scenario::LineCursor;
using scenario::TraceWriter;

char* putShortest(char* out, double v)
{
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // 32 are enough and the error code is not looked at. No terminating null is written.
    return std::to_chars(out, out + 32, v).ptr;
}

std::string shortestText(double v)
{
    char text[32];
    return std::string(text, putShortest(text, v));
}

void putNumber(LineCursor& c, double v, NumberForm form)
{
    // For 0.1, fixed12 gives 0.100000000000 and shortest gives 0.1. The shortest form is written
    // straight at the cursor without a look at its end, so 32 characters must be left.
    if (form == NumberForm::fixed12)
        scenario::putFixed(c, v, 12);
    else
        c.at = putShortest(c.at, v);
}

namespace {

void putNode(LineCursor& c, int node)
{
    scenario::putText(c, "$node_(");
    scenario::putInt(c, node);
    scenario::putText(c, ")");
}

// A line put by `put` (at a cursor) as text.
template <typename Put>
std::string lineText(Put put)
{
    char text[scenario::maxTraceLine];
    LineCursor c{text, text + sizeof text};
    put(c);
    return std::string(text, c.at);
}

} // namespace

void putPosition(LineCursor& c, NumberForm form, int node, char axis, double value)
{
    putNode(c, node);
    // The array has no terminating null, hence the explicit length below.
    const char name[] = {' ', 's', 'e', 't', ' ', axis, '_', ' '};
    scenario::putText(c, std::string_view(name, sizeof name));
    putNumber(c, value, form);
}

void putSetdest(LineCursor& c, NumberForm form, double t, int node, double x, double y, double speed)
{
    scenario::putText(c, "$ns_ at ");
    putNumber(c, t, form);
    // This quote is closed after the speed: node 3 at 1.5 towards (10, 20) at speed 2 gives, in
    // the shortest form, $ns_ at 1.5 "$node_(3) setdest 10 20 2".
    scenario::putText(c, " \"");
    putNode(c, node);
    scenario::putText(c, " setdest ");
    putNumber(c, x, form);
    scenario::putText(c, " ");
    putNumber(c, y, form);
    scenario::putText(c, " ");
    putNumber(c, speed, form);
    scenario::putText(c, "\"");
}

void writePosition(TraceWriter& w, NumberForm form, int node, char axis, double value)
{
    LineCursor c = scenario::beginLine(w);
    putPosition(c, form, node, axis, value);
    scenario::putText(c, "\n");
    scenario::endLine(w, c);
}

void writeInitialPosition(TraceWriter& w, NumberForm form, int node, double x, double y)
{
    writePosition(w, form, node, 'X', x);
    writePosition(w, form, node, 'Y', y);
    writePosition(w, form, node, 'Z', 0.0);
}

void writeSetdest(TraceWriter& w, NumberForm form, double t, int node, double x, double y, double speed)
{
    LineCursor c = scenario::beginLine(w);
    putSetdest(c, form, t, node, x, y, speed);
    scenario::putText(c, "\n");
    scenario::endLine(w, c);
}

std::string positionText(NumberForm form, int node, char axis, double value)
{
    return lineText([&](LineCursor& c) { putPosition(c, form, node, axis, value); });
}

std::string setdestText(NumberForm form, double t, int node, double x, double y, double speed)
{
    return lineText([&](LineCursor& c) { putSetdest(c, form, t, node, x, y, speed); });
}

} // namespace mobstat
