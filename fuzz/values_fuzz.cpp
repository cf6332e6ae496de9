// Numbers into a format's elements and back, on any numbers: for every
// integer-valued format (integers, fixed point, char, none) the elements and
// the report's status are those of the plain rule (tests/oracles/values.hpp),
// for f32 and f64 those of the C conversion; a call stops at the first number
// refused, with the elements before it written and none after it; what is
// stored decodes back to the number when the report says exact, and the
// first rounded element decodes to the value the report names.  Integers go
// through the 64-bit forms and must be exact or refused for every integer
// format.  Decoding any bytes writes only the whole elements that fit.
//
// Input: format byte, mode byte (bit 0: integers, bit 1: unsigned), then
// 8-byte numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oracles/values.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/input.hpp"

namespace {

ox_mkn_value_report fresh() {
    ox_mkn_value_report r{};
    r.struct_size = sizeof r;
    return r;
}

std::uint64_t element_bits(const std::uint8_t *p, std::uint32_t size) {
    std::uint64_t v = 0;
    if (size == 1) v = *p;
    if (size == 2) {
        std::uint16_t x;
        std::memcpy(&x, p, 2);
        v = x;
    }
    if (size == 4) {
        std::uint32_t x;
        std::memcpy(&x, p, 4);
        v = x;
    }
    if (size == 8) std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t low_bits(std::uint64_t v, std::uint32_t size) {
    return size == 8 ? v : v & ((std::uint64_t{1} << (size * 8)) - 1);
}

double as_real(const ox_mkn_value &v, std::uint32_t kind) {
    if (kind == ox_mkn_value_signed) return static_cast<double>(v.s);
    if (kind == ox_mkn_value_unsigned) return static_cast<double>(v.u);
    return v.f;
}

void check_doubles(std::uint32_t format, const std::vector<double> &values) {
    ox_mkn_format_info info{};
    info.struct_size = sizeof info;
    FUZZ_CHECK(ox_mkn_format_info_of(format, &info) == ox_mkn_ok, "format %u", format);
    const auto n = static_cast<std::uint32_t>(values.size());
    std::vector<std::uint8_t> out(std::size_t{n} * info.element_size + 1, 0xA5);
    ox_mkn_value_report r = fresh();
    const std::int32_t code =
        ox_mkn_encode_doubles(format, values.data(), n, out.data(), n * info.element_size, &r);
    // The plain rule, number by number, up to the first refused.
    std::uint32_t refused = n;
    std::uint32_t first_rounded = n;
    for (std::uint32_t i = 0; i < n && refused == n; ++i) {
        const double v = values[i];
        const std::uint8_t *element = out.data() + std::size_t{i} * info.element_size;
        if (info.kind == ox_mkn_kind_float) {
            if (info.element_size == 8) {
                FUZZ_CHECK(std::memcmp(element, &v, 8) == 0, "f64 %a", v);
                continue;
            }
            if (std::isfinite(v) && std::fabs(v) > 3.4028234663852886e38) {
                refused = i;
                break;
            }
            volatile float single = static_cast<float>(v);
            const float f = single;
            if (!std::isnan(v)) FUZZ_CHECK(std::memcmp(element, &f, 4) == 0, "f32 %a", v);
            if (std::isfinite(v) && static_cast<double>(f) != v && first_rounded == n)
                first_rounded = i;
            continue;
        }
        const auto expected = plain::raw_of(v, format);
        if (!expected) {
            refused = i;
            break;
        }
        FUZZ_CHECK(element_bits(element, info.element_size) ==
                       low_bits(expected->bits(), info.element_size),
                   "format %u value %a", format, v);
        if (!expected->exact && first_rounded == n) first_rounded = i;
    }
    if (refused < n) {
        FUZZ_CHECK(code == ox_mkn_bad_data && r.index == refused && r.count == refused,
                   "format %u: refused at %u, library %d at %u", format, refused, code, r.index);
        FUZZ_CHECK(r.status == (std::isnan(values[refused]) ? ox_mkn_values_not_a_number
                                                            : ox_mkn_values_out_of_range),
                   "status %u", r.status);
        for (std::size_t b = std::size_t{refused} * info.element_size; b < out.size(); ++b)
            FUZZ_CHECK(out[b] == 0xA5, "byte %zu written after the refused number", b);
        return;
    }
    FUZZ_CHECK(code == ox_mkn_ok && r.count == n, "format %u: code %d", format, code);
    FUZZ_CHECK(out.back() == 0xA5, "a byte past the elements written");
    if (first_rounded == n) {
        FUZZ_CHECK(r.status == ox_mkn_values_exact, "format %u: status %u", format, r.status);
    } else {
        FUZZ_CHECK(r.status == ox_mkn_values_rounded && r.index == first_rounded,
                   "format %u: rounded at %u, reported %u at %u", format, first_rounded, r.status,
                   r.index);
    }
    // Decoding gives the numbers back, or for the first rounded one its value as stored.
    std::vector<ox_mkn_value> back(n + 1);
    ox_mkn_value_report d = fresh();
    FUZZ_CHECK(ox_mkn_decode_values(format, out.data(), n * info.element_size, back.data(), n,
                                    &d) == ox_mkn_ok &&
                   d.count == n && d.status == ox_mkn_values_exact,
               "decode");
    if (first_rounded < n)
        FUZZ_CHECK(std::memcmp(&back[first_rounded], &r.stored, sizeof r.stored) == 0,
                   "the stored value of element %u", first_rounded);
    for (std::uint32_t i = 0; i < n && i < first_rounded; ++i) {
        const double got = as_real(back[i], info.value_kind);
        FUZZ_CHECK(got == values[i] || (std::isnan(got) && std::isnan(values[i])),
                   "format %u element %u: %a back as %a", format, i, values[i], got);
    }
}

// Integers are exact or refused for every integer-valued format but the floats.
void check_integers(std::uint32_t format, const std::vector<std::uint64_t> &bits,
                    bool as_unsigned) {
    ox_mkn_format_info info{};
    info.struct_size = sizeof info;
    (void)ox_mkn_format_info_of(format, &info);
    const auto n = static_cast<std::uint32_t>(bits.size());
    std::vector<std::uint8_t> out(std::size_t{n} * 8 + 1, 0);
    ox_mkn_value_report r = fresh();
    std::int32_t code;
    if (as_unsigned) {
        code = ox_mkn_encode_uint64s(format, bits.data(), n, out.data(), n * 8, &r);
    } else {
        std::vector<std::int64_t> signed_values(n);
        if (n != 0) std::memcpy(signed_values.data(), bits.data(), std::size_t{n} * 8);
        code = ox_mkn_encode_int64s(format, signed_values.data(), n, out.data(), n * 8, &r);
    }
    FUZZ_CHECK(code == ox_mkn_ok || code == ox_mkn_bad_data, "code %d", code);
    if (info.kind != ox_mkn_kind_float)
        FUZZ_CHECK(r.status != ox_mkn_values_rounded, "an integer rounded for format %u", format);
    if (code != ox_mkn_ok) return;
    std::vector<ox_mkn_value> back(n + 1);
    ox_mkn_value_report d = fresh();
    (void)ox_mkn_decode_values(format, out.data(), n * info.element_size, back.data(), n, &d);
    for (std::uint32_t i = 0; i < n && info.kind != ox_mkn_kind_float; ++i) {
        const ox_mkn_value &v = back[i];
        bool same;
        if (info.value_kind == ox_mkn_value_real) {
            // Fixed point holds integers within 2^16 exactly.
            same = as_unsigned ? v.f == static_cast<double>(bits[i])
                               : v.f == static_cast<double>(static_cast<std::int64_t>(bits[i]));
        } else if (info.value_kind == ox_mkn_value_signed) {
            same = as_unsigned ? static_cast<std::uint64_t>(v.s) == bits[i] && v.s >= 0
                               : v.s == static_cast<std::int64_t>(bits[i]);
        } else {
            same = as_unsigned ? v.u == bits[i]
                               : v.u == bits[i] && static_cast<std::int64_t>(bits[i]) >= 0;
        }
        FUZZ_CHECK(same, "format %u element %u", format, i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint32_t format = in.u8();
    const std::uint8_t mode = in.u8();
    std::vector<std::uint64_t> bits;
    while (!in.empty() && bits.size() < 64) {
        const std::uint32_t low = in.u32();
        bits.push_back(low | std::uint64_t{in.u32()} << 32);
    }
    if ((mode & 1) != 0) {
        check_integers(format, bits, (mode & 2) != 0);
    } else {
        std::vector<double> values(bits.size());
        if (!bits.empty()) std::memcpy(values.data(), bits.data(), bits.size() * 8);
        check_doubles(format, values);
    }
    // Any bytes decode: only whole elements that fit are written.
    std::vector<ox_mkn_value> out(4);
    ox_mkn_value_report d = fresh();
    FUZZ_CHECK(ox_mkn_decode_values(format, data, static_cast<std::uint32_t>(size), out.data(), 3,
                                    &d) == ox_mkn_ok,
               "decode of the input");
    const std::uint32_t whole = static_cast<std::uint32_t>(size) / ox_mkn_get_data_size(format);
    FUZZ_CHECK(d.count == (whole < 3 ? whole : 3), "decoded %u", d.count);
    return 0;
}
