// The blob finder: what ox_mkn_find_blob keeps between calls.
#pragma once

#include <cstdint>

#include "describe/candidates.hpp"
#include "describe/chains.hpp"
#include "describe/scratch.hpp"
#include "describe/sums.hpp"
#include "ox_mkn.h"

// The opaque type of the public header, defined here.
struct ox_mkn_finder {
    ox_mkn::describe::scratch<ox_mkn::describe::candidate> candidates;
    ox_mkn::describe::forest_memory forest;
    ox_mkn::describe::scratch<ox_mkn::describe::lane_sums> prefix;
    // How chains and sums are judged; tests set the less common ways.
    ox_mkn::describe::chain_method method = ox_mkn::describe::chain_method::automatic;
    bool always_prefix_sums = false;
    // The work of judging windows, in the steps of judge_chains and
    // judge_checksums, summed over calls: tests hold the cost linear by it.
    std::uint64_t steps = 0;
    // Where the stream ends, when the caller told it (ox_mkn_finder_set_stream_end);
    // UINT64_MAX while unknown.
    std::uint64_t stream_end = UINT64_MAX;

    // The window the candidates were judged for, and from which position.
    bool prepared = false;
    const void *data = nullptr;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    std::uint32_t flags = 0;
    std::uint32_t prepared_from = 0;
    // After preparing: candidates holds the blobs at positions below stop,
    // in increasing order; from stop on, the window is undecided (stop is the
    // window's length once the last window is done).
    std::uint32_t stop = 0;
    std::uint64_t need_end = 0;  // stream offset the next window must reach
};

namespace ox_mkn {

ox_mkn_finder *finder_create();
void finder_free(ox_mkn_finder *finder);
std::int32_t finder_set_stream_end(ox_mkn_finder *finder, std::uint64_t stream_end);
std::int32_t find_blob(ox_mkn_finder *finder, const ox_mkn_buffer *window,
                       std::uint64_t window_offset, std::uint64_t from, std::uint32_t flags,
                       ox_mkn_found_blob *found, std::uint32_t capacity,
                       ox_mkn_find_status *status);

}  // namespace ox_mkn
