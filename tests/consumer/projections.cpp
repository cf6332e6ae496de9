// A consumer of the C++ layer built as a release build is (-O2, NDEBUG:
// the views unchecked), whatever the build type around it: it prints the
// names of a blob's records through a member projection, the largest
// record through another, and how many records a vector built from the
// range's two iterators holds.  Its test compares the output with the
// blob's records: a projection that reads a destroyed copy of a record
// prints other names (or, under ASan, stops at the use after scope).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ranges>
#include <span>
#include <type_traits>
#include <vector>

#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

// Unchecked, what a view hands out costs what a span and a pointer do.
static_assert(!OX_MKN_CHECK_VIEWS);
static_assert(sizeof(mkn::payload_view) == sizeof(std::span<const std::byte>));
static_assert(std::is_trivially_copyable_v<mkn::record> &&
              std::is_trivially_copyable_v<mkn::record_iterator> &&
              std::is_trivially_copyable_v<mkn::blob_view>);

int main() {
    auto created = mkn::store::create(128, 128);
    if (!created) return 1;
    mkn::store s = std::move(*created);
    const std::uint16_t names[] = {1, 2, 3, 4, 5, 10, 11, 12, 13};
    for (const std::uint16_t name : names) {
        const std::vector<std::uint8_t> v(name, 0);
        if (s.add(name, v, name < 10 ? mkn::section::first : mkn::section::second) != mkn::errc::ok)
            return 1;
    }
    const mkn::blob_view blob = s.prepare();
    std::printf("names:");
#if defined(__cpp_lib_ranges) && \
    !(defined(__clang__) && __clang_major__ < 16 && defined(__GLIBCXX__))
    for (const std::uint16_t &name : blob.records() | std::views::transform(&mkn::record::name_id))
        std::printf(" %u", static_cast<unsigned>(name));
#else
    // Clang before 16 cannot compile libstdc++ 12's views: an algorithm's
    // projection instead.
    std::ranges::for_each(
        blob.records(), [](std::uint16_t name) { std::printf(" %u", static_cast<unsigned>(name)); },
        &mkn::record::name_id);
#endif
    const mkn::record &largest = std::ranges::max(blob.records(), {}, &mkn::record::size);
    const mkn::record_range records = blob.records();
    const std::vector<mkn::record> all(records.begin(), records.end());
    std::printf("\nlargest: name %u size %u\nrecords: %zu\n",
                static_cast<unsigned>(largest.name_id), static_cast<unsigned>(largest.size),
                all.size());
    return 0;
}
