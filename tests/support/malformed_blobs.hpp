// Broken blobs that every reader must refuse or stop on, each with the
// result each reader must give.  Shared by the reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blob_builder.hpp"
#include "ox_mkn.h"

namespace testing_support {

struct malformed_blob {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t length;             // the descriptor's length
    std::int32_t get_record;          // ox_mkn_get_record, query format 2 name 99
    std::int32_t get_headers;         // ox_mkn_get_record_headers, count mode
    std::int32_t headers_counted;     // the count afterwards (started at -1)
    std::int32_t change_endianness;   // ox_mkn_change_endianness
    std::uint32_t converted_records;  // section1_count of ox_mknt_to_mkn, or ~0u for null
};

// Every blob holds one good record of format 2, name 1 first, so that the
// readers have something to step over before the break.
inline std::vector<malformed_blob> malformed_blobs() {
    const std::vector<std::uint8_t> three = {1, 2, 3};
    auto good = [&] { return blob_builder().record(2, 1, three); };
    std::vector<malformed_blob> cases;
    auto add = [&](std::string what, std::vector<std::uint8_t> bytes, std::int32_t get_record,
                   std::int32_t headers, std::int32_t counted, std::int32_t swap,
                   std::uint32_t converted, std::uint32_t length = ~0u) {
        const auto n = length == ~0u ? static_cast<std::uint32_t>(bytes.size()) : length;
        cases.push_back(
            {std::move(what), std::move(bytes), n, get_record, headers, counted, swap, converted});
    };
    const std::int32_t ok = ox_mkn_ok, data = ox_mkn_bad_data, arg = ox_mkn_bad_argument;
    add("size 0 mid-chain", good().raw_record(0, 2, 99).record(2, 99, three).build(), arg, data, 1,
        ok, 1);
    for (std::uint32_t size = 1; size <= 7; ++size) {
        add("size " + std::to_string(size), good().raw_record(size, 2, 99, three).build(), arg,
            data, 1, data, 1);
    }
    add("size past the blob", good().raw_record(12, 2, 99, three).build(), arg, data, 1, data, 1);
    add("size near 2^32", good().raw_record(0xFFFFFFF9, 2, 99, three).build(), arg, data, 1, data,
        1);
    add("tail under 8 bytes", good().bytes({9, 0, 0, 0, 2, 0, 99}).build(), arg, data, 1, data, 1);
    add("total size past the buffer", good().build_with_size(24 + 11 + 1), data, data, -1, ok, 1);
    add("total size 0", good().build_with_size(0), data, data, -1, ok, 1);
    add("magic byte 0x7F", good().magic("MKN\x7F").build(), data, data, -1, data, 1);
    add("magic byte 0x80", good().magic("\x80KNT").build(), data, data, -1, data, 1);
    add("descriptor under 24 bytes", good().build(), data, data, -1, arg, ~0u, 23);
    return cases;
}

}  // namespace testing_support
