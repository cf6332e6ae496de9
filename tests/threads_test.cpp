// The library's thread-safety promise, exercised: many threads read, walk,
// list, convert to contexts and dump one shared blob that nobody changes,
// while other threads build, prepare, merge, delete from and convert
// contexts and blobs of their own.  Every thread's every result must equal
// what one thread got alone beforehand.  In the tsan build ThreadSanitizer
// watches the same run, so a data race anywhere (the library's code, its
// tables, the run-time choice of kernel paths) fails it too.
// The C++ layer's checks of views are on in every build of this test.
#define OX_MKN_CHECK_VIEWS 1
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ox_mkn.h"
#include "ox_mkn.hpp"
#include "support/context_ptr.hpp"
#include "support/stdout_capture.hpp"

using testing_support::context_ptr;
using testing_support::make_context;

namespace {

// One thread first runs read_shared on the shared blob and write_own for each writer number, and
// the results it gets become the expected values. Ten threads then leave a latch together and
// repeat the same calls, comparing whole result structs with == and counting mismatches in
// atomics. Failed library calls mostly become odd values in those structs, so the comparison
// catches them. The dump's text goes to the standard output that all threads share, so it stays
// out of the structs and is checked by total length after the join.
constexpr int reader_threads = 6;
constexpr int writer_threads = 4;
// Rounds per thread: 6 * 400 = 2400 shared reads, each printing one dump, and 4 * 400 = 1600
// writer runs.
constexpr int rounds = 400;

constexpr std::uint8_t key[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                  0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
// The numbers match the name ids that fill() adds, without the section bit. SERIAL = 4 is the one
// the test looks up and searches for in the dump.
constexpr char names_text[] =
    "typedef enum { GAIN = 1, LEVELS = 2, LABEL = 3, SERIAL = 4, TEMPERATURES = 5, OFFSET = 6, "
    "COUNTS = 7, } ox_mkn_dnid;";

using bytes = std::vector<std::uint8_t>;
using header_fields = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint16_t>;

header_fields fields(const ox_mkn_record_header &h) {
    return {h.size, h.data_format, h.key_id, h.name_id};
}

// A buffer from ox_mkn_prepare is a view of the context's memory, so results are copied out before
// the context is used again.
bytes copy_of(const ox_mkn_buffer &blob) {
    const auto *p = static_cast<const std::uint8_t *>(blob.data);
    return bytes(p, p + blob.length);
}

// Records of every element width, plain and scrambled, in both sections.
// variant shifts the values, so that every writer builds a blob of its own.
void fill(ox_mkn_context *c, int variant) {
    // Variants run from 0 (the shared blob) to 4, so the narrowing loses nothing. Counting 8
    // header bytes each, the section 1 records take 16 + 32 + 20 + 16 = 84 bytes and the section 2
    // records 12 + 20 + 32 = 64; the sizes given to make_context must leave room for them.
    const auto v = static_cast<std::int16_t>(variant);
    const std::int16_t gain[] = {1, -2, 300, v};
    const double levels[] = {0.25, -3.0, 1e10 + v};
    const char label[] = "left channel";
    const std::uint32_t serial[] = {20240611u + static_cast<std::uint32_t>(variant)};
    const float temperatures[] = {21.5f, 22.0f, 22.75f};
    const std::int32_t offset[] = {98304, -16384};  // s16q16: 1.5, -0.25
    // The last value sits at the top of the range: 2^64 - 1 for variant 0, 2^64 - 2 for variant 1.
    const std::uint64_t counts[] = {1, 1ull << 40, ~0ull - static_cast<std::uint64_t>(variant)};
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_s16, 1, gain, 4, nullptr), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_f64, 2, levels, 3, key), ox_mkn_ok);
    // The length 12 leaves out the literal's terminating zero.
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_char, 3, label, 12, nullptr), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_u32, 4 | ox_mkn_section_2, serial, 1, key),
              ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_f32, 5 | ox_mkn_section_2, temperatures, 3, nullptr),
              ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_s16q16, 6, offset, 2, key), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_u64, 7 | ox_mkn_section_2, counts, 3, key),
              ox_mkn_ok);
}

// Everything the readers learn from the shared blob.
struct read_results {
    int valid = 0;
    std::int32_t count = 0;
    std::vector<header_fields> listed;
    std::vector<header_fields> walked;
    std::vector<std::uint32_t> payload_offsets;
    std::vector<bytes> payloads;   // descrambled with the key where scrambled
    std::vector<bytes> looked_up;  // ox_mkn_get_record with the key, by format and name
    std::int32_t walk_end = 0;
    bytes converted;  // ox_mknt_to_mkn, prepared with both sections
    std::uint32_t byte_sum = 0;
    // Only the dump's return code; -1 until the call is made.
    std::int32_t dumped = -1;
    std::string name_of_serial;

    // A field added above is compared automatically, so it must come out the same on every run and
    // in every thread.
    bool operator==(const read_results &) const = default;
};

read_results read_shared(const ox_mkn_buffer &blob) {
    read_results r;
    r.valid = ox_mkn_is_valid(&blob, OX_MKN_MAGIC);
    // Null headers ask for the count alone. A failure overwrites whatever count was left, and -1
    // then gives an empty vector below.
    if (ox_mkn_get_record_headers(&blob, &r.count, nullptr) != ox_mkn_ok) r.count = -1;
    std::vector<ox_mkn_record_header> headers(r.count > 0 ? static_cast<std::size_t>(r.count) : 0);
    std::int32_t capacity = r.count;
    if (ox_mkn_get_record_headers(&blob, &capacity, headers.data()) == ox_mkn_ok) {
        for (const auto &h : headers) r.listed.push_back(fields(h));
    }

    ox_mkn_walk walk;
    ox_mkn_record_header header;
    const void *payload = nullptr;
    std::int32_t code = ox_mkn_walk_begin(&walk, &blob);
    // The begin code decides whether the loop is entered, and each later code is assigned inside
    // the condition. Whatever ends the walk, the normal end or a break, is therefore still in code
    // for walk_end.
    while (code == ox_mkn_ok && (code = ox_mkn_walk_next(&walk, &header, &payload)) == ox_mkn_ok) {
        r.walked.push_back(fields(header));
        r.payload_offsets.push_back(
            static_cast<std::uint32_t>(static_cast<const std::uint8_t *>(payload) -
                                       static_cast<const std::uint8_t *>(blob.data)));
        // The walk stops at a record smaller than its 8-byte header, so this subtraction cannot
        // wrap.
        bytes values(header.size - OX_MKN_RECORD_HEADER_SIZE);
        if (ox_mkn_read_payload(&header, payload, header.key_id != 0 ? key : nullptr, values.data(),
                                static_cast<std::uint32_t>(values.size())) != ox_mkn_ok) {
            values.clear();
        }
        r.payloads.push_back(values);
        // The filler's payload is already stored, so payloads gets eight entries here and
        // looked_up seven.
        if (header.name_id == 0) continue;  // the filler
        // The lookup takes two calls: with a null destination the first leaves the size to fetch
        // in query.size, and the second copies that many bytes.
        ox_mkn_record_header query = {0, header.data_format, 0, header.name_id};
        bytes found;
        if (ox_mkn_get_record(&blob, key, &query, nullptr) == ox_mkn_ok) {
            found.resize(query.size);
            // One 0xEE byte marks a failed copy, while an empty entry marks a failed size query.
            // The smallest real payload is SERIAL's 4 bytes, so neither passes for data.
            if (query.size == 0 || ox_mkn_get_record(&blob, key, &query, found.data()) != ox_mkn_ok)
                found.assign(1, 0xEE);
        }
        r.looked_up.push_back(found);
    }
    r.walk_end = code;

    // The conversion yields a context owned by this call, so preparing it does not touch the
    // context behind the shared blob.
    const context_ptr converted(ox_mknt_to_mkn(&blob));
    if (converted) r.converted = copy_of(ox_mkn_prepare(converted.get(), ox_mkn_section_2));
    r.byte_sum = ox_mkn_get_8bit_checksum(static_cast<const std::uint8_t *>(blob.data) + 24,
                                          blob.length - 24);
    r.dumped = ox_mkn_print_record(&blob, names_text, nullptr, 0, 0, key);

    ox_mkn_enum_table *table = ox_mkn_read_name_table(names_text, nullptr);
    const char *name = table != nullptr ? ox_mkn_find_record_name(table, 4) : nullptr;
    // Copied into a string before the table is freed, so the result does not depend on the table's
    // lifetime.
    r.name_of_serial = name != nullptr ? name : "(none)";
    ox_mkn_free_name_table(table);
    return r;
}

// Everything a writer does with contexts and blobs of its own.
struct write_results {
    bytes prepared;
    bytes first_section;
    std::int32_t merged = -1;
    bytes merged_blob;
    bytes swapped;  // keyed conversion of a copy
    // Starts at ~0u, so a count that was never written cannot pass for the expected 0.
    std::uint32_t other_keys = ~0u;
    bool swapped_back = false;
    bool swapped_in_place_and_back = false;
    bytes after_delete;
    bytes after_reset;

    bool operator==(const write_results &) const = default;
};

// The order matters: merging and swapping need the full set of records, so the delete and the
// reset come last. If no context can be made, the defaults returned fail the single-thread checks.
write_results write_own(int variant) {
    write_results r;
    const context_ptr c = make_context(200, 120, static_cast<std::uint32_t>(variant));
    if (!c) return r;
    fill(c.get(), variant);
    const ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    r.prepared = copy_of(blob);
    r.first_section = copy_of(ox_mkn_prepare(c.get(), 0));

    const context_ptr d = make_context(300, 300);
    if (d) {
        r.merged = ox_mkn_merge(d.get(), c.get());
        r.merged_blob = copy_of(ox_mkn_prepare(d.get(), ox_mkn_section_2));
    }

    bytes copy = r.prepared;
    ox_mkn_buffer copy_view{copy.data(), static_cast<std::uint32_t>(copy.size())};
    if (ox_mkn_change_endianness_with_key(&copy_view, key, &r.other_keys) == ox_mkn_ok) {
        // Kept before the next call turns the same bytes back.
        r.swapped = copy;
        r.swapped_back = ox_mkn_change_endianness_with_key(&copy_view, key, nullptr) == ox_mkn_ok &&
                         copy == r.prepared;
    }
    // The context's own view, turned round and back while nobody else uses it.
    const ox_mkn_buffer own = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    // The && runs the steps left to right: swap, swap back, compare. The second swap also puts the
    // context back in host order for the delete below.
    r.swapped_in_place_and_back = ox_mkn_change_endianness(&own) == ox_mkn_ok &&
                                  ox_mkn_change_endianness(&own) == ox_mkn_ok &&
                                  copy_of(own) == r.prepared;

    if (ox_mkn_delete_record(c.get(), ox_mkn_dfid_f64, 2) == ox_mkn_ok)
        r.after_delete = copy_of(ox_mkn_prepare(c.get(), ox_mkn_section_2));
    if (ox_mkn_reset(c.get()) == ox_mkn_ok)
        r.after_reset = copy_of(ox_mkn_prepare(c.get(), ox_mkn_section_2));
    return r;
}

}  // namespace

TEST(Threads, SharedReadersAndIndependentWritersSeeWhatOneThreadSees) {
    const context_ptr shared = make_context(300, 200, 0x5eed);
    ASSERT_TRUE(shared);
    fill(shared.get(), 0);
    // Prepared once, before any thread starts; the context must stay alive and unchanged until the
    // joins.
    const ox_mkn_buffer blob = ox_mkn_prepare(shared.get(), ox_mkn_section_2);
    const bytes shared_bytes = copy_of(blob);

    // What one thread sees, with the dump's text captured once.
    read_results read_alone;
    const std::string dump_alone =
        testing_support::captured_stdout([&] { read_alone = read_shared(blob); });
    ASSERT_EQ(read_alone.valid, 1);
    ASSERT_EQ(read_alone.count, 8);  // seven records and the filler
    ASSERT_EQ(read_alone.walk_end, ox_mkn_end);
    ASSERT_EQ(read_alone.dumped, ox_mkn_ok);
    ASSERT_EQ(read_alone.name_of_serial, "SERIAL");
    ASSERT_EQ(read_alone.converted, shared_bytes);
    // SERIAL is stored scrambled, so finding its number shows that the dump applied the key.
    // Variant 0 adds nothing to 20240611.
    ASSERT_NE(dump_alone.find("SERIAL 20240611"), std::string::npos) << dump_alone;
    std::vector<write_results> written_alone;
    for (int w = 0; w < writer_threads; ++w) {
        // Entry w holds the result of variant w + 1, as the writer threads expect. The vector is
        // complete before they start and is only read afterwards.
        written_alone.push_back(write_own(w + 1));
        ASSERT_EQ(written_alone.back().merged, ox_mkn_ok);
        ASSERT_EQ(written_alone.back().other_keys, 0u);
        ASSERT_TRUE(written_alone.back().swapped_back);
        ASSERT_TRUE(written_alone.back().swapped_in_place_and_back);
        ASSERT_FALSE(written_alone.back().after_delete.empty());
    }

    std::atomic<int> read_mismatches{0};
    std::atomic<int> write_mismatches{0};
    std::string dumped;
    {
        // The redirection affects the whole process, so it is set up before the first thread can
        // print and undone only after the last has finished.
        testing_support::stdout_capture out;
        // The count must equal the number of threads started below; with a larger one they would
        // all wait forever and the joins would hang.
        std::latch start(reader_threads + writer_threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < reader_threads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < rounds; ++i)
                    if (!(read_shared(blob) == read_alone)) ++read_mismatches;
            });
        }
        for (int w = 0; w < writer_threads; ++w) {
            // w is captured by value because the loop changes it while the thread is running.
            threads.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int i = 0; i < rounds; ++i)
                    if (!(write_own(w + 1) == written_alone[static_cast<std::size_t>(w)]))
                        ++write_mismatches;
            });
        }
        for (auto &t : threads) t.join();
        dumped = out.finish();
    }
    EXPECT_EQ(read_mismatches.load(), 0);
    EXPECT_EQ(write_mismatches.load(), 0);
    // Every dump printed all of its text (the threads' lines interleave).
    EXPECT_EQ(dumped.size(), dump_alone.size() * reader_threads * rounds);
    EXPECT_EQ(copy_of(blob), shared_bytes);
}

// The C++ layer's checks of views across threads: readers check their own
// copies of a store's view, and an iterator of one, while the store's
// thread changes the store.  The store's change count is atomic, so these
// checks are no data race of their own (ThreadSanitizer watches in the
// tsan build); a reader stops the program with the check's message once it
// sees the change.  The readers never touch the store's bytes.  (The
// death test forks while this process has one thread, so its fast style
// does; the threadsafe style would run the program again, which an
// emulated cross build cannot.)
TEST(ThreadsDeathTest, ChecksOfViewsBesideTheStoresThreadAreNoRace) {
    EXPECT_DEATH(
        {
            auto s = *ox::mkn::store::create(64, 64);
            (void)s.add(1, std::string_view("a"));
            const ox::mkn::blob_view view = s.prepare(ox::mkn::blob_scope::first_section);
            std::latch start(reader_threads + 1);
            std::vector<std::thread> readers;
            for (int t = 0; t < reader_threads; ++t) {
                readers.emplace_back([&view, &start, t] {
                    const ox::mkn::blob_view mine = view;
                    const ox::mkn::record_iterator it = mine.records().begin();
                    start.arrive_and_wait();
                    for (;;) {
                        if (t % 2 == 0)
                            (void)mine.bytes();
                        else
                            (void)it->name_id;
                    }
                });
            }
            start.arrive_and_wait();
            (void)s.add(2, std::string_view("b"), ox::mkn::section::second);
            for (auto &r : readers) r.join();
        },
        "a view of a store used after the store was changed");
}
