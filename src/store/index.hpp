// The record index of a context's sections.
//
// Each section has a table of slot_count = capacity / 16 slots of 4 bytes in
// the context's block, after the data area: section 1's table first, then
// section 2's.  The tables use open addressing with linear probing, keyed by
// the stored (data_format, name_id) pair.  A slot is 0 when empty; otherwise
// its low bits, as many as the section's capacity needs
// (slot_offset_mask), hold the record's offset from the section's start plus
// 1, and the bits above them a tag: those bits of a second hash of the pair.
// A probe reads the record only where the tag is the pair's, so most probes
// stay in the table (a section of 1 MiB leaves 11 tag bits; one of 2 GiB and
// more leaves none, and every probe reads its record).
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

#include "common/bytes.hpp"
#include "store/context.hpp"

namespace ox_mkn {

// The slot bits that hold an offset field in a section of this capacity:
// enough for the capacity itself, the largest field (the offset of a record
// is below the capacity).
inline std::uint32_t slot_offset_mask(std::uint32_t capacity) {
    return capacity == 0 ? 0 : ~std::uint32_t{0} >> __builtin_clz(capacity);
}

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

// A pair as the table hashes it.
inline std::uint32_t index_key(std::uint32_t format, std::uint32_t name) {
    return format | name << 8;
}

// The first slot a key probes.  Names 16k to 16k + 15 of one format form a
// group: a multiplicative hash of the group, scaled to the slot count, picks
// where the group starts, and the name's low four bits step from there.  So
// groups land evenly spread, and the consecutive names a producer adds one
// after another probe neighbouring slots, in the cache lines the name before
// them loaded, rather than one line of the table each.
inline std::uint32_t index_home(std::uint32_t key, std::uint32_t slot_count) {
    const std::uint32_t hash = (key & ~std::uint32_t{0xF00}) * 0x9E3779B1u;
    std::uint32_t home = static_cast<std::uint32_t>((std::uint64_t{hash} * slot_count) >> 32);
    home += key >> 8 & 0xFu;
    // Past the last slot (near the end, or in a table of fewer than 16
    // slots) the group wraps round to the first; a table without slots is
    // never probed.
    if (home < slot_count) return home;
    return slot_count == 0 ? 0 : home % slot_count;
}

// The key's tag: the slot bits above the offset field, from a second
// multiplicative hash whose high bits do not follow the home's.
inline std::uint32_t index_tag(const section_ref &section, std::uint32_t key) {
    return key * 0x85EBCA6Bu & ~section.slot_offset_mask;
}

// A slot of the key's tag checked against the record it leads to: found
// (offset and size are the record's), absent (a record of another pair: the
// probe goes on) or unknown (no well-formed record of the section there).
index_lookup index_check_slot(const section_ref &section, std::uint32_t slot, std::uint32_t key,
                              std::uint32_t &offset, std::uint32_t &size);

// No slot: see index_find's place.
inline constexpr std::uint32_t no_slot = 0xFFFFFFFFu;

// Looks the pair up in the section's table.  found: offset and size are the
// record's; absent: the section holds no such record; unknown: the table does
// not answer (or a slot was inconsistent) and the caller walks.  A format
// above 255 or a name above 0xFFFF is absent: no stored record matches it.
// When place is given it is set to the empty slot where an absent pair that
// the table was asked about would go, else to no_slot.
inline index_lookup index_find(const section_ref &section, std::uint32_t format, std::uint32_t name,
                               std::uint32_t &offset, std::uint32_t &size,
                               std::uint32_t *place = nullptr) {
    if (place != nullptr) *place = no_slot;
    if (format > 0xFFu || name > 0xFFFFu) return index_lookup::absent;
    if (!index_answers(section)) return index_lookup::unknown;
    const std::uint32_t key = index_key(format, name);
    const std::uint32_t tag = index_tag(section, key);
    std::uint32_t i = index_home(key, section.slot_count);
    for (std::uint32_t probes = 0; probes < section.slot_count; ++probes) {
        const std::uint32_t v = load_u32(section.index + std::size_t{4} * i);
        if (v == 0) {
            if (place != nullptr) *place = i;
            return index_lookup::absent;
        }
        // Another tag is another pair: the record is not read.  A slot of
        // this tag is checked against its record before it is believed.
        if ((v & ~section.slot_offset_mask) == tag) {
            const index_lookup checked = index_check_slot(section, v, key, offset, size);
            if (checked != index_lookup::absent) return checked;
        }
        i = i + 1 == section.slot_count ? 0 : i + 1;
    }
    return index_lookup::unknown;
}

// After a record was appended at data offset offset (count and end already
// raised): records its pair unless an earlier record holds it.  place: the
// slot index_find gave for that pair, when the table has not changed since,
// or no_slot; where it is still empty the slot is written without a probe.
// index_appended_probing is the probe that finds the slot.
void index_appended_probing(const section_ref &section, std::uint32_t offset, std::uint8_t format,
                            std::uint16_t name);
inline void index_appended(const section_ref &section, std::uint32_t offset, std::uint8_t format,
                           std::uint16_t name, std::uint32_t place = no_slot) {
    if (!index_answers(section)) return;
    if (place < section.slot_count) {
        std::uint8_t *slot = section.index + std::size_t{4} * place;
        if (load_u32(slot) == 0) {
            store_u32(slot,
                      index_tag(section, index_key(format, name)) | (offset - section.begin + 1));
            return;
        }
    }
    index_appended_probing(section, offset, format, name);
}

// Before the removal step moves the bytes: drops the slot of the record at
// offset and lowers the slots of the records behind it by size.  Returns
// false when the table must be rebuilt once the bytes have moved.
bool index_before_removal(const section_ref &section, std::uint32_t offset, std::uint32_t size);

// Clears the section's table and, when it answers, fills it from the chain.
void index_rebuild(const section_ref &section);

}  // namespace ox_mkn
