#include "describe/sums.hpp"

#include <algorithm>
#include <cstring>

#include "common/bytes.hpp"

namespace ox_mkn::describe {

lane_sums sum_lanes(const std::uint8_t *bytes, std::uint32_t length) {
    // Words split into the even and odd bytes of each half: 16-bit fields
    // that cannot overflow within a block of 256 words.
    lane_sums out;
    std::uint32_t at = 0;
    while (length - at >= 4) {
        std::uint32_t even = 0;  // bytes 0 and 2 of each word, as two 16-bit fields
        std::uint32_t odd = 0;   // bytes 1 and 3
        const std::uint32_t words = std::min<std::uint32_t>((length - at) / 4, 256);
        for (std::uint32_t w = 0; w < words; ++w, at += 4) {
            std::uint32_t v;
            std::memcpy(&v, bytes + at, 4);
            if constexpr (std::endian::native == std::endian::big) v = reverse_u32(v);
            even += v & 0x00FF00FFu;
            odd += (v >> 8) & 0x00FF00FFu;
        }
        out.lane[0] += even & 0xFFFFu;
        out.lane[2] += even >> 16;
        out.lane[1] += odd & 0xFFFFu;
        out.lane[3] += odd >> 16;
    }
    for (std::uint32_t j = 0; at < length; ++at, ++j) out.lane[j] += bytes[at];
    return out;
}

}  // namespace ox_mkn::describe
