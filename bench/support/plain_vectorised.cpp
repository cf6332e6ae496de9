// The reference kernels once more, built with the bench's ordinary flags (the
// vectoriser on).  They are renamed while included so that these copies and
// the byte-at-a-time ones in plain.cpp stay distinct functions.
#include <cstdint>

#include "support/plain.hpp"

#define reference reference_vectorised
#include "oracles/reference.hpp"
#undef reference

namespace plain_vectorised {

std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    return reference_vectorised::byte_sum(p, n);
}
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    return reference_vectorised::word_sum(p, n);
}
void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n) {
    reference_vectorised::transform(word, p, n);
}

}  // namespace plain_vectorised
