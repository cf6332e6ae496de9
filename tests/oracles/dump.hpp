// The record dump written out plainly: the walk, the selection, the key
// test, the prefixes and one printf per element, into a string.  The oracle
// of the dump in the readers target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "blob.hpp"
#include "byte_order.hpp"
#include "names.hpp"
#include "ox_mkn.h"
#include "scramble.hpp"

namespace plain {

// Builds the expected text of a record dump in memory. print_record checks the blob, walks its
// records, filters them by name and key id, and undoes the keyed transform on a copy of each
// payload. It then appends either the bare payload or a prefix, the elements and a newline.
// append_elements turns a payload into text by its format code, passing numbers through
// append_format, whose 512-byte buffer must hold each formatted piece, since snprintf's return
// value is used as the length to append.
template <typename... Args>
void append_format(std::string &out, const char *format, Args... args) {
    // The longest number printed is a %f of the largest double: a space, a sign, 309 digits, a
    // point and 6 decimals, 318 characters in all.
    char text[512];
    const int n = std::snprintf(text, sizeof text, format, args...);
    out.append(text, static_cast<std::size_t>(n));
}

// A u32, s32, u16 or s16 raw value in fixed point: converted to single
// precision (the store through a volatile forces the rounding on any FPU),
// then scaled by a power of two, which is exact.
inline double fixed_point(float converted, double scale) {
    volatile float single = converted;
    return static_cast<double>(single) * scale;
}

inline void append_elements(std::string &out, std::uint8_t format, const std::uint8_t *p,
                            std::uint32_t length) {
    // Format 9 is copied as one run of characters by explicit length, so zero bytes inside it are
    // kept; an empty payload adds not even the space.
    if (format == 9) {
        if (length > 0) out += ' ';
        out.append(reinterpret_cast<const char *>(p), length);
        return;
    }
    const std::uint32_t size = element_size(format);
    // A tail shorter than one element is dropped: length 10 with size 4 prints the elements at 0
    // and 4 and stops at 8. The size must be from 1 to 8, or the loop would not advance or the
    // copy would overrun e.
    for (std::uint32_t i = 0; i + size <= length; i += size) {
        std::uint8_t e[8] = {};  // the element's bytes, zero-extended
        std::memcpy(e, p + i, size);
        const std::uint16_t u16 = host16(e);
        const std::uint32_t u32 = host32(e);
        const std::uint64_t u64 = host64(e);
        switch (format) {
        case 1:
            append_format(out, " %d", int{static_cast<std::int8_t>(e[0])});
            break;
        case 2:
            append_format(out, " %u", unsigned{e[0]});
            break;
        case 3:
            append_format(out, " %d", int{static_cast<std::int16_t>(u16)});
            break;
        case 4:
            append_format(out, " %u", unsigned{u16});
            break;
        case 5:
            append_format(out, " %d", static_cast<int>(static_cast<std::int32_t>(u32)));
            break;
        case 6:
            append_format(out, " %u", static_cast<unsigned>(u32));
            break;
        case 7:
            append_format(out, " %lld", static_cast<long long>(static_cast<std::int64_t>(u64)));
            break;
        case 8:
            append_format(out, " %llu", static_cast<unsigned long long>(u64));
            break;
        // The bits are reinterpreted through memcpy, not converted as a number.
        case 14: {
            float f;
            std::memcpy(&f, &u32, 4);
            append_format(out, " %f", static_cast<double>(f));
            break;
        }
        case 15: {
            double d;
            std::memcpy(&d, &u64, 8);
            append_format(out, " %f", d);
            break;
        }
        // 16 fraction bits: raw 98304 prints as 1.500000.
        case 16:
            append_format(out, " %f", fixed_point(static_cast<float>(u32), 1.0 / 65536));
            break;
        case 17:
            append_format(
                out, " %f",
                fixed_point(static_cast<float>(static_cast<std::int32_t>(u32)), 1.0 / 65536));
            break;
        case 18:
            append_format(out, " %f", fixed_point(static_cast<float>(u16), 1.0 / 256));
            break;
        // 8 fraction bits, with the sign taken before the conversion: raw 0xFF80 is -128 and
        // prints as -0.500000.
        case 19:
            append_format(
                out, " %f",
                fixed_point(static_cast<float>(static_cast<std::int16_t>(u16)), 1.0 / 256));
            break;
        // Any other format shows the first byte of each element as signed.
        default:
            append_format(out, " %d", int{static_cast<std::int8_t>(e[0])});
            break;
        }
    }
}

struct dump_result {
    std::int32_t code;
    std::string out;
};

// ox_mkn_print_record with the name table already read (or none).
inline dump_result print_record(const ox_mkn_buffer *blob, const std::optional<name_table> &table,
                                std::uint32_t filter, bool raw, const std::uint8_t *key) {
    std::uint32_t total = 0;
    if (!accepted(blob, total)) return {ox_mkn_bad_data, {}};
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    const key_values keyed = values_of(key);
    dump_result result{ox_mkn_ok, {}};
    for (const record &r : walk(b, total).records) {
        // Filter 0 selects every record with a nonzero name, so records named 0 are never dumped.
        if (filter == 0 ? r.name == 0 : r.name != filter) continue;
        // Records with key id 0 pass whatever the key.
        if (r.key_id != 0 && r.key_id != keyed.id) continue;
        // The payload starts after the 8-byte record header; working on a copy leaves the caller's
        // blob unchanged.
        std::string payload(reinterpret_cast<const char *>(b + r.offset + 8), r.payload_length());
        if (r.key_id != 0 && keyed.word != 0 && !payload.empty())
            transform(keyed.word, reinterpret_cast<std::uint8_t *>(&payload[0]),
                      r.payload_length());
        // Raw payloads are joined with no prefix, separator or newline.
        if (raw) {
            result.out += payload;
            continue;
        }
        // For name 5 and a single u8 element 7, the line is "5:  7" without a table and
        // "Unknown_5:  7" when the table lacks it; a name that is found gets no colon.
        if (!table) {
            append_format(result.out, "%d: ", int{r.name});
        } else if (const std::string *name = find_name(*table, r.name)) {
            result.out += *name;
        } else {
            append_format(result.out, "Unknown_%d: ", int{r.name});
        }
        append_elements(result.out, r.format,
                        reinterpret_cast<const std::uint8_t *>(payload.data()), r.payload_length());
        result.out += '\n';
    }
    return result;
}

}  // namespace plain
