// Entry points of the blob finder.
#include <cstdint>

#include "describe/finder.hpp"
#include "ox_mkn.h"

extern "C" {

// Exports the blob finder under C names. Create hands out a finder, the other calls take that
// pointer, and free gives it up, so free comes last. Nothing is stored here and the created
// pointer is returned untested, so the caller's copy is the one link between calls.
OX_MKN_API ox_mkn_finder *ox_mkn_finder_create(void) { return ox_mkn::finder_create(); }

OX_MKN_API void ox_mkn_finder_free(ox_mkn_finder *finder) { ox_mkn::finder_free(finder); }

OX_MKN_API std::int32_t ox_mkn_finder_set_stream_end(ox_mkn_finder *finder,
                                                     std::uint64_t stream_end) {
    return ox_mkn::finder_set_stream_end(finder, stream_end);
}

OX_MKN_API std::int32_t ox_mkn_find_blob(ox_mkn_finder *finder, const ox_mkn_buffer *window,
                                         std::uint64_t window_offset, std::uint64_t from,
                                         std::uint32_t flags, ox_mkn_found_blob *found,
                                         std::uint32_t capacity, ox_mkn_find_status *status) {
    return ox_mkn::find_blob(finder, window, window_offset, from, flags, found, capacity, status);
}

}  // extern "C"
