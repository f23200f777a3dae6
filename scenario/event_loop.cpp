/*
 * Flushes the trace before writing anything to err, whether a run fails or completes.
 */
#include "event_loop.h"

#include <cstring>

namespace scenario {

void reportError(TraceWriter& out, std::FILE* err, const char* message)
{
    finishTrace(out, err);
    std::fputs(message, err);
}

bool finishTrace(TraceWriter& out, std::FILE* err)
{
    if (flushTrace(out))
        return true;
    // strerror reads out.error as an errno value.
    std::fprintf(err, "Error writing output: %s\n", std::strerror(out.error));
    return false;
}

} // namespace scenario
