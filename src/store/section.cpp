#include <cstdint>
#include <cstring>

#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"
#include "store/context.hpp"
#include "store/index.hpp"

namespace ox_mkn {

section_ref section_of(ox_mkn_context *context, std::uint32_t name) {
    std::uint8_t *data = data_area(context);
    std::uint8_t *index = index_area(context);
    const std::uint32_t slots1 = index_slots(context->section1_capacity);
    if ((name & section_bit) == 0) {
        return section_ref{data,
                           0,
                           context->section1_capacity,
                           &context->section1_used,
                           &context->section1_count,
                           true,
                           index,
                           slots1,
                           slot_offset_mask(context->section1_capacity)};
    }
    return section_ref{data,
                       context->section1_capacity,
                       context->section1_capacity + context->section2_capacity,
                       &context->section2_end,
                       &context->section2_count,
                       false,
                       index + std::size_t{4} * slots1,
                       index_slots(context->section2_capacity),
                       slot_offset_mask(context->section2_capacity)};
}

bool find_record(const section_ref &section, std::uint32_t format, std::uint32_t name,
                 std::uint32_t &offset, std::uint32_t &size) {
    switch (index_find(section, format, name, offset, size)) {
    case index_lookup::found:
        return true;
    case index_lookup::absent:
        return false;
    case index_lookup::unknown:
        break;
    }
    return find_record_by_walk(section, format, name, offset, size);
}

bool find_record_by_walk(const section_ref &section, std::uint32_t format, std::uint32_t name,
                         std::uint32_t &offset, std::uint32_t &size) {
    // Visits as many records as the section counts; the chain is also bounded
    // by the section's end, so even a context whose records were damaged
    // behind the store's back is never read outside its block.
    record_chain chain(section.data, section.begin, *section.end);
    chain_record record{};
    for (std::uint32_t visited = 0; visited < *section.count; ++visited) {
        if (chain.next(record) != chain_step::record) return false;
        if (record.data_format == format && record.name_id == name) {
            offset = record.offset;
            size = record.size;
            return true;
        }
    }
    return false;
}

namespace {

// Clears the filler header prepare would have written at section 1's end
// when those 8 bytes hold exactly that header.  The context does not record
// whether prepare wrote one, so the bytes themselves decide.  Any other bytes
// there stay: the bytes a context made from a blob was given beyond its
// records are kept, unless they read exactly as that header.
void clear_filler_header(const section_ref &section, std::uint32_t end) {
    const std::uint32_t free = section.limit - end;
    if (free < OX_MKN_RECORD_HEADER_SIZE) return;  // prepare writes no header there
    const ox_mkn_record_header filler{free, 0, 0, 0};
    if (std::memcmp(section.data + end, &filler, sizeof filler) == 0)
        std::memset(section.data + end, 0, sizeof filler);
}

}  // namespace

void remove_record(const section_ref &section, std::uint32_t offset, std::uint32_t size) {
    // The bytes a removed record leaves behind must never reach a blob: a
    // producer that deletes or shrinks a record expects its old content gone,
    // and prepare hands section 1's free tail out as the filler's payload.
    const std::uint32_t old_end = *section.end;
    const std::uint32_t tail = offset + size;
    // The index is adjusted while the records still lie where its slots say.
    const bool adjusted = index_answers(section) && index_before_removal(section, offset, size);
    std::memmove(section.data + offset, section.data + tail, old_end - tail);
    std::memset(section.data + old_end - size, 0, size);
    if (section.bridged) clear_filler_header(section, old_end);
    *section.end = old_end - size;
    *section.count -= 1;
    if (!adjusted && index_answers(section)) index_rebuild(section);
}

namespace {

[[gnu::always_inline]] inline void write_record(std::uint8_t *at, std::uint32_t size,
                                                const new_record &record) {
    const ox_mkn_record_header header{size, static_cast<std::uint8_t>(record.format), record.key_id,
                                      static_cast<std::uint16_t>(record.name)};
    std::memcpy(at, &header, sizeof header);
    // The payload may lie in the data area itself (a view the caller kept):
    // move_bytes allows the ranges to overlap.
    move_bytes(at + OX_MKN_RECORD_HEADER_SIZE, record.payload,
               static_cast<std::uint32_t>(record.payload_length));
}

// Whether appending size bytes to the section leaves the blob of both
// sections walkable: section 1 must never keep 1 to 7 free bytes (too few for
// the filler header) while section 2 holds records.
bool leaves_room_for_filler(ox_mkn_context *context, bool into_section2, std::uint32_t size) {
    const std::uint32_t section1_free = context->section1_capacity - context->section1_used;
    if (into_section2) return section1_free == 0 || section1_free >= OX_MKN_RECORD_HEADER_SIZE;
    if (context->section2_count == 0) return true;
    const std::uint32_t left = section1_free - size;
    return left == 0 || left >= OX_MKN_RECORD_HEADER_SIZE;
}

}  // namespace

std::int32_t insert_record(ox_mkn_context *context, std::uint32_t name_with_section,
                           const new_record &record, std::uint32_t &payload_offset) {
    const section_ref section = section_of(context, name_with_section);
    const std::uint64_t size64 = record.payload_length + OX_MKN_RECORD_HEADER_SIZE;

    std::uint32_t found_offset = 0;
    std::uint32_t found_size = 0;
    // Where the index would put the pair if it is new; forgotten once a
    // removal has changed the table.
    std::uint32_t place = no_slot;
    const index_lookup lookup =
        index_find(section, record.format, record.name, found_offset, found_size, &place);
    if (lookup == index_lookup::found ||
        (lookup == index_lookup::unknown &&
         find_record_by_walk(section, record.format, record.name, found_offset, found_size))) {
        if (found_size == size64) {
            write_record(section.data + found_offset, found_size, record);
            payload_offset = found_offset + OX_MKN_RECORD_HEADER_SIZE;
            return ox_mkn_ok;
        }
        remove_record(section, found_offset, found_size);
        place = no_slot;
    }

    if (size64 > section.free_space()) return ox_mkn_no_room;
    const auto size = static_cast<std::uint32_t>(size64);
    if (!leaves_room_for_filler(context, (name_with_section & section_bit) != 0, size)) {
        return ox_mkn_no_room;
    }
    const std::uint32_t offset = *section.end;
    write_record(section.data + offset, size, record);
    payload_offset = offset + OX_MKN_RECORD_HEADER_SIZE;
    *section.end += size;
    *section.count += 1;
    index_appended(section, offset, static_cast<std::uint8_t>(record.format),
                   static_cast<std::uint16_t>(record.name), place);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
