/*
 * Writes the results of an analysis through a TraceWriter. For the report, the figures are first
 * flattened into sections of keyed items, and one of three writers walks that list, so text, JSON
 * and CSV keep one order and one set of keys. How a value is spelled depends on the item's kind
 * and the format, decided in putValue alone. The per-node table and the series bypass the
 * sections: they write rows straight from the analysis, and their headers walk the ranges in the
 * same order as the rows.
 */
#include "report.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mobstat {

namespace {

using scenario::TraceWriter;

// One figure of the report.
struct Item {
    // Tells putValue which of n, v, b and s to read; the other fields hold fillers.
    enum Kind { count, real, flag, text } kind = count;
    const char* key = "";
    std::int64_t n = 0;
    double v = 0;
    // Digits after the point, read for real items only.
    int digits = 6;
    bool b = false;
    std::string s; // text; empty text is null
};

// These four makers fill Item by position, so a field added to Item or moved in it has to be
// followed in each of them.
Item countItem(const char* key, std::int64_t n) { return {Item::count, key, n, 0, 0, false, {}}; }
Item realItem(const char* key, double v, int digits = 6) { return {Item::real, key, 0, v, digits, false, {}}; }
Item flagItem(const char* key, bool b) { return {Item::flag, key, 0, 0, 0, b, {}}; }
Item textItem(const char* key, std::string s) { return {Item::text, key, 0, 0, 0, false, std::move(s)}; }

// The name also steers the writers: "links" selects the heading with the range in text, the array
// in JSON and the filled range column in CSV.
struct Section {
    std::string name;  // "scenario", "movement", "settling", "links"
    double range = 0;  // links only
    std::vector<Item> items;
};

// Lines may be longer than one reservation.
void put(TraceWriter& w, std::string_view text) { scenario::putLongText(w, text); }

// Reserves anew for each number, so a row with many ranges does not depend on one reservation
// holding all its columns.
void putReal(TraceWriter& w, double v, int digits)
{
    scenario::reserveLine(w);
    scenario::putFixed(w, v, digits);
}

void putCount(TraceWriter& w, std::int64_t n) { put(w, std::to_string(n)); }

// A short label with six significant digits: 250 gives "250", 0.5 gives "0.5", and 250.0001 gives
// "250" again. It serves headings and column names; the range item carries the figure itself.
std::string rangeName(double range)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", range);
    return text;
}

// The order here is the order of the output in every format, and the keys are what JSON and CSV
// readers look up. The link sections have to stay last and together, because writeJson opens one
// array at the first of them and closes it only after the last section.
std::vector<Section> sections(const Analysis& a, bool inclusive)
{
    const MovementFigures& m = a.movement;
    std::vector<Section> all;
    all.push_back({"scenario", 0,
                   {countItem("nodes", a.nodes), countItem("leg_lines", m.legLines),
                    countItem("stop_lines", m.stopLines), realItem("begin", a.begin, 12),
                    realItem("end", a.end, 12), realItem("min_x", m.minX, 12), realItem("max_x", m.maxX, 12),
                    realItem("min_y", m.minY, 12), realItem("max_y", m.maxY, 12)}});
    all.push_back({"movement", 0,
                   {realItem("mean_speed", m.meanSpeed), realItem("moving_fraction", m.movingFraction),
                    countItem("legs", m.legs), realItem("mean_leg_length", m.meanLegLength),
                    realItem("mean_leg_duration", m.meanLegDuration), countItem("pauses", m.pauses),
                    realItem("mean_pause", m.meanPause), realItem("total_distance", m.totalDistance)}});
    all.push_back({"settling", 0,
                   {realItem("first_tenth_speed", m.firstTenthSpeed),
                    realItem("last_tenth_speed", m.lastTenthSpeed), flagItem("settled", m.settled),
                    textItem("warning", settlingWarning(m))}});
    // One section per range, in the order of a.links. The changes are the sum of ups and downs, so
    // 7 ups and 5 downs give 12.
    for (const LinkFigures& f : a.links)
        all.push_back({"links", f.range,
                       {realItem("range", f.range), flagItem("inclusive", inclusive), countItem("link_ups", f.ups),
                        countItem("link_downs", f.downs), countItem("link_changes", f.ups + f.downs),
                        realItem("changes_per_node_second", f.changesPerNodeSecond, 9),
                        realItem("mean_degree", f.meanDegree), realItem("isolated_fraction", f.isolatedFraction),
                        countItem("completed_links", f.completedLinks),
                        realItem("duration_mean", f.durationMean), realItem("duration_median", f.durationMedian),
                        realItem("duration_p90", f.durationP90), countItem("cut_off_links", f.cutOffLinks),
                        countItem("pairs_ever_linked", f.pairsEverLinked),
                        countItem("samples", static_cast<std::int64_t>(f.samples.size())),
                        realItem("mean_components", f.meanComponents),
                        realItem("largest_component_fraction", f.largestFraction),
                        realItem("path_availability", f.pathAvailability),
                        realItem("connected_fraction", f.connectedFraction)}});
    return all;
}

// Escapes the quote and the backslash only. That is enough for the settling warning, the one text
// item, which is a single line; a text with control characters would need more escapes.
std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Quotes the field whatever it holds, since the warning has commas that would otherwise split it,
// and doubles each inner quote: a"b becomes "a""b".
std::string csvField(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

void putValue(TraceWriter& w, const Item& item, ReportFormat format)
{
    switch (item.kind) {
    case Item::count:
        putCount(w, item.n);
        break;
    // A missing figure is tested first because its spelling differs by format. Infinity becomes
    // null in JSON alone, which has no number for it; in text and CSV it goes on to putReal.
    case Item::real:
        if (!hasValue(item.v)) // a figure over an empty set
            put(w, format == ReportFormat::json ? "null" : format == ReportFormat::csv ? "" : "-");
        else if (format == ReportFormat::json && !std::isfinite(item.v))
            put(w, "null");
        else
            putReal(w, item.v, item.digits);
        break;
    case Item::flag:
        put(w, item.b ? "true" : "false");
        break;
    // An empty text means there is nothing to warn of: null in JSON, none in text, and a pair of
    // quotes in CSV.
    case Item::text:
        if (format == ReportFormat::json)
            put(w, item.s.empty() ? "null" : jsonString(item.s));
        else if (format == ReportFormat::csv)
            put(w, csvField(item.s));
        else
            put(w, item.s.empty() ? "none" : item.s);
        break;
    }
}

void writeText(TraceWriter& w, const std::vector<Section>& all)
{
    constexpr std::size_t labelWidth = 28;
    for (const Section& s : all) {
        put(w, s.name == "links" ? "links, range " + rangeName(s.range) + "\n" : s.name + "\n");
        for (const Item& item : s.items) {
            // The heading already names the range. The key is a plain character pointer, so it is
            // wrapped in a string_view to compare the letters and not the addresses.
            if (s.name == "links" && std::string_view(item.key) == "range")
                continue;
            std::string label = item.key;
            for (char& c : label)
                if (c == '_')
                    c = ' ';
            // Pads to 28 columns but leaves at least one blank, so a longer label would push its
            // value right and not run into it. The 26 letters of "largest component fraction" get
            // two blanks.
            label.resize(std::max(labelWidth, label.size() + 1), ' ');
            put(w, "  " + label);
            putValue(w, item, ReportFormat::text);
            put(w, "\n");
        }
    }
}

// Commas are written before an element, not after it, so each branch has to know whether something
// precedes it; firstSection, firstItem and linksOpen keep track of that.
void writeJson(TraceWriter& w, const std::vector<Section>& all)
{
    put(w, "{");
    bool linksOpen = false;
    bool firstSection = true;
    for (const Section& s : all) {
        if (s.name == "links") {
            // The first link section opens the array and later ones only add an object. Its
            // leading comma relies on a plain section having been written before, which sections()
            // ensures.
            put(w, linksOpen ? ",\n    {" : ",\n  \"links\": [\n    {");
            linksOpen = true;
        } else {
            put(w, std::string(firstSection ? "\n" : ",\n") + "  \"" + s.name + "\": {");
        }
        firstSection = false;
        bool firstItem = true;
        for (const Item& item : s.items) {
            put(w, std::string(firstItem ? "" : ", ") + "\"" + item.key + "\": ");
            putValue(w, item, ReportFormat::json);
            firstItem = false;
        }
        put(w, "}");
    }
    // Closes the array, or writes an empty one when no range was given, so a reader finds the
    // "links" key either way.
    put(w, linksOpen ? "\n  ]\n}\n" : ",\n  \"links\": []\n}\n");
}

void writeCsv(TraceWriter& w, const std::vector<Section>& all)
{
    put(w, "section,range,figure,value\n");
    for (const Section& s : all)
        for (const Item& item : s.items) {
            // Section names, range names and keys hold no comma or quote, so they go out unquoted;
            // the range stays empty outside the link sections.
            put(w, s.name + "," + (s.name == "links" ? rangeName(s.range) : std::string()) + "," + item.key + ",");
            putValue(w, item, ReportFormat::csv);
            put(w, "\n");
        }
}

} // namespace

// The movement counts as unsettled when the mean speed of the last tenth differs from that of the
// first by more than a tenth of the first: 10 and then 8.9 is unsettled, 10 and then 9.5 is
// settled. The empty string for a settled movement is what putValue turns into null or none.
std::string settlingWarning(const MovementFigures& m)
{
    if (m.settled)
        return {};
    // A figure in fixed notation may have hundreds of digits.
    const char* format = "%.6f over the first tenth of the window, %.6f over the last";
    // The first snprintf call only measures. The string gets exactly that length, and the second
    // call is given one more for the terminator, which falls on the string's own closing null.
    std::string text(static_cast<std::size_t>(
                         std::snprintf(nullptr, 0, format, m.firstTenthSpeed, m.lastTenthSpeed)),
                     '\0');
    std::snprintf(text.data(), text.size() + 1, format, m.firstTenthSpeed, m.lastTenthSpeed);
    const std::string head = "the movement has not settled: the mean speed is " + text + ". ";
    // The advice depends on the lowest speed the legs were drawn from, which
    // the echo block tells: with 0 among the speeds, nodes drawn slow take
    // ever longer over their legs and the mean speed keeps falling, so no
    // start cut off helps; with speeds above 0 it levels off in time.
    const std::string fromZero = "with a lowest speed of 0 the mean speed keeps falling however long the "
                                 "trace, so generate it with a lowest speed above 0 (speedMean above "
                                 "speedDelta)";
    const std::string cut = "generate a longer trace and cut its start off with --cut T, T a time from "
                            "which the mean speed stays level (see --series)";
    // An echoed mean of 10 with a delta of 10 gives a lowest speed of 0 and lands here; a delta of
    // 5 gives 5 and takes the next branch.
    if (hasValue(m.lowestSpeed) && m.lowestSpeed <= 0)
        return head + "The echo block's speeds reach down to 0: " + fromZero + ".";
    if (hasValue(m.lowestSpeed))
        return head + "The echo block's speeds are all above 0, so the mean speed levels off in time: " + cut +
               ".";
    // Without an echoed speed range the lowest speed is unknown, so the reader gets both pieces of
    // advice with the condition for each.
    return head + "If the speeds reach down to 0, " + fromZero + "; else " + cut + ".";
}

// Collects the sections once and hands them to the writer of the chosen format, text being the
// fallback.
void writeReport(TraceWriter& w, const Analysis& a, bool inclusive, ReportFormat format)
{
    const std::vector<Section> all = sections(a, inclusive);
    if (format == ReportFormat::json)
        writeJson(w, all);
    else if (format == ReportFormat::csv)
        writeCsv(w, all);
    else
        writeText(w, all);
}

// Each range adds two columns, in the same order in the header and in the rows, so a new column
// has to be added in both loops.
void writePerNode(TraceWriter& w, const Analysis& a)
{
    put(w, "node,distance,moving_fraction");
    for (const LinkFigures& f : a.links)
        put(w, ",link_changes_" + rangeName(f.range) + ",degree_" + rangeName(f.range));
    put(w, "\n");
    for (std::int32_t i = 0; i < a.nodes; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        putCount(w, i);
        put(w, ",");
        // The movement tables are read without a check and need an entry for each of the a.nodes
        // nodes.
        putReal(w, a.movement.nodeDistance[k], 6);
        put(w, ",");
        putReal(w, a.movement.nodeMovingFraction[k], 6);
        for (const LinkFigures& f : a.links) {
            put(w, ",");
            // A node beyond the end of a range's table is written with 0 changes and, below,
            // degree 0, which keeps the number of columns the same in every row.
            putCount(w, k < f.nodeChanges.size() ? f.nodeChanges[k] : 0);
            put(w, ",");
            putReal(w, k < f.nodeDegree.size() ? f.nodeDegree[k] : 0.0, 6);
        }
        put(w, "\n");
    }
}

void writeSeries(TraceWriter& w, const Analysis& a, bool gnuplot)
{
    // Built once for both forms: the CSV header line, or a comment line in the gnuplot command.
    std::string header = "time,mean_speed,moving_fraction";
    for (const LinkFigures& f : a.links)
        header += ",degree_" + rangeName(f.range) + ",components_" + rangeName(f.range) +
                  ",largest_fraction_" + rangeName(f.range);
    // gnuplot splits inline data at blanks by default, so commas would break the columns that
    // "using 1:2" picks.
    const char separator = gnuplot ? ' ' : ',';
    if (gnuplot) {
        put(w, "# mobstat series, columns: " + header + "\n");
        put(w, "set xlabel 'time'\nset ylabel 'mean speed'\nset yrange [0:*]\n"
               "plot '-' using 1:2 title 'mean speed over all nodes' with lines\n");
    } else {
        put(w, header + "\n");
    }
    for (std::size_t k = 0; k < a.series.size(); ++k) {
        const SeriesRow& row = a.series[k];
        putReal(w, row.time, 6);
        put(w, std::string(1, separator));
        putReal(w, row.meanSpeed, 6);
        put(w, std::string(1, separator));
        putReal(w, row.movingFraction, 6);
        // Sample k of each range is read beside row k without a check, so a range needs at least
        // as many samples as the series has rows.
        for (const LinkFigures& f : a.links) {
            // The samples are at the series instants, by one rule (link_stats.h).
            const ConnectivitySample& s = f.samples[k];
            put(w, std::string(1, separator));
            putReal(w, s.meanDegree, 6);
            put(w, std::string(1, separator));
            putCount(w, s.components);
            put(w, std::string(1, separator));
            putReal(w, s.largestFraction, 6);
        }
        put(w, "\n");
    }
    // A line with a lone e ends gnuplot's inline data; without it gnuplot would go on reading what
    // follows as points.
    if (gnuplot)
        put(w, "e\n");
}

} // namespace mobstat
