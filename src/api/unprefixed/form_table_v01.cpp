// The unprefixed entry point form_table_v01: a file of its own, so that in the static
// library a program that defines the same name for itself links without a
// clash.  Nothing in the library refers to it.
#include <cstdint>

#include "ox_mkn.h"
#include "scramble/tables.hpp"

// Declared extern "C" by ox_mkn.h, so the definition has external linkage.
// The library reads its own copy (scramble/tables.hpp), never this.
extern "C" OX_MKN_API const std::uint8_t form_table_v01[256] = {OX_MKN_FORM_TABLE_V01_VALUES};
