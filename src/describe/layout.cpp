#include "describe/layout.hpp"
#include "describe/pair_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "blob/record_chain.hpp"
#include "ox_mkn.h"

namespace ox_mkn::describe {

namespace {

// A record as the sort sees it: its (format, name) pair in bits 32 to 55,
// its index in the chain in the low 32 bits.
using entry = pair_entry;

std::uint32_t index_of(entry e) { return static_cast<std::uint32_t>(e); }
std::uint32_t pair_of(entry e) { return static_cast<std::uint32_t>(e >> pair_shift); }

bool is_filler(const chain_record &r) {
    return r.data_format == 0 && r.key_id == 0 && r.name_id == 0;
}

// P and S of the header's comment.
struct repeats {
    std::uint32_t prefix;  // records [0, k) hold no pair twice exactly when k <= prefix
    std::uint32_t suffix;  // records [k, n) hold no pair twice exactly when k >= suffix
};

repeats find_repeats(const entry *sorted, std::uint32_t n) {
    repeats r{n, 0};
    for (std::uint32_t i = 1; i < n; ++i) {
        if (pair_of(sorted[i]) != pair_of(sorted[i - 1])) continue;
        r.prefix = std::min(r.prefix, index_of(sorted[i]));
        r.suffix = std::max(r.suffix, index_of(sorted[i - 1]) + 1);
    }
    return r;
}

section_layout one_section(std::uint32_t n, std::uint32_t size) {
    section_layout out;
    out.layout = ox_mkn_layout_one_section;
    out.section1_records = n;
    out.section1_end = size;
    out.section2_offset = size;
    return out;
}

// The first reading that works, walking the chain once more.
section_layout choose(const std::uint8_t *bytes, std::uint32_t size, bool reversed, std::uint32_t n,
                      repeats rep) {
    section_layout split;  // the latest boundary that works
    split.layout = ox_mkn_layout_none;
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, size, reversed);
    chain_record r{};
    for (std::uint32_t i = 0; chain.next(r) == chain_step::record; ++i) {
        if (is_filler(r) && i + 1 < n && i <= rep.prefix && i + 1 >= rep.suffix) {
            section_layout out;
            out.layout = ox_mkn_layout_filler;
            out.section1_records = i;
            out.section1_end = r.offset;
            out.filler_offset = r.offset;
            out.filler_size = r.size;
            out.section2_offset = r.offset + r.size;
            out.section2_records = n - i - 1;
            return out;
        }
        if (i >= 1 && i <= rep.prefix && i >= rep.suffix) {
            split.layout = ox_mkn_layout_two_sections;
            split.section1_records = i;
            split.section1_end = r.offset;
            split.section2_offset = r.offset;
            split.section2_records = n - i;
        }
    }
    if (rep.prefix == n) return one_section(n, size);
    return split;
}

// The name-map way, over the records as layout_records keeps them.  A format's names
// are a map of one byte a name, not one bit, so that marking a name never
// waits on the mark of the name before it in the same word.
constexpr std::size_t names_per_format = 65536;

std::uint32_t offset_of(std::uint64_t r) { return static_cast<std::uint32_t>(r >> 32); }

// The first index, going forwards or backwards through the n records, whose
// pair is already marked in the maps; n when there is none.
std::uint32_t first_seen(const std::uint64_t *rec, std::uint32_t n, bool backwards,
                         const std::uint8_t *slot, std::uint8_t *maps) {
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t i = backwards ? n - 1 - k : k;
        const auto pair = static_cast<std::uint32_t>(rec[i] & 0xFFFFFFu);
        const std::size_t at = std::size_t{slot[pair >> 16]} * names_per_format + (pair & 0xFFFFu);
        if (maps[at] != 0) return i;
        maps[at] = 1;
    }
    return n;
}

section_layout by_name_maps(std::uint32_t size, const std::uint64_t *rec, std::uint32_t n,
                            std::uint8_t *maps, std::uint32_t slots, const std::uint8_t *slot) {
    const std::size_t map_bytes = std::size_t{slots} * names_per_format;
    std::memset(maps, 0, map_bytes);
    const std::uint32_t prefix = first_seen(rec, n, false, slot, maps);
    std::memset(maps, 0, map_bytes);
    const std::uint32_t seen_back = first_seen(rec, n, true, slot, maps);
    const std::uint32_t suffix = seen_back == n ? 0 : seen_back + 1;
    // The first filler whose reading works: i <= P, i + 1 >= S, records after it.
    for (std::uint32_t i = suffix == 0 ? 0 : suffix - 1; i + 1 < n && i <= prefix; ++i) {
        if ((rec[i] & layout_filler_bit) == 0) continue;
        section_layout out;
        out.layout = ox_mkn_layout_filler;
        out.section1_records = i;
        out.section1_end = offset_of(rec[i]);
        out.filler_offset = offset_of(rec[i]);
        out.filler_size = offset_of(rec[i + 1]) - offset_of(rec[i]);
        out.section2_offset = offset_of(rec[i + 1]);
        out.section2_records = n - i - 1;
        return out;
    }
    if (prefix == n) return one_section(n, size);
    section_layout split;  // the latest boundary that works: P, when P >= S
    split.layout = ox_mkn_layout_none;
    if (prefix >= suffix) {
        split.layout = ox_mkn_layout_two_sections;
        split.section1_records = prefix;
        split.section1_end = offset_of(rec[prefix]);
        split.section2_offset = offset_of(rec[prefix]);
        split.section2_records = n - prefix;
    }
    return split;
}

}  // namespace

std::uint32_t layout_records::formats() const {
    std::uint32_t count = 0;
    for (const std::uint64_t f : formats_) count += static_cast<std::uint32_t>(std::popcount(f));
    return count;
}

section_layout find_layout(const std::uint8_t *bytes, std::uint32_t size, bool reversed,
                           layout_records &records, bool by_sort) {
    scratch<std::uint64_t> &rec = records.words();
    const std::uint32_t n = records.count();
    if (n < 2) return one_section(n, size);
    if (!records.complete()) return {};
    const std::uint32_t formats = records.formats();
    // The maps, one byte a name of each format used, when they and the
    // gathered records fit in the sort's 16 bytes a record (a format's map
    // is worth 8192 records).
    const std::uint64_t map_bytes = std::uint64_t{formats} * names_per_format;
    if (!by_sort && map_bytes + std::uint64_t{rec.capacity()} * sizeof(std::uint64_t) <=
                        std::uint64_t{n} * layout_bytes_per_record) {
        std::uint8_t slot[256] = {};
        std::uint32_t slots = 0;
        for (std::uint32_t f = 0; f < 256; ++f)
            if (records.uses(static_cast<std::uint8_t>(f)))
                slot[f] = static_cast<std::uint8_t>(slots++);
        auto *maps =
            static_cast<std::uint8_t *>(std::malloc(std::size_t{slots} * names_per_format));
        if (maps == nullptr) return {};
        const section_layout out = by_name_maps(size, rec.data(), n, maps, slots, slot);
        std::free(maps);
        return out;
    }
    // The sort: the records become entries in place, with the second array
    // after them.
    if (!rec.resize(2 * std::uint64_t{n})) return {};
    entry *entries = rec.data();
    for (std::uint32_t i = 0; i < n; ++i)
        entries[i] = entry{static_cast<std::uint32_t>(entries[i] & 0xFFFFFFu)} << pair_shift | i;
    const repeats rep = find_repeats(sort_by_pair(entries, entries + n, n), n);
    return choose(bytes, size, reversed, n, rep);
}

}  // namespace ox_mkn::describe
