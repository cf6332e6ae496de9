#include "blob/values.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blob/format.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

static_assert(sizeof(ox_mkn_value_report) == OX_MKN_VALUE_REPORT_SIZE_V1 &&
              offsetof(ox_mkn_value_report, stored) == 24);

namespace {

// 2^e as a double, exactly, for 0 <= e <= 64.
constexpr double power_of_two(int e) {
    double p = 1.0;
    for (int i = 0; i < e; ++i) p *= 2.0;
    return p;
}

// The value rounded to single precision: where float arithmetic runs in wider
// registers (x87), a conversion is not rounded until the value is stored.
template <class T>
float as_single(T value) {
    volatile float stored = static_cast<float>(value);
    return stored;
}

// How one number went in.
enum class outcome : std::uint8_t { exact, rounded, out_of_range, not_a_number };

// What an element holds: its raw bits for integer-valued targets, its value
// for the floats, and the value as stored for a report.
struct element_out {
    outcome how = outcome::exact;
    std::uint64_t bits = 0;  // integers and fixed point: the raw value's two's complement
    ox_mkn_value stored{};
};

// The integer range of an element of size bytes, as [low, high) powers of two
// in double: [-2^(8n-1), 2^(8n-1)) signed, [0, 2^(8n)) unsigned.
struct int_range {
    double low;
    double high;  // excluded
};

int_range range_of(std::uint32_t size, bool is_signed) {
    const int bits = static_cast<int>(size * 8);
    if (is_signed) return {-power_of_two(bits - 1), power_of_two(bits - 1)};
    return {0.0, power_of_two(bits)};
}

// A real number rounded to the nearest integer, halves away from zero,
// exactly: below 2^52 in magnitude the truncation and the fraction are exact
// in a double; at or above it every double is an integer.
double round_half_away(double x) {
    const double limit = power_of_two(52);
    if (!(x < limit && x > -limit)) return x;
    const auto whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double fraction = x - whole;
    if (fraction >= 0.5) return whole + 1.0;
    if (fraction <= -0.5) return whole - 1.0;
    return whole;
}

// Whether the raw type of a format (its integer elements, or its fixed-point
// raw value) is signed.
bool raw_signed(std::uint32_t format, const format_entry &e) {
    return e.kind == ox_mkn_kind_signed || (e.kind == ox_mkn_kind_fixed && is_data_signed(format));
}

// A real number (already scaled for fixed point) into an integer raw value.
element_out integer_from_real(double x, std::uint32_t size, bool is_signed, double scale,
                              std::uint32_t value_kind) {
    element_out out;
    if (x != x) {
        out.how = outcome::not_a_number;
        return out;
    }
    const double r = round_half_away(x);
    const int_range range = range_of(size, is_signed);
    if (!(r >= range.low && r < range.high)) {
        out.how = outcome::out_of_range;
        return out;
    }
    if (is_signed) {
        const auto v = static_cast<std::int64_t>(r);
        out.bits = static_cast<std::uint64_t>(v);
        if (value_kind == ox_mkn_value_real)
            out.stored.f = static_cast<double>(v) / scale;
        else
            out.stored.s = v;
    } else {
        const auto v = static_cast<std::uint64_t>(r);
        out.bits = v;
        if (value_kind == ox_mkn_value_real)
            out.stored.f = static_cast<double>(v) / scale;
        else
            out.stored.u = v;
    }
    out.how = r == x ? outcome::exact : outcome::rounded;
    return out;
}

void put_bits(std::uint8_t *p, std::uint32_t size, std::uint64_t bits) {
    switch (size) {
    case 1:
        *p = static_cast<std::uint8_t>(bits);
        break;
    case 2:
        store_u16(p, static_cast<std::uint16_t>(bits));
        break;
    case 4:
        store_u32(p, static_cast<std::uint32_t>(bits));
        break;
    default:
        store_u64(p, bits);
        break;
    }
}

// An exact integer as its sign and magnitude.
struct from_int {
    bool negative;  // the number is -magnitude
    std::uint64_t magnitude;
};

// One number of a caller into an element of format at p.
element_out encode_one(std::uint32_t format, const format_entry &e, double v, std::uint8_t *p) {
    element_out out;
    if (e.kind == ox_mkn_kind_float) {
        if (e.size == 8) {
            std::memcpy(p, &v, sizeof v);
            out.stored.f = v;
            return out;
        }
        // Beyond the largest finite binary32 in magnitude is out of range,
        // also where round to nearest would give that largest value.
        constexpr double largest = 3.4028234663852886e38;
        const bool finite = v == v && v - v == 0.0;
        if (finite && (v > largest || v < -largest)) {
            out.how = outcome::out_of_range;
            return out;
        }
        const float f = as_single(v);
        const auto widened = static_cast<double>(f);
        std::memcpy(p, &f, sizeof f);
        out.stored.f = widened;
        if (finite && widened != v) out.how = outcome::rounded;
        return out;
    }
    const double scale = power_of_two(e.fraction_bits);
    out = integer_from_real(v * scale, e.size, raw_signed(format, e), scale, e.value_kind);
    if (out.how == outcome::exact || out.how == outcome::rounded) put_bits(p, e.size, out.bits);
    return out;
}

// An exact integer (sign and magnitude) into an element of format at p.
element_out encode_one(std::uint32_t format, const format_entry &e, from_int v, std::uint8_t *p) {
    element_out out;
    if (e.kind == ox_mkn_kind_float) {
        // One conversion from the integer type rounds once, to nearest; the
        // magnitude is converted, so the sign cannot make it round otherwise.
        double m;
        if (e.size == 8) {
            volatile double wide = static_cast<double>(v.magnitude);
            m = wide;
            const double d = v.negative ? -m : m;
            std::memcpy(p, &d, sizeof d);
            out.stored.f = d;
        } else {
            const float f = as_single(v.magnitude);
            m = static_cast<double>(f);
            const float signed_f = v.negative ? -f : f;
            std::memcpy(p, &signed_f, sizeof signed_f);
            out.stored.f = v.negative ? -m : m;
        }
        if (m >= power_of_two(64) || static_cast<std::uint64_t>(m) != v.magnitude)
            out.how = outcome::rounded;
        return out;
    }
    const bool is_signed = raw_signed(format, e);
    const int bits = static_cast<int>(e.size * 8);
    // The raw value is the integer times 2^fraction_bits: within
    // [-2^(bits-1), 2^(bits-1)) signed, [0, 2^bits) unsigned, so the integer's
    // magnitude is below 2^room, or up to it for a negative one.
    const int room = (is_signed ? bits - 1 : bits) - e.fraction_bits;
    const bool fits = v.negative ? is_signed && v.magnitude <= (std::uint64_t{1} << room)
                                 : room >= 64 || v.magnitude < (std::uint64_t{1} << room);
    if (!fits) {
        out.how = outcome::out_of_range;
        return out;
    }
    const std::uint64_t raw_magnitude = v.magnitude << e.fraction_bits;
    out.bits = v.negative ? ~raw_magnitude + 1 : raw_magnitude;
    if (e.value_kind == ox_mkn_value_real) {
        const double m = static_cast<double>(v.magnitude);
        out.stored.f = v.negative ? -m : m;
    } else if (e.value_kind == ox_mkn_value_signed) {
        out.stored.s = static_cast<std::int64_t>(out.bits);
    } else {
        out.stored.u = out.bits;
    }
    put_bits(p, e.size, out.bits);
    return out;
}

bool report_ok(const ox_mkn_value_report *report) {
    return report != nullptr && report->struct_size >= OX_MKN_VALUE_REPORT_SIZE_V1;
}

void put_report(ox_mkn_value_report *report, const ox_mkn_value_report &r) {
    const std::uint32_t filled =
        report->struct_size < sizeof r ? report->struct_size : static_cast<std::uint32_t>(sizeof r);
    ox_mkn_value_report copy = r;
    copy.struct_size = filled;
    std::memcpy(report, &copy, filled);
}

bool arguments_ok(std::uint32_t format, const void *values, std::uint32_t count, void *dest,
                  std::uint32_t dest_length, const ox_mkn_value_report *report) {
    if (!report_ok(report) || format > 255) return false;
    if (count == 0) return true;
    if (values == nullptr || dest == nullptr) return false;
    return std::uint64_t{count} * get_data_size(format) <= dest_length;
}

// Encodes count numbers, each taken by take(i) into encode_one's form.
template <class Take>
std::int32_t encode_all(std::uint32_t format, std::uint32_t count, void *dest,
                        ox_mkn_value_report *report, Take take) {
    const format_entry &e = format_of(format);
    ox_mkn_value_report r{};
    r.value_kind = e.value_kind;
    auto *out = static_cast<std::uint8_t *>(dest);
    bool rounded = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const element_out one = encode_one(format, e, take(i), out + std::size_t{i} * e.size);
        if (one.how == outcome::out_of_range || one.how == outcome::not_a_number) {
            r.status = one.how == outcome::out_of_range ? ox_mkn_values_out_of_range
                                                        : ox_mkn_values_not_a_number;
            r.index = i;
            r.count = i;
            r.stored = ox_mkn_value{};
            put_report(report, r);
            return ox_mkn_bad_data;
        }
        if (one.how == outcome::rounded && !rounded) {
            rounded = true;
            r.status = ox_mkn_values_rounded;
            r.index = i;
            r.stored = one.stored;
        }
    }
    r.count = count;
    put_report(report, r);
    return ox_mkn_ok;
}

}  // namespace

std::int32_t encode_doubles(std::uint32_t format, const double *values, std::uint32_t count,
                            void *dest, std::uint32_t dest_length, ox_mkn_value_report *report) {
    if (!arguments_ok(format, values, count, dest, dest_length, report)) return ox_mkn_bad_argument;
    return encode_all(format, count, dest, report, [&](std::uint32_t i) {
        double v;
        std::memcpy(&v, values + i, sizeof v);
        return v;
    });
}

std::int32_t encode_int64s(std::uint32_t format, const std::int64_t *values, std::uint32_t count,
                           void *dest, std::uint32_t dest_length, ox_mkn_value_report *report) {
    if (!arguments_ok(format, values, count, dest, dest_length, report)) return ox_mkn_bad_argument;
    return encode_all(format, count, dest, report, [&](std::uint32_t i) {
        std::int64_t v;
        std::memcpy(&v, values + i, sizeof v);
        const auto bits = static_cast<std::uint64_t>(v);
        return from_int{v < 0, v < 0 ? ~bits + 1 : bits};
    });
}

std::int32_t encode_uint64s(std::uint32_t format, const std::uint64_t *values, std::uint32_t count,
                            void *dest, std::uint32_t dest_length, ox_mkn_value_report *report) {
    if (!arguments_ok(format, values, count, dest, dest_length, report)) return ox_mkn_bad_argument;
    return encode_all(format, count, dest, report, [&](std::uint32_t i) {
        std::uint64_t v;
        std::memcpy(&v, values + i, sizeof v);
        return from_int{false, v};
    });
}

std::int32_t encode_chars(std::uint32_t format, const char *text, std::uint32_t count, void *dest,
                          std::uint32_t dest_length, ox_mkn_value_report *report) {
    // One byte a character, whatever the format: the kind is judged first.
    if (!arguments_ok(ox_mkn_dfid_char, text, count, dest, dest_length, report) || format > 255)
        return ox_mkn_bad_argument;
    ox_mkn_value_report r{};
    r.value_kind = format_of(format).value_kind;
    if (format_of(format).kind != ox_mkn_kind_chars) {
        r.status = ox_mkn_values_wrong_kind;
        put_report(report, r);
        return ox_mkn_bad_data;
    }
    if (count != 0) std::memcpy(dest, text, count);
    r.count = count;
    put_report(report, r);
    return ox_mkn_ok;
}

ox_mkn_value decode_element(std::uint32_t format, const std::uint8_t *p) {
    const format_entry &e = format_of(format);
    ox_mkn_value v{};
    std::uint64_t raw = 0;
    switch (e.size) {
    case 1:
        raw = *p;
        break;
    case 2:
        raw = load_u16(p);
        break;
    case 4:
        raw = load_u32(p);
        break;
    default:
        raw = load_u64(p);
        break;
    }
    if (e.kind == ox_mkn_kind_float) {
        if (e.size == 8) {
            std::memcpy(&v.f, &raw, sizeof v.f);
        } else {
            const auto bits = static_cast<std::uint32_t>(raw);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            v.f = static_cast<double>(f);
        }
        return v;
    }
    // Sign extension of the raw value when its type is signed.
    const int bits = static_cast<int>(e.size * 8);
    std::int64_t s = static_cast<std::int64_t>(raw);
    const bool is_signed = raw_signed(format, e);
    if (is_signed && bits < 64 && (raw >> (bits - 1)) != 0)
        s = static_cast<std::int64_t>(raw | ~((std::uint64_t{1} << bits) - 1));
    if (e.kind == ox_mkn_kind_fixed) {
        v.f = static_cast<double>(s) / power_of_two(e.fraction_bits);
    } else if (is_signed) {
        v.s = s;
    } else {
        v.u = raw;
    }
    return v;
}

std::int32_t decode_values(std::uint32_t format, const void *elements, std::uint32_t length,
                           ox_mkn_value *out, std::uint32_t capacity, ox_mkn_value_report *report) {
    if (!report_ok(report) || format > 255 || (elements == nullptr && length != 0) ||
        (out == nullptr && capacity != 0))
        return ox_mkn_bad_argument;
    const format_entry &e = format_of(format);
    const std::uint32_t whole = length / e.size;
    const std::uint32_t n = whole < capacity ? whole : capacity;
    const auto *p = static_cast<const std::uint8_t *>(elements);
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = decode_element(format, p + std::size_t{i} * e.size);
    ox_mkn_value_report r{};
    r.value_kind = e.value_kind;
    r.count = n;
    if (length % e.size != 0) {
        r.status = ox_mkn_values_not_whole;
        r.index = whole;
    }
    put_report(report, r);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
