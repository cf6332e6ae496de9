#include "document/text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ox_mkn::document {

void text_out::flush() {
    if (!stopped_ && used_ != 0 && write_(context_, buffer_, used_) != 0) stopped_ = true;
    used_ = 0;
}

void put_unsigned(text_out &out, std::uint64_t v) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n != 0) out.put(digits[--n]);
}

void put_signed(text_out &out, std::int64_t v) {
    if (v >= 0) {
        put_unsigned(out, static_cast<std::uint64_t>(v));
        return;
    }
    out.put('-');
    put_unsigned(out, 0 - static_cast<std::uint64_t>(v));
}

namespace {

// v in scientific notation with `digits` significant digits, as the C
// runtime writes it (in the locale's own decimal point, which strtod reads
// back the same way).
int scientific(char (&text)[48], double v, int digits) {
    return std::snprintf(text, sizeof text, "%.*e", digits - 1, v);
}

bool reads_back(double v, int digits) {
    char text[48];
    if (scientific(text, v, digits) <= 0) return false;
    return std::strtod(text, nullptr) == v;
}

}  // namespace

namespace {

// The k digits of a number digits[0].digits[1..k) * 10^exponent in the
// document's layout.
void lay_out(text_out &out, const char *digits, int k, int exponent) {
    const int n = exponent + 1;  // the number is digits * 10^(n - k)
    if (k <= n && n <= 15) {     // ddd000.0
        out.put(digits, static_cast<std::size_t>(k));
        for (int i = k; i < n; ++i) out.put('0');
        out.put(".0");
    } else if (0 < n && n <= 15) {  // dd.ddd
        out.put(digits, static_cast<std::size_t>(n));
        out.put('.');
        out.put(digits + n, static_cast<std::size_t>(k - n));
    } else if (-4 < n && n <= 0) {  // 0.000ddd
        out.put("0.");
        for (int i = n; i < 0; ++i) out.put('0');
        out.put(digits, static_cast<std::size_t>(k));
    } else {  // d.ddde+xx, at least two exponent digits
        out.put(digits[0]);
        if (k > 1) {
            out.put('.');
            out.put(digits + 1, static_cast<std::size_t>(k - 1));
        }
        out.put('e');
        out.put(exponent < 0 ? '-' : '+');
        const unsigned magnitude =
            exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
        if (magnitude < 10) out.put('0');
        put_unsigned(out, magnitude);
    }
}

// The fewest digits that read back: more digits never read back worse, so
// a binary search over 1 to 17 (17 always do) finds them.
int fewest_digits(double v) {
    int low = 1;
    int high = 17;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (reads_back(v, mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

}  // namespace

void put_real(text_out &out, double v) {
    if (v == 0) {
        if (std::signbit(v)) out.put('-');
        out.put("0.0");
        return;
    }
    char text[48];
    const int length = scientific(text, v, fewest_digits(v));
    // "-d.ddde+xx": the sign, the digits (the decimal point is whatever is
    // not a digit before the 'e'), the exponent.
    char digits[24] = {};
    int k = 0;
    int at = 0;
    if (text[0] == '-') {
        out.put('-');
        at = 1;
    }
    for (; at < length && text[at] != 'e'; ++at)
        if (text[at] >= '0' && text[at] <= '9' && k < 24) digits[k++] = text[at];
    const auto exponent = static_cast<int>(std::strtol(text + at + 1, nullptr, 10));
    if (k == 0) digits[k++] = '0';  // not reached: snprintf writes a digit first
    while (k > 1 && digits[k - 1] == '0') --k;
    lay_out(out, digits, k, exponent);
}

namespace {
constexpr char hex_digits[] = "0123456789abcdef";
}

void put_hex32(text_out &out, std::uint32_t v) {
    out.put("0x");
    for (int shift = 28; shift >= 0; shift -= 4) out.put(hex_digits[(v >> shift) & 0xFu]);
}

void put_hex(text_out &out, const std::uint8_t *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        out.put(hex_digits[bytes[i] >> 4]);
        out.put(hex_digits[bytes[i] & 0xFu]);
    }
}

void utf8_check::feed(std::uint8_t byte) {
    if (broken_) return;
    if (pending_ != 0) {
        if (byte < low_ || byte > high_) {
            broken_ = true;
            return;
        }
        --pending_;
        low_ = 0x80;
        high_ = 0xBF;
        return;
    }
    if (byte < 0x80) return;
    if (byte < 0xC2 || byte > 0xF4) {  // a continuation byte, an overlong lead, past U+10FFFF
        broken_ = true;
        return;
    }
    pending_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    if (byte == 0xE0) low_ = 0xA0;   // no overlong three-byte form
    if (byte == 0xED) high_ = 0x9F;  // no surrogate
    if (byte == 0xF0) low_ = 0x90;   // no overlong four-byte form
    if (byte == 0xF4) high_ = 0x8F;  // nothing past U+10FFFF
}

void put_string_byte(text_out &out, std::uint8_t byte) {
    switch (byte) {
    case '"':
        out.put("\\\"");
        return;
    case '\\':
        out.put("\\\\");
        return;
    case '\b':
        out.put("\\b");
        return;
    case '\f':
        out.put("\\f");
        return;
    case '\n':
        out.put("\\n");
        return;
    case '\r':
        out.put("\\r");
        return;
    case '\t':
        out.put("\\t");
        return;
    default:
        break;
    }
    if (byte < 0x20) {
        out.put("\\u00");
        out.put(hex_digits[byte >> 4]);
        out.put(hex_digits[byte & 0xFu]);
        return;
    }
    out.put(static_cast<char>(byte));
}

void put_string(text_out &out, const char *text) {
    out.put('"');
    for (; *text != '\0'; ++text) put_string_byte(out, static_cast<std::uint8_t>(*text));
    out.put('"');
}

namespace {

// A positive finite double's shortest digits: digits[0, k) (no leading
// zero) times 10^(exponent - k + 1).  For each count of digits from 1, the
// count's correctly rounded digits (the C runtime's, which are exact) are
// the nearest to v; when they do not read back, the neighbour on v's other
// side is the only other candidate of that count.  Candidates are read back
// as integer digits with an exponent, so no decimal point of any locale is
// involved.
struct shortest {
    char digits[17] = {};
    int k = 0;
    int exponent = 0;
};

double read_digits(const char *digits, int k, int exponent) {
    char text[40];
    std::memcpy(text, digits, static_cast<std::size_t>(k));
    std::snprintf(text + k, sizeof text - static_cast<std::size_t>(k), "e%d", exponent - k + 1);
    return std::strtod(text, nullptr);
}

// Adds one (up) or takes one (down) from the last of k digits, keeping k
// digits without a leading zero.
void step_last_digit(shortest &s, bool up) {
    int i = s.k - 1;
    if (up) {
        while (i >= 0 && s.digits[i] == '9') s.digits[i--] = '0';
        if (i >= 0) {
            ++s.digits[i];
            return;
        }
        s.digits[0] = '1';  // 99..9 + 1 = 100..0: one more power of ten
        ++s.exponent;
        return;
    }
    while (i >= 0 && s.digits[i] == '0') s.digits[i--] = '9';
    if (i < 0) return;  // not reached: digits[0] is not 0
    --s.digits[i];
    if (s.digits[0] == '0') {  // 100..0 - 1 = 099..9: one power of ten less
        for (int j = 0; j + 1 < s.k; ++j) s.digits[j] = s.digits[j + 1];
        s.digits[s.k - 1] = '9';
        --s.exponent;
    }
}

// v's k digits that read back as it, when there are such: the nearest k
// digits, else the neighbour on v's other side.
bool digits_of(double v, int k, shortest &s) {
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%.*e", k - 1, v);
    int n = 0;
    int at = 0;
    for (; at < length && text[at] != 'e'; ++at)
        if (text[at] >= '0' && text[at] <= '9' && n < k) s.digits[n++] = text[at];
    s.k = k;
    s.exponent = static_cast<int>(std::strtol(text + at + 1, nullptr, 10));
    const double back = read_digits(s.digits, s.k, s.exponent);
    if (back == v) return true;
    step_last_digit(s, back < v);
    return read_digits(s.digits, s.k, s.exponent) == v;
}

// Digits that read back stay so with one more digit (a 0 appended), so a
// binary search over 1 to 17 (17 always do) finds the fewest.
shortest shortest_of(double v) {
    int low = 1;
    int high = 17;
    shortest s;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (digits_of(v, mid, s))
            high = mid;
        else
            low = mid + 1;
    }
    (void)digits_of(v, low, s);
    return s;
}

}  // namespace

void put_shortest(text_out &out, double v) {
    if (std::isnan(v)) {
        out.put("nan");
        return;
    }
    if (std::signbit(v)) out.put('-');
    const double magnitude = std::fabs(v);
    if (std::isinf(magnitude)) {
        out.put("inf");
        return;
    }
    if (magnitude == 0) {
        out.put('0');
        return;
    }
    shortest s = shortest_of(magnitude);
    while (s.k > 1 && s.digits[s.k - 1] == '0') --s.k;
    const int k = s.k;
    const int e = s.exponent;
    const int magnitude_e = e < 0 ? -e : e;
    const int scientific_length = k + (k > 1 ? 1 : 0) + 2 + (magnitude_e >= 100 ? 3 : 2);
    const int fixed_length = e >= k - 1 ? e + 1 : e >= 0 ? k + 1 : k + 1 - e;
    if (fixed_length > scientific_length) {
        out.put(s.digits[0]);
        if (k > 1) {
            out.put('.');
            out.put(s.digits + 1, static_cast<std::size_t>(k - 1));
        }
        out.put('e');
        out.put(e < 0 ? '-' : '+');
        if (magnitude_e < 10) out.put('0');
        put_unsigned(out, static_cast<unsigned>(magnitude_e));
    } else if (e >= k - 1) {
        // An integral value, in every one of its digits: the C runtime's
        // fixed notation is exact, and below 10^23 here (a longer one is
        // shorter in scientific notation).
        char text[48];
        const int length = std::snprintf(text, sizeof text, "%.0f", magnitude);
        out.put(text, static_cast<std::size_t>(length));
    } else if (e >= 0) {
        out.put(s.digits, static_cast<std::size_t>(e) + 1);
        out.put('.');
        out.put(s.digits + e + 1, static_cast<std::size_t>(k - e - 1));
    } else {
        out.put("0.");
        for (int i = -1; i > e; --i) out.put('0');
        out.put(s.digits, static_cast<std::size_t>(k));
    }
}

}  // namespace ox_mkn::document
