/*
 * Hands out a stream's content piece by piece, decompressed when it begins with gzip's magic
 * number and unchanged otherwise. fillRaw() loads raw_, whose unused bytes lie from rawBegin_ up
 * to rawFilled_, and read() takes them from there by copying or through inflate. A stream must be
 * attached or opened first. From read(), 0 for a non-empty buffer means the end or a failure,
 * which failed() tells apart.
 */
#include "gzip_input.h"

#include "fault.h"

#include <cerrno>
#include <cstring>
#include <zlib.h>

namespace mobstat {

namespace {

constexpr std::size_t rawBlock = 1 << 18;

bool gzipMagic(const char* p)
{
    // Where char is signed, 0x8b would be negative and never match without the cast.
    return static_cast<unsigned char>(p[0]) == 0x1f && static_cast<unsigned char>(p[1]) == 0x8b;
}

} // namespace

// `ready` is set once inflateInit2 has succeeded, so the destructor does not end a state that was
// never set up.
struct GzipInput::Inflater {
    z_stream z{};
    bool ready = false;
    bool inMember = false; // a member has begun and not ended
    ~Inflater()
    {
        if (ready)
            inflateEnd(&z);
    }
};

GzipInput::GzipInput() : raw_(new char[rawBlock]) {}

GzipInput::~GzipInput() { close(); }

void GzipInput::close()
{
    if (owns_ && stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    owns_ = false;
}

bool GzipInput::open(const std::string& path, std::string& error)
{
    close();
    if (path.empty() || path == "-") {
        attach(stdin, "standard input");
        return true;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    attach(f, path);
    // Set after attach(), whose close() clears it; set earlier, the file would never be closed.
    owns_ = true;
    return true;
}

void GzipInput::attach(std::FILE* stream, const std::string& name)
{
    close();
    stream_ = stream;
    name_ = name;
    error_.clear();
    system_ = false;
    started_ = gzip_ = rawEnd_ = contentEnd_ = false;
    rawBegin_ = rawFilled_ = 0;
    inflater_.reset();
}

// Keeps the bytes not yet used and reads more after them: false at the
// end of the file or on a read error.
bool GzipInput::fillRaw()
{
    if (rawEnd_ || stream_ == nullptr)
        return false;
    // Moving the rest to the front lets a magic number split between two reads be seen whole.
    // Callers come with at most one byte pending: with a full buffer fread would be asked for
    // nothing, and its 0 taken for the end of the file.
    const std::size_t pending = rawFilled_ - rawBegin_;
    std::memmove(raw_.get(), raw_.get() + rawBegin_, pending);
    rawBegin_ = 0;
    rawFilled_ = pending;
    // Cleared so that a failure that leaves errno alone is not reported with an older error.
    errno = 0;
    const std::size_t got = std::fread(raw_.get() + rawFilled_, 1, rawBlock - rawFilled_, stream_);
    rawFilled_ += got;
    if (got == 0) {
        if (std::ferror(stream_)) {
            const int e = errno;
            error_ = readErrorText(e);
            system_ = true;
        }
        rawEnd_ = true;
        return false;
    }
    return true;
}

std::size_t GzipInput::read(char* out, std::size_t size)
{
    if (contentEnd_ || failed() || size == 0)
        return 0;
    if (!started_) {
        started_ = true;
        // Two bytes decide the format. A file of one byte ends the loop through fillRaw() and is
        // passed on as plain text.
        while (rawFilled_ - rawBegin_ < 2 && fillRaw()) {
        }
        if (failed())
            return 0;
        gzip_ = rawFilled_ - rawBegin_ >= 2 && gzipMagic(raw_.get() + rawBegin_);
        if (gzip_) {
            inflater_ = std::make_unique<Inflater>();
            // 16 + 15: a gzip header and trailer, the largest window.
            if (inflateInit2(&inflater_->z, 16 + MAX_WBITS) != Z_OK) {
                error_ = "cannot allocate the memory to decompress the gzip stream";
                return 0;
            }
            inflater_->ready = true;
        }
    }
    if (!gzip_) {
        if (rawFilled_ == rawBegin_ && !fillRaw()) {
            contentEnd_ = !failed();
            return 0;
        }
        const std::size_t n = std::min(size, rawFilled_ - rawBegin_);
        std::memcpy(out, raw_.get() + rawBegin_, n);
        rawBegin_ += n;
        return n;
    }
    Inflater& in = *inflater_;
    for (;;) {
        if (!in.inMember) {
            // Between members: the end, or the magic number of another.
            while (rawFilled_ - rawBegin_ < 2 && fillRaw()) {
            }
            if (failed())
                return 0;
            const std::size_t pending = rawFilled_ - rawBegin_;
            if (pending == 0) {
                contentEnd_ = true;
                return 0;
            }
            // A single stray byte or zero padding after a member is refused here too.
            if (pending < 2 || !gzipMagic(raw_.get() + rawBegin_)) {
                error_ = "bytes after the end of the gzip stream that are not another gzip member";
                return 0;
            }
            // Keeps the allocated state and starts on a new header, so members holding "abc" and
            // "def" read as "abcdef".
            inflateReset(&in.z);
            in.inMember = true;
        }
        if (rawFilled_ == rawBegin_ && !fillRaw()) {
            if (!failed())
                error_ = "the gzip stream is cut short: the file ends inside it";
            return 0;
        }
        in.z.next_in = reinterpret_cast<Bytef*>(raw_.get() + rawBegin_);
        in.z.avail_in = static_cast<uInt>(rawFilled_ - rawBegin_);
        in.z.next_out = reinterpret_cast<Bytef*>(out);
        // zlib counts in uInt, which may be narrower than size_t; a larger request is met in part.
        const std::size_t want = std::min<std::size_t>(size, 1u << 30);
        in.z.avail_out = static_cast<uInt>(want);
        const int status = inflate(&in.z, Z_NO_FLUSH);
        // What inflate left unread stays for the next round, and may be the start of another
        // member: 100 bytes filled with 20 left puts rawBegin_ at 80.
        rawBegin_ = rawFilled_ - in.z.avail_in;
        const std::size_t produced = want - in.z.avail_out;
        if (status == Z_STREAM_END) {
            in.inMember = false;
        } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
            error_ = std::string("not a valid gzip stream (") +
                     (in.z.msg != nullptr ? in.z.msg : "a preset dictionary is needed") + ")";
            return 0;
        } else if (status == Z_MEM_ERROR) {
            error_ = "cannot allocate the memory to decompress the gzip stream";
            return 0;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            // Z_BUF_ERROR only says that no progress was possible, so the loop goes on and fetches
            // more input.
            error_ = "the gzip stream cannot be decompressed (zlib status " + std::to_string(status) + ")";
            return 0;
        }
        // Returning 0 would read as the end, so a round that yielded nothing, such as one that met
        // only a header or an empty member, goes round again.
        if (produced > 0)
            return produced;
    }
}

} // namespace mobstat
