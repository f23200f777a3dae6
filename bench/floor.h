// The floor of a generator run: what the same run costs doing only what
// no implementation of it can skip. Each trace line's numbers are
// formatted (four doubles at 12 decimals each, by the exact integer method
// of fixed_digits.h, into a buffer handed to the stream in blocks) and the
// same rand() values are drawn, from the same seed; no scheduler, no node
// table, no geometry.
#pragma once

#include <cstdio>

namespace bench {

// The make-up of a trace: what the floor has to format and draw.
struct TraceShape {
    long long nodes = 0;     // three position lines and three draws each
    long long legLines = 0;  // four numbers and legDraws draws each
    long long stopLines = 0; // four numbers and one draw each
    int legDraws = 0;        // 3 for roamer (speed, x, y), 2 for zigwalk
    double endTime = 0;      // the span the event times are spread over
};

// Counts the lines of each kind in a trace in NS2 mode; legDraws and
// endTime are the caller's. Fed the text in pieces of any size.
struct ShapeCounter {
    TraceShape shape;
    char prefix[3] = {}; // the first characters of the current line
    int prefixLength = 0;
    char last[16] = {};  // its last characters, a ring
    long long length = 0;
    void feed(const char* text, long long size);
};

// Formats and draws what the shape asks for, seeded with seed, writing
// the text to out. Returns a checksum of the draws (so that none can be
// left out).
unsigned long long runFloor(const TraceShape& shape, unsigned seed, std::FILE* out);

} // namespace bench
