// Blobs as a producer of a stated byte order writes them, byte by byte and
// whatever the host's order: the fixtures of the tests that a peer's blob of
// either order reads right on this host.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oracles/byte_order.hpp"
#include "oracles/scramble.hpp"
#include "ox_mkn.h"

namespace testing_support {

enum class producer_order { little, big };

inline constexpr producer_order host_order =
    std::endian::native == std::endian::little ? producer_order::little : producer_order::big;

inline const char *name_of(producer_order order) {
    return order == producer_order::little ? "little-endian" : "big-endian";
}

// One record: its format, its name and each element's value as an unsigned
// number of the format's width (a float's bits for the float formats).
struct peer_record {
    std::uint8_t format;
    std::uint16_t name;
    std::vector<std::uint64_t> elements;
};

// The payload of a record as this host stores it: each element in host order.
inline std::vector<std::uint8_t> host_payload(const peer_record &r) {
    const std::uint32_t width = plain::element_size(r.format);
    std::vector<std::uint8_t> out(r.elements.size() * width);
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const std::uint64_t v = r.elements[i];
        const auto u16 = static_cast<std::uint16_t>(v);
        const auto u32 = static_cast<std::uint32_t>(v);
        std::uint8_t *at = out.data() + i * width;
        if (width == 1) *at = static_cast<std::uint8_t>(v);
        if (width == 2) std::memcpy(at, &u16, 2);
        if (width == 4) std::memcpy(at, &u32, 4);
        if (width == 8) std::memcpy(at, &v, 8);
    }
    return out;
}

class peer_blob {
public:
    explicit peer_blob(producer_order order, std::uint32_t flags = 0) : order_(order) {
        bytes_.assign(24, 0);
        put(0, OX_MKN_MAGIC, 4);
        put(8, OX_MKN_BLOB_VERSION1, 4);
        put(12, OX_MKN_BLOB_VERSION2, 4);
        put(16, flags, 4);
    }

    // Appends the record with its elements in the producer's order,
    // scrambled as the producer stores them when a key is given.
    peer_blob &record(const peer_record &r, const std::uint8_t *key = nullptr) {
        const std::uint32_t width = plain::element_size(r.format);
        const std::size_t at = bytes_.size();
        const auto size = static_cast<std::uint32_t>(8 + r.elements.size() * width);
        bytes_.resize(at + size);
        put(at, size, 4);
        bytes_[at + 4] = r.format;
        bytes_[at + 5] = plain::key_id(key);
        put(at + 6, r.name, 2);
        for (std::size_t i = 0; i < r.elements.size(); ++i)
            put(at + 8 + i * width, r.elements[i], width);
        if (key != nullptr) plain::transform(plain::transform_word(key), &bytes_[at + 8], size - 8);
        return *this;
    }

    // The blob with its size and the byte sum of its records, in the
    // producer's order.
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out = bytes_;
        const auto size = static_cast<std::uint32_t>(out.size());
        std::uint32_t sum = 0;
        for (std::size_t i = 24; i < out.size(); ++i) sum += out[i];
        write(out, 4, size, 4);
        write(out, 20, sum, 4);
        return out;
    }

private:
    void put(std::size_t at, std::uint64_t v, std::uint32_t width) { write(bytes_, at, v, width); }
    void write(std::vector<std::uint8_t> &b, std::size_t at, std::uint64_t v,
               std::uint32_t width) const {
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::uint32_t place = order_ == producer_order::little ? i : width - 1 - i;
            b[at + place] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }

    producer_order order_;
    std::vector<std::uint8_t> bytes_;
};

// Records of every element width and kind, with values whose bytes all
// differ, so that any byte out of place shows.
inline std::vector<peer_record> peer_records() {
    return {
        {ox_mkn_dfid_u8, 1, {0x01, 0x82, 0xFF}},
        {ox_mkn_dfid_char, 2, {'p', 'e', 'e', 'r'}},
        {ox_mkn_dfid_s16, 3, {0xFFFE, 0x1234}},
        {ox_mkn_dfid_u8q8, 4, {0x0180, 0xA5C3}},
        {ox_mkn_dfid_u32, 5, {0xDEADBEEFu, 0x01020304u}},
        {ox_mkn_dfid_f32, 6, {std::bit_cast<std::uint32_t>(-1.5f)}},
        {ox_mkn_dfid_s16q16, 7, {0x80018002u, 0x7F6E5D4Cu}},
        {ox_mkn_dfid_u64, 8, {0x0102030405060708ull}},
        {ox_mkn_dfid_f64,
         9,
         {std::bit_cast<std::uint64_t>(2.25), std::bit_cast<std::uint64_t>(-1e300)}},
        {ox_mkn_dfid_s64, 10, {0x8877665544332211ull}},
    };
}

}  // namespace testing_support
