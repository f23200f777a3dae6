#include "trace_reader.h"
#include "parallel_parse.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mobstat {

namespace {

// The fault of a line beyond maxLineLength.
std::string longLineFault() { return "line longer than " + std::to_string(maxLineLength) + " characters"; }

constexpr std::size_t readBlock = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a character ends a field: a blank or a quote.
constexpr bool endsField(char c) { return c == ' ' || c == '\t' || c == '"'; }

// The powers of ten that a double holds exactly.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether the 8 bytes of `chunk` (in memory order) are all decimal digits.
constexpr bool eightDigits(std::uint64_t chunk)
{
    return ((chunk & 0xF0F0F0F0F0F0F0F0) | (((chunk + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
           0x3333333333333333;
}

// The value of 8 decimal digits loaded little-endian (first digit in the
// lowest byte).
constexpr std::uint32_t eightDigitValue(std::uint64_t chunk)
{
    chunk -= 0x3030303030303030;
    chunk = chunk * 10 + (chunk >> 8);
    return static_cast<std::uint32_t>(((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
                                       ((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
                                      32);
}

// The same of 4 bytes.
constexpr bool fourDigits(std::uint32_t chunk)
{
    return ((chunk & 0xF0F0F0F0) | (((chunk + 0x06060606) & 0xF0F0F0F0) >> 4)) == 0x33333333;
}

constexpr std::uint32_t fourDigitValue(std::uint32_t chunk)
{
    chunk -= 0x30303030;
    chunk = chunk * 10 + (chunk >> 8); // two-digit values in bytes 0 and 2
    return (chunk & 0xFF) * 100 + ((chunk >> 16) & 0xFF);
}

// Reads a run of digits into w, 8 and then 4 at a time where it can (the
// 12 decimals of a generator's numbers are read in two steps); `count`
// grows by the digits read.
[[gnu::always_inline]] inline const char* readDigits(const char* p, const char* last, std::uint64_t& w, int& count)
{
    if constexpr (std::endian::native == std::endian::little) {
        while (last - p >= 8 && count <= 11) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if (!eightDigits(chunk))
                break;
            w = w * 100000000 + eightDigitValue(chunk);
            count += 8;
            p += 8;
        }
        if (last - p >= 4 && count <= 15) {
            std::uint32_t chunk;
            std::memcpy(&chunk, p, 4);
            if (fourDigits(chunk)) {
                w = w * 10000 + fourDigitValue(chunk);
                count += 4;
                p += 4;
            }
        }
    }
    for (; p != last && *p >= '0' && *p <= '9' && count < 20; ++p, ++count)
        w = w * 10 + static_cast<std::uint64_t>(*p - '0');
    return p;
}

// The common case of a decimal number, read exactly as strtod reads it:
// an optional '-', digits with at most one '.', an optional exponent
// ("e", a sign, at most four digits), with at most 19 digits in all
// (leading zeros included) whose integer W is at most 2^53 and a decimal
// exponent E of at most 22 in magnitude. W and 10^|E| are then exact
// doubles, and one multiplication or division, rounded correctly by IEEE
// arithmetic, gives the correctly rounded value of W * 10^E (Clinger's
// fast path). Reads from p as far as such a number goes and returns the
// end of what it read, or nullptr where the text is of another kind (more
// digits, a larger exponent, hexadecimal...), which the caller reads the
// general way.
[[gnu::always_inline]] inline const char* scanPlainDecimal(const char* p, const char* last, double& value)
{
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t w = 0;
    int count = 0;
    p = readDigits(p, last, w, count);
    int exponent = 0; // decimal exponent of w's last digit
    if (p != last && *p == '.') {
        const int before = count;
        p = readDigits(p + 1, last, w, count);
        exponent = before - count;
    }
    // 20 digits may not fit: the general way reads them.
    if (count == 0 || count > 19)
        return nullptr;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != last && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        int e = 0;
        int exponentDigits = 0;
        for (; p != last && *p >= '0' && *p <= '9'; ++p) {
            if (++exponentDigits > 4)
                return nullptr;
            e = e * 10 + (*p - '0');
        }
        if (exponentDigits == 0)
            return nullptr;
        exponent += negativeExponent ? -e : e;
    }
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 53;
    if (w > exactLimit || exponent < -22 || exponent > 22)
        return nullptr;
    // Through a signed integer, which converts in one instruction: w is at
    // most 2^53.
    double v = static_cast<double>(static_cast<std::int64_t>(w));
    if (w != 0)
        v = exponent < 0 ? v / exactPowersOfTen[-exponent] : v * exactPowersOfTen[exponent];
    value = negative ? -v : v;
    return p;
}

// A field of a number: its text, and its value if it is read already.
struct NumberField {
    std::string_view text;
    bool read = false;
    double value = 0;
};

// A cursor over one line. Every line of a trace goes through these, so
// they are kept small enough to inline into the line parser.
struct Cursor {
    std::string_view rest;

    [[gnu::always_inline]] void skipBlanks()
    {
        const char* p = rest.data();
        const char* const end = p + rest.size();
        while (p != end && isBlank(*p))
            ++p;
        rest = std::string_view(p, static_cast<std::size_t>(end - p));
    }
    // Consumes `word` if the line goes on with it.
    template <std::size_t N>
    [[gnu::always_inline]] bool take(const char (&word)[N])
    {
        constexpr std::size_t size = N - 1;
        if (rest.size() < size)
            return false;
        // Byte by byte, which the compiler unrolls for a word this short.
        for (std::size_t i = 0; i < size; ++i)
            if (rest[i] != word[i])
                return false;
        rest.remove_prefix(size);
        return true;
    }
    [[gnu::always_inline]] bool take(std::string_view word)
    {
        if (rest.size() < word.size() || std::memcmp(rest.data(), word.data(), word.size()) != 0)
            return false;
        rest.remove_prefix(word.size());
        return true;
    }
    // At least one blank, then the next field.
    [[gnu::always_inline]] bool separator()
    {
        if (rest.empty() || !isBlank(rest[0]))
            return false;
        rest.remove_prefix(1);
        skipBlanks();
        return true;
    }
    // The characters up to a blank, a quote or the end.
    [[gnu::always_inline]] std::string_view field()
    {
        const char* const start = rest.data();
        const char* const end = start + rest.size();
        const char* p = start;
        while (p != end && !endsField(*p))
            ++p;
        rest = std::string_view(p, static_cast<std::size_t>(end - p));
        return std::string_view(start, static_cast<std::size_t>(p - start));
    }
    // A field that is expected to be a number: read at once when it is a
    // plain decimal (scanPlainDecimal), so the scan of the field and of the
    // number are one; otherwise only its text, for parseNumber.
    [[gnu::always_inline]] NumberField numberField()
    {
        NumberField f;
        if (!rest.empty()) {
            const char* const end = rest.data() + rest.size();
            const char* const past = scanPlainDecimal(rest.data(), end, f.value);
            if (past != nullptr && (past == end || endsField(*past))) {
                const auto size = static_cast<std::size_t>(past - rest.data());
                f.text = rest.substr(0, size);
                f.read = true;
                rest.remove_prefix(size);
                return f;
            }
        }
        f.text = field();
        return f;
    }
    [[gnu::always_inline]] bool atEnd()
    {
        skipBlanks();
        return rest.empty();
    }
};

// Parses the fields of one line. On a fault sets `fault` and returns
// LineKind::error.
struct LineParser {
    TraceLine& line;
    std::string fault;

    LineKind fail(std::string what)
    {
        fault = std::move(what);
        return LineKind::error;
    }

    bool number(const NumberField& f, double& v)
    {
        if (f.read) {
            v = f.value;
            return true;
        }
        return number(f.text, v);
    }
    bool number(std::string_view f, double& v)
    {
        if (parseNumber(f, v))
            return true;
        fault = "bad number " + quotedField(f);
        return false;
    }

    // "$node_(i)" with the "$node_(" already taken.
    bool nodeNumber(Cursor& c)
    {
        std::size_t i = 0;
        while (i < c.rest.size() && c.rest[i] >= '0' && c.rest[i] <= '9')
            ++i;
        const std::string_view digits = c.rest.substr(0, i);
        if (i == 0 || i >= c.rest.size() || c.rest[i] != ')') {
            std::size_t j = c.rest.find(')');
            fault = "bad node number " + quotedField(c.rest.substr(0, j));
            return false;
        }
        if (digits.size() > 1 && digits[0] == '0') {
            fault = "bad node number " + quotedField(digits) + " (a leading zero names another node)";
            return false;
        }
        std::int64_t n = 0;
        for (char d : digits) {
            n = n * 10 + (d - '0');
            if (n > maxNodeNumber) {
                fault = "node number " + quotedField(digits) + " out of range (at most " +
                        std::to_string(maxNodeNumber) + ")";
                return false;
            }
        }
        line.node = static_cast<std::int32_t>(n);
        c.rest.remove_prefix(i + 1);
        return true;
    }

    // Finite, and inside the domain (maxMagnitude); `text` is the field
    // as written.
    [[gnu::always_inline]] bool finite(double v, std::string_view text, const char* what)
    {
        return inDomain(v) || outsideDomain(v, text, what);
    }
    // The fault of a number that is not: false.
    [[gnu::noinline]] bool outsideDomain(double v, std::string_view text, const char* what)
    {
        fault = outsideDomainFault(what, v, text);
        return false;
    }

    // After "$node_(": "i) set X_ v".
    LineKind position(Cursor c)
    {
        if (!nodeNumber(c))
            return LineKind::error;
        if (!c.separator() || !c.take("set") || !c.separator())
            return fail("unknown line");
        if (c.rest.size() < 2 || c.rest[1] != '_' ||
            (c.rest[0] != 'X' && c.rest[0] != 'Y' && c.rest[0] != 'Z'))
            return fail("unknown line");
        line.axis = c.rest[0];
        c.rest.remove_prefix(2);
        if (!c.separator())
            return fail("unknown line");
        const NumberField valueField = c.numberField();
        const std::string_view valueText = valueField.text;
        if (!number(valueField, line.value))
            return LineKind::error;
        if (!c.atEnd())
            return fail("unknown line");
        if (!finite(line.value, valueText, "coordinate"))
            return LineKind::error;
        return LineKind::position;
    }

    // After "$ns_": " at T "...".
    LineKind scheduled(Cursor c)
    {
        if (!c.separator() || !c.take("at") || !c.separator())
            return fail("unknown line");
        const NumberField timeNumber = c.numberField();
        const std::string_view timeField = timeNumber.text;
        line.timeText = timeField;
        if (!c.separator() || !c.take("\""))
            return fail("unknown line");
        c.skipBlanks();
        if (c.take("$god_")) {
            // Skipped; its time is kept when it reads as a number.
            line.hasTime = timeNumber.read ? (line.time = timeNumber.value, true) : parseNumber(timeField, line.time);
            return LineKind::god;
        }
        if (!c.take("$node_("))
            return fail("unknown line");
        if (!number(timeNumber, line.time))
            return LineKind::error;
        if (!nodeNumber(c))
            return LineKind::error;
        if (!c.separator() || !c.take("setdest") || !c.separator())
            return fail("unknown line");
        const NumberField xf = c.numberField();
        if (!c.separator())
            return fail("unknown line");
        const NumberField yf = c.numberField();
        if (!c.separator())
            return fail("unknown line");
        const NumberField sf = c.numberField();
        const std::string_view xs = xf.text;
        const std::string_view ys = yf.text;
        const std::string_view ss = sf.text;
        c.skipBlanks();
        if (!c.take("\"") || !c.atEnd())
            return fail("unknown line");
        if (!number(xf, line.x) || !number(yf, line.y) || !number(sf, line.speed))
            return LineKind::error;
        if (!finite(line.time, timeField, "time") || !finite(line.x, xs, "coordinate") ||
            !finite(line.y, ys, "coordinate"))
            return LineKind::error;
        if (std::isnan(line.speed))
            return fail("speed is undefined (nan)");
        if (line.speed < 0)
            return fail("speed " + quotedField(ss) + " is negative");
        if (std::isinf(line.speed))
            return fail("speed is infinite");
        if (!inDomain(line.speed))
            return fail("speed " + quotedField(ss) + " is out of range (" + domainText + ")");
        return LineKind::setdest;
    }

    // A setdest line in the generators' own layout, one blank between the
    // fields and none around the quotes: "$ns_ at T "$node_(I) setdest X
    // Y S"" with plain decimals (scanPlainDecimal) inside the domain.
    // Read in one sweep; anything else (another spacing, another number,
    // a fault) is left to the general way, which reads such a line to the
    // same values.
    bool plainSetdest(std::string_view text)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        auto word = [&](std::string_view w) {
            if (static_cast<std::size_t>(end - p) < w.size() || std::memcmp(p, w.data(), w.size()) != 0)
                return false;
            p += w.size();
            return true;
        };
        auto number = [&](double& v, char after) __attribute__((always_inline)) {
            if (p == end)
                return false;
            const char* const past = scanPlainDecimal(p, end, v);
            if (past == nullptr || past == end || *past != after)
                return false;
            p = past + 1;
            return true;
        };
        if (!word("$ns_ at "))
            return false;
        const char* const timeStart = p;
        double time = 0, x = 0, y = 0, speed = 0;
        if (!number(time, ' '))
            return false;
        const std::string_view timeText(timeStart, static_cast<std::size_t>(p - 1 - timeStart));
        if (!word("\"$node_("))
            return false;
        // At most 10 digits, the first not a zero unless alone, then ')'.
        const char* const digits = p;
        std::int64_t node = 0;
        while (p != end && *p >= '0' && *p <= '9' && p - digits < 10)
            node = node * 10 + (*p++ - '0');
        if (p == digits || p == end || *p != ')' || (*digits == '0' && p - digits > 1) || node > maxNodeNumber)
            return false;
        ++p;
        if (!word(" setdest ") || !number(x, ' ') || !number(y, ' ') || !number(speed, '"') || p != end)
            return false;
        if (!inDomain(time) || !inDomain(x) || !inDomain(y) || !(speed >= 0 && speed <= maxMagnitude))
            return false;
        line.timeText = timeText;
        line.time = time;
        line.node = static_cast<std::int32_t>(node);
        line.x = x;
        line.y = y;
        line.speed = speed;
        return true;
    }

    LineKind parse(std::string_view text)
    {
        if (plainSetdest(text))
            return LineKind::setdest;
        Cursor c{text};
        c.skipBlanks();
        if (c.rest.empty())
            return LineKind::blank;
        if (c.rest[0] == '#')
            return LineKind::comment;
        if (c.take("$god_")) {
            if (c.rest.empty() || isBlank(c.rest[0]))
                return LineKind::god;
            return fail("unknown line");
        }
        if (c.take("$node_("))
            return position(c);
        if (c.take("$ns_"))
            return scheduled(c);
        return fail("unknown line");
    }
};

} // namespace

std::string quotedField(std::string_view field)
{
    constexpr std::size_t shown = 40;
    std::string s = "\"";
    s.append(field.substr(0, shown));
    if (field.size() > shown)
        s += "...";
    s += '"';
    return s;
}

std::string preciseText(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string outsideDomainFault(std::string_view what, double v, std::string_view text)
{
    if (!std::isfinite(v))
        return std::string(what) + " " + quotedField(preciseText(v)) + " is not finite";
    return std::string(what) + " " + quotedField(text) + " is out of range (" + domainText + ")";
}

bool parseNumber(std::string_view field, double& value)
{
    if (field.empty())
        return false;
    const char* const fieldEnd = field.data() + field.size();
    if (scanPlainDecimal(field.data(), fieldEnd, value) == fieldEnd)
        return true;
    const char* first = field.data();
    const char* last = first + field.size();
    // std::from_chars reads decimal text as strtod does, correctly rounded;
    // the forms it does not take (a '+' sign, hexadecimal, "nan(...)",
    // values out of range) go to strtod itself.
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc{} && result.ptr == last)
        return true;
    // strtod needs the text ended by a nul: a copy, on the stack unless
    // it is long (a number may have as many digits as a line holds).
    char shortText[128];
    std::string longText;
    char* text = shortText;
    if (field.size() >= sizeof shortText) {
        longText.assign(field);
        text = longText.data();
    } else {
        std::memcpy(text, first, field.size());
        text[field.size()] = '\0';
    }
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end == text + field.size() && !isBlank(text[0]) && text[0] != '\n' && text[0] != '\v' &&
           text[0] != '\f' && text[0] != '\r';
}

namespace {

// The value field of an echo line that echoEndTime reads.
std::string_view echoValue(std::string_view comment)
{
    Cursor c{comment.substr(comment.find('=') + 1)};
    c.skipBlanks();
    return c.field();
}

} // namespace

bool echoEndTime(std::string_view comment, double& endTime) { return echoNumber(comment, "endTime", endTime); }

bool echoNumber(std::string_view comment, std::string_view key, double& value)
{
    Cursor c{comment};
    c.skipBlanks();
    if (!c.take("#"))
        return false;
    c.skipBlanks();
    if (!c.take(key))
        return false;
    c.skipBlanks();
    if (!c.take("="))
        return false;
    c.skipBlanks();
    double v = 0;
    if (!parseNumber(c.field(), v) || !c.atEnd())
        return false;
    value = v;
    return true;
}

InputStream::InputStream(InputStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), owned_(std::exchange(other.owned_, false))
{
}

InputStream& InputStream::operator=(InputStream&& other) noexcept
{
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

void InputStream::close()
{
    if (owned_ && file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    owned_ = false;
}

void ParallelParseEnd::operator()(ParallelParse* parse) const noexcept { delete parse; }

namespace {

// Starts the reading of the reader's stream from its first byte.
void startReading(TraceReader& reader, const std::string& name)
{
    reader.parallel.reset();
    reader.parallelChecked = false;
    reader.name = name;
    reader.fault.clear();
    reader.lineNumber = 0;
    reader.currentLine = 0;
    reader.anyEvent = false;
    reader.lastTime = 0.0;
    reader.unterminated = false;
    reader.gnuplot = false;
    reader.capacity = readBlock + maxLineLength + 1;
    if (!reader.buffer)
        reader.buffer.reset(new char[reader.capacity]); // not cleared: only read bytes are used
    reader.begin = reader.filled = 0;
    reader.base = 0;
    reader.eof = false;
}

} // namespace

void attachTrace(TraceReader& reader, std::FILE* stream, const std::string& name)
{
    reader.stream = InputStream(stream, false);
    startReading(reader, name);
}

bool openTrace(TraceReader& reader, const std::string& path)
{
    if (path.empty() || path == "-") {
        attachTrace(reader, stdin, "standard input");
        return true;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        const int e = errno;
        reader.stream.close();
        reader.name = path;
        reader.fault.clear();
        return failFile(reader, FaultKind::system, std::strerror(e));
    }
    reader.stream = InputStream(f, true);
    startReading(reader, path);
    return true;
}

bool traceIsSeekable(const TraceReader& reader)
{
    struct stat st{};
    std::FILE* const f = reader.stream.get();
    return f != nullptr && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t readAt(int fd, char* to, std::size_t size, std::int64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, to + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

bool rewindTrace(TraceReader& reader)
{
    if (!traceIsSeekable(reader) || std::fseek(reader.stream.get(), 0, SEEK_SET) != 0)
        return false;
    startReading(reader, reader.name);
    return true;
}

void failTrace(TraceInput& input, const std::string& what, std::int64_t line, FaultKind kind)
{
    input.fault.raise(kind, input.name, line < 0 ? input.currentLine : line, what);
}

bool failFile(TraceInput& input, FaultKind kind, const std::string& what)
{
    return input.fault.raise(kind, input.name, Fault::noLine, what);
}

bool failRun(TraceInput& input, FaultKind kind, const std::string& what)
{
    return input.fault.raise(kind, {}, Fault::noLine, what);
}

namespace {

// A line without the carriage return of a CR LF line end.
std::string_view withoutReturn(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

// The next raw line, or false at the end of the input or on a fault.
bool nextRawLine(TraceReader& r, std::string_view& text)
{
    for (;;) {
        char* const data = r.buffer.get();
        const std::size_t pending = r.filled - r.begin;
        const void* nl = pending ? std::memchr(data + r.begin, '\n', pending) : nullptr;
        if (nl != nullptr) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
            ++r.lineNumber;
            text = withoutReturn(std::string_view(data + r.begin, at - r.begin));
            if (text.size() > maxLineLength) {
                failTrace(r, longLineFault(), r.lineNumber);
                return false;
            }
            r.begin = at + 1;
            return true;
        }
        // A line of the longest length may still have its carriage return
        // and line feed to come.
        if (pending > maxLineLength + 1) {
            ++r.lineNumber;
            failTrace(r, longLineFault(), r.lineNumber);
            return false;
        }
        if (r.eof) {
            if (pending == 0)
                return false;
            ++r.lineNumber; // a last line without its line feed
            text = withoutReturn(std::string_view(data + r.begin, pending));
            if (text.size() > maxLineLength) {
                failTrace(r, longLineFault());
                return false;
            }
            r.begin = r.filled;
            r.unterminated = true;
            return true;
        }
        std::memmove(data, data + r.begin, pending);
        r.base += static_cast<std::int64_t>(r.begin);
        r.begin = 0;
        r.filled = pending;
        const std::size_t got = std::fread(data + r.filled, 1, r.capacity - r.filled, r.stream.get());
        r.filled += got;
        if (got == 0) {
            if (std::ferror(r.stream.get())) {
                const int e = errno;
                failTrace(r, readErrorText(e), r.lineNumber + 1,
                          FaultKind::system);
                return false;
            }
            r.eof = true;
        }
    }
}

// The mode line of a generator's gnuplot path: "# output format is gnuplot".
bool gnuplotModeLine(std::string_view text)
{
    Cursor c{text};
    c.skipBlanks();
    if (!c.take("#"))
        return false;
    c.skipBlanks();
    return c.take("output format is gnuplot") && c.atEnd();
}

// Whether the line's first field is `word`.
bool startsWord(std::string_view text, std::string_view word)
{
    Cursor c{text};
    c.skipBlanks();
    return c.take(word) && (c.rest.empty() || isBlank(c.rest[0]));
}

// What the form of a line says beyond the line itself: a generator's
// gnuplot mode line, and for a line that does not read, that the input
// ends inside it or that the input is a gnuplot path.
void noteLineForm(TraceReader& reader, TraceLine& line, std::string& fault)
{
    if (line.kind == LineKind::comment && !reader.anyEvent && gnuplotModeLine(line.text))
        reader.gnuplot = true;
    // God lines are read no further than their start; a scheduled one
    // that the input ends in before its closing quote is plainly cut.
    if (line.kind == LineKind::god && reader.unterminated && startsWord(line.text, "$ns_")) {
        std::string_view rest = line.text;
        while (!rest.empty() && isBlank(rest.back()))
            rest.remove_suffix(1);
        if (rest.empty() || rest.back() != '"') {
            line.kind = LineKind::error;
            fault = "unknown line";
        }
    }
    if (line.kind != LineKind::error)
        return;
    if (reader.unterminated)
        fault = "the input ends in the middle of this line, which is cut short (" + fault + ")";
    else if (fault == "unknown line" && (reader.gnuplot || startsWord(line.text, "plot")))
        fault = "a gnuplot path (a generator's mode G), not an NS2 mobility script; generate the trace "
                "with mode N";
}

} // namespace

LineKind parseTraceText(std::string_view text, TraceLine& line, std::string& fault)
{
    line = TraceLine{};
    line.text = text;
    LineParser parser{line, {}};
    line.kind = parser.parse(text);
    fault = std::move(parser.fault);
    return line.kind;
}

namespace {

// What the lines before a line say about it, once its text is read: its
// fault beyond the line itself, and what it tells of the lines after it.
void finishLine(TraceReader& reader, TraceLine& line, std::string& fault)
{
    // An event or a position line, most lines: only the node bound and the
    // latest time concern it.
    if (line.kind == LineKind::setdest || line.kind == LineKind::position) [[likely]] {
        if (line.node >= reader.maxNodes) [[unlikely]] {
            line.kind = LineKind::error;
            fault = "node " + std::to_string(line.node) + " makes " + std::to_string(std::int64_t{line.node} + 1) +
                    " nodes, more than --max-nodes allows (" + std::to_string(reader.maxNodes) + ")";
            failTrace(reader, fault, line.number);
        } else if (line.kind == LineKind::setdest) {
            reader.lastTime = reader.anyEvent ? std::max(reader.lastTime, line.time) : line.time;
            reader.anyEvent = true;
        }
        return;
    }
    // The end time of an echo block before the first event sets the
    // window: it is a number of the domain too.
    double echoEnd = 0;
    if (line.kind == LineKind::comment && line.head && echoEndTime(line.text, echoEnd)) {
        LineParser check{line, {}};
        if (!check.finite(echoEnd, echoValue(line.text), "endTime")) {
            line.kind = LineKind::error;
            fault = std::move(check.fault);
        }
    }
    noteLineForm(reader, line, fault);
    if (line.kind == LineKind::error)
        failTrace(reader, fault, line.number);
}

// Starts a parallel parse of the input when the reader may use more than
// one thread, the input is a regular file and nothing of it is read yet.
// Without one (the system cannot start the threads, say), the caller
// reads alone.
void startParallel(TraceReader& reader)
{
    reader.parallelChecked = true;
    std::FILE* const f = reader.stream.get();
    if (reader.threads == 1 || f == nullptr || reader.lineNumber != 0 || reader.filled != 0 || reader.base != 0 ||
        reader.eof || !traceIsSeekable(reader))
        return;
    const unsigned workers = ParallelParse::workersFor(reader.threads);
    const int fd = fileno(f);
    struct stat st{};
    // A file of one stretch is read faster than the workers start.
    if (workers == 0 || fd < 0 || fstat(fd, &st) != 0 || st.st_size <= static_cast<off_t>(reader.chunkBytes) ||
        std::ftell(f) != 0 || lseek(fd, 0, SEEK_CUR) != 0)
        return;
    try {
        reader.parallel.reset(new ParallelParse(fd, workers, reader.chunkBytes, st.st_size));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

// A line of no text of kind `kind` (the end, a fault) at the reader's
// line count.
LineKind noTextLine(TraceReader& reader, TraceLine& line, LineKind kind)
{
    line = TraceLine{};
    line.kind = kind;
    line.number = reader.lineNumber;
    return line.kind;
}

LineKind failedLine(TraceReader& reader, TraceLine& line) { return noTextLine(reader, line, LineKind::error); }

// readTraceLine from a parallel parse.
LineKind readParsedLine(TraceReader& reader, TraceLine& line)
{
    const TraceLine* parsed = nullptr;
    const std::string* fault = nullptr;
    bool unterminated = false;
    int error = 0;
    switch (reader.parallel->next(parsed, fault, unterminated, error)) {
    case ParallelParse::Next::line:
        break;
    case ParallelParse::Next::end:
        return noTextLine(reader, line, LineKind::end);
    case ParallelParse::Next::longLine:
        ++reader.lineNumber;
        failTrace(reader, longLineFault(), reader.lineNumber);
        return failedLine(reader, line);
    case ParallelParse::Next::longLastLine:
        // As a stream's last line is judged: before it counts as read.
        ++reader.lineNumber;
        failTrace(reader, longLineFault());
        return failedLine(reader, line);
    case ParallelParse::Next::readError:
        failTrace(reader, readErrorText(error),
                  reader.lineNumber + 1, FaultKind::system);
        return failedLine(reader, line);
    }
    line = *parsed;
    line.number = ++reader.lineNumber;
    line.head = !reader.anyEvent;
    reader.currentLine = reader.lineNumber;
    reader.unterminated = unterminated;
    std::string lineFault;
    if (line.kind == LineKind::error && fault != nullptr)
        lineFault = *fault;
    finishLine(reader, line, lineFault);
    return line.kind;
}

} // namespace

LineKind readTraceLine(TraceReader& reader, TraceLine& line)
{
    if (reader.fault) {
        line = TraceLine{};
        line.kind = LineKind::error;
        return line.kind;
    }
    if (!reader.parallelChecked)
        startParallel(reader);
    if (reader.parallel)
        return readParsedLine(reader, line);
    std::string_view text;
    const std::int64_t offset = reader.base + static_cast<std::int64_t>(reader.begin);
    if (!nextRawLine(reader, text))
        return noTextLine(reader, line, !reader.fault ? LineKind::end : LineKind::error);
    line = TraceLine{};
    line.text = text;
    line.number = reader.lineNumber;
    line.offset = offset;
    line.head = !reader.anyEvent;
    reader.currentLine = reader.lineNumber;
    LineParser parser{line, {}};
    line.kind = parser.parse(text);
    finishLine(reader, line, parser.fault);
    return line.kind;
}

} // namespace mobstat
