// The unprefixed entry point get_data_size: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "blob/format.hpp"
#include "ox_mkn.h"

extern "C" OX_MKN_API std::uint32_t get_data_size(std::uint32_t format) {
    return ox_mkn::get_data_size(format);
}
