#include <cstdint>
#include <cstring>

#include "ox_mkn.h"
#include "scramble.hpp"
#include "tables.hpp"

namespace ox_mkn {

void make_keystream(std::uint32_t word, std::uint8_t (&stream)[keystream_period]) {
    std::uint32_t r = word;
    for (std::uint32_t k = 0; k < keystream_period; ++k) {
        stream[k] = form_table[r & 0xFFu];
        r = (r >> 3) | (r << 29);
    }
}

namespace {

// XORs the buffer with the keystream repeated from its first byte, a period
// at a time through 8-byte words.
void xor_with_keystream(std::uint8_t *buffer, std::uint32_t length,
                        const std::uint8_t (&stream)[keystream_period]) {
    std::uint64_t lanes[keystream_period / 8];
    std::memcpy(lanes, stream, sizeof lanes);
    std::uint32_t k = 0;
    for (; length - k >= keystream_period; k += keystream_period) {
        for (std::size_t lane = 0; lane < keystream_period / 8; ++lane) {
            std::uint64_t v;
            std::memcpy(&v, buffer + k + lane * 8, 8);
            v ^= lanes[lane];
            std::memcpy(buffer + k + lane * 8, &v, 8);
        }
    }
    for (std::uint32_t j = 0; k < length; ++k, ++j) buffer[k] ^= stream[j];
}

}  // namespace
}  // namespace ox_mkn

extern "C" OX_MKN_API std::int32_t transform_data(std::uint32_t word, void *buffer,
                                                  std::uint32_t length) {
    if (buffer == nullptr || length == 0) return ox_mkn_bad_argument;
    std::uint8_t stream[ox_mkn::keystream_period];
    ox_mkn::make_keystream(word, stream);
    ox_mkn::xor_with_keystream(static_cast<std::uint8_t *>(buffer), length, stream);
    return ox_mkn_ok;
}
