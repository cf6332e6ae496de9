#include "describe/chains.hpp"

#include <bit>

#include "common/bytes.hpp"
#include "common/cpu.hpp"
#include "ox_mkn.h"

namespace ox_mkn::describe {

namespace {

constexpr std::uint32_t no_node = UINT32_MAX;
constexpr std::uint32_t header_size = OX_MKN_RECORD_HEADER_SIZE;

// The record headers of a window, read in one byte order.
struct reader {
    const std::uint8_t *window;
    std::uint32_t length;
    bool reversed;

    std::uint32_t size_at(std::uint32_t o) const {
        const std::uint32_t v = load_u32(window + o);
        return reversed ? reverse_u32(v) : v;
    }
    // The offset after the record at o (o <= length), when the record is
    // well formed and ends within the window.
    bool successor(std::uint32_t o, std::uint32_t &next) const {
        if (length - o < header_size) return false;
        const std::uint32_t size = size_at(o);
        if (size < header_size || size > length - o) return false;
        next = o + size;
        return true;
    }
};

// Set bits.  hw: through the compiler's builtin, which becomes one
// instruction in code built for a CPU that has it (the forest's copy for
// x86 CPUs with POPCNT); otherwise inline arithmetic, where the builtin
// would be a library call.
template <bool hw>
[[gnu::always_inline]] inline std::uint32_t bit_count(std::uint64_t v) {
    if constexpr (hw) return static_cast<std::uint32_t>(__builtin_popcountll(v));
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((v * 0x0101010101010101ull) >> 56);
}

bool of_order(const candidate &c, std::uint8_t opposite) {
    return c.opposite == opposite && c.state == verdict::judge;
}

// A candidate that reaches past the window, whose chain stops within it at
// o: at a header cut by the window's end, or at a record that is malformed
// or ends past the window.  Refuted when what is at hand already breaks its
// records; otherwise pending, with the bytes needed to see its chain go on.
void judge_open_end(const reader &r, candidate &c, std::uint32_t o) {
    const std::uint64_t end = c.end();
    std::uint64_t need = 0;
    if (r.length - o < header_size) {
        if (end - o < header_size)
            need = 0;  // a tail too short for a record header
        else
            need = std::uint64_t{o} + header_size;
    } else {
        const std::uint32_t size = r.size_at(o);
        const std::uint64_t next = std::uint64_t{o} + size;
        // Refuted: malformed, past the claimed end, or leaving a tail too
        // short for a record header before it.
        const bool refuted =
            size < header_size || next > end || (next < end && end - next < header_size);
        if (!refuted) need = next == end ? end : next + header_size;
    }
    c.state = need == 0 ? verdict::refuted : verdict::pending;
    c.detail = static_cast<std::uint32_t>(need == 0 ? 0 : need - c.position);
}

// Walks one candidate's chain, spending one unit of budget per record.
// False when the budget runs out first (the candidate is then unchanged).
bool walk_plain(const reader &r, candidate &c, std::uint64_t &budget) {
    std::uint32_t o = c.position + OX_MKN_BLOB_HEADER_SIZE;
    std::uint32_t records = 0;
    const std::uint64_t end = c.end();
    if (end <= r.length) {
        const auto e = static_cast<std::uint32_t>(end);
        while (o < e) {
            if (budget-- == 0) return false;
            const std::uint32_t size = e - o < header_size ? 0 : r.size_at(o);
            if (size < header_size || size > e - o) {
                c.state = verdict::refuted;
                return true;
            }
            o += size;
            ++records;
        }
        c.state = verdict::chain_ok;
        c.detail = records;
        return true;
    }
    for (std::uint32_t next = 0;; o = next) {
        if (budget-- == 0) return false;
        if (!r.successor(o, next)) break;
    }
    judge_open_end(r, c, o);
    return true;
}

bool judge_plain(const reader &r, candidate *candidates, std::size_t count, std::uint8_t opposite,
                 std::uint64_t &budget) {
    for (std::size_t i = 0; i < count; ++i)
        if (of_order(candidates[i], opposite) && !walk_plain(r, candidates[i], budget)) {
            for (std::size_t k = 0; k < i; ++k)
                if (candidates[k].opposite == opposite) candidates[k].state = verdict::judge;
            return false;
        }
    return true;
}

// A bitmap of the offsets [base, length] of a window, and the rank of each
// set bit among them.
template <bool hw>
struct offset_set {
    std::uint64_t *bits;
    std::uint32_t *rank;
    std::uint32_t base;
    std::uint64_t words;

    void insert(std::uint32_t o) const {
        const std::uint32_t k = o - base;
        bits[k >> 6] |= std::uint64_t{1} << (k & 63);
    }
    bool contains(std::uint32_t o) const {
        const std::uint32_t k = o - base;
        return ((bits[k >> 6] >> (k & 63)) & 1) != 0;
    }
    [[gnu::always_inline]] std::uint32_t rank_of(std::uint32_t o) const {
        const std::uint32_t k = o - base;
        const std::uint64_t below = bits[k >> 6] & ((std::uint64_t{1} << (k & 63)) - 1);
        return rank[k >> 6] + bit_count<hw>(below);
    }
    // Calls f(offset) for every set bit in increasing order, also for bits
    // f sets ahead of the one it was called for.
    template <class F>
    [[gnu::always_inline]] void for_each(F &&f) const {
        for (std::uint64_t w = 0; w < words; ++w) {
            std::uint64_t b = bits[w];
            while (b != 0) {
                const auto bit = static_cast<std::uint32_t>(std::countr_zero(b));
                b &= b - 1;
                f(base + static_cast<std::uint32_t>(w * 64) + bit);
                b |= bits[w] & ~((std::uint64_t{2} << bit) - 1);
            }
        }
    }
};

// The forest's nodes in increasing offset order, six arrays of one entry each.
struct node_arrays {
    std::uint32_t *offset, *link, *subtree, *preorder, *depth, *root;
};

// Numbers the nodes: subtree sizes from the leaves up (a successor's index
// is above its predecessors'), then preorder intervals from the roots down.
// link holds each node's successor until its own turn in the second pass,
// and then the next free preorder number of its subtree.
void label(const node_arrays &n, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (n.link[i] != no_node) n.subtree[n.link[i]] += n.subtree[i];
    std::uint32_t next_root = 0;
    for (std::uint32_t i = count; i-- > 0;) {
        const std::uint32_t up = n.link[i];
        if (up == no_node) {
            n.preorder[i] = next_root;
            next_root += n.subtree[i];
            n.depth[i] = 0;
            n.root[i] = i;
        } else {
            n.preorder[i] = n.link[up];
            n.link[up] += n.subtree[i];
            n.depth[i] = n.depth[up] + 1;
            n.root[i] = n.root[up];
        }
        n.link[i] = n.preorder[i] + 1;
    }
}

template <bool hw>
[[gnu::always_inline]] inline void answer(const reader &r, const offset_set<hw> &set,
                                          const node_arrays &n, candidate &c) {
    const std::uint32_t first = set.rank_of(c.position + OX_MKN_BLOB_HEADER_SIZE);
    if (c.end() > r.length) {
        judge_open_end(r, c, n.offset[n.root[first]]);
        return;
    }
    const auto end = static_cast<std::uint32_t>(c.end());
    if (!set.contains(end)) {
        c.state = verdict::refuted;
        return;
    }
    const std::uint32_t e = set.rank_of(end);
    const bool reaches =
        n.preorder[e] <= n.preorder[first] && n.preorder[first] - n.preorder[e] < n.subtree[e];
    c.state = reaches ? verdict::chain_ok : verdict::refuted;
    c.detail = reaches ? n.depth[first] - n.depth[e] : 0;
}

template <bool hw>
[[gnu::always_inline]] inline bool judge_forest(const reader &r, candidate *candidates,
                                                std::size_t count, std::uint8_t opposite,
                                                forest_memory &memory, std::uint64_t &steps) {
    std::uint32_t lowest = UINT32_MAX;
    for (std::size_t i = 0; i < count; ++i)
        if (of_order(candidates[i], opposite) && candidates[i].position < lowest)
            lowest = candidates[i].position;
    if (lowest == UINT32_MAX) return true;
    const std::uint32_t base = (lowest + OX_MKN_BLOB_HEADER_SIZE) & ~std::uint32_t{63};
    const std::uint64_t words = (std::uint64_t{r.length} - base + 64) / 64;
    if (!memory.bitmap.assign_zero(words) || !memory.rank.resize(words)) return false;
    const offset_set<hw> set{memory.bitmap.data(), memory.rank.data(), base, words};
    for (std::size_t i = 0; i < count; ++i)
        if (of_order(candidates[i], opposite))
            set.insert(candidates[i].position + OX_MKN_BLOB_HEADER_SIZE);

    std::uint64_t nodes = 0;
    set.for_each([&](std::uint32_t o) {
        ++nodes;
        std::uint32_t next = 0;
        if (r.successor(o, next)) set.insert(next);
    });
    steps += nodes + words;
    if (nodes >= no_node || !memory.nodes.resize(6 * nodes)) return false;
    std::uint32_t seen = 0;
    for (std::uint64_t w = 0; w < words; ++w) {
        set.rank[w] = seen;
        seen += bit_count<hw>(set.bits[w]);
    }
    const auto count32 = static_cast<std::uint32_t>(nodes);
    std::uint32_t *block = memory.nodes.data();
    const node_arrays n{block,
                        block + nodes,
                        block + 2 * nodes,
                        block + 3 * nodes,
                        block + 4 * nodes,
                        block + 5 * nodes};
    std::uint32_t i = 0;
    set.for_each([&](std::uint32_t o) {
        std::uint32_t next = 0;
        n.offset[i] = o;
        n.link[i] = r.successor(o, next) ? set.rank_of(next) : no_node;
        n.subtree[i] = 1;
        ++i;
    });
    label(n, count32);
    for (std::size_t k = 0; k < count; ++k)
        if (of_order(candidates[k], opposite)) answer(r, set, n, candidates[k]);
    return true;
}

bool judge_forest_portable(const reader &r, candidate *candidates, std::size_t count,
                           std::uint8_t opposite, forest_memory &memory, std::uint64_t &steps) {
    return judge_forest<false>(r, candidates, count, opposite, memory, steps);
}

#if OX_MKN_X86
__attribute__((target("popcnt"))) bool judge_forest_popcnt(const reader &r, candidate *candidates,
                                                           std::size_t count, std::uint8_t opposite,
                                                           forest_memory &memory,
                                                           std::uint64_t &steps) {
    return judge_forest<true>(r, candidates, count, opposite, memory, steps);
}
#endif

bool judge_forest_here(const reader &r, candidate *candidates, std::size_t count,
                       std::uint8_t opposite, forest_memory &memory, std::uint64_t &steps) {
#if OX_MKN_X86
    if (!memory.portable_count && __builtin_cpu_supports("popcnt"))
        return judge_forest_popcnt(r, candidates, count, opposite, memory, steps);
#endif
    return judge_forest_portable(r, candidates, count, opposite, memory, steps);
}

}  // namespace

bool judge_chains(const std::uint8_t *window, std::uint32_t length, std::uint8_t opposite,
                  candidate *candidates, std::size_t count, forest_memory &memory,
                  std::uint64_t &steps, chain_method method) {
    const reader r{window, length, opposite != 0};
    if (method != chain_method::forest) {
        // Enough for every record of a window of short records, plus a few
        // thousand for small windows: past it the forest is cheaper.
        const std::uint64_t budget =
            method == chain_method::plain ? UINT64_MAX : std::uint64_t{length} / 256 + 4096;
        std::uint64_t left = budget;
        const bool walked = judge_plain(r, candidates, count, opposite, left);
        steps += budget - left;
        if (walked) return true;
    }
    return judge_forest_here(r, candidates, count, opposite, memory, steps);
}

}  // namespace ox_mkn::describe
