#include "store/index.hpp"

#include <cstdint>
#include <cstring>

#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "store/context.hpp"

namespace ox_mkn {
namespace {

std::uint32_t key_of(const chain_record &record) {
    return index_key(record.data_format, record.name_id);
}
std::uint32_t home(std::uint32_t key, std::uint32_t slot_count) {
    return index_home(key, slot_count);
}
std::uint32_t tag_of(const section_ref &section, std::uint32_t key) {
    return index_tag(section, key);
}

// The slot value of the record with this key at this data offset.
std::uint32_t slot_value(const section_ref &section, std::uint32_t key, std::uint32_t offset) {
    return tag_of(section, key) | (offset - section.begin + 1);
}

std::uint32_t load_slot(const section_ref &section, std::uint32_t i) {
    return load_u32(section.index + std::size_t{4} * i);
}
void store_slot(const section_ref &section, std::uint32_t i, std::uint32_t value) {
    store_u32(section.index + std::size_t{4} * i, value);
}
std::uint32_t next_slot(const section_ref &section, std::uint32_t i) {
    return i + 1 == section.slot_count ? 0 : i + 1;
}

// The record at a data offset, or the one a slot value points at, when it is
// a well-formed record inside the section's chain: from the section's start
// up to its chain end.  Whatever the slot holds, its offset field is read
// through the mask and the sum is taken in 64 bits, so no value wraps into
// the section.
bool record_at_offset(const section_ref &section, std::uint64_t offset, chain_record &out) {
    if (offset < section.begin || offset >= *section.end) return false;
    record_chain chain(section.data, static_cast<std::uint32_t>(offset), *section.end);
    return chain.next(out) == chain_step::record;
}
bool record_at(const section_ref &section, std::uint32_t slot, chain_record &out) {
    const std::uint32_t field = slot & section.slot_offset_mask;
    return field != 0 && record_at_offset(section, std::uint64_t{section.begin} + field - 1, out);
}

// Probes from the key's home for the slot holding value; stops at an empty
// slot.  Returns whether it was found; i is that slot, or the empty slot the
// probe stopped at (the key's place if it is not in the table).  false with
// i == slot_count when every slot was probed.
bool probe_for_value(const section_ref &section, std::uint32_t key, std::uint32_t value,
                     std::uint32_t &i) {
    i = home(key, section.slot_count);
    for (std::uint32_t probes = 0; probes < section.slot_count; ++probes) {
        const std::uint32_t v = load_slot(section, i);
        if (v == value) return true;
        if (v == 0) return false;
        i = next_slot(section, i);
    }
    i = section.slot_count;
    return false;
}

// Empties slot hole and moves later entries of its run back so that each
// stays reachable from its home without crossing an empty slot.
bool close_gap(const section_ref &section, std::uint32_t hole) {
    std::uint32_t j = hole;
    for (std::uint32_t probes = 1; probes < section.slot_count; ++probes) {
        j = next_slot(section, j);
        const std::uint32_t v = load_slot(section, j);
        if (v == 0) break;
        chain_record record{};
        if (!record_at(section, v, record)) return false;
        const std::uint32_t h = home(key_of(record), section.slot_count);
        // The entry stays when its home lies cyclically in (hole, j].
        const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
        if (stays) continue;
        store_slot(section, hole, v);
        hole = j;
    }
    store_slot(section, hole, 0);
    return true;
}

}  // namespace

index_lookup index_check_slot(const section_ref &section, std::uint32_t slot, std::uint32_t key,
                              std::uint32_t &offset, std::uint32_t &size) {
    chain_record record{};
    if (!record_at(section, slot, record)) return index_lookup::unknown;
    if (key_of(record) != key) return index_lookup::absent;
    offset = record.offset;
    size = record.size;
    return index_lookup::found;
}

void index_appended_probing(const section_ref &section, std::uint32_t offset, std::uint8_t format,
                            std::uint16_t name) {
    if (!index_answers(section)) return;
    const std::uint32_t key = index_key(format, name);
    const std::uint32_t value = slot_value(section, key, offset);
    const std::uint32_t tag = value & ~section.slot_offset_mask;
    std::uint32_t i = home(key, section.slot_count);
    for (std::uint32_t probes = 0; probes < section.slot_count; ++probes) {
        const std::uint32_t v = load_slot(section, i);
        if (v == 0) {
            store_slot(section, i, value);
            return;
        }
        if ((v & ~section.slot_offset_mask) == tag) {
            chain_record record{};
            // A slot that leads nowhere: the table is no longer exact, and
            // lookups that meet that slot walk.
            if (!record_at(section, v, record)) return;
            if (key_of(record) == key) return;  // an earlier record holds the pair
        }
        i = next_slot(section, i);
    }
}

bool index_before_removal(const section_ref &section, std::uint32_t offset, std::uint32_t size) {
    chain_record removed{};
    if (!record_at_offset(section, offset, removed) || removed.size != size) return false;
    const std::uint32_t key = key_of(removed);
    std::uint32_t i = 0;
    // A record that holds no slot (a later one of a pair held twice) leaves
    // the pair's slot alone.
    bool unlinked = probe_for_value(section, key, slot_value(section, key, offset), i);
    if (unlinked && !close_gap(section, i)) return false;

    // The records behind it move down by size.  When the removed record held
    // its pair's slot, the next record of that pair (if any) takes it over.
    record_chain chain(section.data, offset + size, *section.end);
    chain_record record{};
    while (chain.next(record) == chain_step::record) {
        const std::uint32_t record_key = key_of(record);
        const std::uint32_t moved = slot_value(section, record_key, record.offset - size);
        if (probe_for_value(section, record_key, slot_value(section, record_key, record.offset),
                            i)) {
            store_slot(section, i, moved);
        } else if (unlinked && record_key == key) {
            if (i == section.slot_count) return false;
            store_slot(section, i, moved);
            unlinked = false;
        }
    }
    return true;
}

void index_rebuild(const section_ref &section) {
    if (section.slot_count != 0) std::memset(section.index, 0, std::size_t{4} * section.slot_count);
    if (!index_answers(section)) return;
    record_chain chain(section.data, section.begin, *section.end);
    chain_record record{};
    for (std::uint32_t visited = 0; visited < *section.count; ++visited) {
        if (chain.next(record) != chain_step::record) return;
        index_appended_probing(section, record.offset, record.data_format, record.name_id);
    }
}

}  // namespace ox_mkn
