// The candidates of a window: every position whose first word is the magic
// in either byte order and whose header lies in the window, and what the
// finder has decided of each.
#pragma once

#include <cstdint>

#include "describe/scratch.hpp"

namespace ox_mkn::describe {

enum class verdict : std::uint8_t {
    judge,     // the chain from its first record is to be judged
    chain_ok,  // its records tile it exactly; the checksum is still to be judged
    valid,     // a blob: records and checksum hold
    pending,   // claims bytes past a window that is not the last; nothing refutes it yet
    refuted,   // no blob
};

// 16 bytes each.
struct candidate {
    std::uint32_t position;  // in the window
    std::uint32_t size;      // the size word, read in the candidate's order
    // valid and chain_ok: the record count; pending: the bytes from position
    // up to where its chain must next be seen (need).
    std::uint32_t detail;
    std::uint8_t opposite;  // 1: the magic and every word are byte-reversed
    verdict state;
    std::uint8_t checksum_rule;  // valid: ox_mkn_checksum_*
    std::uint8_t unused;

    std::uint64_t end() const { return std::uint64_t{position} + size; }
};
static_assert(sizeof(candidate) == 16);

// Appends the candidates at positions [from, limit) of window (limit + 23
// bytes must be readable: the last position's header), in increasing order,
// in state verdict::judge with their size words.  A size below 24, or an end
// past refute_beyond (the end of the last window), is refuted at once and
// not appended.  False when memory lacks.
bool collect_candidates(const std::uint8_t *window, std::uint32_t from, std::uint32_t limit,
                        std::uint64_t refute_beyond, scratch<candidate> &out);

}  // namespace ox_mkn::describe
