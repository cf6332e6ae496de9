// A heap buffer of exactly the size a descriptor claims, so that AddressSanitizer
// reports any access past the descriptor's length.  Under AddressSanitizer a
// tail of it can also be poisoned, for bytes that the call may not read even
// though the descriptor covers them (those at or beyond a blob's total size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OX_MKN_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OX_MKN_FUZZ_ASAN 1
#endif
#ifdef OX_MKN_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "ox_mkn.h"

namespace fuzz {

class guarded_buffer {
public:
    // length bytes copied from bytes (which must hold that many).
    guarded_buffer(const std::uint8_t *bytes, std::uint32_t length)
        : data_(static_cast<std::uint8_t *>(std::malloc(length == 0 ? 1 : length))),
          length_(length) {
        if (data_ == nullptr) std::abort();
        if (length != 0) std::memcpy(data_, bytes, length);
    }
    explicit guarded_buffer(const std::vector<std::uint8_t> &bytes)
        : guarded_buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {}
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;
    ~guarded_buffer() {
        unpoison();
        std::free(data_);
    }

    std::uint8_t *data() { return data_; }
    std::uint32_t length() const { return length_; }
    ox_mkn_buffer view() { return ox_mkn_buffer{data_, length_}; }
    bool equals(const std::vector<std::uint8_t> &bytes) const {
        return bytes.size() == length_ &&
               (length_ == 0 || std::memcmp(data_, bytes.data(), length_) == 0);
    }
    std::vector<std::uint8_t> copy() const {
        return std::vector<std::uint8_t>(data_, data_ + length_);
    }

    // Makes the bytes from offset on unreadable (under AddressSanitizer only).
    void poison_from(std::uint32_t offset) {
#ifdef OX_MKN_FUZZ_ASAN
        if (offset < length_) {
            __asan_poison_memory_region(data_ + offset, length_ - offset);
            poisoned_ = true;
        }
#else
        (void)offset;
#endif
    }
    void unpoison() {
#ifdef OX_MKN_FUZZ_ASAN
        if (poisoned_) __asan_unpoison_memory_region(data_, length_);
        poisoned_ = false;
#endif
    }

private:
    std::uint8_t *data_;
    std::uint32_t length_;
#ifdef OX_MKN_FUZZ_ASAN
    bool poisoned_ = false;
#endif
};

}  // namespace fuzz
