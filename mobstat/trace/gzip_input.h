// The bytes of an input file, gzip or plain.
//
// An input whose first two bytes are gzip's magic number (1f 8b) is
// decompressed with zlib as it is read, member after member (a file of
// several gzip members, as `cat a.gz b.gz` makes, is the concatenation of
// their contents); any other input is read as it is. Memory stays fixed:
// one block of input and one of output, whatever the file expands to.
//
// A gzip stream that ends before its last member is complete, or whose
// data or check sum is wrong, or that is followed by bytes which are not
// another member, is a fault with zlib's reason; a read error likewise.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace mobstat {

class GzipInput {
public:
    GzipInput();
    ~GzipInput();
    GzipInput(const GzipInput&) = delete;
    GzipInput& operator=(const GzipInput&) = delete;

    // Opens `path` ("-" or empty: standard input, named "standard input").
    // Returns false with `error` set ("FILE: reason") if it cannot be
    // opened.
    bool open(const std::string& path, std::string& error);

    // Reads from a stream that stays the caller's.
    void attach(std::FILE* stream, const std::string& name);

    // Up to `size` bytes of content into `out`: how many, 0 at the end of
    // the content or on a fault (see failed, error).
    std::size_t read(char* out, std::size_t size);

    // Whether the input is gzip (known once the first read is done).
    bool compressed() const { return gzip_; }
    bool failed() const { return !error_.empty(); }
    // Whether the fault is the system's (a read error), not the data's.
    bool systemError() const { return system_; }
    // The fault, without the file's name ("the gzip stream is cut short").
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }

private:
    struct Inflater;

    bool fillRaw();
    void close();

    std::FILE* stream_ = nullptr;
    bool owns_ = false;
    std::string name_;
    std::string error_;
    bool system_ = false;
    bool started_ = false, gzip_ = false, rawEnd_ = false, contentEnd_ = false;
    std::unique_ptr<char[]> raw_;
    std::size_t rawBegin_ = 0, rawFilled_ = 0;
    std::unique_ptr<Inflater> inflater_;
};

} // namespace mobstat
