// An input of either format opened for the passes, which read NS2 lines.
//
// The format is the one asked for, or the one the input's first byte
// shows (formatFromFirstByte). A BonnMotion scenario is read whole
// (bonnmotion.h), with the params file beside it, and the passes then
// read it as the NS2 mobility script it makes (ns2_script.h), held in an
// anonymous file in memory under the scenario's name: its faults name
// the movements file, its line and its field; those a pass finds later
// (none for a scenario that reads) would name a line of the script.
#pragma once

#include "bonnmotion.h"
#include "trace_reader.h"

#include <string>

namespace mobstat {

enum class FormatChoice { detect, ns2, bonnmotion };

// The memory a BonnMotion scenario and its script may take in all for
// each waypoint: the waypoint (24 bytes) and its setdest line.
constexpr std::uint64_t bonnMotionBytesPerWaypoint = 128;

// Opens `path` ("-" or empty: standard input) for the passes: as an NS2
// trace (openTrace) or, for a BonnMotion scenario, as its script, the
// scenario within `maxNodes` and half of the memory the run may count
// on. Returns false with the reader's fault raised when it cannot; sets
// `format` to the format read.
bool openScenario(TraceReader& reader, const std::string& path, FormatChoice choice, std::int32_t maxNodes,
                  InputFormat& format);

// The format of the reader's open input, as `choice` says or as its
// first byte shows (formatFromFirstByte), leaving the input at its start.
InputFormat formatOf(TraceReader& reader, FormatChoice choice);

// Reads a BonnMotion scenario from the reader's open input into
// `scenario` (the params beside `path` with it), within `maxNodes` and
// the memory bound. False with the reader's fault raised on a fault.
bool readScenarioOf(TraceReader& reader, const std::string& path, std::int32_t maxNodes,
                    BonnMotionScenario& scenario);

} // namespace mobstat
