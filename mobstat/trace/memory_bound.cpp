/*
 * Starts from the machine's physical memory and lowers it to the smallest limit set on the
 * process: address space, data segment, then control group. Each candidate goes through one
 * comparison that replaces the figure and its name together, so the name belongs to the bound
 * returned. A limit that is absent or cannot be read leaves the bound as it stands.
 */
#include "memory_bound.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace mobstat {

namespace {

// A limit in bytes read from a control group's file ("max": none).
bool groupLimit(const char* path, double& bytes)
{
    std::ifstream in(path);
    std::string text;
    // A file that is missing or empty fails the extraction and counts as no limit, like "max".
    if (!(in >> text) || text == "max")
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Version 1 writes a huge number for no limit.
    if (end == text.c_str() || *end != '\0' || !(v > 0.0) || v >= 0x1p62)
        return false;
    bytes = v;
    return true;
}

} // namespace

MemoryBound memoryBound()
{
    MemoryBound bound;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    bound.bytes = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize)
                                            : std::numeric_limits<double>::infinity();
    bound.what = "the machine's memory";
    auto lower = [&](double bytes, const char* what) {
        // Strictly less: of two equal limits the one looked at first keeps its name.
        if (bytes < bound.bytes) {
            bound.bytes = bytes;
            bound.what = what;
        }
    };
    struct rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lower(static_cast<double>(limit.rlim_cur), "the process's address-space limit (ulimit -v)");
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lower(static_cast<double>(limit.rlim_cur), "the process's data limit (ulimit -d)");
    double group = 0.0;
    if (groupLimit("/sys/fs/cgroup/memory.max", group) ||
        groupLimit("/sys/fs/cgroup/memory/memory.limit_in_bytes", group))
        lower(group, "the control group's memory limit");
    return bound;
}

} // namespace mobstat
