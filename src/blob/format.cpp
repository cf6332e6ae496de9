/*
 * Answers questions about data formats from the constant table in format.hpp and turns result
 * codes into text. Going from an id to its entry is a direct index, while going from a name to an
 * id scans the table in id order. Nothing here keeps state, and the strings handed out have static
 * storage, so callers do not free them.
 */
#include "blob/format.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ox_mkn.h"

namespace ox_mkn {

// Other languages lay the struct over memory: the layout is part of the
// interface.
static_assert(sizeof(ox_mkn_format_info) == OX_MKN_FORMAT_INFO_SIZE_V1 &&
              offsetof(ox_mkn_format_info, name) == 28);

bool is_data_signed(std::uint32_t format) {
    if (format > 255) return false;
    const format_entry &e = format_of(format);
    // Signed and unsigned fixed point share one kind in the table, so only the id tells s16q16
    // from u16q16.
    return e.kind == ox_mkn_kind_signed || e.kind == ox_mkn_kind_float ||
           (e.kind == ox_mkn_kind_fixed &&
            (format == ox_mkn_dfid_s16q16 || format == ox_mkn_dfid_s8q8));
}

std::int32_t format_info_of(std::uint32_t format, ox_mkn_format_info *out) {
    if (out == nullptr || out->struct_size < OX_MKN_FORMAT_INFO_SIZE_V1 || format > 255)
        return ox_mkn_bad_argument;
    const format_entry &e = format_of(format);
    ox_mkn_format_info info{};
    info.struct_size = sizeof info;
    info.format = format;
    info.element_size = e.size;
    info.kind = e.kind;
    info.is_signed = is_data_signed(format) ? 1 : 0;
    info.fraction_bits = e.fraction_bits;
    info.value_kind = e.value_kind;
    std::memcpy(info.name, e.name, sizeof info.name);
    // The caller's struct_size caps the copy: a caller with a larger struct keeps its tail
    // untouched and reads back in struct_size how many bytes were filled.
    const std::uint32_t filled = out->struct_size < sizeof info ? out->struct_size : sizeof info;
    info.struct_size = filled;
    std::memcpy(out, &info, filled);
    return ox_mkn_ok;
}

const char *format_name(std::uint32_t format) {
    return format > 255 ? "" : format_table.entries[format].name;
}

std::int32_t format_by_name(const char *name, std::size_t length, std::uint32_t *format) {
    if (format == nullptr || (name == nullptr && length != 0)) return ox_mkn_bad_argument;
    if (length == 0 || length >= sizeof(format_entry::name)) return ox_mkn_bad_argument;
    for (std::uint32_t id = 0; id < 256; ++id) {
        const char *candidate = format_table.entries[id].name;
        // The length is below 12 here, so candidate[length] stays inside the array. Its NUL test
        // rejects prefixes: "s1" agrees with "s16" for two bytes, but the next one is '6'.
        if (std::memcmp(candidate, name, length) == 0 && candidate[length] == '\0') {
            *format = id;
            return ox_mkn_ok;
        }
    }
    return ox_mkn_bad_argument;
}

const char *result_name(std::int32_t code) {
    switch (code) {
    case ox_mkn_ok:
        return "ox_mkn_ok";
    case ox_mkn_end:
        return "ox_mkn_end";
    case ox_mkn_no_room:
        return "ox_mkn_no_room";
    case ox_mkn_bad_data:
        return "ox_mkn_bad_data";
    case ox_mkn_no_memory:
        return "ox_mkn_no_memory";
    case ox_mkn_bad_argument:
        return "ox_mkn_bad_argument";
    case ox_mkn_stopped:
        return "ox_mkn_stopped";
    case ox_mkn_needs_key:
        return "ox_mkn_needs_key";
    case ox_mkn_wrong_key:
        return "ox_mkn_wrong_key";
    default:
        return "unknown";
    }
}

}  // namespace ox_mkn
