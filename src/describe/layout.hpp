// How a blob's records divide into the store's two sections.
//
// A blob does not mark its sections.  The reading given is the first that
// works of: a filler record (format 0, key id 0, name 0) with records after
// it, each such in chain order; every record in section 1; section 1 ending
// at a record boundary, the latest first.  A reading works when neither section holds one
// (format, name) pair twice.
//
// With n records, P the length of the longest prefix that holds no pair
// twice and S the start of the longest suffix that holds none, a section
// [0, k) works exactly when k <= P and a section [k, n) exactly when k >= S.
// So the rule needs only P and S.  Both come from the records sorted by pair
// (index order kept within a pair): each two neighbours of one pair are a
// repeat at a later index j of an earlier index i, so P is the least such j
// and S one past the greatest such i.  The pairs are 24-bit numbers, so the
// sort is a radix sort of three byte-wide passes: time linear in the records
// whatever pairs a crafted blob holds (a hash table of fixed hash could be
// filled with colliding pairs), and a second walk of the chain then picks the
// reading.
#pragma once

#include <cstdint>

namespace ox_mkn::describe {

struct section_layout {
    std::uint32_t layout = 0;  // ox_mkn_layout_*
    std::uint32_t section1_records = 0;
    std::uint32_t section1_end = 0;
    std::uint32_t filler_offset = 0;
    std::uint32_t filler_size = 0;
    std::uint32_t section2_offset = 0;
    std::uint32_t section2_records = 0;
};

// The working memory find_layout allocates for a chain of that many records:
// 16 bytes a record (a sort key and a second array for the radix passes),
// none below two records.
inline constexpr std::uint32_t layout_bytes_per_record = 16;

// The layout of the records of a blob of size bytes whose chain, read in the
// blob's own order (reversed: the opposite of the host's), tiles [24, size)
// exactly with `records` records; the caller has walked it.  Reads only
// [24, size).  With two records or more it allocates its working memory from
// the C runtime heap and frees it before returning; without that memory the
// layout is ox_mkn_layout_unknown and every other field 0.
section_layout find_layout(const std::uint8_t *bytes, std::uint32_t size, bool reversed,
                           std::uint32_t records);

}  // namespace ox_mkn::describe
