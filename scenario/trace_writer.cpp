#include "trace_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace scenario {

void initTraceWriter(TraceWriter& w, std::FILE* stream)
{
    w.stream = stream;
    w.used = 0;
    w.error = 0;
}

bool flushTrace(TraceWriter& w)
{
    if (w.error == 0 && w.used > 0) {
        errno = 0;
        if (std::fwrite(w.buffer, 1, w.used, w.stream) != w.used)
            w.error = errno != 0 ? errno : EIO;
    }
    w.used = 0;
    if (w.error == 0) {
        errno = 0;
        if (std::fflush(w.stream) != 0 || std::ferror(w.stream))
            w.error = errno != 0 ? errno : EIO;
    }
    return w.error == 0;
}

void putText(TraceWriter& w, std::string_view text)
{
    std::memcpy(w.buffer + w.used, text.data(), text.size());
    w.used += text.size();
}

void putInt(TraceWriter& w, int value)
{
    auto result = std::to_chars(w.buffer + w.used, w.buffer + sizeof w.buffer, value);
    w.used = static_cast<std::size_t>(result.ptr - w.buffer);
}

namespace {

__extension__ using Uint128 = unsigned __int128;

constexpr std::uint64_t powersOfTen[] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull};
constexpr int fastPrecisionLimit = 12;

// The digits of value, exactly rounded, into out; the same as "%.Nf" with
// N = precision (at most 12). Returns nullptr, writing nothing, for values
// that the fast way does not cover: infinities, NaNs, and magnitudes whose
// scaled digits do not fit 64 bits (from about 2^24 on).
//
// A finite double is m * 2^e exactly. Its digits to N places are m * 10^N
// / 2^-e, rounded to the nearest integer and, at exactly one half, to the
// even one, as printf rounds; the product fits 128 bits and the division
// is a shift.
char* fixedDigits(char* out, double value, int precision)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff || precision > fastPrecisionLimit || precision < 0)
        return nullptr;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    if (exponent >= 0)
        return nullptr;
    const unsigned shift = static_cast<unsigned>(-exponent);
    const Uint128 scaled = static_cast<Uint128>(mantissa) * powersOfTen[precision];
    Uint128 digits = 0;
    if (shift < 128) {
        digits = scaled >> shift;
        const Uint128 rest = scaled - (digits << shift);
        const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
        if (rest > half || (rest == half && (digits & 1) != 0))
            ++digits;
    } // else scaled < 2^93 is less than half a unit: the digits are 0
    if ((digits >> 64) != 0)
        return nullptr;
    std::uint64_t d = static_cast<std::uint64_t>(digits);
    if ((bits >> 63) != 0)
        *out++ = '-';
    const std::uint64_t unit = powersOfTen[precision];
    const std::uint64_t whole = d / unit;
    std::uint64_t part = d % unit;
    out = std::to_chars(out, out + 20, whole).ptr;
    if (precision == 0)
        return out;
    *out = '.';
    for (int i = precision; i >= 1; --i) {
        out[i] = static_cast<char>('0' + part % 10);
        part /= 10;
    }
    return out + precision + 1;
}

} // namespace

void putFixed(TraceWriter& w, double value, int precision)
{
    char* const at = w.buffer + w.used;
    char* end = fixedDigits(at, value, precision);
    if (end == nullptr)
        end = std::to_chars(at, w.buffer + sizeof w.buffer, value, std::chars_format::fixed,
                            precision)
                  .ptr;
    w.used = static_cast<std::size_t>(end - w.buffer);
}

void putFormatted(TraceWriter& w, const char* format, ...)
{
    reserveLine(w);
    std::va_list args;
    va_start(args, format);
    const std::size_t space = sizeof w.buffer - w.used;
    int n = std::vsnprintf(w.buffer + w.used, space, format, args);
    va_end(args);
    // The formats used here are short; the count, not strlen, is kept so a
    // NUL character written by "%c" stays in the output. Text that did not
    // fit was cut off by vsnprintf, which then counted what it would have
    // written: only what is in the buffer counts.
    if (n > 0)
        w.used += std::min(static_cast<std::size_t>(n), space - 1);
}

} // namespace scenario
