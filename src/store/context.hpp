// Internal view of a store context: its data area and its two sections.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

// The data area follows the header with no gap, so header and data area form
// one contiguous blob; the context struct ends where its header ends.
static_assert(offsetof(ox_mkn_context, header) + sizeof(ox_mknt_header) == sizeof(ox_mkn_context),
              "the data area must follow the header directly");
static_assert(sizeof(ox_mknt_header) == OX_MKN_BLOB_HEADER_SIZE &&
                  sizeof(ox_mkn_record_header) == OX_MKN_RECORD_HEADER_SIZE,
              "blob headers have fixed sizes");

// The section selector of a name argument, as a bit mask.
inline constexpr std::uint32_t section_bit = ox_mkn_section_2;

inline std::uint8_t *data_area(ox_mkn_context *context) {
    return reinterpret_cast<std::uint8_t *>(context + 1);
}
inline const std::uint8_t *data_area(const ox_mkn_context *context) {
    return reinterpret_cast<const std::uint8_t *>(context + 1);
}

// Whether prepare(context, section) gives a blob of both sections.
inline bool prepares_both_sections(const ox_mkn_context *context, std::uint32_t section) {
    return section == ox_mkn_section_2 && context->section2_count != 0;
}

// The filler prepare writes at section 1's end for a blob of both sections:
// its size, the whole free tail, when the tail holds a record header; 0 when
// the sections meet exactly.  The store never leaves 1 to 7 free bytes there
// while section 2 holds records (the add rule); such a tail, were it left,
// gets no filler either (0).
inline std::uint32_t prepared_filler_size(const ox_mkn_context *context) {
    const std::uint32_t free = context->section1_capacity - context->section1_used;
    return free >= OX_MKN_RECORD_HEADER_SIZE ? free : 0;
}

// Allocates a context block with a data area of both capacities followed by
// their record index (store/index.hpp), or returns null when it cannot be
// represented or allocated.  zeroed: the whole block starts as zero bytes.
ox_mkn_context *allocate_context(std::uint32_t section1_capacity, std::uint32_t section2_capacity,
                                 bool zeroed);

// The record index: it follows the data area.
inline std::uint8_t *index_area(ox_mkn_context *context) {
    return data_area(context) + context->section1_capacity + context->section2_capacity;
}

// One section of a context: where its chain starts, where it may end, the
// fields that record its end and its count, and its index table.
struct section_ref {
    std::uint8_t *data;
    std::uint32_t begin;   // data offset of the section's first record
    std::uint32_t limit;   // data offset where the section's room ends
    std::uint32_t *end;    // section1_used or section2_end
    std::uint32_t *count;  // section1_count or section2_count
    bool bridged;          // section 1: prepare may put a filler header at its end
    std::uint8_t *index;   // slot_count 4-byte slots
    std::uint32_t slot_count;
    std::uint32_t slot_offset_mask;  // the slot bits that hold an offset (store/index.hpp)

    std::uint32_t free_space() const { return limit - *end; }
};

section_ref section_of(ox_mkn_context *context, std::uint32_t name);

// A record to store: its header fields and payload.
struct new_record {
    std::uint32_t format;  // the whole format argument, compared as 32 bits
    std::uint32_t name;    // the name argument without its section bit
    std::uint8_t key_id;
    const std::uint8_t *payload;
    std::uint64_t payload_length;
};

// The insertion rule: replaces a record of the same format and name (in place
// when the size is unchanged, otherwise by removing it and appending), or
// appends.  Returns ox_mkn_ok with the stored payload's data offset in
// payload_offset, or ox_mkn_no_room.
std::int32_t insert_record(ox_mkn_context *context, std::uint32_t name_with_section,
                           const new_record &record, std::uint32_t &payload_offset);

// Finds the first record of the section matching format and name (32-bit
// comparisons) and returns true with its data offset and size.  Asks the
// section's index, and walks where the index does not answer.
bool find_record(const section_ref &section, std::uint32_t format, std::uint32_t name,
                 std::uint32_t &offset, std::uint32_t &size);

// The same by the walk alone: visits at most as many records as the section
// counts, bounded by its chain end.
bool find_record_by_walk(const section_ref &section, std::uint32_t format, std::uint32_t name,
                         std::uint32_t &offset, std::uint32_t &size);

// Removes the record of the given size at the given data offset, closes the
// gap and clears the bytes it vacates.  In section 1 it also clears a filler
// header that prepare left at the section's old end, so that the free space
// holds no bytes of removed records and no stale filler header.  The
// section's index follows the move.
void remove_record(const section_ref &section, std::uint32_t offset, std::uint32_t size);

}  // namespace ox_mkn
