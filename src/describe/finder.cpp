#include "describe/finder.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "describe/checksums.hpp"

namespace ox_mkn {

namespace {

using describe::candidate;
using describe::verdict;

// Judges every candidate of the window from position from on, and keeps
// the blobs that lie before the first undecided position.
bool prepare(ox_mkn_finder &f, const std::uint8_t *bytes, std::uint32_t from) {
    f.prepared = false;
    f.candidates.clear();
    const bool last = (f.flags & ox_mkn_find_last) != 0;
    const std::uint32_t n = f.length;
    // Positions below header_limit have a whole header in the window.
    const std::uint32_t header_limit = n >= OX_MKN_BLOB_HEADER_SIZE ? n - 23 : 0;
    // A claim past the stream's end is refuted at once, whether the end is
    // this window's (the last) or one the caller told.
    const std::uint64_t refute_beyond = last ? n : f.stream_end - f.offset;
    if (from < header_limit &&
        !describe::collect_candidates(bytes, from, header_limit, refute_beyond, f.candidates))
        return false;
    candidate *c = f.candidates.data();
    const std::size_t count = f.candidates.size();
    for (std::uint8_t opposite = 0; opposite < 2; ++opposite)
        if (!describe::judge_chains(bytes, n, opposite, c, count, f.forest, f.steps, f.method))
            return false;
    if (!describe::judge_checksums(bytes, n, c, count, f.prefix, f.steps, f.always_prefix_sums))
        return false;

    f.stop = last ? n : std::max(from, header_limit);
    f.need_end = last ? 0 : f.offset + f.stop + OX_MKN_BLOB_HEADER_SIZE;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count && c[i].position < f.stop; ++i) {
        if (c[i].state == verdict::pending) {
            f.stop = c[i].position;
            f.need_end = f.offset + c[i].position + c[i].detail;
            break;
        }
        if (c[i].state == verdict::valid) c[kept++] = c[i];
    }
    (void)f.candidates.resize(kept);
    f.prepared = true;
    f.prepared_from = from;
    return true;
}

// Compares the buffer's address and length, not its bytes. A buffer refilled in place is therefore
// noticed only when find_blob prepares anew for another reason, such as a call from the window's
// start.
bool same_window(const ox_mkn_finder &f, const ox_mkn_buffer &w, std::uint64_t offset,
                 std::uint32_t flags) {
    return f.prepared && f.data == w.data && f.length == w.length && f.offset == offset &&
           f.flags == flags;
}

// The first kept blob at or after position from.
std::size_t first_at(const ox_mkn_finder &f, std::uint32_t from) {
    // Relies on the kept list being sorted by position; gives its size when no blob lies at or
    // after from.
    std::size_t lo = 0;
    std::size_t hi = f.candidates.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (f.candidates[mid].position < from)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void report(const ox_mkn_finder &f, std::uint32_t from, ox_mkn_found_blob *found,
            std::uint32_t capacity, ox_mkn_find_status &status) {
    std::size_t i = first_at(f, from);
    std::uint32_t written = 0;
    for (; i < f.candidates.size() && written < capacity; ++i, ++written) {
        const candidate &c = f.candidates[i];
        found[written] = ox_mkn_found_blob{f.offset + c.position, c.size, c.detail,
                                           c.opposite != 0 ? std::uint32_t{ox_mkn_order_opposite}
                                                           : std::uint32_t{ox_mkn_order_host},
                                           c.checksum_rule};
    }
    status.count = written;
    // With blobs at 0, 40 and 200 and a capacity of 2, resume points at 200, and a call from there
    // continues with the third.
    if (i < f.candidates.size()) {
        status.state = ox_mkn_find_more;
        status.resume = f.offset + f.candidates[i].position;
        status.need_end = 0;
    } else if ((f.flags & ox_mkn_find_last) != 0) {
        status.state = ox_mkn_find_done;
        status.resume = f.offset + f.length;
        status.need_end = 0;
    } else {
        status.state = ox_mkn_find_window;
        status.resume = f.offset + f.stop;
        status.need_end = f.need_end;
    }
}

}  // namespace

ox_mkn_finder *finder_create() {
    void *block = std::malloc(sizeof(ox_mkn_finder));
    return block == nullptr ? nullptr : new (block) ox_mkn_finder{};
}

void finder_free(ox_mkn_finder *finder) {
    if (finder == nullptr) return;
    // The object was built by placement new in malloc's memory, so its destructor must be called
    // by hand before free.
    finder->~ox_mkn_finder();
    std::free(finder);
}

std::int32_t finder_set_stream_end(ox_mkn_finder *finder, std::uint64_t stream_end) {
    if (finder == nullptr) return ox_mkn_bad_argument;
    if (stream_end != finder->stream_end) finder->prepared = false;  // judged afresh
    finder->stream_end = stream_end;
    return ox_mkn_ok;
}

std::int32_t find_blob(ox_mkn_finder *finder, const ox_mkn_buffer *window,
                       std::uint64_t window_offset, std::uint64_t from, std::uint32_t flags,
                       ox_mkn_found_blob *found, std::uint32_t capacity,
                       ox_mkn_find_status *status) {
    if (finder == nullptr || window == nullptr || status == nullptr ||
        (found == nullptr && capacity != 0) || (window->data == nullptr && window->length != 0) ||
        (flags & ~std::uint32_t{ox_mkn_find_last}) != 0 || from < window_offset ||
        from - window_offset > window->length || window_offset > finder->stream_end ||
        finder->stream_end - window_offset < window->length)
        return ox_mkn_bad_argument;
    // A window that reaches the stream's end told is its last.
    if (finder->stream_end - window_offset == window->length) flags |= ox_mkn_find_last;
    const auto position = static_cast<std::uint32_t>(from - window_offset);
    if (!same_window(*finder, *window, window_offset, flags) || from == window_offset ||
        position < finder->prepared_from) {
        finder->data = window->data;
        finder->length = window->length;
        finder->offset = window_offset;
        finder->flags = flags;
        if (!prepare(*finder, static_cast<const std::uint8_t *>(window->data), position))
            return ox_mkn_no_memory;
    }
    report(*finder, position, found, capacity, *status);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
