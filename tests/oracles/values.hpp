// Numbers into a format's raw integer values, written out plainly: a double
// taken apart into an integer mantissa and a power of two, scaled by the
// fixed-point fraction bits, and rounded to nearest with halves away from
// zero by integer shifts and the remainder, with no floating-point
// arithmetic on the way.  Nothing here calls the library.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace plain {

// The formats' sizes and kinds as the header's enumeration names them
// (none: the ids without an element type).
enum class kind { none, signed_int, unsigned_int, real, fixed, chars };

struct format_fact {
    std::uint32_t size;
    kind k;
    int fraction_bits;
    bool is_signed;
};

inline format_fact fact_of(std::uint32_t format) {
    switch (format) {
    case 1:
        return {1, kind::signed_int, 0, true};
    case 2:
        return {1, kind::unsigned_int, 0, false};
    case 3:
        return {2, kind::signed_int, 0, true};
    case 4:
        return {2, kind::unsigned_int, 0, false};
    case 5:
        return {4, kind::signed_int, 0, true};
    case 6:
        return {4, kind::unsigned_int, 0, false};
    case 7:
        return {8, kind::signed_int, 0, true};
    case 8:
        return {8, kind::unsigned_int, 0, false};
    case 9:
        return {1, kind::chars, 0, false};
    case 14:
        return {4, kind::real, 0, true};
    case 15:
        return {8, kind::real, 0, true};
    case 16:
        return {4, kind::fixed, 16, false};
    case 17:
        return {4, kind::fixed, 16, true};
    case 18:
        return {2, kind::fixed, 8, false};
    case 19:
        return {2, kind::fixed, 8, true};
    default:
        return {1, kind::none, 0, false};
    }
}

// The raw integer an integer-valued format (integers, fixed point, char,
// none) stores for d, as a sign and a magnitude, and whether it is d exactly;
// nullopt for a NaN or a value out of range.
struct raw_value {
    bool negative;
    std::uint64_t magnitude;
    bool exact;
    // The raw value's two's complement in 64 bits.
    std::uint64_t bits() const { return negative ? ~magnitude + 1 : magnitude; }
};

inline std::optional<raw_value> raw_of(double d, std::uint32_t format) {
    const format_fact f = fact_of(format);
    if (std::isnan(d) || std::isinf(d)) return std::nullopt;
    int e = 0;
    const double m = std::frexp(d, &e);  // d = m * 2^e, 0.5 <= |m| < 1
    // d = mantissa * 2^shift with an integer mantissa below 2^53.
    const auto mantissa = static_cast<std::int64_t>(std::ldexp(m, 53));
    const int shift = e - 53 + f.fraction_bits;
    const bool negative = mantissa < 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -mantissa : mantissa);
    bool exact = true;
    if (shift > 0) {
        if (shift >= 64 || (magnitude >> (64 - shift)) != 0) return std::nullopt;
        magnitude <<= shift;
    } else if (shift < 0) {
        const int right = -shift;
        if (right >= 64) {
            // Below 2^53 / 2^64: well under a half.
            exact = magnitude == 0;
            magnitude = 0;
        } else {
            const std::uint64_t rest = magnitude & ((std::uint64_t{1} << right) - 1);
            magnitude >>= right;
            exact = rest == 0;
            if (rest >= (std::uint64_t{1} << (right - 1))) ++magnitude;  // half or more: away
        }
    }
    const int bits = static_cast<int>(f.size * 8);
    const bool is_signed = f.is_signed && f.k != kind::real;
    const std::uint64_t positive_most =
        is_signed ? (std::uint64_t{1} << (bits - 1)) - 1
                  : (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1);
    const std::uint64_t negative_most = is_signed ? std::uint64_t{1} << (bits - 1) : 0;
    if (magnitude > (negative ? negative_most : positive_most)) return std::nullopt;
    return raw_value{negative && magnitude != 0, magnitude, exact};
}

}  // namespace plain
