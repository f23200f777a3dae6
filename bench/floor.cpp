#include "floor.h"

#include "fixed_digits.h"
#include "trace_writer.h"

#include <cstdlib>
#include <cstring>

namespace bench {

void ShapeCounter::feed(const char* text, long long size)
{
    // A stop line ends in a speed of 0 at 12 places, a leg line in any
    // other; events start with "$ns", positions with "$no".
    static constexpr char stopEnd[] = "0.000000000000\"";
    constexpr int stopLength = sizeof stopEnd - 1;
    static_assert(stopLength <= sizeof last);
    for (long long i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '\n') {
            if (prefixLength < 3)
                prefix[prefixLength++] = c;
            last[length++ % sizeof last] = c;
            continue;
        }
        if (prefixLength == 3 && std::memcmp(prefix, "$ns", 3) == 0) {
            bool stop = length >= stopLength;
            for (int k = 0; stop && k < stopLength; ++k)
                stop = last[(length - stopLength + k) % sizeof last] == stopEnd[k];
            ++(stop ? shape.stopLines : shape.legLines);
        }
        prefixLength = 0;
        length = 0;
    }
}

namespace {

// Four numbers of a line, at 12 places, separated as a line's are.
char* putNumbers(char* at, double a, double b, double c, double d)
{
    at = scenario::fixedDigits(at, a, 12);
    *at++ = ' ';
    at = scenario::fixedDigits(at, b, 12);
    *at++ = ' ';
    at = scenario::fixedDigits(at, c, 12);
    *at++ = ' ';
    at = scenario::fixedDigits(at, d, 12);
    *at++ = '\n';
    return at;
}

struct Buffer {
    std::FILE* out;
    std::size_t used = 0;
    char data[scenario::traceBufferSize + scenario::maxTraceLine];
    char* reserve()
    {
        if (used >= scenario::traceBufferSize) {
            std::fwrite(data, 1, used, out);
            used = 0;
        }
        return data + used;
    }
    void commit(char* end) { used = static_cast<std::size_t>(end - data); }
};

Buffer buffer{};

double draw() { return std::rand() / 2147483647.0; }

} // namespace

unsigned long long runFloor(const TraceShape& shape, unsigned seed, std::FILE* out)
{
    buffer.out = out;
    buffer.used = 0;
    std::srand(seed);
    double sum = 0;
    for (long long i = 0; i < shape.nodes; ++i) {
        const double flag = draw();
        const double x = draw() * 1000;
        const double y = draw() * 1000;
        sum += flag;
        char* at = buffer.reserve();
        at = scenario::fixedDigits(at, x, 12);
        *at++ = '\n';
        at = scenario::fixedDigits(at, y, 12);
        *at++ = '\n';
        at = scenario::fixedDigits(at, 0.0, 12);
        *at++ = '\n';
        buffer.commit(at);
    }
    // The legs and stops take turns, in the proportion of the trace; the
    // times rise through the span as the trace's do.
    const long long events = shape.legLines + shape.stopLines;
    const double step = events > 0 ? shape.endTime / static_cast<double>(events) : 0;
    long long legs = 0;
    long long stops = 0;
    for (long long i = 0; i < events; ++i) {
        const double t = step * static_cast<double>(i);
        // A leg while legs are behind their share, a stop otherwise.
        const bool leg = stops >= shape.stopLines ||
                         (legs < shape.legLines && legs * events <= i * shape.legLines);
        char* at = buffer.reserve();
        if (leg) {
            ++legs;
            const double speed = draw() * 10 + 5;
            const double x = draw() * 1000;
            const double y = shape.legDraws > 2 ? draw() * 1000 : x * 0.5;
            at = putNumbers(at, t, x, y, speed);
        } else {
            ++stops;
            const double pause = draw() * 20 + 20;
            sum += pause;
            at = putNumbers(at, t, pause * 10, pause * 20, 0.0);
        }
        buffer.commit(at);
    }
    std::fwrite(buffer.data, 1, buffer.used, out);
    std::fflush(out);
    return static_cast<unsigned long long>(sum);
}

} // namespace bench
