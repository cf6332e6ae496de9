// Entry points of the scrambler and its two tables.
#include <cstdint>

#include "ox_mkn.h"
#include "scramble/scramble.hpp"
#include "scramble/tables.hpp"

extern "C" {

OX_MKN_API int ox_mkn_is_table_unique(std::uint32_t count, const std::uint8_t *table) {
    return ox_mkn::is_table_unique(count, table) ? 1 : 0;
}

OX_MKN_API std::uint8_t ox_mkn_calculate_key_id(const std::uint8_t *key) {
    return ox_mkn::calculate_key_id(key);
}

OX_MKN_API std::uint32_t ox_mkn_transform_key(const std::uint8_t *key) {
    return ox_mkn::transform_key(key);
}

OX_MKN_API std::int32_t ox_mkn_transform_data(std::uint32_t word, void *buffer,
                                              std::uint32_t length) {
    return ox_mkn::transform_data(word, buffer, length);
}

// extern: a const object at namespace scope would otherwise have internal
// linkage.  The library reads its own copies (scramble/tables.hpp).
OX_MKN_API extern const std::uint8_t ox_mkn_id_table_v01[256] = {OX_MKN_ID_TABLE_V01_VALUES};
OX_MKN_API extern const std::uint8_t ox_mkn_form_table_v01[256] = {OX_MKN_FORM_TABLE_V01_VALUES};

}  // extern "C"
