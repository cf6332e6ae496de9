#include "store/index.hpp"

#include <cstdint>
#include <cstring>

#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "store/context.hpp"

namespace ox_mkn {
namespace {

std::uint32_t key_of(std::uint32_t format, std::uint32_t name) { return format | name << 8; }
std::uint32_t key_of(const chain_record &record) {
    return key_of(record.data_format, record.name_id);
}

// The first slot a key probes: a multiplicative hash scaled to the slot count
// (consecutive names land evenly spread).
std::uint32_t home(std::uint32_t key, std::uint32_t slot_count) {
    const std::uint32_t hash = key * 0x9E3779B1u;
    return static_cast<std::uint32_t>((std::uint64_t{hash} * slot_count) >> 32);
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

// The record a slot value points at, when it is a well-formed record inside
// the section's chain: from the section's start up to its chain end.
bool record_at(const section_ref &section, std::uint32_t slot_value, chain_record &out) {
    const std::uint32_t offset = slot_value - 1;
    if (slot_value == 0 || offset < section.begin) return false;
    record_chain chain(section.data, offset, *section.end);
    return chain.next(out) == chain_step::record;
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

index_lookup index_find(const section_ref &section, std::uint32_t format, std::uint32_t name,
                        std::uint32_t &offset, std::uint32_t &size, std::uint32_t *place) {
    if (place != nullptr) *place = no_slot;
    if (format > 0xFFu || name > 0xFFFFu) return index_lookup::absent;
    if (!index_answers(section)) return index_lookup::unknown;
    const std::uint32_t key = key_of(format, name);
    std::uint32_t i = home(key, section.slot_count);
    for (std::uint32_t probes = 0; probes < section.slot_count; ++probes) {
        const std::uint32_t v = load_slot(section, i);
        if (v == 0) {
            if (place != nullptr) *place = i;
            return index_lookup::absent;
        }
        chain_record record{};
        if (!record_at(section, v, record)) return index_lookup::unknown;
        if (key_of(record) == key) {
            offset = record.offset;
            size = record.size;
            return index_lookup::found;
        }
        i = next_slot(section, i);
    }
    return index_lookup::unknown;
}

void index_appended(const section_ref &section, std::uint32_t offset, std::uint8_t format,
                    std::uint16_t name, std::uint32_t place) {
    if (!index_answers(section)) return;
    if (place < section.slot_count && load_slot(section, place) == 0) {
        store_slot(section, place, offset + 1);
        return;
    }
    const std::uint32_t key = key_of(format, name);
    std::uint32_t i = home(key, section.slot_count);
    for (std::uint32_t probes = 0; probes < section.slot_count; ++probes) {
        const std::uint32_t v = load_slot(section, i);
        if (v == 0) {
            store_slot(section, i, offset + 1);
            return;
        }
        chain_record record{};
        // A slot that leads nowhere: the table is no longer exact, and
        // lookups that meet that slot walk.
        if (!record_at(section, v, record)) return;
        if (key_of(record) == key) return;  // an earlier record holds the pair
        i = next_slot(section, i);
    }
}

bool index_before_removal(const section_ref &section, std::uint32_t offset, std::uint32_t size) {
    chain_record removed{};
    if (!record_at(section, offset + 1, removed) || removed.size != size) return false;
    const std::uint32_t key = key_of(removed);
    std::uint32_t i = 0;
    // A record that holds no slot (a later one of a pair held twice) leaves
    // the pair's slot alone.
    bool unlinked = probe_for_value(section, key, offset + 1, i);
    if (unlinked && !close_gap(section, i)) return false;

    // The records behind it move down by size.  When the removed record held
    // its pair's slot, the next record of that pair (if any) takes it over.
    record_chain chain(section.data, offset + size, *section.end);
    chain_record record{};
    while (chain.next(record) == chain_step::record) {
        const std::uint32_t record_key = key_of(record);
        if (probe_for_value(section, record_key, record.offset + 1, i)) {
            store_slot(section, i, record.offset - size + 1);
        } else if (unlinked && record_key == key) {
            if (i == section.slot_count) return false;
            store_slot(section, i, record.offset - size + 1);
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
        index_appended(section, record.offset, record.data_format, record.name_id);
    }
}

}  // namespace ox_mkn
