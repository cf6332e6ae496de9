/*
 * Derives a table-based keystream from a 32-bit word and applies it through the kernels, either
 * from one buffer to another or in place.
 */
#include <cstdint>

#include "kernels/kernels.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"
#include "scramble/tables.hpp"

namespace ox_mkn {

void make_keystream(std::uint32_t word, std::uint8_t (&stream)[keystream_period]) {
    std::uint32_t r = word;
    for (std::uint32_t k = 0; k < keystream_period; ++k) {
        stream[k] = form_table[r & 0xFFu];
        // Rotating by 3 makes neighbouring table indexes share five bits: word 0x00000008 gives
        // the indexes 8, 1, 0.
        r = (r >> 3) | (r << 29);
    }
}

void transform_copy(std::uint32_t word, std::uint8_t *to, const std::uint8_t *from,
                    std::uint32_t length) {
    std::uint8_t stream[keystream_period];
    make_keystream(word, stream);
    kernels::xor_stream_copy(to, from, length, stream);
}

std::int32_t transform_data(std::uint32_t word, void *buffer, std::uint32_t length) {
    // An empty buffer counts as an error here, not as a no-op.
    if (buffer == nullptr || length == 0) return ox_mkn_bad_argument;
    std::uint8_t stream[keystream_period];
    make_keystream(word, stream);
    kernels::xor_stream(static_cast<std::uint8_t *>(buffer), length, stream);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
