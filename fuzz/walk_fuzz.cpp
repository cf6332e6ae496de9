// The record walk on any bytes, held to the library's own listing: through
// descriptors shorter and longer than the header's size, ox_mkn_walk_begin
// accepts exactly the blobs the readers accept, ox_mkn_walk_next yields the
// headers that ox_mkn_get_record_headers lists, in order, each payload right
// after its header, and ends with ox_mkn_end where the count mode returns
// ox_mkn_ok and with the count's error code where it returns one; the stop
// kind and offset describe the bytes where the walk stopped, and a stopped
// walk stays stopped.  ox_mkn_walk_many, in batches of several capacities
// and mixed with single steps, hands out the same records with the same
// offsets and leaves the walk where ox_mkn_walk_next leaves it; no entry past
// a batch's count is written.  ox_mkn_read_payload on the first record of a format
// and name with enough bytes gives what ox_mkn_get_record gives, with and
// without a key.  The C++ layer's walk reports the same.  Under
// AddressSanitizer the bytes at and beyond the header's size are poisoned,
// and each copy goes to a buffer of exactly its length.
//
// Input: key choice, length choice, padding byte, then the blob bytes.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ox_mkn.h"
#include "ox_mkn.hpp"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"
#include "support/lengths.hpp"

namespace {

std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct walked_record {
    ox_mkn_record_header header;
    const void *payload;
};

// The library's listing: the count mode's result and count, and the headers
// of list mode with room for one more than counted (entries written before a
// break stay written).
struct listing {
    std::int32_t code;
    std::int32_t count;
    std::vector<ox_mkn_record_header> headers;
};

listing list_records(const ox_mkn_buffer &blob) {
    listing out{};
    out.code = ox_mkn_get_record_headers(&blob, &out.count, nullptr);
    std::int32_t capacity = out.count + 1;
    out.headers.resize(static_cast<std::size_t>(capacity));
    ox_mkn_get_record_headers(&blob, &capacity, out.headers.data());
    out.headers.resize(static_cast<std::size_t>(out.count));
    return out;
}

bool same_walk(const ox_mkn_walk &a, const ox_mkn_walk &b) {
    return a.data == b.data && a.offset == b.offset && a.end == b.end && a.stop == b.stop;
}

// What the stop kind says about the bytes at the walk's offset.
void check_stop(const ox_mkn_walk &w) {
    const std::uint32_t left = w.offset < w.end ? w.end - w.offset : 0;
    const std::uint32_t size = left >= 8 ? load32(w.data + w.offset) : 0;
    switch (w.stop) {
    case ox_mkn_walk_end:
        FUZZ_CHECK(w.offset == std::max<std::uint32_t>(w.end, 24),
                   "end at offset %" PRIu32 ", blob size %" PRIu32, w.offset, w.end);
        break;
    case ox_mkn_walk_short_tail:
        FUZZ_CHECK(left >= 1 && left <= 7, "short tail of %" PRIu32 " bytes", left);
        break;
    case ox_mkn_walk_zero_size:
        FUZZ_CHECK(left >= 8 && size == 0, "zero size at %" PRIu32, w.offset);
        break;
    case ox_mkn_walk_undersized:
        FUZZ_CHECK(left >= 8 && size >= 1 && size <= 7, "undersized at %" PRIu32 ": %" PRIu32,
                   w.offset, size);
        break;
    case ox_mkn_walk_overrun:
        FUZZ_CHECK(left >= 8 && size > left, "overrun at %" PRIu32 ": %" PRIu32 " of %" PRIu32,
                   w.offset, size, left);
        break;
    default:
        FUZZ_CHECK(false, "stop %" PRIu32 " after a walk that began", w.stop);
    }
}

void check_stays_stopped(ox_mkn_walk w, std::int32_t code) {
    const ox_mkn_walk before = w;
    ox_mkn_record_header h{0xA5A5A5A5u, 0xA5, 0xA5, 0xA5A5};
    const void *p = &before;
    FUZZ_CHECK(ox_mkn_walk_next(&w, &h, &p) == code, "a stopped walk changed its result");
    FUZZ_CHECK(same_walk(w, before) && h.size == 0xA5A5A5A5u && h.name_id == 0xA5A5 && p == &before,
               "a stopped walk wrote something");
}

// The batched walk from the begun walk, in batches of capacity records
// (every third call a single step instead, when mixed), against the records
// and the final walk of ox_mkn_walk_next.
void check_batches(const ox_mkn_walk &begun, const std::vector<walked_record> &records,
                   std::int32_t last, const ox_mkn_walk &stopped, std::uint32_t capacity,
                   bool mixed) {
    ox_mkn_walk w = begun;
    std::vector<ox_mkn_record_ref> batch(capacity + 1);
    const ox_mkn_record_ref unwritten{{0x5A5A5A5Au, 0x5A, 0x5A, 0x5A5A}, 0x5A5A5A5Au, 0x5A5A5A5Au};
    std::size_t i = 0;
    for (unsigned call = 0;; ++call) {
        if (mixed && call % 3 == 2) {
            walked_record r{};
            const std::int32_t code = ox_mkn_walk_next(&w, &r.header, &r.payload);
            if (code != ox_mkn_ok) {
                FUZZ_CHECK(code == last && i == records.size(), "a single step ends with %d", code);
                break;
            }
            FUZZ_CHECK(i < records.size() && r.payload == records[i].payload,
                       "a single step between batches differs at record %zu", i);
            ++i;
            continue;
        }
        std::fill(batch.begin(), batch.end(), unwritten);
        std::uint32_t count = 0xFFFFFFFFu;
        const std::int32_t code = ox_mkn_walk_many(&w, batch.data(), capacity, &count);
        FUZZ_CHECK(count <= capacity, "a batch of %" PRIu32 " of %" PRIu32, count, capacity);
        for (std::uint32_t k = count; k <= capacity; ++k)
            FUZZ_CHECK(std::memcmp(&batch[k], &unwritten, sizeof unwritten) == 0,
                       "batch entry %" PRIu32 " past the count %" PRIu32 " written", k, count);
        if (count == 0) {
            FUZZ_CHECK(code == last && i == records.size(),
                       "the batches end with %d after %zu records; the walk with %d after %zu",
                       code, i, last, records.size());
            break;
        }
        FUZZ_CHECK(code == ox_mkn_ok, "a batch of %" PRIu32 " records returns %d", count, code);
        for (std::uint32_t k = 0; k < count; ++k, ++i) {
            FUZZ_CHECK(i < records.size(), "the batches hand out more records");
            const ox_mkn_record_ref &ref = batch[k];
            const auto *payload = static_cast<const std::uint8_t *>(records[i].payload);
            FUZZ_CHECK(std::memcmp(&ref.header, &records[i].header, 8) == 0 &&
                           begun.data + ref.payload_offset == payload &&
                           ref.payload_length == records[i].header.size - 8,
                       "batched record %zu differs", i);
        }
    }
    FUZZ_CHECK(same_walk(w, stopped),
               "the batches leave the walk at %" PRIu32 " stop %" PRIu32
               ", the single steps at %" PRIu32 " stop %" PRIu32,
               w.offset, w.stop, stopped.offset, stopped.stop);
    std::uint32_t count = 0xFFFFFFFFu;
    FUZZ_CHECK(ox_mkn_walk_many(&w, batch.data(), capacity, &count) == last && count == 0 &&
                   same_walk(w, stopped),
               "a stopped walk's batch");
}

// ox_mkn_read_payload on the record the walk finds for (format, name, length)
// against ox_mkn_get_record on the blob.
void check_read(const ox_mkn_buffer &blob, const std::vector<walked_record> &records,
                const std::uint8_t *key, std::uint8_t format, std::uint16_t name,
                std::uint32_t length) {
    const walked_record *found = nullptr;
    for (const walked_record &r : records) {
        if (r.header.data_format == format && r.header.name_id == name &&
            r.header.size - 8 >= length) {
            found = &r;
            break;
        }
    }
    ox_mkn_record_header query{length, format, 0, name};
    if (length == 0) {
        const std::int32_t got = ox_mkn_get_record(&blob, key, &query, nullptr);
        FUZZ_CHECK(got == ox_mkn_ok && query.size == found->header.size - 8,
                   "length query (format %u name %u): %d, %" PRIu32, format, name, got, query.size);
        return;
    }
    std::vector<std::uint8_t> filler(length, 0xCD);
    fuzz::guarded_buffer by_walk(filler), by_lookup(filler);
    const std::int32_t want = ox_mkn_get_record(&blob, key, &query, by_lookup.data());
    FUZZ_CHECK((want == ox_mkn_ok) == (found != nullptr),
               "get_record (format %u name %u length %" PRIu32 ") = %d, the walk %s a record",
               format, name, length, want, found != nullptr ? "found" : "found no");
    if (found == nullptr) return;
    const std::int32_t got =
        ox_mkn_read_payload(&found->header, found->payload, key, by_walk.data(), length);
    FUZZ_CHECK(got == ox_mkn_ok, "read_payload of %" PRIu32 " bytes: %d", length, got);
    FUZZ_CHECK(by_walk.equals(by_lookup.copy()),
               "read_payload (format %u name %u length %" PRIu32 ") differs from get_record",
               format, name, length);
}

void check_reads(const ox_mkn_buffer &blob, const std::vector<walked_record> &records,
                 const std::uint8_t *key, std::size_t most) {
    for (std::size_t i = 0; i < records.size() && i < most; ++i) {
        const ox_mkn_record_header &h = records[i].header;
        const std::uint32_t payload = h.size - 8;
        for (const std::uint8_t *k : {static_cast<const std::uint8_t *>(nullptr), key}) {
            for (std::uint32_t length : {0u, 1u, payload / 2, payload, payload + 1})
                check_read(blob, records, k, h.data_format, h.name_id, length);
            if (key == nullptr) break;
        }
        // Past the record's own payload, and nothing at all.
        std::uint8_t untouched = 0xCD;
        FUZZ_CHECK(ox_mkn_read_payload(&h, records[i].payload, key, &untouched, payload + 1) ==
                           ox_mkn_bad_argument &&
                       untouched == 0xCD,
                   "read_payload past the payload");
        FUZZ_CHECK(ox_mkn_read_payload(&h, records[i].payload, key, nullptr, 0) == ox_mkn_ok,
                   "read_payload of 0 bytes");
    }
}

// The C++ layer's walk: the same records and the same stop.
void check_cpp_layer(const ox_mkn_buffer &blob, const std::vector<walked_record> &records,
                     const ox_mkn_walk &w) {
    namespace mkn = ox::mkn;
    const mkn::blob_view view(blob);
    std::size_t i = 0;
    for (const mkn::record &r : view.all_records()) {
        FUZZ_CHECK(i < records.size(), "the C++ walk yields more records");
        const ox_mkn_record_header &h = records[i].header;
        FUZZ_CHECK(r.size == h.size && static_cast<std::uint8_t>(r.data_format) == h.data_format &&
                       r.key_id == h.key_id && r.name_id == h.name_id &&
                       static_cast<const void *>(r.payload.data()) == records[i].payload &&
                       r.payload.size() == h.size - 8u,
                   "the C++ walk's record %zu differs", i);
        ++i;
    }
    const mkn::chain_summary s = view.walk();
    const mkn::chain_end want_end[] = {mkn::chain_end::complete,    mkn::chain_end::complete,
                                       mkn::chain_end::short_tail,  mkn::chain_end::zero_size,
                                       mkn::chain_end::undersized,  mkn::chain_end::overruns,
                                       mkn::chain_end::not_accepted};
    FUZZ_CHECK(i == records.size() && s.records == records.size() && s.end == want_end[w.stop] &&
                   s.offset == w.offset && view.accepted() == (w.stop != ox_mkn_walk_rejected),
               "the C++ walk ends differently: %zu records, end %d at %" PRIu32, i,
               static_cast<int>(s.end), s.offset);
}

void check_descriptor(const std::vector<std::uint8_t> &blob, std::uint32_t length,
                      const std::uint8_t *key, std::uint8_t pad) {
    std::vector<std::uint8_t> content(length);
    for (std::uint32_t i = 0; i < length; ++i)
        content[i] = i < blob.size() ? blob[i] : static_cast<std::uint8_t>(pad ^ i);
    fuzz::guarded_buffer buffer(content);
    const std::uint32_t total = length >= 8 ? load32(content.data() + 4) : 0;
    buffer.poison_from(length < 24 ? 0 : std::max<std::uint32_t>(total, 8));
    const ox_mkn_buffer descriptor = buffer.view();

    const listing listed = list_records(descriptor);
    ox_mkn_walk w{};
    const std::int32_t begun = ox_mkn_walk_begin(&w, &descriptor);
    // get_record gives bad_data exactly when the blob is refused.
    ox_mkn_record_header probe{0, 0, 0, 0};
    const bool refused =
        ox_mkn_get_record(&descriptor, nullptr, &probe, nullptr) == ox_mkn_bad_data;
    if (refused) {
        FUZZ_CHECK(begun == ox_mkn_bad_data && w.stop == ox_mkn_walk_rejected && w.data == nullptr,
                   "walk_begin on a refused blob: %d, stop %" PRIu32, begun, w.stop);
        FUZZ_CHECK(listed.code == ox_mkn_bad_data && listed.count == 0,
                   "the listing of a refused blob");
        check_stays_stopped(w, ox_mkn_bad_data);
        check_batches(w, {}, ox_mkn_bad_data, w, 4, false);
        check_cpp_layer(descriptor, {}, w);
        return;
    }
    FUZZ_CHECK(begun == ox_mkn_ok && w.stop == ox_mkn_walk_more && w.data == buffer.data() &&
                   w.offset == 24 && w.end == total,
               "walk_begin on an accepted blob: %d, stop %" PRIu32 ", offset %" PRIu32
               ", end %" PRIu32,
               begun, w.stop, w.offset, w.end);
    const ox_mkn_walk begun_walk = w;

    std::vector<walked_record> records;
    std::int32_t code = ox_mkn_ok;
    for (;;) {
        const std::uint32_t at = w.offset;
        walked_record r{};
        code = ox_mkn_walk_next(&w, &r.header, &r.payload);
        if (code != ox_mkn_ok) break;
        FUZZ_CHECK(
            w.stop == ox_mkn_walk_more && r.header.size >= 8 && w.offset == at + r.header.size &&
                w.offset <= total && r.payload == buffer.data() + at + 8,
            "record at %" PRIu32 ": size %" PRIu32 ", next %" PRIu32, at, r.header.size, w.offset);
        FUZZ_CHECK(records.size() < listed.headers.size(),
                   "the walk yields more records than listed");
        FUZZ_CHECK(std::memcmp(&r.header, &listed.headers[records.size()], 8) == 0,
                   "record %zu differs from the listing", records.size());
        records.push_back(r);
    }
    FUZZ_CHECK(records.size() == listed.headers.size(), "the walk yields %zu records, listed %d",
               records.size(), listed.count);
    const std::int32_t want = listed.code == ox_mkn_ok ? ox_mkn_end : listed.code;
    FUZZ_CHECK(code == want, "the walk ends with %d, the count mode with %d", code, listed.code);
    FUZZ_CHECK((code == ox_mkn_end) == (w.stop == ox_mkn_walk_end), "stop %" PRIu32 " for %d",
               w.stop, code);
    check_stop(w);
    check_stays_stopped(w, code);
    for (std::uint32_t capacity : {1u, 2u, 7u, 64u})
        check_batches(begun_walk, records, code, w, capacity, false);
    check_batches(begun_walk, records, code, w, 3, true);

    const std::size_t most = length == blob.size() ? 12 : 3;
    check_reads(descriptor, records, key, most);
    check_cpp_layer(descriptor, records, w);

    buffer.unpoison();
    FUZZ_CHECK(buffer.equals(content), "the walk changed the blob");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t *key = fuzz::key_for(in.u8());
    const std::uint8_t length_choice = in.u8();
    const std::uint8_t pad = in.u8();
    const std::vector<std::uint8_t> blob = in.rest();
    if (blob.size() > (1u << 16)) return 0;
    const auto n = static_cast<std::uint32_t>(blob.size());

    const std::vector<std::uint32_t> lengths =
        n >= 8 ? fuzz::descriptor_lengths(n, length_choice % 32u, {load32(blob.data() + 4)})
               : fuzz::descriptor_lengths(n, length_choice % 32u, {});
    for (std::uint32_t length : lengths) check_descriptor(blob, length, key, pad);

    ox_mkn_walk w{};
    FUZZ_CHECK(ox_mkn_walk_begin(&w, nullptr) == ox_mkn_bad_data && w.stop == ox_mkn_walk_rejected,
               "walk_begin on a null blob");
    return 0;
}
