// Buffered, exact output of trace text.
//
// Numbers come out with the same digits as the printf conversions the
// trace formats are defined by ("%.12f", "%d"): values of ordinary size
// through exact integer arithmetic of their own, all others ("nan",
// "-nan", "inf", the hundreds of digits of very large values) through
// std::to_chars, which rounds as printf does. Text is held in a fixed
// buffer and handed to the stream in blocks; the first failed write is
// remembered and everything after it is dropped, so the caller can stop
// and report.
#pragma once

#include "fixed_digits.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace scenario {

// Bytes held back before they are passed to the stream.
constexpr std::size_t traceBufferSize = 64 * 1024;

// Room one trace line may need: five numbers of at most 330 characters
// ("%.12f" of the largest double has 309 integer digits) and the text.
constexpr std::size_t maxTraceLine = 2048;

struct TraceWriter {
    std::FILE* stream = nullptr;
    std::size_t used = 0;
    int error = 0; // errno of the first failed write, 0 while all is well
    char buffer[traceBufferSize + maxTraceLine];
};

void initTraceWriter(TraceWriter& w, std::FILE* stream);

// Hands the buffered text to the stream and flushes the stream. Returns
// false once any write has failed.
bool flushTrace(TraceWriter& w);

inline bool traceFailed(const TraceWriter& w) { return w.error != 0; }

// Makes sure the next maxTraceLine bytes fit in the buffer.
inline void reserveLine(TraceWriter& w)
{
    if (w.used >= traceBufferSize)
        flushTrace(w);
}

// A line being written: where its next character goes. The hot lines are
// built through a cursor, which stays in registers (a write through the
// buffer could otherwise be taken to change the writer's count), and the
// count is set once at the end.
struct LineCursor {
    char* at;
    char* limit; // the end of the buffer
};

// A cursor at the end of what the writer holds.
inline LineCursor cursorAtEnd(TraceWriter& w)
{
    return {w.buffer + w.used, w.buffer + sizeof w.buffer};
}

// Makes room for a line (see reserveLine) and starts it.
inline LineCursor beginLine(TraceWriter& w)
{
    reserveLine(w);
    return cursorAtEnd(w);
}

inline void endLine(TraceWriter& w, LineCursor c)
{
    w.used = static_cast<std::size_t>(c.at - w.buffer);
}

// The put functions append to the current line. Those of the hot path are
// inline, so that the lengths of the texts and the digit counts are known
// where they are used.
inline void putText(LineCursor& c, std::string_view text)
{
    std::memcpy(c.at, text.data(), text.size());
    c.at += text.size();
}

inline void putInt(LineCursor& c, int value)
{
    c.at = std::to_chars(c.at, c.limit, value).ptr;
}

// "%.Nf" of value for any precision and any double, through std::to_chars;
// the out-of-line path of putFixed for what fixedDigits does not cover.
char* putFixedExact(char* out, char* limit, double value, int precision);

// "%.Nf" of value: the common cases (see fixedDigits) inline.
inline void putFixed(LineCursor& c, double value, int precision)
{
    char* end = fixedDigits(c.at, value, precision);
    c.at = end != nullptr ? end : putFixedExact(c.at, c.limit, value, precision);
}

// The same on the writer itself, for lines off the hot path; call
// reserveLine first.
inline void putText(TraceWriter& w, std::string_view text)
{
    LineCursor c = cursorAtEnd(w);
    putText(c, text);
    endLine(w, c);
}

inline void putInt(TraceWriter& w, int value)
{
    LineCursor c = cursorAtEnd(w);
    putInt(c, value);
    endLine(w, c);
}

inline void putFixed(TraceWriter& w, double value, int precision)
{
    LineCursor c = cursorAtEnd(w);
    putFixed(c, value, precision);
    endLine(w, c);
}

// Text of any length, such as a line copied from another trace: handed
// over in pieces of at most maxTraceLine, each after its own
// reserveLine, so that no piece can run past the buffer. putTextLine adds
// the line feed.
void putLongText(TraceWriter& w, std::string_view text);
void putTextLine(TraceWriter& w, std::string_view text);

// printf-style text for the rare lines that are not on the hot path (the
// echo block, the usage text). Reserves room itself.
[[gnu::format(printf, 2, 3)]] void putFormatted(TraceWriter& w, const char* format, ...);

} // namespace scenario
