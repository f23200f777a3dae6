// NS2 mobility lines made from values, for a source with no NS2 text of
// its own (a BonnMotion scenario): a node's position on one axis, its
// initial position, and a setdest line
//   $node_(i) set X_ x
//   $ns_ at T "$node_(i) setdest X Y S"
// Their numbers are written in one of two forms: 12 digits after the
// point, exactly as the generators write them ("%.12f", through
// scenario::putFixed), where a line joins such a trace (--cut, --ns2-god);
// or the shortest text that reads back as the same double, where the
// script is to mean exactly the values given (--to ns2).
#pragma once

#include "trace_writer.h"

#include <string>

namespace mobstat {

enum class NumberForm {
    fixed12,  // "%.12f"
    shortest, // std::to_chars: the shortest exact form
};

// The shortest text of `v` that reads back as v, at `out` (room for 32
// characters); returns its end.
char* putShortest(char* out, double v);
std::string shortestText(double v);

void putNumber(scenario::LineCursor& c, double v, NumberForm form);

// The lines without their line feed, at a cursor with room for
// scenario::maxTraceLine characters.
void putPosition(scenario::LineCursor& c, NumberForm form, int node, char axis, double value);
void putSetdest(scenario::LineCursor& c, NumberForm form, double t, int node, double x, double y, double speed);

// Whole lines on the writer.
void writePosition(scenario::TraceWriter& w, NumberForm form, int node, char axis, double value);
// The three position lines of a node at (x, y): X_, Y_, and Z_ 0.
void writeInitialPosition(scenario::TraceWriter& w, NumberForm form, int node, double x, double y);
void writeSetdest(scenario::TraceWriter& w, NumberForm form, double t, int node, double x, double y,
                  double speed);

// The same as text, for a line held back before it is written.
std::string positionText(NumberForm form, int node, char axis, double value);
std::string setdestText(NumberForm form, double t, int node, double x, double y, double speed);

} // namespace mobstat
