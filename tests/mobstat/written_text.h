// What a trace writer writes, kept in memory and read back as text.
#pragma once

#include "trace_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace written_text {

class WrittenText {
public:
    WrittenText() : writer_(std::make_unique<scenario::TraceWriter>())
    {
        stream_ = open_memstream(&data_, &size_);
        scenario::initTraceWriter(*writer_, stream_);
    }
    ~WrittenText()
    {
        if (stream_ != nullptr)
            std::fclose(stream_);
        std::free(data_);
    }
    WrittenText(const WrittenText&) = delete;
    WrittenText& operator=(const WrittenText&) = delete;

    scenario::TraceWriter& writer() { return *writer_; }

    // Everything written so far; the writer's buffer is handed on first,
    // which must succeed.
    std::string text()
    {
        EXPECT_TRUE(scenario::flushTrace(*writer_));
        return std::string(data_, size_);
    }

private:
    std::unique_ptr<scenario::TraceWriter> writer_; // 64 KiB and more: not on the stack
    std::FILE* stream_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace written_text
