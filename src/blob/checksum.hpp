// The two checksums of a blob: the byte sum that ox_mkn_prepare writes and
// the word sum that validation also accepts.
#pragma once

#include <cstdint>

#include "kernels/kernels.hpp"

namespace ox_mkn {

// The sum of the length bytes at data, each 0..255, wrapping at 2^32.
inline std::uint32_t get_8bit_checksum(const void *data, std::uint32_t length) {
    return kernels::byte_sum(static_cast<const std::uint8_t *>(data), length);
}

// The wrapping sum of the host-order 32-bit words at data; 1 to 3 trailing
// bytes count as a word zero-padded at its end.
inline std::uint32_t get_32bit_checksum(const void *data, std::uint32_t length) {
    return kernels::word_sum(static_cast<const std::uint8_t *>(data), length);
}

}  // namespace ox_mkn
