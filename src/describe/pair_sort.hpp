// A stable radix sort of 64-bit entries by the 24-bit (format, name) pair in
// their high half, for the readers that must tell repeated pairs in linear
// time whatever pairs a crafted blob holds (the layout, the diff's pairing).
#pragma once

#include <cstdint>
#include <utility>

namespace ox_mkn::describe {

// An entry: the pair in bits 32 to 55, anything (an index, an offset) below.
using pair_entry = std::uint64_t;
inline constexpr unsigned pair_shift = 32;

// Sorts the n entries at a by pair, stably, one byte of the pair per pass
// (b is as long and is overwritten); returns where the sorted entries are.
// The three bytes are counted in one read, and a byte that all entries
// share needs no pass (names below 256, a single format).
inline pair_entry *sort_by_pair(pair_entry *a, pair_entry *b, std::uint32_t n) {
    constexpr unsigned passes = 3;
    std::uint32_t next[passes][256] = {};
    for (std::uint32_t i = 0; i < n; ++i)
        for (unsigned p = 0; p < passes; ++p) ++next[p][(a[i] >> (pair_shift + 8 * p)) & 0xFFu];
    for (unsigned p = 0; p < passes; ++p) {
        std::uint32_t start = 0;
        bool shared = false;
        for (std::uint32_t &slot : next[p]) {
            const std::uint32_t count = slot;
            shared = shared || count == n;
            slot = start;
            start += count;
        }
        if (shared) continue;  // every entry has this byte: the pass changes nothing
        const unsigned shift = pair_shift + 8 * p;
        for (std::uint32_t i = 0; i < n; ++i) b[next[p][(a[i] >> shift) & 0xFFu]++] = a[i];
        std::swap(a, b);
    }
    return a;
}

}  // namespace ox_mkn::describe
