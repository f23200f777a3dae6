/*
 * Records a run's first fault and builds the text that reports it.
 */
#include "fault.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace mobstat {

bool Fault::raise(FaultKind k, std::string inFile, std::int64_t atLine, std::string what)
{
    // Raising `none` is refused as well, so it cannot fill in a message without a fault.
    if (kind != FaultKind::none || k == FaultKind::none)
        return false;
    kind = k;
    file = std::move(inFile);
    line = atLine;
    message = std::move(what);
    return false;
}

std::string readErrorText(int error)
{
    return std::string("read error: ") + std::strerror(error != 0 ? error : EIO);
}

std::string Fault::text() const
{
    if (kind == FaultKind::none)
        return {};
    // Tested before the line: without a file name the line number is dropped too.
    if (file.empty())
        return message;
    if (line == noLine)
        return file + ": " + message;
    return file + ":" + std::to_string(line) + ": " + message;
}

} // namespace mobstat
