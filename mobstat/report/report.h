// The outputs of an analysis: the report as an aligned text table, one
// JSON object or CSV rows; the per-node table; the time series as CSV or
// as a gnuplot command with inline data.
//
// Digits: counts are integers; the window and the extent have 12 digits
// after the point, as the generators write times and coordinates; link
// changes per node per second have 9; every other figure has 6. A figure
// over an empty set (noValue, analysis.h) is written as "-" in text, as
// an empty field in CSV and as null in JSON; an infinite one as printf
// writes it ("inf") in text and CSV and as null in JSON.
#pragma once

#include "analysis.h"
#include "trace_writer.h"

namespace mobstat {

enum class ReportFormat { text, json, csv };

void writeReport(scenario::TraceWriter& w, const Analysis& a, bool inclusive, ReportFormat format);

// One CSV row per node: node, distance, moving fraction, then per range
// the link changes and the time-averaged degree.
void writePerNode(scenario::TraceWriter& w, const Analysis& a);

// One row per instant: time, mean speed, moving fraction, then per range
// the mean degree, the components and the largest component's fraction.
// As CSV, or with `gnuplot` a command that draws the mean speed.
void writeSeries(scenario::TraceWriter& w, const Analysis& a, bool gnuplot);

// The warning of a movement that has not settled, or "" when it has.
std::string settlingWarning(const MovementFigures& m);

} // namespace mobstat
