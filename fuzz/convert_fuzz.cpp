// ox_mknt_to_mkn on any bytes: the new context holds the buffer unchanged,
// its fields follow the plain walk over the buffer, its chains satisfy every
// invariant of a store context, its prepared blob is valid and reads back,
// record by record, the payloads of the input, and converting the prepared
// blob again reproduces it byte for byte.
//
// Input: key choice, length choice, extra query (format, name low byte, name
// high byte), then the blob bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oracles/blob.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/context_checks.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"
#include "support/reader_checks.hpp"

namespace {

// The payload ox_mkn_get_record must return for (format, name, length): the
// first record of the input's chain with that pair and enough payload.
const plain::record *first_answer(const std::vector<plain::record> &records, std::uint8_t format,
                                  std::uint16_t name, std::uint32_t length) {
    // Chain order decides between records with the same pair. With payloads of 4 and then 12
    // bytes, a length of 4 picks the first record, and a length of 12 skips it and picks the
    // second. A length of 0 matches the first record of the pair whatever its payload.
    for (const plain::record &r : records)
        if (r.format == format && r.name == name && length <= r.payload_length()) return &r;
    return nullptr;
}

// The view must already have passed the validity check, and records must come from a walk over
// input, because their offsets index into it.
void check_read_back(const ox_mkn_buffer &view, const std::vector<std::uint8_t> &input,
                     const std::vector<plain::record> &records) {
    std::size_t checked = 0;
    for (const plain::record &r : records) {
        // The counter rises before the test, so 16 records are checked and the 17th ends the loop.
        // Both searches start at the front of the chain, and this limit keeps the total work
        // linear in the number of records.
        if (++checked > 16) break;
        const plain::record *first = first_answer(records, r.format, r.name, 0);
        ox_mkn_record_header query{0, r.format, 0, r.name};
        // A size of 0 with no output buffer asks for the length, which comes back in query.size.
        // For a repeated pair that is the first record's length, not necessarily that of r.
        FUZZ_CHECK(ox_mkn_get_record(&view, nullptr, &query, nullptr) == ox_mkn_ok &&
                       query.size == first->payload_length(),
                   "length query for format %u name %u: %u, want %u", r.format, r.name, query.size,
                   first->payload_length());
        const std::uint32_t length = r.payload_length();
        // An empty vector's data() may be null, which would turn the read below into another
        // length query.
        if (length == 0) continue;
        const plain::record *answer = first_answer(records, r.format, r.name, length);
        std::vector<std::uint8_t> out(length);
        // The length query overwrote size, so it is set again to the payload length of r.
        query.size = length;
        FUZZ_CHECK(ox_mkn_get_record(&view, nullptr, &query, out.data()) == ox_mkn_ok,
                   "record format %u name %u not read back", r.format, r.name);
        // The 8 bytes skipped are the record's header. The answering record may be longer than r,
        // so the comparison covers just the bytes asked for.
        FUZZ_CHECK(std::memcmp(out.data(), input.data() + answer->offset + 8, length) == 0,
                   "record format %u name %u read back with other bytes", r.format, r.name);
    }
}

// The length must not exceed input.size(), since the copy below takes that many bytes from its
// start.
void check_conversion(const std::vector<std::uint8_t> &input, std::uint32_t length,
                      const std::uint8_t *key, std::uint8_t extra_format,
                      std::uint16_t extra_name) {
    const std::vector<std::uint8_t> content(input.begin(), input.begin() + length);
    fuzz::guarded_buffer buffer(content);
    const ox_mkn_buffer descriptor = buffer.view();
    ox_mkn_context *context = ox_mknt_to_mkn(&descriptor);
    FUZZ_CHECK(buffer.equals(content), "the conversion changed its input");
    if (length < 24) {
        FUZZ_CHECK(context == nullptr, "a buffer of %u bytes was converted", length);
        return;
    }
    FUZZ_CHECK(context != nullptr, "a buffer of %u bytes was not converted", length);

    const plain::chain walk = plain::walk(content.data(), length);
    // stop_offset counts from the start of the buffer, header included. A 64-byte buffer whose
    // walk stops at 56 has 32 bytes used and a capacity of 40.
    const std::uint32_t used = walk.stop_offset - 24;
    FUZZ_CHECK(context->section1_capacity == length - 24 && context->section2_capacity == 0 &&
                   context->section1_used == used && context->section2_end == length - 24 &&
                   context->section1_count == walk.records.size() && context->section2_count == 0 &&
                   context->enabled == 1,
               "fields %u/%u/%u/%u/%u/%u/%u, want used %u count %zu", context->section1_used,
               context->section2_end, context->section1_count, context->section2_count,
               context->section1_capacity, context->section2_capacity, context->enabled, used,
               walk.records.size());
    // This has to come before ox_mkn_prepare, which returns the context's own storage with the
    // length and checksum words set, so the header may no longer match the input afterwards.
    FUZZ_CHECK(std::memcmp(&context->header, content.data(), length) == 0,
               "the context does not hold the buffer's bytes");
    fuzz::check_invariants(context);

    // Both selectors give section 1's records only (section 2 is empty).
    std::vector<std::uint8_t> expected(content.begin(), content.begin() + 24 + used);
    // Bytes past the walk's end are dropped, and two header words are recomputed: the total length
    // at offset 4 and the byte sum of the records at offset 20. In the 64-byte example the blob is
    // 56 bytes long.
    plain::put_host32(&expected[4], 24 + used);
    plain::put_host32(&expected[20], plain::byte_sum(expected.data() + 24, used));
    for (std::uint32_t section :
         {std::uint32_t{ox_mkn_section_1}, std::uint32_t{ox_mkn_section_2}}) {
        const ox_mkn_buffer view = ox_mkn_prepare(context, section);
        // The pointer comparison requires a view into the context and not a copy, so the context
        // must outlive its views.
        FUZZ_CHECK(view.data == &context->header && view.length == expected.size() &&
                       std::memcmp(view.data, expected.data(), expected.size()) == 0,
                   "prepared blob differs from the input's walked records");
    }
    const ox_mkn_buffer view = ox_mkn_prepare(context, ox_mkn_section_1);
    const bool printable = plain::printable_magic(content.data());
    // Length and checksum are correct by now, which leaves the magic to decide validity. Passing 0
    // and passing the blob's own first word must give the same answer.
    FUZZ_CHECK(ox_mkn_is_valid(&view, 0) == (printable ? 1 : 0) &&
                   ox_mkn_is_valid(&view, plain::host32(content.data())) == (printable ? 1 : 0),
               "prepared blob: validity %d, magic printable %d", ox_mkn_is_valid(&view, 0),
               printable);
    if (printable) {
        std::int32_t count = 0;
        FUZZ_CHECK(ox_mkn_get_record_headers(&view, &count, nullptr) == ox_mkn_ok &&
                       static_cast<std::size_t>(count) == walk.records.size(),
                   "prepared blob lists %d records, want %zu", count, walk.records.size());
        // Offsets from the walk over content also hold in the prepared blob, because the records
        // stay where they were.
        check_read_back(view, content, walk.records);
    }
    fuzz::check_record_headers(view);
    fuzz::check_record_lookup(view, key, extra_format, extra_name);

    // The prepared blob converts back to the same records and blob.
    ox_mkn_context *again = ox_mknt_to_mkn(&view);
    // The prepared blob has no unused tail, so capacity now equals used.
    FUZZ_CHECK(again != nullptr && again->section1_count == context->section1_count &&
                   again->section1_used == used && again->section1_capacity == used,
               "the prepared blob converted to another context");
    const ox_mkn_buffer round = ox_mkn_prepare(again, ox_mkn_section_2);
    FUZZ_CHECK(round.length == expected.size() &&
                   std::memcmp(round.data, expected.data(), expected.size()) == 0,
               "converting the prepared blob did not reproduce it");
    // Both contexts are released last because round points into one and view into the other.
    ox_mkn_uninit(again);
    ox_mkn_uninit(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t *key = fuzz::key_for(in.u8());
    const std::uint8_t length_choice = in.u8();
    const std::uint8_t extra_format = in.u8();
    const std::uint16_t extra_name = in.u16();
    const std::vector<std::uint8_t> input = in.rest();
    // A blob of exactly 65536 bytes still runs, and the limit makes the cast to 32 bits exact.
    if (input.size() > (1u << 16)) return 0;
    const auto n = static_cast<std::uint32_t>(input.size());

    // The whole input, the header's size when it is shorter, and a prefix.
    std::vector<std::uint32_t> lengths = {n, n - std::min<std::uint32_t>(n, length_choice % 16)};
    // The header's length word is taken only when it is below n, so no length reaches past the
    // input. With n = 100, a length choice of 35 and a header word of 40, the lengths are 100, 97
    // and 40.
    if (n >= 8 && plain::host32(input.data() + 4) < n)
        lengths.push_back(plain::host32(input.data() + 4));
    // std::unique removes adjacent duplicates only, hence the sort. A length choice divisible by
    // 16 gives n twice.
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (std::uint32_t length : lengths)
        check_conversion(input, length, key, extra_format, extra_name);

    // The length of 64 is above the 24-byte minimum, so the null data pointer alone must cause the
    // refusal.
    const ox_mkn_buffer null_data{nullptr, 64};
    FUZZ_CHECK(ox_mknt_to_mkn(nullptr) == nullptr && ox_mknt_to_mkn(&null_data) == nullptr,
               "a null blob was converted");
    return 0;
}
