// Growable arrays of trivially copyable elements on the C runtime heap, for
// the finder's working memory: no exceptions, a failed allocation is a false
// result and leaves the array as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace ox_mkn::describe {

template <class T>
class scratch {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    scratch() = default;
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    ~scratch() { std::free(data_); }

    // Room for n elements; the first size() are kept.  False when the
    // memory cannot be had (or n elements would not fit in size_t).
    bool reserve(std::uint64_t n) {
        if (n <= capacity_) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        std::uint64_t grown = capacity_ + capacity_ / 2;
        if (grown < n || grown > SIZE_MAX / sizeof(T)) grown = n;
        void *block = std::realloc(data_, static_cast<std::size_t>(grown) * sizeof(T));
        if (block == nullptr) return false;
        data_ = static_cast<T *>(block);
        capacity_ = static_cast<std::size_t>(grown);
        return true;
    }
    // n elements, all zero bytes.
    bool assign_zero(std::uint64_t n) {
        if (!reserve(n)) return false;
        std::memset(static_cast<void *>(data_), 0, static_cast<std::size_t>(n) * sizeof(T));
        size_ = static_cast<std::size_t>(n);
        return true;
    }
    // n elements of unspecified value.
    bool resize(std::uint64_t n) {
        if (!reserve(n)) return false;
        size_ = static_cast<std::size_t>(n);
        return true;
    }
    bool push_back(const T &value) {
        if (size_ == capacity_ && !reserve(std::uint64_t{size_} + 1)) return false;
        data_[size_++] = value;
        return true;
    }
    void clear() { size_ = 0; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace ox_mkn::describe
