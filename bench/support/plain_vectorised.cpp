// The plain kernels once more, built with the bench's ordinary flags (the
// vectoriser on).  Their namespace is renamed while they are included, so
// that these copies and the byte-at-a-time ones of plain.cpp stay distinct
// functions: inline functions of one name would be merged by the linker.
// The headers they include are included first, so that the renaming reaches
// the oracles only.
#include <cstdint>
#include <cstring>

#include "ox_mkn.h"
#include "support/plain.hpp"

#define plain plain_vectorised_oracles
#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#undef plain

namespace plain_vectorised {

std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    return plain_vectorised_oracles::byte_sum(p, n);
}
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    return plain_vectorised_oracles::word_sum(p, n);
}
void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n) {
    plain_vectorised_oracles::transform(word, p, n);
}

}  // namespace plain_vectorised
