// Owning handle for store contexts in tests.
#pragma once

#include <cstdint>
#include <memory>

#include "ox_mkn.h"

namespace testing_support {

// Ties a context's lifetime to a test's scope: make_context wraps what ox_mkn_init returns,
// possibly null, and the deleter passes a non-null pointer to ox_mkn_uninit.
struct context_deleter {
    void operator()(ox_mkn_context *c) const { ox_mkn_uninit(c); }
};
using context_ptr = std::unique_ptr<ox_mkn_context, context_deleter>;

inline context_ptr make_context(std::uint32_t section1, std::uint32_t section2,
                                std::uint32_t flags = 0) {
    return context_ptr(ox_mkn_init(flags, section1, section2));
}

}  // namespace testing_support
