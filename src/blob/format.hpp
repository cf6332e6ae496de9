// The data formats of the record payloads: the one format table every reader,
// writer and front end takes sizes, kinds, scales and names from, and the
// names of the result codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

// One id's entry: element size, ox_mkn_kind_*, the fixed-point fraction bits
// (0 unless fixed point), the ox_mkn_value_* its elements decode to, and its
// name, NUL-terminated (the decimal id for an id without a name).
struct format_entry {
    std::uint8_t size;
    std::uint8_t kind;
    std::uint8_t fraction_bits;
    std::uint8_t value_kind;
    char name[12];
    // The same name as a string literal for the ids with a name of their own
    // (and 0, "none"); null for the ids spelt in decimal.
    const char *own_name;
};

namespace detail {

constexpr format_entry named(std::uint8_t size, std::uint8_t kind, std::uint8_t bits,
                             const char *name) {
    format_entry e{size, kind, bits, 0, {}, *name != '\0' ? name : nullptr};
    e.value_kind = kind == ox_mkn_kind_signed                               ? ox_mkn_value_signed
                   : kind == ox_mkn_kind_float || kind == ox_mkn_kind_fixed ? ox_mkn_value_real
                                                                            : ox_mkn_value_unsigned;
    for (int i = 0; name[i] != '\0'; ++i) e.name[i] = name[i];
    return e;
}

struct format_table_t {
    format_entry entries[256];
};

constexpr format_table_t make_format_table() {
    format_table_t t{};
    for (unsigned id = 0; id < 256; ++id) {
        // Ids without an element type: 1-byte elements spelt in decimal.
        format_entry e = named(1, ox_mkn_kind_none, 0, "");
        char digits[4] = {};
        int n = 0;
        for (unsigned v = id; n == 0 || v != 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        for (int i = 0; i < n; ++i) e.name[i] = digits[n - 1 - i];
        t.entries[id] = e;
    }
    t.entries[ox_mkn_dfid_none] = named(1, ox_mkn_kind_none, 0, "none");
    t.entries[ox_mkn_dfid_s8] = named(1, ox_mkn_kind_signed, 0, "s8");
    t.entries[ox_mkn_dfid_u8] = named(1, ox_mkn_kind_unsigned, 0, "u8");
    t.entries[ox_mkn_dfid_s16] = named(2, ox_mkn_kind_signed, 0, "s16");
    t.entries[ox_mkn_dfid_u16] = named(2, ox_mkn_kind_unsigned, 0, "u16");
    t.entries[ox_mkn_dfid_s32] = named(4, ox_mkn_kind_signed, 0, "s32");
    t.entries[ox_mkn_dfid_u32] = named(4, ox_mkn_kind_unsigned, 0, "u32");
    t.entries[ox_mkn_dfid_s64] = named(8, ox_mkn_kind_signed, 0, "s64");
    t.entries[ox_mkn_dfid_u64] = named(8, ox_mkn_kind_unsigned, 0, "u64");
    t.entries[ox_mkn_dfid_char] = named(1, ox_mkn_kind_chars, 0, "char");
    t.entries[ox_mkn_dfid_f32] = named(4, ox_mkn_kind_float, 0, "f32");
    t.entries[ox_mkn_dfid_f64] = named(8, ox_mkn_kind_float, 0, "f64");
    t.entries[ox_mkn_dfid_u16q16] = named(4, ox_mkn_kind_fixed, 16, "u16q16");
    t.entries[ox_mkn_dfid_s16q16] = named(4, ox_mkn_kind_fixed, 16, "s16q16");
    t.entries[ox_mkn_dfid_u8q8] = named(2, ox_mkn_kind_fixed, 8, "u8q8");
    t.entries[ox_mkn_dfid_s8q8] = named(2, ox_mkn_kind_fixed, 8, "s8q8");
    return t;
}

}  // namespace detail

// The table, built at compile time: constant data, no state.
inline constexpr detail::format_table_t format_table = detail::make_format_table();

// The entry of an id; formats of 256 and up behave as the ids without an
// element type (callers that must refuse them test first).
inline const format_entry &format_of(std::uint32_t format) {
    return format_table.entries[format < 256 ? format : 255];
}

// The element size of a data format: 1, 2, 4 or 8; 1 for every id without an
// element type of its own.  Inline: every add asks it, and a table load is
// cheaper than the call.
inline std::uint32_t get_data_size(std::uint32_t format) { return format_of(format).size; }

// Whether a data format holds signed elements: the signed integers, the
// floats and the signed fixed-point formats (1, 3, 5, 7, 14, 15, 17, 19).
bool is_data_signed(std::uint32_t format);

// The fixed-point scale 2^fraction_bits of a format as a double: 65536 or 256
// for fixed point, 1 for every other format.
inline double fixed_scale(std::uint32_t format) {
    return static_cast<double>(std::uint32_t{1} << format_of(format).fraction_bits);
}

// "ox_mkn_ok", "ox_mkn_no_room", ... or "unknown"; static, never null.
const char *result_name(std::int32_t code);

std::int32_t format_info_of(std::uint32_t format, ox_mkn_format_info *out);
const char *format_name(std::uint32_t format);
std::int32_t format_by_name(const char *name, std::size_t length, std::uint32_t *format);

}  // namespace ox_mkn
