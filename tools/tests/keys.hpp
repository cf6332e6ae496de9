// The two keys the tool's unit tests scramble with.
#pragma once

#include "ox_mkn.hpp"

namespace mknt_test_keys {

inline const ox::mkn::key key_a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline const ox::mkn::key key_b = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                   0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

}  // namespace mknt_test_keys
