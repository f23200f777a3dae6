// Exact fixed-point digits ("%.Nf") of doubles of ordinary size, by integer
// arithmetic, several digits at a time.
//
// A finite double is m * 2^e exactly. Its digits to N places are
// m * 10^N / 2^-e, rounded to the nearest integer and, at exactly one
// half, to the even one, as printf rounds. The product fits 128 bits and
// the division is a shift; below 2^24 in magnitude the rounded digits fit
// 64 bits, and from there on they are cut into blocks of eight digits that
// are turned into text in the lanes of one 64-bit word (SWAR: plain
// integer operations, the same on every processor; only the order in which
// the word's bytes are stored depends on the machine's byte order).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace scenario {

// Powers of ten up to 10^12, the largest precision the fast way covers.
inline constexpr std::uint64_t powersOfTen[] = {1ull,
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

// The eight decimal digits of x (below 10^8, leading zeros included) as
// the values 0 to 9 in the bytes of one word, the leading digit in the
// lowest byte. x is split into two halves of four digits, each half into
// two of two, each of those into two digits; every split divides all
// lanes at once by a multiplication and a shift that are exact for the
// lane values involved (x * 10486 >> 20 is x / 100 for x below 10^4, and
// x * 103 >> 10 is x / 10 for x below 100).
inline std::uint64_t digitBytes8(std::uint32_t x)
{
    const std::uint64_t halves = (x / 10000) | (std::uint64_t{x % 10000} << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007f0000007full;
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000full;
    return tens | ((pairs - tens * 10) << 8);
}

// The first count (at most 8) bytes of word, lowest first, as text digits.
inline void storeDigitBytes(char* out, std::uint64_t word, int count)
{
    word += 0x3030303030303030ull; // '0' in every byte
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &word, 8); // the bytes beyond count are written over later
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<char>(word >> (8 * i));
    }
}

// Magnitudes below this have digits that fit 64 bits at 12 places.
inline constexpr double fixedDigitsLimit = 16777216.0; // 2^24

// The digits of |value| * 10^precision, rounded to the nearest integer
// and, at exactly one half, to the even one; |value| below 2^24 and
// precision at most 12, so that they fit 64 bits.
inline std::uint64_t scaledDigits(std::uint64_t bits, int precision)
{
    __extension__ using Uint128 = unsigned __int128;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    // |value| = mantissa / 2^shift, and shift >= 29 below 2^24.
    const unsigned shift = static_cast<unsigned>(1075 - (biased == 0 ? 1 : biased));
    const Uint128 scaled = static_cast<Uint128>(mantissa) * powersOfTen[precision];
    // Up when the rest is above one half, or exactly one half with an odd
    // digit before it.
    if (shift < 64) { // |value| >= 2^-11: the rest lies in the low word
        const auto low = static_cast<std::uint64_t>(scaled);
        const auto high = static_cast<std::uint64_t>(scaled >> 64);
        const std::uint64_t whole = (high << (64 - shift)) | (low >> shift);
        const std::uint64_t rest = low & ((std::uint64_t{1} << shift) - 1);
        return whole + (rest + (whole & 1) > (std::uint64_t{1} << (shift - 1)) ? 1 : 0);
    }
    if (shift < 128) {
        const Uint128 whole = scaled >> shift;
        const Uint128 rest = scaled - (whole << shift);
        const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
        return static_cast<std::uint64_t>(whole) +
               (rest + static_cast<Uint128>(whole & 1) > half ? 1 : 0);
    }
    return 0; // the scaled value, below 2^93, is less than half a unit
}

// Writes "%.Nf" of value with N = precision from 9 to 12 for magnitudes
// below 2^24 (zero and subnormals included) and returns the end. Returns
// nullptr, writing nothing, for every other value or precision (larger
// magnitudes, infinities, NaNs). Writes up to 8 bytes past the end it
// returns.
inline char* fixedDigits(char* out, double value, int precision)
{
    if (precision < 9 || precision > 12 || !(value < fixedDigitsLimit && value > -fixedDigitsLimit))
        return nullptr;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t digits = scaledDigits(bits, precision);
    if ((bits >> 63) != 0)
        *out++ = '-';
    // The last eight places, and before them the integer part followed by
    // the first head places.
    const int head = precision - 8;
    const std::uint64_t low = digits % 100000000;
    const std::uint64_t upper = digits / 100000000;
    const int integerRoom = 8 - head;
    int integerLength;
    if (upper < 100000000) {
        // One block for both: integerRoom digits of the integer part, its
        // leading zeros the low bytes that are 0 (one digit always stays),
        // then the head places, which move up one byte for the point.
        const std::uint64_t bytes = digitBytes8(static_cast<std::uint32_t>(upper));
        const int leadingZeros =
            std::countr_zero(bytes | std::uint64_t{1} << (8 * (integerRoom - 1))) / 8;
        integerLength = integerRoom - leadingZeros;
        storeDigitBytes(out, bytes >> (8 * leadingZeros), integerLength);
        storeDigitBytes(out + integerLength + 1, bytes >> (8 * integerRoom), head);
    } else {
        // An integer part of more than integerRoom digits, at most 8.
        const std::uint64_t integer = upper / powersOfTen[head];
        const std::uint64_t bytes = digitBytes8(static_cast<std::uint32_t>(integer));
        const int leadingZeros = std::countr_zero(bytes) / 8;
        integerLength = 8 - leadingZeros;
        storeDigitBytes(out, bytes >> (8 * leadingZeros), integerLength);
        const std::uint64_t places = upper - integer * powersOfTen[head];
        storeDigitBytes(out + integerLength + 1,
                        digitBytes8(static_cast<std::uint32_t>(places)) >> (8 * integerRoom), head);
    }
    out[integerLength] = '.';
    out += integerLength + 1 + head;
    storeDigitBytes(out, digitBytes8(static_cast<std::uint32_t>(low)), 8);
    return out + 8;
}

} // namespace scenario
