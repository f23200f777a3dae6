#include "trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>

namespace scenario {

void initTraceWriter(TraceWriter& w, std::FILE* stream)
{
    w.stream = stream;
    w.used = 0;
    w.error = 0;
}

bool flushTrace(TraceWriter& w)
{
    if (w.error == 0 && w.used > 0) {
        errno = 0;
        if (std::fwrite(w.buffer, 1, w.used, w.stream) != w.used)
            w.error = errno != 0 ? errno : EIO;
    }
    w.used = 0;
    if (w.error == 0) {
        errno = 0;
        if (std::fflush(w.stream) != 0 || std::ferror(w.stream))
            w.error = errno != 0 ? errno : EIO;
    }
    return w.error == 0;
}

void putLongText(TraceWriter& w, std::string_view text)
{
    while (!text.empty()) {
        reserveLine(w);
        const std::string_view piece = text.substr(0, maxTraceLine);
        putText(w, piece);
        text.remove_prefix(piece.size());
    }
}

void putTextLine(TraceWriter& w, std::string_view text)
{
    putLongText(w, text);
    reserveLine(w);
    putText(w, "\n");
}

char* putFixedExact(char* out, char* limit, double value, int precision)
{
    return std::to_chars(out, limit, value, std::chars_format::fixed, precision).ptr;
}

void putFormatted(TraceWriter& w, const char* format, ...)
{
    reserveLine(w);
    std::va_list args;
    va_start(args, format);
    const std::size_t space = sizeof w.buffer - w.used;
    int n = std::vsnprintf(w.buffer + w.used, space, format, args);
    va_end(args);
    // The formats used here are short; the count, not strlen, is kept so a
    // NUL character written by "%c" stays in the output. Text that did not
    // fit was cut off by vsnprintf, which then counted what it would have
    // written: only what is in the buffer counts.
    if (n > 0)
        w.used += std::min(static_cast<std::size_t>(n), space - 1);
}

} // namespace scenario
