// The unprefixed entry point is_data_signed: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "blob/format.hpp"
#include "ox_mkn.h"

extern "C" OX_MKN_API int is_data_signed(std::uint32_t format) {
    return ox_mkn::is_data_signed(format) ? 1 : 0;
}
