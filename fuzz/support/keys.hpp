// The keys the fuzz targets scramble and descramble with: the first byte of
// a decision picks none or one of these.
#pragma once

#include <cstdint>

namespace fuzz {

inline constexpr std::uint8_t keys[3][16] = {
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
    {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD,
     0xEF},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

// 0: no key; 1 to 3: keys[choice - 1].
inline const std::uint8_t *key_for(std::uint32_t choice) {
    choice %= 4;
    return choice == 0 ? nullptr : keys[choice - 1];
}

}  // namespace fuzz
