// What every store context must satisfy, whatever made it: the section
// bounds, each section's chain ending exactly at its recorded end with the
// recorded count of records of at least 8 bytes, and a section 1 that can
// always be bridged to section 2 by a filler header.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.hpp"
#include "oracles/blob.hpp"
#include "oracles/store.hpp"
#include "ox_mkn.h"

namespace fuzz {

using plain::data_of;

// The records of one section, walked from begin up to end by their sizes;
// every record must be whole and at least 8 bytes, and the chain must end
// exactly at end.
inline std::vector<plain::record> section_chain(const ox_mkn_context *context, std::uint32_t begin,
                                                std::uint32_t end) {
    const std::uint8_t *data = data_of(context);
    std::vector<plain::record> out;
    std::uint64_t o = begin;
    while (o < end) {
        FUZZ_CHECK(end - o >= 8, "a section ends with %" PRIu64 " bytes, too few for a header",
                   end - o);
        const std::uint32_t size = plain::host32(data + o);
        FUZZ_CHECK(size >= 8 && size <= end - o,
                   "record of size %" PRIu32 " at data offset %" PRIu64
                   " in a section ending at %" PRIu32,
                   size, o, end);
        out.push_back(plain::record{static_cast<std::uint32_t>(o), size, data[o + 4], data[o + 5],
                                    plain::host16(data + o + 6)});
        o += size;
    }
    return out;
}

inline void check_invariants(const ox_mkn_context *c) {
    FUZZ_CHECK(c->section1_used <= c->section1_capacity,
               "section1_used %" PRIu32 " > capacity %" PRIu32, c->section1_used,
               c->section1_capacity);
    FUZZ_CHECK(c->section1_capacity <= c->section2_end &&
                   std::uint64_t{c->section2_end} <=
                       std::uint64_t{c->section1_capacity} + c->section2_capacity,
               "section2_end %" PRIu32 " outside [%" PRIu32 ", %" PRIu32 " + %" PRIu32 "]",
               c->section2_end, c->section1_capacity, c->section1_capacity, c->section2_capacity);
    FUZZ_CHECK(section_chain(c, 0, c->section1_used).size() == c->section1_count,
               "section 1 chain does not hold section1_count %" PRIu32 " records",
               c->section1_count);
    FUZZ_CHECK(section_chain(c, c->section1_capacity, c->section2_end).size() == c->section2_count,
               "section 2 chain does not hold section2_count %" PRIu32 " records",
               c->section2_count);
    const std::uint32_t free1 = c->section1_capacity - c->section1_used;
    FUZZ_CHECK(c->section2_count == 0 || free1 == 0 || free1 >= 8,
               "section 1 keeps %" PRIu32 " free bytes while section 2 holds records", free1);
}

}  // namespace fuzz
