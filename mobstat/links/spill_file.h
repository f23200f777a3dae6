// A temporary file for what the link figures must keep to the end but
// need not hold in memory: it is opened at the first write, in $TMPDIR
// (else /tmp), and has no name from then on (an unnamed file, or one
// unlinked as soon as it is made), so that it goes with the process on
// every exit, a signal included. Writes and reads may come from several
// threads at once; a failure is a SpillError naming the directory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace mobstat {

class SpillError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SpillFile {
public:
    SpillFile() = default;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();

    // Writes `size` bytes at the end of the file and returns where they went.
    std::uint64_t append(const void* data, std::size_t size);

    // Reads `size` bytes from `offset`, all of them written before.
    void read(std::uint64_t offset, void* data, std::size_t size) const;

    // Whether anything went to the file.
    bool used() const { return end_.load() > 0; }

private:
    void open();
    [[noreturn]] void fail(const char* what, int error) const;

    std::mutex openMutex_;
    std::atomic<int> fd_{-1};
    std::atomic<std::uint64_t> end_{0};
    std::string directory_;
};

} // namespace mobstat
