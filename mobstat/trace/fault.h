// The fault that ends a run: what kind it is, the file and line it names,
// and what it is. The first fault raised is the one reported; a later one,
// often a consequence of the first, is ignored.
#pragma once

#include <cstdint>
#include <string>

namespace mobstat {

enum class FaultKind {
    none,   // no fault
    input,  // what the input says is wrong: a line, the node rules, the order, the window
    limit,  // beyond a bound: memory, node count, sample instants, page size
    system, // the system failed: opening, reading, writing, threads, a file that changed
};

struct Fault {
    // A fault of no particular line: its text names the file alone.
    static constexpr std::int64_t noLine = -1;

    FaultKind kind = FaultKind::none;
    std::string file; // empty: the text names no file
    std::int64_t line = noLine;
    std::string message;

    explicit operator bool() const { return kind != FaultKind::none; }

    // Records the fault unless one is recorded already. Returns false, so
    // that `return fault.raise(...)` fails.
    bool raise(FaultKind k, std::string inFile, std::int64_t atLine, std::string what);

    // Forgets the fault, for a reading that starts again.
    void clear() { *this = Fault{}; }

    // "FILE:LINE: message", "FILE: message" or "message"; empty without a fault.
    std::string text() const;
};

// "read error: " and what errno `error` says, EIO where it is 0 (a stream
// may fail without setting it).
std::string readErrorText(int error);

} // namespace mobstat
