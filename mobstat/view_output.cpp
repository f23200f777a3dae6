/*
 * Puts a string on disk through a hidden temporary file, which takes the target's name only after
 * the writes and the close have succeeded. A later error removes that file and becomes the
 * message. A separate check compares two paths by what they lead to, not by spelling.
 */
#include "view_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mobstat {

bool writeWholeFile(const std::string& path, std::string_view content, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Same folder, since rename cannot cross file systems: out/a.html gives out/.a.html.XXXXXX.
    std::string temp = folder + "." + base + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The permissions a new file would get, not mkstemp's 0600.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const char* p = content.data();
    std::size_t left = content.size();
    int fault = 0;
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            fault = errno;
            break;
        }
        // A write may take only part of the bytes.
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    // Close can report a delayed write error; an earlier fault is kept.
    if (::close(fd) != 0 && fault == 0)
        fault = errno;
    if (fault == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        fault = errno;
    if (fault != 0) {
        ::unlink(temp.c_str());
        error = "error writing " + path + ": " + std::strerror(fault);
        return false;
    }
    return true;
}

bool sameFile(const std::string& output, const std::string& input)
{
    struct stat a {}, b {};
    // An output that does not exist yet fails stat and counts as different.
    return !input.empty() && input != "-" && ::stat(output.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace mobstat
