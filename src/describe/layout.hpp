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
// So the rule needs only P and S, computed from the records' pairs and
// offsets gathered by the description's walk.  When the blob has many
// records for the formats it uses (8192 or more a format, as a store's blob
// of many records has), they come from a map of names per format: P is the
// first record whose pair is already marked going forwards, S one past the
// first whose pair is already marked going backwards.  Otherwise they come from
// the records sorted by pair (index order kept within a pair): each two
// neighbours of one pair are a repeat at a later index j of an earlier index
// i, so P is the least such j and S one past the greatest such i.  The
// pairs are 24-bit numbers, so the sort is a radix sort of three byte-wide
// passes.  Either way the time is linear in the records whatever pairs a
// crafted blob holds (a hash table of fixed hash could be filled with
// colliding pairs), the memory at most 16 bytes a record, and the reading
// is picked from the gathered offsets without walking the chain again.
#pragma once

#include <cstdint>

#include "blob/record_chain.hpp"
#include "describe/scratch.hpp"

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

// The most working memory find_layout and layout_records use for a chain
// of that many records: 16 bytes a record (or an eighth of the blob's
// bytes, when that is more).
inline constexpr std::uint32_t layout_bytes_per_record = 16;

// A record as the layout keeps it: its offset in the high half, bit 31 set
// for a filler (format 0, key id 0, name 0), its (format, name) pair in the
// low 24 bits.
inline constexpr std::uint64_t layout_filler_bit = std::uint64_t{1} << 31;

// The records of a chain as the layout needs them, gathered by the walk
// that counts them (so the chain is walked once): 8 bytes a record on the C
// runtime heap, freed with the object, and the set of data formats used.
// The block is taken at the second record, once, with room for the records
// of a blob whose records average 64 bytes or more (an eighth of its bytes),
// and grows only for shorter ones.
class layout_records {
public:
    explicit layout_records(std::uint32_t size) : room_(std::uint64_t{size} / 64 + 32) {}

    void add(const chain_record &r) {
        formats_[r.data_format >> 6] |= std::uint64_t{1} << (r.data_format & 63);
        const bool filler = r.data_format == 0 && r.key_id == 0 && r.name_id == 0;
        const std::uint64_t word = std::uint64_t{r.offset} << 32 |
                                   (filler ? layout_filler_bit : 0) |
                                   std::uint64_t{r.data_format} << 16 | r.name_id;
        ++added_;
        if (lost_) return;
        if (records_.capacity() == 0) {
            if (!has_first_) {
                first_ = word;
                has_first_ = true;
                return;
            }
            if (!records_.reserve(room_)) {
                lost_ = true;
                return;
            }
            (void)records_.push_back(first_);
        }
        if (!records_.push_back(word)) lost_ = true;
    }

    // False when memory for them lacked.
    bool complete() const { return !lost_; }
    // The records added (all of them kept when complete).
    std::uint32_t count() const { return added_; }
    std::uint32_t formats() const;
    bool uses(std::uint8_t format) const {
        return ((formats_[format >> 6] >> (format & 63)) & 1) != 0;
    }
    scratch<std::uint64_t> &words() { return records_; }

private:
    scratch<std::uint64_t> records_;
    std::uint64_t room_;
    std::uint64_t first_ = 0;
    std::uint32_t added_ = 0;
    bool has_first_ = false;
    bool lost_ = false;
    std::uint64_t formats_[4] = {0, 0, 0, 0};
};

// The layout of the records of a blob of size bytes whose chain, read in the
// blob's own order (reversed: the opposite of the host's), tiles [24, size)
// exactly; records holds every record of the chain, in order.  Reads only
// [24, size), and only when the sort is taken.  With two records or more it
// allocates more working memory from the C runtime heap, at most 8 bytes a
// record, and frees it before returning; without that memory (or when
// records lacked it) the layout is ox_mkn_layout_unknown and every other
// field 0.  by_sort: always by the sort (tests hold the two ways to each
// other).
section_layout find_layout(const std::uint8_t *bytes, std::uint32_t size, bool reversed,
                           layout_records &records, bool by_sort = false);

}  // namespace ox_mkn::describe
