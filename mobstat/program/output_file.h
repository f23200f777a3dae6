// The files a run writes besides standard output (--per-node, --links and
// the like): in full when the run succeeds, and otherwise not at all.
//
// A file that is regular, or does not exist yet, is written to a
// temporary file in the same folder (".NAME.XXXXXX"), which replaces it by
// a rename once the whole run has succeeded; until then the old file stays
// as it was, and a run that fails, ends by an exception or is stopped by
// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE or SIGXFSZ removes its
// temporary files. A symbolic link is followed: the file it leads to is
// replaced, and the link stays. The new file gets the permissions of the
// file it replaces, or those of a file created afresh under the umask.
// Anything else (a terminal, /dev/null, a FIFO) is written directly,
// since it cannot be replaced, and so is the file of standard output or
// standard error (/dev/stdout), through that stream.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace mobstat {

// A file's identity: its device and inode, if it exists. A file that
// does not exist yet is known by where it would be made: the device and
// inode of its folder (`inFolder`), and its name there.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool inFolder = false;
    std::string name;
};

// The file `path` leads to (following links), or where it would be made;
// "-" or empty means the standard input, whose open file is looked at.
FileIdentity identifyFile(const std::string& path);

// The file open on descriptor `fd`, if it is a regular file (an output
// into a pipe or a terminal names no file a run could destroy).
FileIdentity identifyRegularStream(int fd);

inline bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.exists || b.exists)
        return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    return a.inFolder && b.inFolder && a.device == b.device && a.inode == b.inode && a.name == b.name;
}

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an uncommitted temporary file is removed

    // Opens the output for writing. Returns false with `error` set
    // ("PATH: reason") when it cannot be had.
    bool open(const std::string& path, std::string& error);

    std::FILE* stream() const { return stream_; }
    const std::string& name() const { return path_; }

    // Closes the stream. Returns false with `error` set ("error writing
    // PATH: reason") when a write, or the close, failed; `writeErrno`, if
    // not 0, is the reason of a failure the caller's writer saw first.
    bool close(std::string& error, int writeErrno = 0);

    // Puts the closed file in place. Returns false with `error` set when
    // the rename fails; the temporary file is then removed.
    bool commit(std::string& error);

private:
    void discard();

    std::string path_;      // as named on the command line
    std::string target_;    // the file replaced, past any symbolic links
    std::string temporary_; // empty for a file written directly
    int slot_ = -1;         // its place among the files a signal removes
    std::FILE* stream_ = nullptr;
};

} // namespace mobstat
