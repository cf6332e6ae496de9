// Judging the checksums of the candidates whose records hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "describe/candidates.hpp"
#include "describe/scratch.hpp"
#include "describe/sums.hpp"

namespace ox_mkn::describe {

// Every candidate in state chain_ok becomes valid (with its checksum rule)
// or refuted.  The sums of each are taken directly while the bytes summed
// stay within twice the window; past that (nested or overlapping blobs
// claiming much of the window) they come from prefix lane sums of the
// window, one entry per 16 bytes, so each costs two masked words at
// either end (always_prefix: always so).  steps grows by the work done: one
// step for 16 bytes summed or a block of the prefix sums, and one a
// candidate.  False when memory for the prefix sums lacks.
bool judge_checksums(const std::uint8_t *window, std::uint32_t length, candidate *candidates,
                     std::size_t count, scratch<lane_sums> &prefix, std::uint64_t &steps,
                     bool always_prefix = false);

}  // namespace ox_mkn::describe
