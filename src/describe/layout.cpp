#include "describe/layout.hpp"
#include "describe/pair_sort.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

// The entries of the first `records` records, in chain order; returns how
// many there were (all of them for a chain the caller counted).
std::uint32_t collect(const std::uint8_t *bytes, std::uint32_t size, bool reversed,
                      std::uint32_t records, entry *out) {
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, size, reversed);
    chain_record r{};
    std::uint32_t i = 0;
    for (; i < records && chain.next(r) == chain_step::record; ++i) {
        const std::uint32_t pair = std::uint32_t{r.data_format} << 16 | r.name_id;
        out[i] = entry{pair} << pair_shift | i;
    }
    return i;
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

}  // namespace

section_layout find_layout(const std::uint8_t *bytes, std::uint32_t size, bool reversed,
                           std::uint32_t records) {
    if (records < 2) return one_section(records, size);
    constexpr std::size_t per_record = 2 * sizeof(entry);
    static_assert(per_record == layout_bytes_per_record);
    // A 32-bit target may have no such block.
    if (std::uint64_t{records} * per_record > SIZE_MAX) return {};
    auto *entries = static_cast<entry *>(std::malloc(per_record * records));
    if (entries == nullptr) return {};
    const std::uint32_t n = collect(bytes, size, reversed, records, entries);
    const repeats rep = find_repeats(sort_by_pair(entries, entries + records, n), n);
    std::free(entries);
    return choose(bytes, size, reversed, n, rep);
}

}  // namespace ox_mkn::describe
