// Judging the record chains of a window's candidates, all of one byte
// order together.
//
// A candidate at position s claiming size T holds its records exactly when
// the chain that starts at s + 24 (each record's next one at its offset plus
// its size) reaches s + T.  The chains of a window form a forest: a record
// header at offset o has one successor, o + size, when its size is at least
// 8 and the record ends within the window, and none otherwise; successors
// lie after their records.  So "the chain from a reaches E" is "E is an
// ancestor of a, or a itself", and interval labels of the forest (each
// node's subtree is one range of a preorder numbering) answer it for every
// candidate in constant time, with the record count as the difference of
// the two depths.  The forest holds only the offsets the candidates' chains
// lead to, found by one sweep over a bitmap of the window in increasing
// order; building and asking it is linear in the window and those offsets.
//
// Few candidates with short chains are cheaper walked one by one: the
// chains are walked plainly while the records stepped over stay within a
// budget proportional to the window, and only past it is the forest built.
// Both give the same verdicts (the tests hold them to each other).
#pragma once

#include <cstdint>

#include "describe/candidates.hpp"
#include "describe/scratch.hpp"

namespace ox_mkn::describe {

// The memory the forest needs, kept between windows.
struct forest_memory {
    scratch<std::uint64_t> bitmap;  // one bit per window offset, and one for the end
    scratch<std::uint32_t> rank;    // set bits before each bitmap word
    scratch<std::uint32_t> nodes;   // six arrays of one entry per node
    bool portable_count = false;    // tests: count bits without the CPU's instruction
};

// How the chains are to be judged: automatically, or always one way (tests).
enum class chain_method : std::uint8_t { automatic, plain, forest };

// Judges every candidate of the given order (opposite: 1 or 0) in state
// verdict::judge.  window holds length bytes; last: nothing follows them.
// Candidates whose end lies within the window become chain_ok (detail: the
// record count) or refuted; those that reach past it (only when last is
// false) become pending (detail: how many bytes from their position must be
// at hand to go on) or refuted when the bytes already refute them.
// False when memory lacks (verdicts are then unspecified).  steps grows by
// the work done: one step a record stepped over by a plain walk, an offset
// of the forest or a word of its bitmap, so that a caller can tell the cost
// is linear without a clock.
bool judge_chains(const std::uint8_t *window, std::uint32_t length, std::uint8_t opposite,
                  candidate *candidates, std::size_t count, forest_memory &memory,
                  std::uint64_t &steps, chain_method method = chain_method::automatic);

}  // namespace ox_mkn::describe
