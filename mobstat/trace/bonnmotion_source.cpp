#include "bonnmotion_source.h"

#include "memory_bound.h"
#include "ns2_script.h"
#include "trace_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace mobstat {

namespace {

// Half of the memory the run may count on, for the waypoints and their
// script together, in the waypoints' share.
std::uint64_t waypointMemory()
{
    const double half = memoryBound().bytes / 2;
    const double share = half / static_cast<double>(bonnMotionBytesPerWaypoint) * sizeof(Waypoint);
    constexpr double most = 1e18;
    return static_cast<std::uint64_t>(std::isfinite(share) && share < most ? share : most);
}

// The input's first byte, EOF for an empty input, leaving the input
// where it was: read in place from a regular file, put back on a stream.
int firstByte(TraceReader& reader)
{
    if (traceIsSeekable(reader)) {
        unsigned char b = 0;
        return pread(fileno(reader.stream.get()), &b, 1, 0) == 1 ? b : EOF;
    }
    const int c = std::getc(reader.stream.get());
    if (c != EOF)
        std::ungetc(c, reader.stream.get());
    return c;
}

// An anonymous file in memory, or a temporary file where there is none.
std::FILE* memoryFile()
{
    const int fd = memfd_create("mobstat-bonnmotion", MFD_CLOEXEC);
    if (fd >= 0) {
        std::FILE* f = fdopen(fd, "w+b");
        if (f != nullptr)
            return f;
        close(fd);
    }
    return std::tmpfile();
}

} // namespace

InputFormat formatOf(TraceReader& reader, FormatChoice choice)
{
    if (choice != FormatChoice::detect)
        return choice == FormatChoice::ns2 ? InputFormat::ns2 : InputFormat::bonnmotion;
    return formatFromFirstByte(firstByte(reader));
}

bool readScenarioOf(TraceReader& reader, const std::string& path, std::int32_t maxNodes,
                    BonnMotionScenario& scenario)
try {
    BonnMotionParams params;
    const std::string paramsPath = path == "-" ? std::string() : paramsPathFor(path);
    if (!paramsPath.empty() && !readBonnMotionParams(paramsPath, params, reader.fault))
        return false;
    GzipInput input;
    input.attach(reader.stream.get(), reader.name);
    BonnMotionLimits limits;
    limits.maxNodes = maxNodes;
    limits.memory = waypointMemory();
    return readBonnMotion(input, limits, scenario, reader.fault, &params);
} catch (const std::bad_alloc&) {
    return failFile(reader, FaultKind::limit, "cannot allocate the memory for its waypoints");
}

bool openScenario(TraceReader& reader, const std::string& path, FormatChoice choice, std::int32_t maxNodes,
                  InputFormat& format)
{
    format = InputFormat::ns2;
    if (!openTrace(reader, path))
        return false;
    reader.maxNodes = maxNodes;
    if (formatOf(reader, choice) == InputFormat::ns2)
        return true;
    format = InputFormat::bonnmotion;
    std::FILE* script = nullptr;
    {
        BonnMotionScenario scenario;
        if (!readScenarioOf(reader, path, maxNodes, scenario))
            return false;
        script = memoryFile();
        if (script == nullptr)
            return failFile(reader, FaultKind::system,
                            std::string("cannot make a file in memory for its NS2 script: ") + std::strerror(errno));
        std::unique_ptr<scenario::TraceWriter> writer;
        try {
            writer = std::make_unique<scenario::TraceWriter>();
        } catch (const std::bad_alloc&) {
            std::fclose(script);
            return failFile(reader, FaultKind::limit, "cannot allocate the memory to write its NS2 script");
        }
        scenario::initTraceWriter(*writer, script);
        writeNs2Script(scenario, *writer);
        if (!scenario::flushTrace(*writer) || std::fseek(script, 0, SEEK_SET) != 0) {
            const int e = writer->error != 0 ? writer->error : errno;
            std::fclose(script);
            return failFile(reader, FaultKind::limit,
                            std::string("cannot hold its NS2 script in memory: ") + std::strerror(e != 0 ? e : EIO));
        }
    }
    const std::string name = reader.name;
    attachTrace(reader, script, name);
    reader.stream = InputStream(script, true); // the reader's to close
    reader.maxNodes = maxNodes;
    return true;
}

} // namespace mobstat
