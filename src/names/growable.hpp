// A growable array of trivially copyable values, with its memory from a heap.
//
// The name checker's working lists have no size known in advance.  This is
// the library's way of holding them: growing can fail, and then push and
// append return false and leave the array as it was, so that the caller turns
// the shortage into a result instead of an abort.  Capacity doubles, so n
// appends cost time linear in n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "names/heap.hpp"

namespace ox_mkn {

template <class T>
class growable {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    growable(const heap &memory, heap_use use) : memory_(memory), use_(use) {}
    ~growable() { memory_.release(memory_.state, data_); }
    growable(const growable &) = delete;
    growable &operator=(const growable &) = delete;

    bool push(const T &value) {
        if (size_ == capacity_ && !grow(size_ + 1)) return false;
        data_[size_++] = value;
        return true;
    }

    bool append(const T *values, std::size_t count) {
        if (count > capacity_ - size_ && (count > SIZE_MAX - size_ || !grow(size_ + count)))
            return false;
        if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
        return true;
    }

    // Drops the values from size on; size must not exceed size().
    void shrink(std::size_t size) { size_ = size; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }
    T &back() { return data_[size_ - 1]; }
    T *data() { return data_; }
    const T *data() const { return data_; }

private:
    bool grow(std::size_t need) {
        constexpr std::size_t limit = SIZE_MAX / sizeof(T);
        if (need > limit) return false;
        std::size_t capacity = capacity_ < 8 ? 8 : capacity_;
        while (capacity < need) capacity = capacity > limit / 2 ? limit : capacity * 2;
        auto *block = static_cast<T *>(memory_.allocate(memory_.state, use_, capacity * sizeof(T)));
        if (block == nullptr) return false;
        if (size_ != 0) std::memcpy(block, data_, size_ * sizeof(T));
        memory_.release(memory_.state, data_);
        data_ = block;
        capacity_ = capacity;
        return true;
    }

    const heap &memory_;
    heap_use use_;
    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace ox_mkn
