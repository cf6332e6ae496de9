// The unprefixed entry point transform_data: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "ox_mkn.h"
#include "scramble/scramble.hpp"

extern "C" OX_MKN_API std::int32_t transform_data(std::uint32_t word, void *buffer,
                                                  std::uint32_t length) {
    return ox_mkn::transform_data(word, buffer, length);
}
