#include "tables.hpp"

#include "ox_mkn.h"

// extern: a const object at namespace scope would otherwise have internal linkage.
extern "C" {
OX_MKN_API extern const std::uint8_t id_table_v01[256] = {OX_MKN_ID_TABLE_V01_VALUES};
OX_MKN_API extern const std::uint8_t form_table_v01[256] = {OX_MKN_FORM_TABLE_V01_VALUES};
}
