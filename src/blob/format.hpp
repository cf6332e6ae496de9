// The data formats of the record payloads and the names of the result codes.
#pragma once

#include <cstdint>

namespace ox_mkn {

// The element size of a data format: 1, 2, 4 or 8; 1 for every id without an
// element type of its own.  Inline: every add asks it, and a table load is
// cheaper than the call.
inline std::uint32_t get_data_size(std::uint32_t format) {
    // Formats 0 to 19 (ids 10 to 13 have no element type of their own).
    static constexpr std::uint8_t sizes[20] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 1,
                                               1, 1, 1, 1, 4, 8, 4, 4, 2, 2};
    return format < 20 ? sizes[format] : 1;
}

// Whether a data format holds signed elements (1, 3, 5, 7, 14, 15, 17, 19).
bool is_data_signed(std::uint32_t format);

// "ox_mkn_ok", "ox_mkn_no_room", ... or "unknown"; static, never null.
const char *result_name(std::int32_t code);

}  // namespace ox_mkn
