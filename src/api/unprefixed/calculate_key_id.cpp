// The unprefixed entry point calculate_key_id: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "ox_mkn.h"
#include "scramble/scramble.hpp"

extern "C" OX_MKN_API std::uint8_t calculate_key_id(const std::uint8_t *key) {
    return ox_mkn::calculate_key_id(key);
}
