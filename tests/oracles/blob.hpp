// The blob operations written out plainly, one rule after another, as the
// oracles of the fuzz targets.  Nothing here calls the library except the
// two constant tables (through the plain scrambler kernels of the tests).
// Fields are read byte by byte in little-endian order, the host order of
// every platform the library runs on.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ox_mkn.h"
#include "reference.hpp"

namespace plain {

using bytes = std::vector<std::uint8_t>;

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

// Element size of a data format, from the format table.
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

// The plain key id and transform word of a key.  The plain kernels are slow
// by design (each key hash starts with a quadratic uniqueness test), and the
// targets use a handful of keys, so each key's values are worked out once.
struct key_values {
    std::uint8_t id;
    std::uint32_t word;
};

inline key_values values_of(const std::uint8_t *key) {
    if (key == nullptr) return {0, 0};
    struct entry {
        std::uint8_t key[16];
        key_values values;
    };
    static entry cache[8];
    static int used = 0;
    for (int i = 0; i < used; ++i)
        if (std::memcmp(cache[i].key, key, 16) == 0) return cache[i].values;
    const key_values values{reference::key_id(key), reference::transform_word(key)};
    entry &e = cache[used < 8 ? used++ : 7];
    std::memcpy(e.key, key, 16);
    e.values = values;
    return values;
}

inline bool printable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }
inline bool printable_magic(const std::uint8_t *p) {
    return printable(p[0]) && printable(p[1]) && printable(p[2]) && printable(p[3]);
}

// One record of a chain.
struct record {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint8_t format;
    std::uint8_t key_id;
    std::uint16_t name;
    std::uint32_t payload_length() const { return size - 8; }
};

// Why a walk stopped.
enum class stop { end, short_tail, zero_size, undersized, overruns };

struct chain {
    std::vector<record> records;
    stop why = stop::end;
    std::uint32_t stop_offset = 0;  // where the walk stopped
};

// The record walk from offset 24, bounded by limit (the caller supplies that
// many bytes).  big_endian: size and name fields are read in reversed order.
inline chain walk(const std::uint8_t *b, std::uint64_t limit, bool big_endian = false) {
    chain out;
    std::uint64_t o = 24;
    while (true) {
        out.stop_offset = static_cast<std::uint32_t>(o);
        if (o >= limit) {
            out.why = stop::end;
            return out;
        }
        if (limit - o < 8) {
            out.why = stop::short_tail;
            return out;
        }
        const std::uint8_t *p = b + o;
        const std::uint32_t size = big_endian ? be32(p) : le32(p);
        if (size == 0) {
            out.why = stop::zero_size;
            return out;
        }
        if (size < 8) {
            out.why = stop::undersized;
            return out;
        }
        if (size > limit - o) {
            out.why = stop::overruns;
            return out;
        }
        out.records.push_back(record{static_cast<std::uint32_t>(o), size, p[4], p[5],
                                     big_endian ? be16(p + 6) : le16(p + 6)});
        o += size;
    }
}

// The readers' blob acceptance; total receives the header's size.
inline bool accepted(const ox_mkn_buffer *blob, std::uint32_t &total) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return false;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    if (!printable_magic(b)) return false;
    total = le32(b + 4);
    return total != 0 && total <= blob->length;
}

inline int is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return 0;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    if (expected_magic != 0 && le32(b) != expected_magic) return 0;
    if (!printable_magic(b)) return 0;
    const std::uint32_t size = le32(b + 4);
    if (size < 24 || size > blob->length) return 0;
    const std::uint32_t checksum = le32(b + 20);
    if (reference::byte_sum(b + 24, size - 24) == checksum) return 1;
    return reference::word_sum(b, size) - checksum == checksum ? 1 : 0;
}

// ox_mkn_get_record.  On success with a length query, size receives the
// payload length; on a copy, out receives the wanted bytes.
struct get_result {
    std::int32_t code;
    std::uint32_t size = 0;
    bytes out;
};

inline get_result get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                             const ox_mkn_record_header &query) {
    std::uint32_t total = 0;
    if (!accepted(blob, total)) return {ox_mkn_bad_data, 0, {}};
    const key_values keyed = values_of(key);
    if (total <= 24) return {ox_mkn_bad_argument, 0, {}};
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    for (const record &r : walk(b, total).records) {
        if (r.format != query.data_format || r.name != query.name_id) continue;
        if (query.size == 0) return {ox_mkn_ok, r.payload_length(), {}};
        if (query.size > r.payload_length()) continue;
        bytes out(b + r.offset + 8, b + r.offset + 8 + query.size);
        if (keyed.id != 0 && keyed.word != 0)
            reference::transform(keyed.word, out.data(), query.size);
        return {ox_mkn_ok, 0, out};
    }
    // The walk ended, normally or at a malformed record, without an answer.
    return {ox_mkn_bad_argument, 0, {}};
}

// ox_mkn_get_record_headers.  count is the caller's count before the call
// and receives its value afterwards; entries receives what the call writes
// into the array (list mode).
struct headers_result {
    std::int32_t code;
    std::int32_t count;
    std::vector<bytes> entries;
};

inline headers_result get_record_headers(const ox_mkn_buffer *blob, std::int32_t count, bool list) {
    std::uint32_t total = 0;
    if (!accepted(blob, total)) return {ox_mkn_bad_data, count, {}};
    if (total <= 24) return {ox_mkn_ok, count, {}};
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    const chain c = walk(b, total);
    headers_result out{ox_mkn_ok, count, {}};
    std::int32_t n = 0;
    for (const record &r : c.records) {
        ++n;
        if (!list) {
            out.count = n;
            continue;
        }
        if (n <= count) out.entries.emplace_back(b + r.offset, b + r.offset + 8);
        if (n >= count) return out;
    }
    if (c.why != stop::end) out.code = ox_mkn_bad_data;
    return out;
}

// ox_mkn_change_endianness on a copy of the blob's bytes (the descriptor's
// length of them).
inline std::int32_t change_endianness(bytes &b) {
    if (b.size() < 24) return ox_mkn_bad_argument;
    bool to_host;
    if (b[0] == 'M' && b[1] == 'K' && b[2] == 'N' && b[3] == 'T') {
        to_host = false;
    } else if (b[0] == 'T' && b[1] == 'N' && b[2] == 'K' && b[3] == 'M') {
        to_host = true;
    } else {
        return ox_mkn_bad_data;
    }
    const std::uint32_t total = to_host ? be32(&b[4]) : le32(&b[4]);
    reference::reverse_elements(b.data(), 24, 4);
    const std::uint64_t end = total < b.size() ? total : b.size();
    std::uint64_t o = 24;
    while (o < end) {
        if (end - o < 8) return ox_mkn_bad_data;
        std::uint8_t *p = &b[o];
        const std::uint32_t size = to_host ? be32(p) : le32(p);
        if (size == 0) return ox_mkn_ok;
        if (size < 8 || size > end - o) return ox_mkn_bad_data;
        reference::reverse_elements(p, 4, 4);
        reference::reverse_elements(p + 6, 2, 2);
        reference::reverse_elements(p + 8, size - 8, element_size(p[4]));
        o += size;
    }
    return ox_mkn_ok;
}

}  // namespace plain
