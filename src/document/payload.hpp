// A record's payload as the document and the comparison read it: its bytes
// in host order, descrambled or as stored, one element at a time, without a
// copy of the payload.
#pragma once

#include <cstdint>
#include <cstring>

#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "scramble/scramble.hpp"

namespace ox_mkn::document {

// The bytes of a record's payload read through two steps, in this order:
// the keystream of a transform word laid over the bytes as stored (when
// descrambled), then each whole element's bytes reversed (when the blob is
// in the opposite byte order), which is how its values read in host order.
// The bytes after the last whole element are never reversed, as
// ox_mkn_change_endianness leaves them.
class payload_reader {
public:
    // width: the element size, 0 for the record's format's own.
    payload_reader(const std::uint8_t *blob, const chain_record &r, bool reversed,
                   std::uint32_t width = 0)
        : bytes_(blob + r.payload_offset()),
          length_(r.payload_length()),
          width_(width != 0 ? width : get_data_size(r.data_format)),
          whole_(length_ - length_ % width_),
          reversed_(reversed) {}

    // From now on the bytes are descrambled with the keystream of word.
    void descramble(std::uint32_t word) {
        make_keystream(word, stream_);
        descrambled_ = true;
    }

    std::uint32_t length() const { return length_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t elements() const { return length_ / width_; }

    std::uint8_t byte(std::uint32_t at) const {
        std::uint32_t from = at;
        if (reversed_ && at < whole_) from = at - at % width_ + (width_ - 1 - at % width_);
        std::uint8_t b = bytes_[from];
        if (descrambled_) b ^= stream_[from % keystream_period];
        return b;
    }

    // The width bytes of element i (i below elements()), to to.
    void element(std::uint32_t i, std::uint8_t *to) const {
        for (std::uint32_t k = 0; k < width_; ++k) to[k] = byte(i * width_ + k);
    }

    template <class T>
    T load(std::uint32_t i) const {
        std::uint8_t raw[sizeof(T)];
        element(i, raw);
        T v;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

private:
    const std::uint8_t *bytes_;
    std::uint32_t length_;
    std::uint32_t width_;
    std::uint32_t whole_;  // bytes of whole elements
    bool reversed_;
    bool descrambled_ = false;
    std::uint8_t stream_[keystream_period] = {};
};

}  // namespace ox_mkn::document
