// A heap for the dump's internal functions that refuses the allocations a
// test chooses and keeps count of what is still allocated.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <utility>

#include "names/heap.hpp"

namespace testing_support {

class scripted_heap {
public:
    // refuse(use, size, n): n counts the earlier requests of the same use.
    using rule = std::function<bool(ox_mkn::heap_use, std::size_t, int)>;

    explicit scripted_heap(rule refuse = {}) : refuse_(std::move(refuse)) {}
    scripted_heap(const scripted_heap &) = delete;
    scripted_heap &operator=(const scripted_heap &) = delete;

    ox_mkn::heap get() { return ox_mkn::heap{allocate, release, this}; }

    int outstanding() const { return outstanding_; }
    int requests(ox_mkn::heap_use use) const { return requests_[static_cast<int>(use)]; }

private:
    static void *allocate(void *state, ox_mkn::heap_use use, std::size_t size) {
        auto *self = static_cast<scripted_heap *>(state);
        const int n = self->requests_[static_cast<int>(use)]++;
        if (self->refuse_ && self->refuse_(use, size, n)) return nullptr;
        void *block = std::malloc(size);
        if (block != nullptr) ++self->outstanding_;
        return block;
    }

    static void release(void *state, void *block) {
        auto *self = static_cast<scripted_heap *>(state);
        if (block != nullptr) --self->outstanding_;
        std::free(block);
    }

    rule refuse_;
    int outstanding_ = 0;
    int requests_[8] = {};
};

}  // namespace testing_support
