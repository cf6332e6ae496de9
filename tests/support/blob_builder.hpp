// Builds MKNT blobs byte by byte, well-formed or not, for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ox_mkn.h"

namespace testing_support {

class blob_builder {
public:
    blob_builder() {
        bytes_.assign(24, 0);
        std::memcpy(bytes_.data(), "MKNT", 4);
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
        append_u32(size);
        bytes_.push_back(format);
        bytes_.push_back(key_id);
        bytes_.push_back(static_cast<std::uint8_t>(name));
        bytes_.push_back(static_cast<std::uint8_t>(name >> 8));
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }

    blob_builder &bytes(std::initializer_list<std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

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
        std::memcpy(out.data() + 4, &size, 4);
        std::uint32_t sum = 0;
        for (std::size_t i = 24; i < out.size() && i < size; ++i) sum += out[i];
        std::memcpy(out.data() + 20, &sum, 4);
        return out;
    }

private:
    void append_u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

inline ox_mkn_buffer view(std::vector<std::uint8_t> &bytes) {
    return ox_mkn_buffer{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
}

inline std::vector<std::uint8_t> copy_of(const ox_mkn_buffer &blob) {
    const auto *p = static_cast<const std::uint8_t *>(blob.data);
    return std::vector<std::uint8_t>(p, p + blob.length);
}

inline std::uint32_t u32_at(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

}  // namespace testing_support
