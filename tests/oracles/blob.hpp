// The blob's record chain and its readers written out plainly, one rule
// after another.  Fields are read byte by byte in the host's byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_order.hpp"
#include "checksums.hpp"
#include "ox_mkn.h"
#include "scramble.hpp"

namespace plain {

using bytes = std::vector<std::uint8_t>;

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
// many bytes).  swapped: size and name fields are read in the opposite order.
inline chain walk(const std::uint8_t *b, std::uint64_t limit, bool swapped = false) {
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
        const std::uint32_t size = swapped ? swapped32(p) : host32(p);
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
                                     swapped ? swapped16(p + 6) : host16(p + 6)});
        o += size;
    }
}

// The readers' blob acceptance; total receives the header's size.
inline bool accepted(const ox_mkn_buffer *blob, std::uint32_t &total) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return false;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    if (!printable_magic(b)) return false;
    total = host32(b + 4);
    return total != 0 && total <= blob->length;
}

inline int is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return 0;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    if (expected_magic != 0 && host32(b) != expected_magic) return 0;
    if (!printable_magic(b)) return 0;
    const std::uint32_t size = host32(b + 4);
    if (size < 24 || size > blob->length) return 0;
    const std::uint32_t checksum = host32(b + 20);
    if (byte_sum(b + 24, size - 24) == checksum) return 1;
    return word_sum(b, size) - checksum == checksum ? 1 : 0;
}

// ox_mkn_get_record with the key's values already worked out (values_of).
// A length query (query->size 0) sets query->size to the payload length; a
// copy writes query->size bytes to destination.  Neither is written unless
// the call succeeds.
inline std::int32_t get_record(const ox_mkn_buffer *blob, key_values keyed,
                               ox_mkn_record_header *query, void *destination) {
    std::uint32_t total = 0;
    if (!accepted(blob, total)) return ox_mkn_bad_data;
    if (total <= 24) return ox_mkn_bad_argument;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    for (const record &r : walk(b, total).records) {
        if (r.format != query->data_format || r.name != query->name_id) continue;
        if (query->size == 0) {
            query->size = r.payload_length();
            return ox_mkn_ok;
        }
        if (query->size > r.payload_length()) continue;
        auto *out = static_cast<std::uint8_t *>(destination);
        for (std::uint32_t i = 0; i < query->size; ++i) out[i] = b[r.offset + 8 + i];
        if (keyed.id != 0 && keyed.word != 0) transform(keyed.word, out, query->size);
        return ox_mkn_ok;
    }
    // The walk ended, normally or at a malformed record, without an answer.
    return ox_mkn_bad_argument;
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

}  // namespace plain
