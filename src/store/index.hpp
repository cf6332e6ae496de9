// The record index of a context's sections.
//
// Each section has a table of slot_count = capacity / 16 slots of 4 bytes in
// the context's block, after the data area: section 1's table first, then
// section 2's.  A slot is 0 when empty, otherwise the data offset of a record
// plus 1.  The tables use open addressing with linear probing, keyed by the
// stored (data_format, name_id) pair.
//
// A table answers while its section holds records and at most three quarters
// as many records as slots (index_answers).  Then it holds exactly one slot
// for each pair the section holds, pointing at the first record in chain
// order with that pair, so a lookup answers as the walk does; every store
// operation keeps it so.  Beyond that load the table is left as it is and
// lookups walk; a removal that brings the section back under the load
// rebuilds it.
//
// The slots are never trusted: a record a slot points at is read with the
// chain walker, bounded by the section's start and chain end, and a slot
// that does not lead to a well-formed record there makes the lookup fall
// back to the walk.  So a context whose bytes were changed behind the
// store's back is still never read or written outside its block.
#pragma once

#include <cstdint>

#include "store/context.hpp"

namespace ox_mkn {

// Slots per section of the given capacity.
inline std::uint32_t index_slots(std::uint32_t capacity) { return capacity / 16; }

// The bytes the index of two sections of these capacities takes: at most a
// quarter of their sum.
inline std::uint64_t index_bytes(std::uint32_t section1_capacity, std::uint32_t section2_capacity) {
    return 4 * (std::uint64_t{index_slots(section1_capacity)} + index_slots(section2_capacity));
}

// Whether the section's table holds exactly its pairs (see above).
inline bool index_answers(const section_ref &section) {
    return section.slot_count != 0 &&
           4 * std::uint64_t{*section.count} <= 3 * std::uint64_t{section.slot_count};
}

enum class index_lookup : std::uint8_t { found, absent, unknown };

// No slot: see index_find's place.
inline constexpr std::uint32_t no_slot = 0xFFFFFFFFu;

// Looks the pair up in the section's table.  found: offset and size are the
// record's; absent: the section holds no such record; unknown: the table does
// not answer (or a slot was inconsistent) and the caller walks.  A format
// above 255 or a name above 0xFFFF is absent: no stored record matches it.
// When place is given it is set to the empty slot where an absent pair that
// the table was asked about would go, else to no_slot.
index_lookup index_find(const section_ref &section, std::uint32_t format, std::uint32_t name,
                        std::uint32_t &offset, std::uint32_t &size, std::uint32_t *place = nullptr);

// After a record was appended at data offset offset (count and end already
// raised): records its pair unless an earlier record holds it.  place: the
// slot index_find gave for that pair, when the table has not changed since,
// or no_slot.
void index_appended(const section_ref &section, std::uint32_t offset, std::uint8_t format,
                    std::uint16_t name, std::uint32_t place = no_slot);

// Before the removal step moves the bytes: drops the slot of the record at
// offset and lowers the slots of the records behind it by size.  Returns
// false when the table must be rebuilt once the bytes have moved.
bool index_before_removal(const section_ref &section, std::uint32_t offset, std::uint32_t size);

// Clears the section's table and, when it answers, fills it from the chain.
void index_rebuild(const section_ref &section);

}  // namespace ox_mkn
