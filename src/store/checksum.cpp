/*
 * Exposes the byte-sum and word-sum kernels with C linkage; prepare stores the 8-bit kind, taken
 * over the data without its header.
 */
#include <cstdint>

#include "kernels/kernels.hpp"
#include "ox_mkn.h"

extern "C" {

OX_MKN_API std::uint32_t get_8bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::kernels::byte_sum(static_cast<const std::uint8_t *>(data), length);
}

OX_MKN_API std::uint32_t get_32bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::kernels::word_sum(static_cast<const std::uint8_t *>(data), length);
}

}  // extern "C"
