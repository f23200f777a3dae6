// The scenario as a page that plays in a browser: `mobstat --view FILE`.
//
// The analysis hands the recorder every leg it builds from the setdest
// lines, the link events of its first radio range and the comments of
// the echo block; the page (the files in view/, embedded at build time)
// gets them once each, with the series and the settling warning of the
// analysis, as one self-contained HTML file.
//
// What the page holds (its data block, JSON):
//   - per node the leg in effect at the window's begin in full (from
//     point, start, arrive, to point) and every later leg up to the end as
//     start, arrive, to point, a rest as start and null; numbers in their
//     shortest form that reads back to the same double, infinities as
//     1e999; the page moves a node from the position its last leg gives
//     at a leg's start, by the same arithmetic as the analysis;
//   - every link interval of the range as a bit stream (base64): the
//     pairs in order, the up time and the duration in steps of 2^e
//     seconds from the begin, e the finest step (down to 2^-30 s) at
//     which the stream stays within linkBudgetBytes;
//   - the series: time, mean speed, mean degree, components, largest
//     component fraction; the settling warning.
#pragma once

#include "analysis.h"
#include "link_finder.h"
#include "path.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mobstat {

// The largest scenario a page takes: beyond these a browser takes too
// long to load the page or to draw a frame.
constexpr std::int32_t viewMaxNodes = 10000;
constexpr std::int64_t viewMaxLegs = 2000000;
constexpr std::int64_t viewMaxLinks = 4000000;
// The link stream's size the step is chosen for (bytes before base64).
constexpr std::int64_t linkBudgetBytes = 3000000;

struct ViewLink {
    std::int32_t a = 0, b = 0;
    double up = 0, down = 0; // down +infinity: alive at the end
};

struct ViewRecorder {
    double begin = 0, end = 0;
    bool anyLeg = false;
    bool echoMaxX = false, echoMaxY = false;
    double maxX = 0, maxY = 0;
    std::vector<Leg> first;         // per node: the leg in effect at begin
    std::vector<bool> hasFirst;
    std::vector<std::int32_t> legNode; // the later legs, in the order of the lines
    std::vector<Leg> legs;
    std::int64_t legCount = 0, linkCount = 0;
    std::vector<ViewLink> links;
    std::unordered_map<std::uint64_t, std::uint32_t> open; // pair -> its interval alive
};

// Hooks of the analysis.
void viewComment(ViewRecorder& v, std::string_view text);
// A setdest line of `node` replaced the leg `before` by `after`.
void viewLeg(ViewRecorder& v, std::int32_t node, const Leg& before, const Leg& after);
// At the end of the input, every node's last leg (for nodes without a
// setdest line in the window).
void viewNode(ViewRecorder& v, std::int32_t node, const Leg& last);
void viewLinkEvents(ViewRecorder& v, const std::vector<LinkEvent>& events);

// What makes the scenario too large for a page, "" when it fits.
std::string viewTooLarge(const ViewRecorder& v, std::int32_t nodes);

// The link stream of the intervals with time step 2^step: the pairs in
// order of (a, b, up) as codes, then fixed-width up steps and
// exponential-Golomb durations. Exposed for the tests.
struct LinkStream {
    int step = 0;       // the exponent of the time step
    int upBits = 0;     // width of an up time
    int durationK = 0;  // order of the duration codes
    std::vector<std::uint8_t> bytes;
};
LinkStream encodeLinks(std::vector<ViewLink> links, double begin, double end, int step);
// The finest step at which the stream keeps within `budget` bytes.
LinkStream encodeLinksWithin(const std::vector<ViewLink>& links, double begin, double end,
                             std::int64_t budget);

// The whole page. `range` < 0 when there are no links.
std::string viewPage(const ViewRecorder& v, const Analysis& a, double range, bool inclusive);

// The page source, from view/ (generated at build time).
extern const char viewPageTemplate[];

} // namespace mobstat
