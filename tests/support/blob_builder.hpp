// Builds MKNT blobs byte by byte, well-formed or not, for tests.  Every
// field is stored in host byte order, as the library stores it: the magic
// word, the header words and each record's size and name.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ox_mkn.h"

namespace testing_support {

// The first word of a blob in the opposite byte order.
inline constexpr std::uint32_t swapped_magic = __builtin_bswap32(OX_MKN_MAGIC);

// Host-order fields of a byte vector, at any offset.
inline void put_u32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t v) {
    std::memcpy(bytes.data() + offset, &v, 4);
}
inline void put_u16(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint16_t v) {
    std::memcpy(bytes.data() + offset, &v, 2);
}
inline std::uint32_t u32_at(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
inline std::uint16_t u16_at(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

// The host-order word whose four bytes, in memory order, are these.
inline std::uint32_t word_of_bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                   std::uint8_t b3) {
    const std::uint8_t bytes[4] = {b0, b1, b2, b3};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

class blob_builder {
public:
    blob_builder() {
        bytes_.assign(24, 0);
        put_u32(bytes_, 0, OX_MKN_MAGIC);
    }

    // Appends a record whose size field is payload length + 8.
    blob_builder &record(std::uint8_t format, std::uint16_t name, std::vector<std::uint8_t> payload,
                         std::uint8_t key_id = 0) {
        return raw_record(static_cast<std::uint32_t>(payload.size() + 8), format, name, payload,
                          key_id);
    }

    // Appends a record header with any size field, followed by payload.
    blob_builder &raw_record(std::uint32_t size, std::uint8_t format, std::uint16_t name,
                             const std::vector<std::uint8_t> &payload = {},
                             std::uint8_t key_id = 0) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + 8);
        put_u32(bytes_, at, size);
        bytes_[at + 4] = format;
        bytes_[at + 5] = key_id;
        put_u16(bytes_, at + 6, name);
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }

    blob_builder &bytes(std::initializer_list<std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

    // The first four bytes as given, for a magic in neither byte order.
    blob_builder &magic(const char (&m)[5]) {
        std::memcpy(bytes_.data(), m, 4);
        return *this;
    }

    // Finishes the header: size = current length unless given, byte-sum checksum.
    std::vector<std::uint8_t> build() const {
        return build_with_size(static_cast<std::uint32_t>(bytes_.size()));
    }

    std::vector<std::uint8_t> build_with_size(std::uint32_t size) const {
        std::vector<std::uint8_t> out = bytes_;
        put_u32(out, 4, size);
        std::uint32_t sum = 0;
        for (std::size_t i = 24; i < out.size() && i < size; ++i) sum += out[i];
        put_u32(out, 20, sum);
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

inline ox_mkn_buffer view(std::vector<std::uint8_t> &bytes) {
    return ox_mkn_buffer{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
}

inline std::vector<std::uint8_t> copy_of(const ox_mkn_buffer &blob) {
    const auto *p = static_cast<const std::uint8_t *>(blob.data);
    return std::vector<std::uint8_t>(p, p + blob.length);
}

}  // namespace testing_support
