#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mobstat {

namespace {

// The temporary files a signal must remove. A slot's path is complete
// before the slot is marked active, so that a handler running on any
// thread reads only whole paths; the file is gone (renamed or removed)
// before the mark is cleared, so that no signal leaves it behind. The
// table is the one value of the whole program in mobstat: a signal
// handler reaches nothing else.
constexpr int slotCount = 8;

struct Slot {
    std::atomic<bool> inUse{false};
    std::atomic<bool> active{false};
    char path[PATH_MAX];
};

Slot slots[slotCount];

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the marks");

const int cleanedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};

extern "C" void removeTemporaries(int signal)
{
    const int saved = errno;
    for (Slot& s : slots)
        if (s.active.load())
            unlink(s.path);
    errno = saved;
    // The handler was reset on entry (SA_RESETHAND): the signal, raised
    // again, ends the process as it would have without it.
    raise(signal);
}

// Installs the handler of each signal once: a signal whose handler it is
// already is left alone.
void installHandlers()
{
    for (int sig : cleanedSignals) {
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN || old.sa_handler == removeTemporaries)
            continue; // a signal ignored by the caller stays ignored
        struct sigaction action{};
        action.sa_handler = removeTemporaries;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}

// A free slot holding `path` (shorter than PATH_MAX), or -1.
int takeSlot(const std::string& path)
{
    for (int i = 0; i < slotCount; ++i) {
        bool expected = false;
        if (slots[i].inUse.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].active.store(true);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int i)
{
    slots[i].active.store(false);
    slots[i].inUse.store(false);
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path leads to through any symbolic links, existing or not;
// false with errno set for a loop of links.
bool followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st{};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char text[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), text, sizeof text - 1);
        if (n < 0)
            return false;
        const std::string link(text, static_cast<std::size_t>(n));
        target = link.front() == '/' || target.find('/') == std::string::npos
                     ? link
                     : directoryOf(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

mode_t freshFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

FileIdentity identifyFile(const std::string& path)
{
    struct stat st{};
    FileIdentity id;
    const bool standardInput = path.empty() || path == "-";
    const int result = standardInput ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st);
    if (result == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    // Two names of one file yet to be made (x.out and ./x.out, or a link
    // that leads nowhere yet) lead to one name in one folder.
    std::string target;
    if (standardInput || errno != ENOENT || !followLinks(path, target))
        return id;
    const std::size_t slash = target.rfind('/');
    if (stat(directoryOf(target).c_str(), &st) == 0) {
        id.inFolder = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.name = slash == std::string::npos ? target : target.substr(slash + 1);
    }
    return id;
}

FileIdentity identifyRegularStream(int fd)
{
    struct stat st{};
    FileIdentity id;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

OutputFile::~OutputFile()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
    discard();
}

void OutputFile::discard()
{
    if (temporary_.empty())
        return;
    unlink(temporary_.c_str());
    if (slot_ >= 0)
        releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error)
{
    path_ = path;
    auto failed = [&](int code) {
        error = path + ": " + std::strerror(code);
        return false;
    };
    // The file of standard output or standard error (/dev/stdout into a
    // file, say, whose descriptor a rename would leave on the old file)
    // is written through that descriptor, at its offset; a device or a
    // FIFO is written directly.
    struct stat st{};
    const bool exists = stat(path.c_str(), &st) == 0;
    for (int fd = 1; fd <= 2 && exists; ++fd) {
        struct stat standard{};
        if (fstat(fd, &standard) != 0 || standard.st_dev != st.st_dev || standard.st_ino != st.st_ino)
            continue;
        const int copy = dup(fd);
        if (copy < 0 || (stream_ = fdopen(copy, "w")) == nullptr) {
            const int code = errno;
            if (copy >= 0)
                ::close(copy);
            return failed(code);
        }
        return true;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        stream_ = std::fopen(path.c_str(), "w");
        return stream_ != nullptr || failed(errno);
    }
    if (!followLinks(path, target_))
        return failed(errno);
    // A file the user may not write is not replaced either.
    if (exists && access(target_.c_str(), W_OK) != 0)
        return failed(errno);
    const mode_t mode = exists ? (st.st_mode & 07777) : freshFileMode();
    const std::size_t slash = target_.rfind('/');
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temporary = directoryOf(target_) + "/." + base + ".XXXXXX";
    if (temporary.size() >= PATH_MAX)
        return failed(ENAMETOOLONG);
    installHandlers();
    // The signals wait while the file is made and put in its slot, so
    // that none finds it made but not yet known.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int sig : cleanedSignals)
        sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const int fd = mkstemp(temporary.data());
    const int code = errno;
    if (fd >= 0) {
        slot_ = takeSlot(temporary);
        temporary_ = temporary;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        error = path + ": cannot create a file in its folder for it: " + std::strerror(code);
        return false;
    }
    if (slot_ < 0) {
        ::close(fd);
        discard();
        error = path + ": too many output files";
        return false;
    }
    if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "w")) == nullptr) {
        const int code = errno;
        ::close(fd);
        discard();
        return failed(code);
    }
    return true;
}

bool OutputFile::close(std::string& error, int writeErrno)
{
    if (stream_ == nullptr)
        return true;
    errno = 0;
    const bool bad = std::ferror(stream_) != 0;
    const bool closeFailed = std::fclose(stream_) != 0;
    const int code = writeErrno != 0 ? writeErrno : errno != 0 ? errno : EIO;
    stream_ = nullptr;
    if (writeErrno != 0 || bad || closeFailed) {
        error = "error writing " + path_ + ": " + std::strerror(code);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (temporary_.empty())
        return true;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = path_ + ": cannot replace it: " + std::strerror(errno);
        discard();
        return false;
    }
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

} // namespace mobstat
