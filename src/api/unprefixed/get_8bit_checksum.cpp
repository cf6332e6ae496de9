// The unprefixed entry point get_8bit_checksum: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "blob/checksum.hpp"
#include "ox_mkn.h"

extern "C" OX_MKN_API std::uint32_t get_8bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::get_8bit_checksum(data, length);
}
