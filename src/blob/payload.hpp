// How every reader hands out payload bytes: copied, and descrambled with a
// key's word when there is one.
#pragma once

#include <cstdint>

#include "common/bytes.hpp"
#include "scramble/scramble.hpp"

namespace ox_mkn {

// The word a reader descrambles with: 0 (a plain copy) for a null key, known
// here without a call.  The key's id is tested first, as the readers always
// have: for any non-null key both the id and the word are nonzero.
inline std::uint32_t reading_word(const std::uint8_t *key) {
    if (key == nullptr) return 0;
    return calculate_key_id(key) != 0 ? transform_key(key) : 0;
}

// Copies length payload bytes to out, descrambled with word when it is
// nonzero.  Copying and descrambling in one pass gives the bytes of a copy
// followed by transform_data.  The ranges must not overlap.
inline void copy_payload(std::uint32_t word, void *out, const std::uint8_t *payload,
                         std::uint32_t length) {
    if (word != 0) {
        transform_copy(word, static_cast<std::uint8_t *>(out), payload, length);
    } else {
        copy_bytes(static_cast<std::uint8_t *>(out), payload, length);
    }
}

}  // namespace ox_mkn
