// Allocation failures.  This binary is linked with
//   -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free
// so every heap call the statically linked library makes goes through the
// wrappers below.  A test arms the wrappers around a library call, makes the
// n-th allocation fail for n = 1, 2, ... until the call gets all it asks for,
// checks the documented result each time, and checks that every block the
// library allocated was released again.  The exported functions take no
// allocator: they use the C runtime heap, which is why it is wrapped here.
// (Inside, the dump takes its memory through a heap parameter, which
// tests/dump_test.cpp drives directly; this test covers the entry points as
// a program calls them.)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/stdout_capture.hpp"

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);
void __real_free(void *block);
}

namespace {

// The wrappers' state.  Allocations are counted, and may fail, only while
// armed; frees are always seen, so a block allocated while armed and
// released later is still accounted for.
struct heap_state {
    bool armed = false;
    unsigned attempts = 0;   // allocation calls seen while armed
    unsigned fail_at = 0;    // 1-based attempt that fails; 0: none fails
    bool fail_rest = false;  // every attempt from fail_at on fails
    bool injected = false;   // a failure was returned
    std::size_t live_count = 0;
    void *live[256] = {};  // blocks handed out while armed, not yet freed
};
heap_state heap;

bool take_failure() {
    if (!heap.armed) return false;
    ++heap.attempts;
    const bool fail = heap.fail_at != 0 && (heap.attempts == heap.fail_at ||
                                            (heap.fail_rest && heap.attempts > heap.fail_at));
    if (fail) heap.injected = true;
    return fail;
}

void remember(void *block) {
    if (block == nullptr) return;
    if (heap.live_count == sizeof heap.live / sizeof heap.live[0]) std::abort();
    heap.live[heap.live_count++] = block;
}

// Returns whether the block was one of those handed out while armed.
bool forget(void *block) {
    for (std::size_t i = 0; i < heap.live_count; ++i) {
        if (heap.live[i] == block) {
            heap.live[i] = heap.live[--heap.live_count];
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

void *__wrap_malloc(std::size_t size) {
    if (take_failure()) return nullptr;
    void *block = __real_malloc(size);
    if (heap.armed) remember(block);
    return block;
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
    if (take_failure()) return nullptr;
    void *block = __real_calloc(count, size);
    if (heap.armed) remember(block);
    return block;
}

void *__wrap_realloc(void *block, std::size_t size) {
    if (size != 0 && take_failure()) return nullptr;  // the old block stays valid
    const bool tracked = block != nullptr && forget(block);
    void *moved = __real_realloc(block, size);
    if (moved == nullptr && size != 0 && tracked) remember(block);  // not moved, still live
    if (moved != nullptr && (tracked || heap.armed)) remember(moved);
    return moved;
}

void __wrap_free(void *block) {
    if (block != nullptr) forget(block);
    __real_free(block);
}

}  // extern "C"

namespace {

// Arms the wrappers for one run: the fail_at-th allocation from now fails
// (all from then on with fail_rest); 0 lets every allocation through.
class failing_heap {
public:
    explicit failing_heap(unsigned fail_at, bool fail_rest = false) {
        heap.attempts = 0;
        heap.fail_at = fail_at;
        heap.fail_rest = fail_rest;
        heap.injected = false;
        heap.armed = true;
    }
    ~failing_heap() { heap.armed = false; }
    failing_heap(const failing_heap &) = delete;
    failing_heap &operator=(const failing_heap &) = delete;

    void disarm() { heap.armed = false; }
    bool injected() const { return heap.injected; }
    unsigned attempts() const { return heap.attempts; }
};

std::size_t live_blocks() { return heap.live_count; }

// More allocations than any single library call makes; a loop that reaches
// it has lost track of its end.
constexpr unsigned attempt_limit = 64;

const std::uint8_t key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// A blob from the store itself, both sections, one record scrambled.
std::vector<std::uint8_t> sample_blob() {
    ox_mkn_context *c = ox_mkn_init(3, 64, 32);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {};
    const std::int16_t gains[3] = {1, -2, 300};
    const std::uint32_t modes[2] = {9, 10};
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_s16, 7, gains, 3, nullptr), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_u32, 9 | ox_mkn_section_2, modes, 2, key),
              ox_mkn_ok);
    const auto blob = testing_support::copy_of(ox_mkn_prepare(c, ox_mkn_section_2));
    ox_mkn_uninit(c);
    return blob;
}

}  // namespace

TEST(AllocationFailure, InitReturnsNullAndKeepsNothing) {
    unsigned n = 1;
    for (;; ++n) {
        ASSERT_LE(n, attempt_limit);
        failing_heap run(n);
        ox_mkn_context *c = ox_mkn_init(7, 64, 32);
        run.disarm();
        if (run.injected()) {
            EXPECT_EQ(c, nullptr) << "allocation " << n << " failed";
            EXPECT_EQ(live_blocks(), 0u) << "allocation " << n << " failed";
            continue;
        }
        ASSERT_NE(c, nullptr);
        // One heap block per context, whatever its capacities.
        EXPECT_EQ(run.attempts(), 1u);
        EXPECT_EQ(live_blocks(), 1u);
        EXPECT_EQ(c->section1_capacity, 64u);
        EXPECT_EQ(c->section2_end, 64u);
        EXPECT_EQ(c->header.flags, 7u);
        ox_mkn_uninit(c);
        EXPECT_EQ(live_blocks(), 0u);
        break;
    }
    EXPECT_EQ(n, 2u) << "every allocation of ox_mkn_init was failed once";
}

TEST(AllocationFailure, ConversionReturnsNullAndLeavesTheBlob) {
    std::vector<std::uint8_t> blob = sample_blob();
    ASSERT_FALSE(blob.empty());
    const std::vector<std::uint8_t> original = blob;
    ox_mkn_buffer view = testing_support::view(blob);
    unsigned n = 1;
    for (;; ++n) {
        ASSERT_LE(n, attempt_limit);
        failing_heap run(n);
        ox_mkn_context *c = ox_mknt_to_mkn(&view);
        run.disarm();
        EXPECT_EQ(blob, original);
        if (run.injected()) {
            EXPECT_EQ(c, nullptr) << "allocation " << n << " failed";
            EXPECT_EQ(live_blocks(), 0u) << "allocation " << n << " failed";
            continue;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(run.attempts(), 1u);  // one block, one copy
        // The converted context prepares the same blob again.
        const ox_mkn_buffer again = ox_mkn_prepare(c, ox_mkn_section_1);
        EXPECT_EQ(testing_support::copy_of(again), original);
        ox_mkn_uninit(c);
        EXPECT_EQ(live_blocks(), 0u);
        break;
    }
    EXPECT_EQ(n, 2u);
}

// The store's record functions, the readers, the merge, the byte-order
// conversion and the scrambler are documented not to allocate: with every
// allocation failing they behave exactly as usual and ask for nothing.
TEST(AllocationFailure, AllocationFreePathsAskForNothing) {
    ox_mkn_context *destination = ox_mkn_init(0, 128, 64);
    ox_mkn_context *source = ox_mkn_init(0, 64, 32);
    ASSERT_NE(destination, nullptr);
    ASSERT_NE(source, nullptr);
    std::vector<std::uint8_t> blob = sample_blob();
    ASSERT_FALSE(blob.empty());
    ox_mkn_buffer view = testing_support::view(blob);
    const std::int16_t gains[3] = {4, 5, 6};
    std::uint32_t modes[2] = {};

    {
        failing_heap run(1, true);
        EXPECT_EQ(ox_mkn_add_record(source, ox_mkn_dfid_s16, 7, gains, 3, nullptr), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_add_record(source, ox_mkn_dfid_s16, 8 | ox_mkn_section_2, gains, 3, key),
                  ox_mkn_ok);
        EXPECT_EQ(ox_mkn_add_record(source, ox_mkn_dfid_s16, 7, gains, 2, nullptr), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_merge(destination, source), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_delete_record(source, ox_mkn_dfid_s16, 7), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_enable(source, 0), ox_mkn_ok);
        const ox_mkn_buffer prepared = ox_mkn_prepare(destination, ox_mkn_section_2);
        EXPECT_EQ(ox_mkn_is_valid(&prepared, OX_MKN_MAGIC), 1);
        EXPECT_EQ(ox_mkn_reset(source), ox_mkn_ok);

        EXPECT_EQ(ox_mkn_is_valid(&view, 0), 1);
        std::int32_t count = 0;
        EXPECT_EQ(ox_mkn_get_record_headers(&view, &count, nullptr), ox_mkn_ok);
        EXPECT_EQ(count, 3);
        ox_mkn_record_header listed[3] = {};
        EXPECT_EQ(ox_mkn_get_record_headers(&view, &count, listed), ox_mkn_ok);
        ox_mkn_record_header query{sizeof modes, ox_mkn_dfid_u32, 0, 9};
        EXPECT_EQ(ox_mkn_get_record(&view, key, &query, modes), ox_mkn_ok);
        EXPECT_EQ(modes[0], 9u);
        EXPECT_EQ(ox_mkn_change_endianness(&view), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_change_endianness(&view), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_transform_data(ox_mkn_transform_key(key), modes, sizeof modes), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_calculate_key_id(key), listed[2].key_id);

        EXPECT_EQ(run.attempts(), 0u);
        EXPECT_FALSE(run.injected());
    }
    ox_mkn_uninit(source);
    ox_mkn_uninit(destination);
    EXPECT_EQ(live_blocks(), 0u);
}

namespace {

// The dump's fixture: two data-name declarations, of which the later one
// gives the table while its body can be copied, and a blob with a plain
// named record, a plain record the table does not name, and a scrambled one.
const char dump_header_text[] =
    "typedef enum { EARLY = 7, } ox_mkn_dnid;\n"
    "/* the later declaration wins */\n"
    "typedef enum {\n"
    "    GAIN = 7,  // gain\n"
    "    MODE = 9,\n"
    "} ox_mkn_dnid;\n";

const std::int16_t dump_gains[3] = {1, -2, 300};
const std::uint8_t dump_level = 4;
const std::uint32_t dump_modes[2] = {9, 10};

// The bytes of values as a payload holds them, in host order.
template <typename T, std::size_t n>
std::string payload_bytes(const T (&values)[n]) {
    return std::string(reinterpret_cast<const char *>(values), sizeof values);
}

std::vector<std::uint8_t> dump_blob() {
    ox_mkn_context *c = ox_mkn_init(0, 64, 32);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return {};
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_s16, 7, dump_gains, 3, nullptr), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_u8, 5, &dump_level, 1, nullptr), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c, ox_mkn_dfid_u32, 9 | ox_mkn_section_2, dump_modes, 2, key),
              ox_mkn_ok);
    const auto blob = testing_support::copy_of(ox_mkn_prepare(c, ox_mkn_section_2));
    ox_mkn_uninit(c);
    return blob;
}

struct dump_case {
    const char *what;
    const char *header_text;
    const char *enum_name;
    std::uint8_t raw;
    std::string complete;  // the output when every allocation succeeds
    // The other outputs a single failed allocation may give, each with
    // whether some allocation must give it.
    std::vector<std::pair<std::string, bool>> degraded;
};

std::vector<dump_case> dump_cases() {
    const std::string raw_plain = payload_bytes(dump_gains) + static_cast<char>(dump_level);
    const std::string raw_modes = payload_bytes(dump_modes);
    return {
        {"text lines",
         dump_header_text,
         nullptr,
         0,
         "GAIN 1 -2 300\nUnknown_5:  4\nMODE 9 10\n",
         {
             // No copy of the later body: that declaration is passed over and
             // the earlier one names the records.
             {"EARLY 1 -2 300\nUnknown_5:  4\nUnknown_9:  9 10\n", true},
             // No memory for the table: no table at all.
             {"7:  1 -2 300\n5:  4\n9:  9 10\n", true},
             // No memory for an entry: a table in which every lookup fails.
             {"Unknown_7:  1 -2 300\nUnknown_5:  4\nUnknown_9:  9 10\n", false},
             // No copy of one name: that entry's name is empty.
             {" 1 -2 300\nUnknown_5:  4\nMODE 9 10\n", true},
             {"GAIN 1 -2 300\nUnknown_5:  4\n 9 10\n", true},
             // No working copy for the scrambled record: nothing for it.
             {"GAIN 1 -2 300\nUnknown_5:  4\n", true},
         }},
        {"raw payloads, caller's enumeration name",
         "typedef enum { GAIN = 7, MODE = 9, } my_names;\n",
         "my_names",
         1,
         raw_plain + raw_modes,
         {{raw_plain, true}}},
    };
}

}  // namespace

// Every allocation of one dump call fails in turn: the call still returns
// ox_mkn_ok, prints one of the documented degraded outputs, leaves the blob
// as it was and releases everything it allocated.  Each degradation that
// this fixture can show is shown by some allocation.
TEST(AllocationFailure, DumpDegradesAsDocumented) {
    std::vector<std::uint8_t> blob = dump_blob();
    ASSERT_FALSE(blob.empty());
    const std::vector<std::uint8_t> original = blob;
    const ox_mkn_buffer view = testing_support::view(blob);

    for (const dump_case &c : dump_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<bool> seen(c.degraded.size(), false);
        unsigned n = 1;
        for (;; ++n) {
            ASSERT_LE(n, attempt_limit);
            testing_support::stdout_capture capture;
            failing_heap run(n);
            const std::int32_t result =
                ox_mkn_print_record(&view, c.header_text, c.enum_name, 0, c.raw, key);
            run.disarm();
            const std::string out = capture.finish();
            EXPECT_EQ(result, ox_mkn_ok) << "allocation " << n << " failed";
            EXPECT_EQ(blob, original);
            EXPECT_EQ(live_blocks(), 0u) << "allocation " << n << " failed";
            if (!run.injected()) {
                EXPECT_EQ(out, c.complete);
                break;
            }
            bool documented = out == c.complete;  // e.g. a table that was replaced anyway
            for (std::size_t i = 0; i < c.degraded.size(); ++i) {
                if (out == c.degraded[i].first) documented = seen[i] = true;
            }
            EXPECT_TRUE(documented) << "allocation " << n << " failed; printed:\n" << out;
        }
        EXPECT_GT(n, 1u) << "the dump allocated nothing";
        for (std::size_t i = 0; i < c.degraded.size(); ++i) {
            if (c.degraded[i].second) {
                EXPECT_TRUE(seen[i]) << "no failed allocation printed:\n" << c.degraded[i].first;
            }
        }
    }
}

// ox_mkn_inspect allocates one block, for the layout of a blob of two
// records or more, and frees it before returning.  Without it the layout is
// ox_mkn_layout_unknown and every other field is as with it.
TEST(AllocationFailure, InspectionWithoutMemoryHasNoLayout) {
    std::vector<std::uint8_t> blob = sample_blob();
    ASSERT_FALSE(blob.empty());
    const ox_mkn_buffer view = testing_support::view(blob);
    ox_mkn_inspection full{};
    full.struct_size = sizeof full;
    {
        failing_heap run(0);
        ASSERT_EQ(ox_mkn_inspect(&view, &full), ox_mkn_ok);
        EXPECT_EQ(run.attempts(), 1u);
    }
    EXPECT_EQ(live_blocks(), 0u);
    ASSERT_EQ(full.problem, ox_mkn_problem_none);
    EXPECT_EQ(full.layout, ox_mkn_layout_filler);

    ox_mkn_inspection degraded{};
    degraded.struct_size = sizeof degraded;
    {
        failing_heap run(1);
        ASSERT_EQ(ox_mkn_inspect(&view, &degraded), ox_mkn_ok);
        EXPECT_TRUE(run.injected());
    }
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_EQ(degraded.layout, ox_mkn_layout_unknown);
    EXPECT_EQ(degraded.section1_records, 0u);
    EXPECT_EQ(degraded.section2_offset, 0u);
    ox_mkn_inspection expected = full;
    std::memset(&expected.layout, 0,
                sizeof expected - offsetof(ox_mkn_inspection, layout));  // the layout's fields
    EXPECT_EQ(std::memcmp(&degraded, &expected, sizeof expected), 0);

    // One record, or none: nothing to tell apart, nothing allocated.
    std::vector<std::uint8_t> single = testing_support::blob_builder().record(2, 1, {7}).build();
    const ox_mkn_buffer single_view = testing_support::view(single);
    ox_mkn_inspection one{};
    one.struct_size = sizeof one;
    {
        failing_heap run(1, true);
        ASSERT_EQ(ox_mkn_inspect(&single_view, &one), ox_mkn_ok);
        EXPECT_EQ(run.attempts(), 0u);
    }
    EXPECT_EQ(one.layout, ox_mkn_layout_one_section);
}

namespace {

int append_text(void *context, const char *text, std::size_t length) {
    static_cast<std::string *>(context)->append(text, length);
    return 0;
}

}  // namespace

// Each allocation of the comparison failing in turn: the text is written
// whole or not at all, and nothing is kept.
TEST(AllocationFailure, DiffTextWholeOrNothing) {
    std::vector<std::uint8_t> a = sample_blob();
    ASSERT_FALSE(a.empty());
    std::vector<std::uint8_t> b = a;
    b[24 + 8 + 2] ^= 1;  // a byte of the gains
    const ox_mkn_buffer va = testing_support::view(a);
    const ox_mkn_buffer vb = testing_support::view(b);
    std::string whole;
    ASSERT_EQ(ox_mkn_write_diff(&va, &vb, nullptr, key, 8, 0, append_text, &whole), ox_mkn_ok);
    ASSERT_NE(whole.find("changed: s16 name 7\n"), std::string::npos) << whole;
    for (unsigned fail_at = 1;; ++fail_at) {
        ASSERT_LT(fail_at, attempt_limit);
        std::string text;
        std::int32_t code = 0;
        bool injected = false;
        {
            failing_heap run(fail_at);
            code = ox_mkn_write_diff(&va, &vb, nullptr, key, 8, 0, append_text, &text);
            injected = run.injected();
        }
        EXPECT_EQ(live_blocks(), 0u) << fail_at;
        if (!injected) {
            EXPECT_EQ(code, ox_mkn_ok);
            EXPECT_EQ(text, whole);
            break;
        }
        EXPECT_EQ(code, ox_mkn_no_memory) << fail_at;
        EXPECT_EQ(text, "") << fail_at;
    }
}
