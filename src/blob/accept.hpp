// What every reader checks before it walks a blob.
#pragma once

#include <cstdint>

#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

inline bool is_printable_ascii(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

inline bool has_printable_magic(const std::uint8_t *bytes) {
    return is_printable_ascii(bytes[0]) && is_printable_ascii(bytes[1]) &&
           is_printable_ascii(bytes[2]) && is_printable_ascii(bytes[3]);
}

inline constexpr std::uint32_t size_field_offset = 4;
inline constexpr std::uint32_t checksum_field_offset = 20;

// A blob that passed the readers' acceptance test: non-null, at least 24
// bytes, four printable magic bytes, and a total size that is nonzero and
// within the descriptor.  The magic itself and the checksum are not tested.
struct accepted_blob {
    const std::uint8_t *bytes;
    std::uint32_t total;  // the header's size: every walk is bounded by it

    bool has_records() const { return total > OX_MKN_BLOB_HEADER_SIZE; }
    record_chain records() const { return record_chain(bytes, OX_MKN_BLOB_HEADER_SIZE, total); }
};

inline bool accept_blob(const ox_mkn_buffer *blob, accepted_blob &out) {
    if (blob == nullptr || blob->data == nullptr || blob->length < OX_MKN_BLOB_HEADER_SIZE)
        return false;
    const auto *bytes = static_cast<const std::uint8_t *>(blob->data);
    if (!has_printable_magic(bytes)) return false;
    const std::uint32_t total = load_u32(bytes + size_field_offset);
    if (total == 0 || total > blob->length) return false;
    out = accepted_blob{bytes, total};
    return true;
}

}  // namespace ox_mkn
