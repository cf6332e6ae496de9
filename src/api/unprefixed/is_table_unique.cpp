// The unprefixed entry point is_table_unique: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "ox_mkn.h"
#include "scramble/scramble.hpp"

extern "C" OX_MKN_API int is_table_unique(std::uint32_t count, const std::uint8_t *table) {
    return ox_mkn::is_table_unique(count, table) ? 1 : 0;
}
