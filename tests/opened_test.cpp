// Opened blobs: the problem in words with its numbers (every kind, both byte
// orders), the host-order copy of either order with and without a key (the
// input never written), where a record lies in a layout, and a store's own
// description of its blob (the filler lookalike at the end of section 1, and
// the store's description against ox_mkn_inspect on random stores).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/context_ptr.hpp"
#include "support/order_fields.hpp"
#include "support/peer_blob.hpp"

using testing_support::bytes;
using testing_support::fields;
using testing_support::inspected;
using testing_support::make_context;
using testing_support::producer_order;

namespace {

// Runs ox_mkn_problem_message on the bytes of b and returns its text. An available of 0 leaves the
// vector's own length as the number of bytes there are; a nonzero one stands for the size of a
// longer file of which b is only the start. The const_cast is there only because ox_mkn_buffer
// holds a non-const pointer.
std::string message_of(const bytes &b, std::uint64_t available = 0) {
    const ox_mkn_buffer buffer{const_cast<std::uint8_t *>(b.data()),
                               static_cast<std::uint32_t>(b.size())};
    char text[512];
    const std::size_t n = ox_mkn_problem_message(&buffer, available, text, sizeof text);
    // The call returns the length of the whole message even when it had to cut it, so a result
    // under 512 shows that nothing was cut. The strlen check then shows that the count leaves out
    // the terminator.
    EXPECT_LT(n, sizeof text);
    EXPECT_EQ(std::strlen(text), n);
    return text;
}

// Writes the form the checksum message uses: eight lowercase digits with leading zeros. The 11
// chars are "0x", the 8 digits and the terminator.
std::string hex32(std::uint32_t v) {
    char s[11];
    std::snprintf(s, sizeof s, "0x%08x", v);
    return s;
}

// The parameter is the byte order the input blobs are written in. The wanted texts don't depend on
// it: numbers must come out the same from a little-endian and a big-endian blob.
class problem_words : public testing::TestWithParam<producer_order> {};

TEST_P(problem_words, every_kind_with_its_numbers) {
    const producer_order order = GetParam();
    // Each call starts a fresh builder with only a header in it, so no case inherits records from
    // the one before. good() adds a valid record of 11 bytes, which puts the next record at 24 +
    // 11 = 35.
    const auto f = [order] { return fields(order).header(0); };
    struct word_case {
        const char *what;
        bytes input;
        std::string want;
        std::uint64_t available = 0;
    };
    std::vector<word_case> cases;
    cases.push_back({"no bytes", {}, "not an MKNT blob: no bytes"});
    // Sealed first and cut afterwards, so the magic and the size word are right and the length of
    // 10 is the only thing wrong.
    bytes cut = f().good().sealed();
    cut.resize(10);
    cases.push_back(
        {"ten bytes", cut, "not an MKNT blob: fewer bytes than a blob header (24): 10 bytes"});
    bytes letters = f().good().sealed();
    std::memcpy(letters.data(), "ABCD", 4);
    cases.push_back({"a printable magic", letters,
                     "not an MKNT blob: the first word is the magic in neither byte order: it "
                     "starts with \"ABCD\", and an MKNT blob with \"MKNT\" (little-endian) or "
                     "\"TNKM\" (big-endian)"});
    bytes binary = f().good().sealed();
    // None of the four bytes lies in the printable range 0x20 to 0x7E, so the message shows them
    // in hex. They appear in stored order, 0102fe7f, whichever order the blob is in.
    std::memcpy(binary.data(), "\x01\x02\xfe\x7f", 4);
    cases.push_back({"a magic of other bytes", binary,
                     "not an MKNT blob: the first word is the magic in neither byte order: it "
                     "starts with the bytes 0102fe7f, not \"MKNT\" or \"TNKM\""});
    // A header alone is 24 bytes. Only the size word at offset 4 is lowered to 23; the 24 bytes
    // stay, so the message is about the word and not about missing bytes.
    bytes below = f().sealed();
    f().set(below, 4, 23);
    cases.push_back({"size 23", below, "the size word is smaller than the header: 23 bytes"});
    // Dropping the last byte leaves the size word at 35 over 34 bytes.
    bytes short_by_one = f().good().sealed();  // 35 bytes
    short_by_one.pop_back();
    cases.push_back({"one byte short", short_by_one,
                     "truncated: the size word claims more bytes than there are: 35, and there "
                     "are only 34"});
    // A header read alone from a file of 34 bytes says the same.
    cases.push_back({"a header of a file one byte short",
                     bytes(short_by_one.begin(), short_by_one.begin() + 24),
                     "truncated: the size word claims more bytes than there are: 35, and there "
                     "are only 34",
                     34});
    // Three loose bytes after the first record make the blob 35 + 3 = 38 long, too few for the
    // 8-byte record header expected at 35.
    cases.push_back({"a tail of 3", f().good().fill(3).sealed(),
                     "record 2 at offset 35: fewer than 8 bytes left for a record header: 3 "
                     "before the blob's end at 38"});
    // Records are counted from 1 in the messages: after two good ones the third starts at 24 + 11
    // + 11 = 46.
    cases.push_back({"size 0", f().good().good().record(0, 2, 9, 0).sealed(),
                     "record 3 at offset 46: a record of size 0"});
    cases.push_back({"size 5", f().good().record(5, 2, 9, 3).sealed(),
                     "record 2 at offset 35: a record smaller than its own 8-byte header: size 5"});
    // The size word says 200 while the record really has 8 + 4 = 12 bytes, so the blob ends at 35
    // + 12 = 47.
    cases.push_back({"size 200", f().good().record(200, 2, 9, 4).sealed(),
                     "record 2 at offset 35: a record that reaches past the blob's end: size "
                     "200, and the blob ends at 47"});
    cases.push_back({"valid", f().good().sealed(), "a valid blob"});
    for (const word_case &c : cases) EXPECT_EQ(message_of(c.input, c.available), c.want) << c.what;

    // Kept out of the table because the wanted text contains both computed sums, which come from
    // inspecting the same bytes. Overwriting the word at offset 20 leaves the magic, the size and
    // the records valid, so the checksum is the first problem found.
    bytes bad_sum = f().good().sealed();
    f().set(bad_sum, 20, 0x12345678);
    const ox_mkn_inspection in = inspected(bad_sum);
    ASSERT_EQ(in.problem, ox_mkn_problem_checksum);
    EXPECT_EQ(message_of(bad_sum),
              "the checksum holds by neither rule (byte sum of the records, word sum of the blob): "
              "it is 0x12345678, the byte sum " +
                  hex32(in.byte_sum) + ", the word sum " + hex32(in.word_sum));
}

// Whatever the host's order, one of the two runs reads a blob in the opposite order.
INSTANTIATE_TEST_SUITE_P(orders, problem_words,
                         testing::Values(producer_order::little, producer_order::big));

// The snprintf contract: the result is the full length, the text is cut to capacity - 1
// characters, and a terminator follows.
TEST(problem_words, cut_to_the_capacity_like_snprintf) {
    const bytes b = fields(producer_order::little).header(0).good().record(0, 2, 9, 0).sealed();
    const std::string whole = message_of(b);
    const ox_mkn_buffer buffer{const_cast<std::uint8_t *>(b.data()),
                               static_cast<std::uint32_t>(b.size())};
    // With no destination and a capacity of 0 the call only measures.
    EXPECT_EQ(ox_mkn_problem_message(&buffer, 0, nullptr, 0), whole.size());
    // The message here is "record 2 at offset 35: a record of size 0", 41 characters. Capacity 1
    // leaves an empty string, 7 leaves "record", and 41 loses the final 0, because the terminator
    // needs a place too.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{7}, whole.size()}) {
        // The four '#' after the capacity are guards: a terminator written one place too far would
        // replace the first of them.
        std::string text(capacity + 4, '#');
        EXPECT_EQ(ox_mkn_problem_message(&buffer, 0, text.data(), capacity), whole.size());
        EXPECT_EQ(std::string(text.c_str()), whole.substr(0, capacity - 1)) << capacity;
        EXPECT_EQ(text.substr(capacity), "####") << "written past the capacity";
    }
    EXPECT_EQ(ox_mkn_problem_message(nullptr, 0, nullptr, 0), 0u);
}

// A store blob in both sections with a plain record of 2-byte elements and
// one of 4-byte elements scrambled under key.
const std::uint8_t key[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                              0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};

// Builds the input of the open_blob tests. The first record takes 24 to 38 (8 + 3 * 2 bytes),
// section 2 starts at 24 + 64 = 88, and its record of 8 + 2 * 4 bytes ends the blob at 104. The
// gap from 38 to 88 is the filler.
bytes host_blob() {
    auto store = make_context(64, 64);
    const std::int16_t gain[3] = {1, -2, 300};
    const std::int32_t serial[2] = {20240611, -7};
    EXPECT_EQ(ox_mkn_add_record(store.get(), ox_mkn_dfid_s16, 1, gain, 3, nullptr), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(store.get(), ox_mkn_dfid_s32, 2 | ox_mkn_section_2, serial, 2, key),
              ox_mkn_ok);
    const ox_mkn_buffer blob = ox_mkn_prepare(store.get(), ox_mkn_section_2);
    const auto *p = static_cast<const std::uint8_t *>(blob.data);
    // Copied into a vector because the store is released when this function returns.
    return bytes(p, p + blob.length);
}

// Takes b by value and converts that copy in place, so the caller's blob keeps its order. With the
// key, a record scrambled under it stays readable with the key afterwards; with null its scrambled
// bytes are reversed as they are.
bytes converted(bytes b, const std::uint8_t *with) {
    const ox_mkn_buffer buffer{b.data(), static_cast<std::uint32_t>(b.size())};
    EXPECT_EQ(ox_mkn_change_endianness_with_key(&buffer, with, nullptr), ox_mkn_ok);
    return b;
}

struct opened {
    std::int32_t code;
    bytes copy;
    ox_mkn_inspection inspection;
    std::uint32_t other_keys;
};

// Calls ox_mkn_open_blob with every output prefilled, so that a test can tell an untouched output
// from a written one: 0xCC in the copy, 0xEEEEEEEE in other_keys, where 0 is a real answer. It
// also checks that the call keeps off the input and stays within capacity.
opened open_of(const bytes &input, const std::uint8_t *with, std::uint32_t capacity) {
    // The const_cast below takes away the compiler's protection of input, so its bytes are
    // compared after the call instead.
    const bytes before = input;
    opened o{0, bytes(capacity + 8, 0xCC), {}, 0xEEEEEEEE};
    // The caller states the size of its struct before the call; a size too small for the first
    // version is refused.
    o.inspection.struct_size = sizeof o.inspection;
    const ox_mkn_buffer buffer{const_cast<std::uint8_t *>(input.data()),
                               static_cast<std::uint32_t>(input.size())};
    o.code = ox_mkn_open_blob(&buffer, with, o.copy.data(), capacity, &o.inspection, &o.other_keys);
    EXPECT_EQ(input, before) << "the input was written";
    for (std::size_t i = capacity; i < o.copy.size(); ++i)
        EXPECT_EQ(o.copy[i], 0xCC) << "written past the capacity at " << i;
    // Drops the eight guard bytes, so tests can compare the copy with a whole expected blob.
    o.copy.resize(capacity);
    return o;
}

// Reads the two serial numbers back through the normal reader. out is a reference to an array,
// which makes sizeof out the 8 payload bytes and not the size of a pointer.
std::int32_t serial_read(bytes b, const std::uint8_t *with, std::int32_t (&out)[2]) {
    const ox_mkn_buffer buffer{b.data(), static_cast<std::uint32_t>(b.size())};
    // A nonzero size asks for that many payload bytes; 0 would only ask for the payload's length.
    ox_mkn_record_header query{sizeof out, ox_mkn_dfid_s32, 0, 2};
    return ox_mkn_get_record(&buffer, with, &query, out);
}

TEST(open_blob, either_order_becomes_host_order_once_and_the_input_stays) {
    const bytes host = host_blob();
    const bytes opposite = converted(host, key);  // a peer's blob, converted with the key
    const auto size = static_cast<std::uint32_t>(host.size());

    // input refers to vectors that outlive the table, while want is a value because one row builds
    // it on the spot with converted().
    struct open_case {
        const char *what;
        const bytes &input;
        const std::uint8_t *key;
        bytes want;
        std::uint32_t order;
        std::uint32_t other_keys;
    };
    const open_case cases[] = {
        {"host order, no key", host, nullptr, host, ox_mkn_order_host, 0},
        {"host order, a key", host, key, host, ox_mkn_order_host, 0},
        // With the key the peer's scrambled record comes back as it was.
        {"opposite order, the key", opposite, key, host, ox_mkn_order_opposite, 0},
        // Without it the scrambled record is converted as stored, and counted.
        {"opposite order, no key", opposite, nullptr, converted(opposite, nullptr),
         ox_mkn_order_opposite, 1},
    };
    for (const open_case &c : cases) {
        const opened o = open_of(c.input, c.key, size);
        ASSERT_EQ(o.code, ox_mkn_ok) << c.what;
        EXPECT_EQ(o.copy, c.want) << c.what;
        EXPECT_EQ(o.other_keys, c.other_keys) << c.what;
        EXPECT_EQ(o.inspection.byte_order, c.order) << c.what;
        EXPECT_EQ(o.inspection.problem, ox_mkn_problem_none) << c.what;
        EXPECT_EQ(o.inspection.size, size) << c.what;
        EXPECT_EQ(o.inspection.layout, ox_mkn_layout_filler) << c.what;
    }
    std::int32_t serial[2] = {};
    // An equal copy still holds the record scrambled. Reading it with the key shows that the
    // values themselves survived the change of order.
    ASSERT_EQ(serial_read(open_of(opposite, key, size).copy, key, serial), ox_mkn_ok);
    EXPECT_EQ(serial[0], 20240611);
    EXPECT_EQ(serial[1], -7);

    // Bytes after the size are not part of the blob: not copied.
    bytes longer = opposite;
    // Gives 107 bytes and a capacity of 107 for a blob of 104: the first 104 bytes of the copy are
    // the blob and the last three must keep their 0xCC.
    longer.insert(longer.end(), {1, 2, 3});
    const opened o = open_of(longer, key, static_cast<std::uint32_t>(longer.size()));
    ASSERT_EQ(o.code, ox_mkn_ok);
    EXPECT_EQ(bytes(o.copy.begin(), o.copy.begin() + size), host);
    EXPECT_EQ(bytes(o.copy.begin() + size, o.copy.end()), bytes(3, 0xCC));
}

TEST(open_blob, refusals_leave_the_copy_untouched) {
    const bytes host = host_blob();
    const auto size = static_cast<std::uint32_t>(host.size());
    bytes letters = host;
    std::memcpy(letters.data(), "ABCD", 4);
    bytes short_by_one = host;
    short_by_one.pop_back();
    bytes bad_sum = host;
    // Flips one bit of the checksum word at offset 20, leaving the magic, size and records as they
    // were.
    bad_sum[20] ^= 0x40;

    struct refusal {
        const char *what;
        bytes input;
        std::uint32_t capacity;
        std::int32_t code;
        std::uint32_t problem;
    };
    // Each row has a single cause. In the last one the input is fine, so the inspection reports no
    // problem and only the return code tells that size - 1 bytes are too few.
    const refusal cases[] = {
        {"a magic in neither order", letters, size, ox_mkn_bad_data, ox_mkn_problem_no_magic},
        {"one byte short", short_by_one, size, ox_mkn_bad_data, ox_mkn_problem_size_beyond_bytes},
        {"a copy one byte short", host, size - 1, ox_mkn_no_room, ox_mkn_problem_none},
    };
    for (const refusal &c : cases) {
        const opened o = open_of(c.input, key, c.capacity);
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_EQ(o.inspection.problem, c.problem) << c.what;
        EXPECT_EQ(o.copy, bytes(c.capacity, 0xCC)) << c.what;
        EXPECT_EQ(o.other_keys, 0xEEEEEEEEu) << c.what;
    }
    // A checksum that holds by neither rule does not keep the records from being read.
    const opened sum = open_of(converted(bad_sum, key), key, size);
    EXPECT_EQ(sum.code, ox_mkn_ok);
    EXPECT_EQ(sum.inspection.problem, ox_mkn_problem_checksum);

    ox_mkn_inspection out{};
    out.struct_size = sizeof out;
    bytes same = host;
    const ox_mkn_buffer buffer{same.data(), size};
    // Starting 4 bytes in, the copy would share all but the first 4 bytes of the input, which the
    // call promises not to write.
    EXPECT_EQ(ox_mkn_open_blob(&buffer, nullptr, same.data() + 4, size, &out, nullptr),
              ox_mkn_bad_argument)
        << "a copy that overlaps the input";
    EXPECT_EQ(ox_mkn_open_blob(&buffer, nullptr, nullptr, size, &out, nullptr),
              ox_mkn_bad_argument);
    out.struct_size = OX_MKN_INSPECTION_SIZE_V1 - 4;
    bytes copy(size);
    EXPECT_EQ(ox_mkn_open_blob(&buffer, nullptr, copy.data(), size, &out, nullptr),
              ox_mkn_bad_argument);
}

// The layout is filled in by hand and there is no blob behind it, so the answers can come only
// from these fields. Sections are half-open ranges: section 1 is 24 to 59 and section 2 is 100 to
// 199.
TEST(record_place, by_the_layout_alone) {
    ox_mkn_inspection l{};
    l.struct_size = sizeof l;
    l.size = 200;
    l.layout = ox_mkn_layout_filler;
    l.section1_end = 60;
    l.filler_offset = 60;
    l.filler_size = 40;
    l.section2_offset = 100;
    struct place_case {
        std::uint32_t offset, place;
    };
    // The filler is one record, so only its start at 60 counts as filler and 61 is unknown;
    // offsets inside a section are not checked for being a record's start. Only the first element
    // names its type, from which the list's element type is deduced.
    for (const place_case c : {place_case{0, ox_mkn_place_unknown},
                               {23, ox_mkn_place_unknown},
                               {24, ox_mkn_place_section_1},
                               {59, ox_mkn_place_section_1},
                               {60, ox_mkn_place_filler},
                               {61, ox_mkn_place_unknown},
                               {100, ox_mkn_place_section_2},
                               {199, ox_mkn_place_section_2},
                               {200, ox_mkn_place_unknown}})
        EXPECT_EQ(ox_mkn_record_place(&l, c.offset), c.place) << c.offset;
    // These three offsets had a place under the filler layout. With the same fields but a layout
    // of unknown or none, the offsets must not be used.
    for (const std::uint32_t layout : {ox_mkn_layout_unknown, ox_mkn_layout_none})
        for (const std::uint32_t offset : {24u, 60u, 100u}) {
            l.layout = layout;
            EXPECT_EQ(ox_mkn_record_place(&l, offset), ox_mkn_place_unknown);
        }
    EXPECT_EQ(ox_mkn_record_place(nullptr, 24), ox_mkn_place_unknown);
}

// Prepares the blob and returns the store's description of it. The 0xEE fill makes a field the
// call forgot stand out, where a zeroed struct could pass for a real 0. struct_size has to be set
// after the fill.
ox_mkn_inspection described(ox_mkn_context *store, std::uint32_t section, ox_mkn_buffer &blob) {
    ox_mkn_inspection out;
    std::memset(&out, 0xEE, sizeof out);
    out.struct_size = sizeof out;
    EXPECT_EQ(ox_mkn_prepare_described(store, section, &blob, &out), ox_mkn_ok);
    return out;
}

TEST(prepare_described, a_users_record_of_format_none_and_name_0_is_not_the_filler) {
    auto store = make_context(64, 64);
    const std::uint8_t gain[3] = {1, 2, 3};
    // Format none with name 0 is how a reader of the bytes recognises the filler, so this record
    // can't be told from it by its header.
    const std::uint8_t lookalike[4] = {0, 0, 0, 0};
    ASSERT_EQ(ox_mkn_add_record(store.get(), ox_mkn_dfid_u8, 1, gain, 3, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(store.get(), ox_mkn_dfid_none, 0, lookalike, 4, nullptr),
              ox_mkn_ok);
    ASSERT_EQ(
        ox_mkn_add_record(store.get(), ox_mkn_dfid_u8, 2 | ox_mkn_section_2, gain, 3, nullptr),
        ox_mkn_ok);
    ox_mkn_buffer blob{};
    const ox_mkn_inspection store_says = described(store.get(), ox_mkn_section_2, blob);
    // Offsets: the u8 record at 24 (11 bytes), the user's record at 35 (12),
    // prepare's filler at 47 up to section 2 at 88.
    EXPECT_EQ(store_says.layout, ox_mkn_layout_filler);
    // The filler counts among the blob's records (two in section 1, the filler, one in section 2)
    // but not in section1_records.
    EXPECT_EQ(store_says.record_count, 4u);
    EXPECT_EQ(store_says.section1_records, 2u);
    EXPECT_EQ(store_says.section1_end, 47u);
    EXPECT_EQ(store_says.filler_offset, 47u);
    EXPECT_EQ(store_says.filler_size, 41u);
    EXPECT_EQ(store_says.section2_offset, 88u);
    EXPECT_EQ(ox_mkn_record_place(&store_says, 35), ox_mkn_place_section_1);
    EXPECT_EQ(ox_mkn_record_place(&store_says, 47), ox_mkn_place_filler);
    EXPECT_EQ(ox_mkn_record_place(&store_says, 88), ox_mkn_place_section_2);

    // The bytes alone cannot tell: the layout read from them takes the
    // user's record for the filler.
    const ox_mkn_inspection bytes_say =
        inspected(static_cast<const std::uint8_t *>(blob.data), blob.length);
    EXPECT_EQ(bytes_say.filler_offset, 35u);
    // Having taken 35 to 47 for the filler, that reading starts section 2 at 47, so the real
    // filler falls into section 2.
    EXPECT_EQ(ox_mkn_record_place(&bytes_say, 47), ox_mkn_place_section_2);

    // Section 1 alone: one section, the user's record in it, no filler.
    const ox_mkn_inspection alone = described(store.get(), ox_mkn_section_1, blob);
    EXPECT_EQ(alone.layout, ox_mkn_layout_one_section);
    EXPECT_EQ(alone.filler_size, 0u);
    EXPECT_EQ(ox_mkn_record_place(&alone, 35), ox_mkn_place_section_1);
    EXPECT_EQ(blob.length, 47u);
}

TEST(prepare_described, sections_that_meet_exactly_have_no_filler) {
    // The capacity of 11 is exactly one record of 8 + 3 bytes, so section 1 ends at 24 + 11 = 35,
    // where section 2 begins, and no gap is left to fill.
    auto store = make_context(11, 64);
    const std::uint8_t gain[3] = {1, 2, 3};
    ASSERT_EQ(ox_mkn_add_record(store.get(), ox_mkn_dfid_u8, 1, gain, 3, nullptr), ox_mkn_ok);
    ASSERT_EQ(
        ox_mkn_add_record(store.get(), ox_mkn_dfid_u8, 1 | ox_mkn_section_2, gain, 3, nullptr),
        ox_mkn_ok);
    ox_mkn_buffer blob{};
    const ox_mkn_inspection l = described(store.get(), ox_mkn_section_2, blob);
    EXPECT_EQ(l.layout, ox_mkn_layout_two_sections);
    EXPECT_EQ(l.record_count, 2u);
    EXPECT_EQ(l.section1_end, 35u);
    EXPECT_EQ(l.section2_offset, 35u);
    EXPECT_EQ(l.filler_size, 0u);
    EXPECT_EQ(ox_mkn_record_place(&l, 24), ox_mkn_place_section_1);
    EXPECT_EQ(ox_mkn_record_place(&l, 35), ox_mkn_place_section_2);
}

// On stores without a record of format 0 and name 0, the store's
// description and ox_mkn_inspect of its bytes agree field for field (the
// sections too, where the bytes can tell them: not for sections that meet
// exactly, which a reading of the bytes joins into one).
TEST(prepare_described, agrees_with_inspect_on_random_stores) {
    // The fixed seed repeats the same stores on each run of a build, so a failing round can be
    // found again by its number.
    std::mt19937 random(20270104);
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t capacity1 = random() % 120;
        auto store = make_context(capacity1, random() % 120, random());
        const int records = static_cast<int>(random() % 12);
        for (int i = 0; i < records; ++i) {
            // Formats 1 to 19 and names 1 to 5 keep out the format 0, name 0 record that the two
            // descriptions would disagree on.
            const std::uint8_t format = static_cast<std::uint8_t>(1 + random() % 19);
            const std::uint32_t name = 1 + random() % 5;
            const std::uint32_t section = random() % 2 ? ox_mkn_section_2 : 0;
            std::uint8_t payload[24];
            for (std::uint8_t &b : payload) b = static_cast<std::uint8_t>(random());
            // At most 2 elements of at most 8 bytes read 16 of the payload's 24 bytes, whatever
            // the format.
            const std::uint32_t count = random() % 3;
            const bool scrambled = random() % 4 == 0;
            // The result is ignored on purpose: a section capacity can be as low as 0, and a store
            // that refused a record must be described as correctly as one that took it.
            ox_mkn_add_record(store.get(), format, name | section, payload, count,
                              scrambled ? key : nullptr);
            if (random() % 6 == 0) ox_mkn_delete_record(store.get(), format, name | section);
        }
        for (const std::uint32_t section : {0u, static_cast<std::uint32_t>(ox_mkn_section_2)}) {
            ox_mkn_buffer blob{};
            ox_mkn_inspection store_says = described(store.get(), section, blob);
            const ox_mkn_inspection bytes_say =
                inspected(static_cast<const std::uint8_t *>(blob.data), blob.length);
            // The check that the sections meet comes first, because the lines after it overwrite
            // those fields with what the bytes say. Everything else in the struct, such as the
            // sums and the record count, is still compared below.
            if (store_says.layout == ox_mkn_layout_two_sections) {
                EXPECT_EQ(store_says.section1_end, store_says.section2_offset);
                store_says.layout = bytes_say.layout;
                store_says.section1_records = bytes_say.section1_records;
                store_says.section1_end = bytes_say.section1_end;
                store_says.section2_offset = bytes_say.section2_offset;
                store_says.section2_records = bytes_say.section2_records;
            }
            // Comparing the whole struct also covers fields that the failure text doesn't print.
            EXPECT_EQ(std::memcmp(&store_says, &bytes_say, sizeof store_says), 0)
                << "round " << round << " section " << section << ": layout " << store_says.layout
                << " / " << bytes_say.layout << ", filler " << store_says.filler_offset << " / "
                << bytes_say.filler_offset << ", records " << store_says.record_count << " / "
                << bytes_say.record_count << ", word sum " << store_says.word_sum << " / "
                << bytes_say.word_sum;
        }
    }
}

// Each refused call has one thing wrong. struct_size is put right before the null arguments are
// tried, so that it can't be the reason for those refusals.
TEST(prepare_described, refuses_what_it_cannot_fill) {
    auto store = make_context(16, 16);
    ox_mkn_buffer blob{};
    ox_mkn_inspection out{};
    out.struct_size = OX_MKN_INSPECTION_SIZE_V1 - 4;
    EXPECT_EQ(ox_mkn_prepare_described(store.get(), 0, &blob, &out), ox_mkn_bad_argument);
    out.struct_size = sizeof out;
    EXPECT_EQ(ox_mkn_prepare_described(nullptr, 0, &blob, &out), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_prepare_described(store.get(), 0, nullptr, &out), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_prepare_described(store.get(), 0, &blob, nullptr), ox_mkn_bad_argument);
    // An older caller's struct gets its own size filled.
    out.struct_size = OX_MKN_INSPECTION_SIZE_V1;
    EXPECT_EQ(ox_mkn_prepare_described(store.get(), 0, &blob, &out), ox_mkn_ok);
    EXPECT_EQ(out.struct_size, OX_MKN_INSPECTION_SIZE_V1);
    // The store is empty, so its blob is the 24-byte header alone.
    EXPECT_EQ(out.size, 24u);
}

}  // namespace
