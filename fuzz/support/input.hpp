// Reads a fuzz input as a stream of small decisions.  Past the end every read
// gives zeros, so any input, even an empty one, drives a complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class input {
public:
    input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return empty() ? 0 : size_ - pos_; }

    std::uint8_t u8() { return empty() ? 0 : data_[pos_++]; }
    // Little-endian, read low part first: the operands of | are not
    // sequenced, so each part is read in a statement of its own.
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | std::uint32_t{u16()} << 16;
    }

    // A value in [0, bound); bound must be at least 1.
    std::uint32_t below(std::uint32_t bound) { return bound <= 256 ? u8() % bound : u32() % bound; }

    // n bytes, zeros past the end.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n, 0);
        for (std::size_t i = 0; i < n && !empty(); ++i) out[i] = data_[pos_++];
        return out;
    }

    // Everything that is left.
    std::vector<std::uint8_t> rest() { return bytes(remaining()); }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzz
