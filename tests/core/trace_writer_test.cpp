// The trace writer's printf-style lines stay inside its buffer, however
// long the text.
#include "trace_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A line longer than the room left after the buffer's flush point is cut
// off at the end of the buffer; the count of what vsnprintf would have
// written does not move the position past it.
TEST(PutFormatted, TextLongerThanTheRoomLeftIsCutAtTheBuffer)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    auto w = std::make_unique<scenario::TraceWriter>();
    scenario::initTraceWriter(*w, stream);
    // Just short of the flush point, so putFormatted writes where it is.
    const std::string fill(scenario::traceBufferSize - 1, 'a');
    scenario::putText(*w, fill);
    const std::string longText(2 * scenario::maxTraceLine, 'b');
    scenario::putFormatted(*w, "%s", longText.c_str());
    EXPECT_EQ(w->used, sizeof w->buffer - 1) << "the position went past the buffer";
    // The next line goes on after the cut text.
    scenario::putFormatted(*w, "%s\n", "next");
    ASSERT_TRUE(scenario::flushTrace(*w));
    std::fclose(stream);
    const std::string written(text, size);
    std::free(text);
    const std::size_t kept = sizeof w->buffer - 1 - fill.size();
    EXPECT_EQ(written, fill + std::string(kept, 'b') + "next\n");
}

// Short lines, the normal case, and a NUL written by %c, are kept whole.
TEST(PutFormatted, ShortLinesAndNulCharactersAreKept)
{
    auto w = std::make_unique<scenario::TraceWriter>();
    scenario::initTraceWriter(*w, nullptr);
    scenario::putFormatted(*w, "[%c]%d\n", '\0', 42);
    EXPECT_EQ(std::string(w->buffer, w->used), std::string("[\0]42\n", 6));
}

} // namespace
