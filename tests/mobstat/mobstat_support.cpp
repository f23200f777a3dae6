/*
 * Feeds trace text to the analyser in process, or runs the built program, for the tests. Both text
 * routes end in one routine that owns the stream from then on and closes it whether or not the
 * analysis succeeds.
 */
#include "mobstat_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace mobstat_support {

namespace {

bool analyse(std::FILE* f, const std::string& name, double begin, double end, double seriesStep,
             mobstat::Analysis& result, std::string& error)
{
    mobstat::TraceReader reader;
    mobstat::attachTrace(reader, f, name);
    mobstat::AnalysisOptions options;
    options.begin = begin;
    options.endGiven = true;
    options.end = end;
    options.seriesStep = seriesStep;
    const bool ok = mobstat::analyseTrace(reader, options, result);
    // Copied on success too, so text left from an earlier call is replaced.
    error = reader.fault.text();
    std::fclose(f);
    return ok;
}

} // namespace

bool analyseText(const std::string& trace, double begin, double end, mobstat::Analysis& result,
                 std::string& error, double seriesStep)
{
    // mkstemp writes the chosen name over the X's, hence a writable array.
    char name[] = "/tmp/mobstat-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        error = "cannot make a scratch file";
        return false;
    }
    std::FILE* f = fdopen(fd, "w+");
    std::fwrite(trace.data(), 1, trace.size(), f);
    std::fflush(f);
    std::rewind(f);
    // Only the name goes: the open stream keeps the data until it is closed.
    unlink(name);
    return analyse(f, "t.tcl", begin, end, seriesStep, result, error);
}

bool analyseStream(const std::string& trace, double begin, double end, mobstat::Analysis& result,
                   std::string& error)
{
    // Mode "r" never writes through the pointer, which makes the cast sound.
    std::FILE* f = fmemopen(const_cast<char*>(trace.data()), trace.size(), "r");
    return analyse(f, "t.tcl", begin, end, 0.0, result, error);
}

std::string mobstatPath() { return MOBSTAT_PATH; }

testing_support::ProgramRun runMobstat(const std::vector<std::string>& args)
{
    return testing_support::runProgram(mobstatPath(), args, {.fake = false});
}

testing_support::ProgramRun runMobstatFromPipe(const std::string& file, const std::string& args)
{
    // The status is that of the pipeline's last command, not of cat.
    return testing_support::runProgram("/bin/sh", {"-c", "cat '" + file + "' | '" + mobstatPath() + "' " + args},
                                       {.fake = false});
}

} // namespace mobstat_support
