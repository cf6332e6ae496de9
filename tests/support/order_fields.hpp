// Blobs of either byte order written field by field, well-formed or not,
// and ox_mkn_inspect compared with the plain description of the same bytes:
// the fixtures of the inspection tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "oracles/inspect.hpp"
#include "ox_mkn.h"
#include "support/peer_blob.hpp"

namespace testing_support {

using bytes = std::vector<std::uint8_t>;

// Bytes written field by field in a producer's byte order, whatever the
// host's: blobs of either order, well-formed or not.
class fields {
public:
    explicit fields(producer_order order) : little_(order == producer_order::little) {}

    fields &word(std::uint32_t v) { return put(v, 4); }
    fields &fill(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) b_.push_back(static_cast<std::uint8_t>(0xA0 + i));
        return *this;
    }
    // Magic, size word, the two versions, flags 0 and the checksum word.
    fields &header(std::uint32_t size, std::uint32_t checksum = 0) {
        return word(OX_MKN_MAGIC)
            .word(size)
            .word(OX_MKN_BLOB_VERSION1)
            .word(OX_MKN_BLOB_VERSION2)
            .word(0)
            .word(checksum);
    }
    // A record header with any size word, then payload bytes.
    fields &record(std::uint32_t size, std::uint8_t format, std::uint16_t name, std::size_t payload,
                   std::uint8_t key_id = 0) {
        word(size);
        b_.push_back(format);
        b_.push_back(key_id);
        put(name, 2);
        return fill(payload);
    }
    // A well-formed record of three payload bytes, 11 in all.
    fields &good(std::uint16_t name = 1) { return record(11, ox_mkn_dfid_u8, name, 3); }

    // The size word set to the length and the checksum to the byte sum of
    // everything after the header.
    bytes sealed() const {
        bytes out = b_;
        set(out, 4, static_cast<std::uint32_t>(out.size()));
        set(out, 20, plain::byte_sum(out.data() + 24, static_cast<std::uint32_t>(out.size() - 24)));
        return out;
    }
    void set(bytes &out, std::size_t at, std::uint32_t v) const {
        for (std::uint32_t i = 0; i < 4; ++i)
            out[at + (little_ ? i : 3 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    fields &put(std::uint32_t v, std::uint32_t width) {
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::uint32_t shift = 8 * (little_ ? i : width - 1 - i);
            b_.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    bool little_;
    bytes b_;
};

inline ox_mkn_inspection inspected(const std::uint8_t *data, std::uint32_t length) {
    ox_mkn_inspection out;
    std::memset(&out, 0xEE, sizeof out);
    out.struct_size = sizeof out;
    const ox_mkn_buffer buffer{const_cast<std::uint8_t *>(data), length};
    EXPECT_EQ(ox_mkn_inspect(&buffer, &out), ox_mkn_ok);
    return out;
}
inline ox_mkn_inspection inspected(const bytes &b) {
    return inspected(b.data(), static_cast<std::uint32_t>(b.size()));
}

// Inspects b and compares every field with the plain description.
inline ox_mkn_inspection agrees_with_oracle(const bytes &b, const std::string &what) {
    const ox_mkn_inspection got = inspected(b);
    const ox_mkn_inspection want = plain::inspect(b.data(), static_cast<std::uint32_t>(b.size()));
    EXPECT_EQ(plain::differences(got, want), "") << what;
    return got;
}

}  // namespace testing_support
