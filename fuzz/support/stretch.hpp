// Which header-text inputs the target stretches into a long text.  The
// choice is a hash of the whole input, so that the inputs libFuzzer derives
// from a stretched one are stretched only as rarely as any other (about one
// in 4096), and a stretched input stays stretched when it is replayed.  The
// seed generator tunes bytes that the text ignores (after its zero byte) to
// make a seed stretched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline std::uint32_t input_hash(const std::uint8_t *data, std::size_t size) {
    std::uint32_t h = 2166136261u;  // 32-bit FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

inline bool is_stretched(const std::uint8_t *data, std::size_t size) {
    return input_hash(data, size) % 4096 == 0;
}

}  // namespace fuzz
