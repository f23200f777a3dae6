/*
 * Stores bytes in one file shared by several threads, with no lock around the transfers. The first
 * append opens it under a mutex and then publishes the descriptor atomically. Each append reserves
 * its own range by advancing the end, and positioned reads and writes leave no common file offset
 * to guard.
 */
#include "spill_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace mobstat {

namespace {

std::string temporaryDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

} // namespace

SpillFile::~SpillFile()
{
    const int fd = fd_.load();
    if (fd >= 0)
        ::close(fd);
}

void SpillFile::fail(const char* what, int error) const
{
    throw SpillError(std::string("cannot ") + what + " a temporary file in " + directory_ + ": " +
                     std::strerror(error));
}

void SpillFile::open()
{
    std::lock_guard<std::mutex> lock(openMutex_);
    // Another thread may have opened the file while this one waited for the lock.
    if (fd_.load() >= 0)
        return;
    directory_ = temporaryDirectory();
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // No unnamed files there: a named one, unlinked at once.
        std::string pattern = directory_ + "/mobstat-XXXXXX";
        // mkostemp writes the chosen name into its argument, hence a writable, terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            fail("create", errno);
        if (::unlink(name.data()) != 0) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            fail("create", error);
        }
    }
    fd_.store(fd);
}

std::uint64_t SpillFile::append(const void* data, std::size_t size)
{
    if (fd_.load() < 0)
        open();
    // Reserves the range in one atomic step: appends of 100 and then 50 bytes get offsets 0 and
    // 100.
    const std::uint64_t offset = end_.fetch_add(size);
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_.load(), bytes + done, size - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write", n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return offset;
}

void SpillFile::read(std::uint64_t offset, void* data, std::size_t size) const
{
    char* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd_.load(), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the range does; errno is not set then, so EIO stands in.
        if (n <= 0)
            fail("read", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
}

} // namespace mobstat
