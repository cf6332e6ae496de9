// Byte order written out plainly: blob fields read and written a byte at a
// time, in either order or in the host's, the element width of each data
// format, and the conversion of a whole blob to the other byte order, field
// by field from the layout, without and with a key.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#include "ox_mkn.h"

namespace plain {

inline std::uint32_t le32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
           std::uint32_t{p[0]} << 24;
}
inline std::uint16_t le16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint16_t be16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[1] | p[0] << 8);
}
inline void put_le32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every field of a blob is stored in the host's byte order; a swapped blob
// holds them in the other one.
inline constexpr bool host_is_little = std::endian::native == std::endian::little;

inline std::uint32_t host32(const std::uint8_t *p) { return host_is_little ? le32(p) : be32(p); }
inline std::uint16_t host16(const std::uint8_t *p) { return host_is_little ? le16(p) : be16(p); }
inline std::uint64_t host64(const std::uint8_t *p) {
    const std::uint64_t first = host32(p);
    const std::uint64_t second = host32(p + 4);
    return host_is_little ? first | second << 32 : first << 32 | second;
}
inline std::uint32_t swapped32(const std::uint8_t *p) { return host_is_little ? be32(p) : le32(p); }
inline std::uint16_t swapped16(const std::uint8_t *p) { return host_is_little ? be16(p) : le16(p); }
inline void put_host32(std::uint8_t *p, std::uint32_t v) {
    if (host_is_little) {
        put_le32(p, v);
    } else {
        put_be32(p, v);
    }
}
inline void put_host16(std::uint8_t *p, std::uint16_t v) {
    const int low = host_is_little ? 0 : 1;
    p[low] = static_cast<std::uint8_t>(v);
    p[1 - low] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_swapped32(std::uint8_t *p, std::uint32_t v) {
    if (host_is_little) {
        put_be32(p, v);
    } else {
        put_le32(p, v);
    }
}

// Where a blob's first word says it is: in host order, swapped, or neither.
enum class blob_order { host, swapped, neither };
inline blob_order order_of(const std::uint8_t *b) {
    if (host32(b) == OX_MKN_MAGIC) return blob_order::host;
    if (swapped32(b) == OX_MKN_MAGIC) return blob_order::swapped;
    return blob_order::neither;
}

// Element size of a data format, from the format table; 1 for the byte
// formats and for any value outside the table.
inline std::uint32_t element_size(std::uint32_t format) {
    switch (format) {
    case 3:
    case 4:
    case 18:
    case 19:
        return 2;
    case 5:
    case 6:
    case 14:
    case 16:
    case 17:
        return 4;
    case 7:
    case 8:
    case 15:
        return 8;
    default:
        return 1;
    }
}

// Reverses each whole element of the given width, byte by byte.
inline void reverse_elements(std::uint8_t *p, std::uint32_t n, std::uint32_t width) {
    if (width < 2) return;
    for (std::uint32_t i = 0; i + width <= n; i += width)
        for (std::uint32_t a = i, b = i + width - 1; a < b; ++a, --b) {
            const std::uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
}

// ox_mkn_change_endianness on length bytes in place: the six header words,
// then each record's size and name and its payload elements, walking by the
// size read in the blob's old order and bounded by the smaller of the
// header's size and length.  A record of size 0 ends the walk with 0; one
// that is cut off by the walk's end, or smaller than its own header, ends it
// with ox_mkn_bad_data, the records before it converted.
inline std::int32_t change_endianness(std::uint8_t *b, std::uint32_t length) {
    if (b == nullptr || length < 24) return ox_mkn_bad_argument;
    const blob_order order = order_of(b);
    if (order == blob_order::neither) return ox_mkn_bad_data;
    const bool to_host = order == blob_order::swapped;
    const auto read_u32 = [to_host](const std::uint8_t *p) {
        return to_host ? swapped32(p) : host32(p);
    };
    const std::uint32_t total = read_u32(b + 4);
    reverse_elements(b, 24, 4);
    const std::uint32_t end = total < length ? total : length;
    std::uint32_t o = 24;
    while (o < end) {
        if (end - o < 8) return ox_mkn_bad_data;
        std::uint8_t *p = b + o;
        const std::uint32_t size = read_u32(p);
        if (size == 0) return ox_mkn_ok;
        if (size < 8 || size > end - o) return ox_mkn_bad_data;
        reverse_elements(p, 4, 4);
        reverse_elements(p + 6, 2, 2);
        reverse_elements(p + 8, size - 8, element_size(p[4]));
        o += size;
    }
    return ox_mkn_ok;
}

// ox_mkn_change_endianness_with_key on length bytes in place: the plain
// conversion, except that each record whose key id is key's is descrambled,
// reversed element by element and scrambled again; records under any other
// nonzero key id are counted in others, those under key's in matched.  A
// checksum that was the byte sum of the record area in the old order is
// written as the byte sum of the new bytes, in the new order.
inline std::int32_t change_endianness_with_key(std::uint8_t *b, std::uint32_t length,
                                               const std::uint8_t *key, std::uint32_t &others,
                                               std::uint32_t *matched = nullptr) {
    others = 0;
    std::uint32_t own_records = 0;
    if (b == nullptr || length < 24) return ox_mkn_bad_argument;
    const blob_order order = order_of(b);
    if (order == blob_order::neither) return ox_mkn_bad_data;
    const bool to_host = order == blob_order::swapped;
    const auto read_u32 = [to_host](const std::uint8_t *p) {
        return to_host ? swapped32(p) : host32(p);
    };
    const std::uint32_t total = read_u32(b + 4);
    const bool held =
        total >= 24 && total <= length && read_u32(b + 20) == byte_sum(b + 24, total - 24);
    const std::uint8_t own = key == nullptr ? 0 : key_id(key);
    const std::uint32_t word = key == nullptr ? 0 : transform_word(key);

    reverse_elements(b, 24, 4);
    const std::uint32_t end = total < length ? total : length;
    std::int32_t result = ox_mkn_ok;
    for (std::uint32_t o = 24; o < end;) {
        if (end - o < 8) {
            result = ox_mkn_bad_data;
            break;
        }
        std::uint8_t *p = b + o;
        const std::uint32_t size = read_u32(p);
        if (size == 0) break;
        if (size < 8 || size > end - o) {
            result = ox_mkn_bad_data;
            break;
        }
        reverse_elements(p, 4, 4);
        reverse_elements(p + 6, 2, 2);
        const std::uint8_t id = p[5];
        if (id != 0 && id != own) ++others;
        if (id != 0 && id == own) ++own_records;
        if (id != 0 && id == own) transform(word, p + 8, size - 8);
        reverse_elements(p + 8, size - 8, element_size(p[4]));
        if (id != 0 && id == own) transform(word, p + 8, size - 8);
        o += size;
    }
    if (matched != nullptr) *matched = own_records;
    if (held) {
        const std::uint32_t sum = byte_sum(b + 24, total - 24);
        if (to_host) {
            put_host32(b + 20, sum);
        } else {
            put_swapped32(b + 20, sum);
        }
    }
    return result;
}

}  // namespace plain
