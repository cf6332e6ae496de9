// The one way every walk steps through a record chain.
//
// A chain starts at some offset of a byte range and runs record after record
// by their size fields, bounded by a limit: the caller guarantees that the
// bytes [0, limit) are readable, and the walker never touches a byte at or
// beyond the limit.  All arithmetic is done on 32-bit offsets without wrap:
// a size is compared with the bytes that remain before it is added.
#pragma once

#include <cstdint>

#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// What one step of a walk found at the current offset: the walk's stop kinds,
// defined here once for the whole library.  Each value is the public
// ox_mkn_walk_stop of the same name (ox_mkn_walk_more for a record), so a
// step is stored in ox_mkn_walk.stop as it is.
enum class chain_step : std::uint8_t {
    record = ox_mkn_walk_more,            // a well-formed record; the walker has moved past it
    end = ox_mkn_walk_end,                // the offset has reached the limit
    short_tail = ox_mkn_walk_short_tail,  // fewer than 8 bytes remain before the limit
    zero_size = ox_mkn_walk_zero_size,    // the record's size is 0
    undersized = ox_mkn_walk_undersized,  // the record's size is 1 to 7, below its header's
    overrun = ox_mkn_walk_overrun,        // the record's size reaches past the limit
};

// A record header as the walk read it, with its position.
struct chain_record {
    std::uint32_t offset;  // offset of the record header in the walked range
    std::uint32_t size;    // whole record, header included (at least 8)
    std::uint8_t data_format;
    std::uint8_t key_id;
    std::uint16_t name_id;

    std::uint32_t payload_offset() const { return offset + OX_MKN_RECORD_HEADER_SIZE; }
    std::uint32_t payload_length() const { return size - OX_MKN_RECORD_HEADER_SIZE; }
};

class record_chain {
public:
    // reversed: the size and name fields are stored in the opposite byte
    // order and are reversed as they are read.
    record_chain(const std::uint8_t *base, std::uint32_t start, std::uint32_t limit,
                 bool reversed = false)
        : base_(base), offset_(start), limit_(limit), reversed_(reversed) {}

    // Reads the record at the current offset.  On chain_step::record the
    // record is stored in out and the walk moves past it; on any other result
    // the walk stays where it is and out is not written.
    chain_step next(chain_record &out) {
        if (offset_ >= limit_) return chain_step::end;
        const std::uint32_t remaining = limit_ - offset_;
        if (remaining < OX_MKN_RECORD_HEADER_SIZE) return chain_step::short_tail;
        const std::uint8_t *p = base_ + offset_;
        std::uint32_t size = load_u32(p);
        std::uint16_t name = load_u16(p + 6);
        if (reversed_) {
            size = reverse_u32(size);
            name = reverse_u16(name);
        }
        if (size == 0) return chain_step::zero_size;
        if (size < OX_MKN_RECORD_HEADER_SIZE) return chain_step::undersized;
        if (size > remaining) return chain_step::overrun;
        out = chain_record{offset_, size, p[4], p[5], name};
        offset_ += size;
        return chain_step::record;
    }

    std::uint32_t offset() const { return offset_; }

private:
    const std::uint8_t *base_;
    std::uint32_t offset_;
    std::uint32_t limit_;
    bool reversed_;
};

}  // namespace ox_mkn
