// The blob readers held to their plain versions on one descriptor: every
// result code, every byte written, and nothing written that may not be.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.hpp"
#include "guarded.hpp"
#include "oracles/blob.hpp"
#include "ox_mkn.h"

namespace fuzz {

// Each check runs a library reader and its counterpart in plain on the same descriptor and
// compares the two through FUZZ_CHECK. The functions share no state and can be called in any
// order, but the descriptor must cover readable memory up to where the readers may look. For
// payload queries, check_record_lookup takes its pairs from plain::walk rather than from the
// library's listing, check_record_queries varies the requested length, and check_get_record runs
// one query.
inline void check_is_valid(const ox_mkn_buffer &blob) {
    std::uint32_t magics[4] = {0, OX_MKN_MAGIC, __builtin_bswap32(OX_MKN_MAGIC), 0};
    // The blob's own first word gives a nonzero expectation that matches even when the magic is
    // some other word. Below 24 bytes the slot stays 0 and repeats the first case, so nothing is
    // read from a short buffer.
    if (blob.data != nullptr && blob.length >= 24)
        magics[3] = plain::host32(static_cast<const std::uint8_t *>(blob.data));
    for (std::uint32_t magic : magics) {
        const int got = ox_mkn_is_valid(&blob, magic);
        const int want = plain::is_valid(&blob, magic);
        FUZZ_CHECK(got == want,
                   "ox_mkn_is_valid(length %" PRIu32 ", magic %08" PRIx32 ") = %d, want %d",
                   blob.length, magic, got, want);
    }
}

// Count mode from two starting counts and list mode at several capacities
// around the number of records.  Returns the number of records counted.
inline std::int32_t check_record_headers(const ox_mkn_buffer &blob) {
    std::int32_t records = 0;
    // An accepted blob without records must leave the count untouched. Starting from -7 tells that
    // apart from a count written as 0, which a start of 0 cannot.
    for (std::int32_t start : {-7, 0}) {
        std::int32_t count = start;
        const std::int32_t got = ox_mkn_get_record_headers(&blob, &count, nullptr);
        const plain::headers_result want = plain::get_record_headers(&blob, start, false);
        FUZZ_CHECK(got == want.code && count == want.count,
                   "count mode: result %d count %d, want %d count %d", got, count, want.code,
                   want.count);
        // Only the run from 0 gives a usable number: from -7, a blob without records would still
        // hold -7.
        if (start == 0 && got == ox_mkn_ok) records = count;
    }
    // With 3 records the capacities are 3, 2, 4, 0, -1 and 1: an exact fit, an early stop, room to
    // spare, and the counts that allow no entry.
    for (std::int32_t capacity :
         {records, records - 1, records + 1, std::int32_t{0}, std::int32_t{-1}, std::int32_t{1}}) {
        // Two spare entries catch writes past the capacity. They also keep the array non-empty for
        // capacities of 0 or less, so its pointer is not null and the call stays in list mode.
        const std::size_t slots = static_cast<std::size_t>(capacity < 0 ? 0 : capacity) + 2;
        std::vector<ox_mkn_record_header> array(slots);
        std::memset(array.data(), 0xEE, slots * sizeof(ox_mkn_record_header));
        std::int32_t count = capacity;
        const std::int32_t got = ox_mkn_get_record_headers(&blob, &count, array.data());
        const plain::headers_result want = plain::get_record_headers(&blob, capacity, true);
        FUZZ_CHECK(got == want.code, "list mode (capacity %d): result %d, want %d", capacity, got,
                   want.code);
        FUZZ_CHECK(count == capacity, "list mode changed the count from %d to %d", capacity, count);
        const auto *raw = reinterpret_cast<const std::uint8_t *>(array.data());
        for (std::size_t i = 0; i < slots; ++i) {
            const std::uint8_t *entry = raw + 8 * i;
            if (i < want.entries.size()) {
                FUZZ_CHECK(std::memcmp(entry, want.entries[i].data(), 8) == 0,
                           "list mode (capacity %d): entry %zu differs", capacity, i);
            } else {
                // Entries written before a malformed record stay written, so the limit is what the
                // plain version produced, not the capacity.
                for (int b = 0; b < 8; ++b)
                    FUZZ_CHECK(entry[b] == 0xEE,
                               "list mode (capacity %d): entry %zu written, only %zu may be",
                               capacity, i, want.entries.size());
            }
        }
    }
    return records;
}

// One query of ox_mkn_get_record; a copy goes to a buffer of exactly the
// requested size.
inline void check_get_record(const ox_mkn_buffer &blob, const std::uint8_t *key,
                             const ox_mkn_record_header &query) {
    // Both outputs start from the same filler, so after a failed query the comparison also proves
    // that the destination was left alone.
    const std::vector<std::uint8_t> filler(query.size, 0xCD);
    ox_mkn_record_header want_header = query;
    std::vector<std::uint8_t> want_out = filler;
    const std::int32_t want =
        plain::get_record(&blob, plain::values_of(key), &want_header, want_out.data());
    ox_mkn_record_header header = query;
    if (query.size == 0) {
        const std::int32_t got = ox_mkn_get_record(&blob, key, &header, nullptr);
        FUZZ_CHECK(got == want, "length query (format %u name %u): result %d, want %d",
                   query.data_format, query.name_id, got, want);
        // Comparing all 8 bytes shows that a length query changes nothing but the size.
        FUZZ_CHECK(std::memcmp(&header, &want_header, sizeof header) == 0,
                   "length query: header became %" PRIu32 "/%u/%u/%u, want size %" PRIu32,
                   header.size, header.data_format, header.key_id, header.name_id,
                   want_header.size);
        return;
    }
    guarded_buffer destination(filler);
    const std::int32_t got = ox_mkn_get_record(&blob, key, &header, destination.data());
    FUZZ_CHECK(got == want, "copy of %" PRIu32 " bytes (format %u name %u): result %d, want %d",
               query.size, query.data_format, query.name_id, got, want);
    FUZZ_CHECK(std::memcmp(&header, &query, sizeof header) == 0, "a copy changed the query");
    FUZZ_CHECK(destination.equals(want_out),
               "copy of %" PRIu32 " bytes (format %u name %u): wrong destination bytes", query.size,
               query.data_format, query.name_id);
}

// Length queries and copies of several lengths for one format and name.
inline void check_record_queries(const ox_mkn_buffer &blob, const std::uint8_t *key,
                                 std::uint8_t format, std::uint16_t name,
                                 std::uint32_t payload_length) {
    // For a payload of 12 bytes this tries 0, 12, 11, 13 and 1. The 13 can succeed only if another
    // record of the same pair is longer.
    const std::uint32_t lengths[] = {0, payload_length, payload_length - 1, payload_length + 1, 1};
    for (std::uint32_t length : lengths) {
        // For an empty payload the third length is 0xFFFFFFFF, which would otherwise ask for a
        // filler of almost 4 GiB.
        if (length > payload_length + 1) continue;  // payload_length - 1 wrapped
        // Key ids take no part in the lookup, so 0x5A must neither affect the match nor be
        // altered.
        check_get_record(blob, key, ox_mkn_record_header{length, format, 0x5A, name});
    }
}

// Queries for the first records of the chain and for one extra pair.
inline void check_record_lookup(const ox_mkn_buffer &blob, const std::uint8_t *key,
                                std::uint8_t extra_format, std::uint16_t extra_name,
                                std::size_t most = 12) {
    std::uint32_t total = 0;
    std::vector<plain::record> records;
    // A refused blob leaves the list empty, and only the extra pair below is queried.
    if (plain::accepted(&blob, total))
        records = plain::walk(static_cast<const std::uint8_t *>(blob.data), total).records;
    if (records.size() > most) records.resize(most);
    for (const plain::record &r : records) {
        check_record_queries(blob, nullptr, r.format, r.name, r.payload_length());
        if (key != nullptr) check_record_queries(blob, key, r.format, r.name, r.payload_length());
    }
    // This runs for refused blobs too, so their result code is compared as well. The pair may not
    // exist, so 3 is just a nominal payload length, giving lengths 0, 3, 2, 4 and 1.
    check_record_queries(blob, key, extra_format, extra_name, 3);
}

}  // namespace fuzz
