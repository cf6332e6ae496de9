// The C++ layer (ox_mkn.hpp): typed adds and reads, ownership, results, keys,
// the checks of views of a changed store, and the blob view's record walk,
// which must visit exactly the records the library's own reader lists, on
// well-formed and on broken blobs.  The views are checked in every build of
// this test, whatever NDEBUG says.
#define OX_MKN_CHECK_VIEWS 1
#include "ox_mkn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "support/blob_builder.hpp"

namespace mkn = ox::mkn;
using testing_support::blob_builder;

namespace {

// Scrambled records in this file use this key, so a record's key id can be checked against
// mkn::key_id(test_key).
const mkn::key test_key = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Gives values whose bytes show up a lost, cut or converted element: the extremes of T and a few
// ordinary ones. Callers compare the bytes, not the values, so a round trip must be exact to the
// bit.
template <class T>
std::vector<T> sample_values() {
    using limits = std::numeric_limits<T>;
    // char is tested first because it is also an integer type and would otherwise fall to the last
    // branch. The NUL in the middle shows that the length counts, not a terminator.
    if constexpr (std::is_same_v<T, char>) {
        return {'h', 'i', ' ', '\0', '~'};
    } else if constexpr (std::is_floating_point_v<T>) {
        // denorm_min would be lost by any flush to zero, and a third has no exact binary form, so
        // any conversion on the way would show.
        return {T(0), T(-1.5), limits::max(), limits::lowest(), limits::denorm_min(), T(1) / T(3)};
    } else {
        // For narrow types the division is done in int, hence the cast back to T; int8_t gives 127
        // / 3 = 42. Unsigned types have min() equal to 0, so zero occurs twice for them.
        return {T(0), T(1), limits::max(), limits::min(), T(limits::max() / 3)};
    }
}

// Copies n raw bytes so that a payload of any type can be compared with one from a blob. With n of
// 0 nothing is copied, as p may then be the null data() of an empty vector, which memcpy must not
// be given.
std::vector<std::byte> bytes_of(const void *p, std::size_t n) {
    std::vector<std::byte> out(n);
    if (n != 0) std::memcpy(out.data(), p, n);
    return out;
}

std::vector<std::byte> to_bytes(const std::vector<std::uint8_t> &v) {
    return bytes_of(v.data(), v.size());
}

}  // namespace

// --- formats ---------------------------------------------------------------

static_assert(mkn::format_of<std::int8_t> == mkn::format::s8);
static_assert(mkn::format_of<std::uint8_t> == mkn::format::u8);
static_assert(mkn::format_of<signed char> == mkn::format::s8);
// In C++ char is a type of its own, distinct from signed char and unsigned char, so text has a
// format apart from s8 and u8.
static_assert(mkn::format_of<char> == mkn::format::character);
static_assert(mkn::format_of<std::int16_t> == mkn::format::s16);
static_assert(mkn::format_of<std::uint16_t> == mkn::format::u16);
static_assert(mkn::format_of<std::int32_t> == mkn::format::s32);
static_assert(mkn::format_of<std::uint32_t> == mkn::format::u32);
static_assert(mkn::format_of<std::int64_t> == mkn::format::s64);
// Where int64_t is long, long long is another type of the same size, and the other way round.
// Formats must therefore follow size and signedness, not the fixed-width names.
static_assert(mkn::format_of<long long> == mkn::format::s64);
static_assert(mkn::format_of<unsigned long long> == mkn::format::u64);
// long has 8 bytes on some platforms and 4 on others; the expected format is chosen by its size so
// that the assertion holds on both.
static_assert(mkn::format_of<long> == (sizeof(long) == 8 ? mkn::format::s64 : mkn::format::s32));
static_assert(mkn::format_of<float> == mkn::format::f32);
static_assert(mkn::format_of<double> == mkn::format::f64);
// A const element type gives the same format, which lets spans and arrays of const values be
// added.
static_assert(mkn::format_of<const double> == mkn::format::f64);
// These types have no format, so a range of them must be refused when compiling and not be stored
// under some format of the same width.
static_assert(!mkn::element<bool> && !mkn::element<wchar_t> && !mkn::element<char16_t>);
static_assert(!mkn::element<std::byte> && !mkn::element<long double> && !mkn::element<int *>);
// A store owns its context, so a copy would free it twice; it can only be moved.
static_assert(!std::is_copy_constructible_v<mkn::store> &&
              std::is_nothrow_move_constructible_v<mkn::store>);

TEST(CppFormat, NamesAreUniqueAndParseBack) {
    int named = 0;
    for (unsigned id = 0; id < 256; ++id) {
        const auto f = static_cast<mkn::format>(id);
        const std::string_view name = mkn::format_name(f);
        ASSERT_FALSE(name.empty()) << id;
        EXPECT_EQ(name.data()[name.size()], '\0');
        ASSERT_TRUE(mkn::format_from_name(name).has_value()) << name;
        EXPECT_EQ(*mkn::format_from_name(name), f) << name;
        // An id without an element type is spelt in decimal, as the library's table has it.
        if (name == std::to_string(id)) {
            EXPECT_EQ(mkn::element_size(f), 1u) << id;
            continue;
        }
        ++named;
    }
    EXPECT_EQ(named, 16);
    EXPECT_FALSE(mkn::format_from_name("").has_value());
    EXPECT_FALSE(mkn::format_from_name("s17").has_value());
    EXPECT_FALSE(mkn::format_from_name("3").has_value());
}

// --- typed adds and reads ---------------------------------------------------

template <class T>
class CppTyped : public ::testing::Test {};
using element_types = ::testing::Types<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                                       std::int32_t, std::uint32_t, std::int64_t, std::uint64_t,
                                       char, float, double, unsigned long, long long>;
// unsigned long and long long stand next to the fixed-width types because one of them may differ
// from all of those on a given platform.
TYPED_TEST_SUITE(CppTyped, element_types);

// Plain in section 1, scrambled in section 2: the walk shows each record's
// stored header fields and bytes, and the typed reads give the values back,
// descrambled only with the key.
TYPED_TEST(CppTyped, AddWalkAndReadBack) {
    using T = TypeParam;
    const std::vector<T> values = sample_values<T>();
    // The payload is at most 48 bytes, six doubles, so with its header each record fits easily
    // into a section of 256.
    const std::uint32_t payload = static_cast<std::uint32_t>(values.size() * sizeof(T));
    auto created = mkn::store::create(256, 256);
    ASSERT_TRUE(created);
    mkn::store s = std::move(*created);
    ASSERT_EQ(s.add(11, values), mkn::errc::ok);
    ASSERT_EQ(s.add(12, values, mkn::section::second, test_key), mkn::errc::ok);

    const mkn::blob_view blob = s.prepare();
    ASSERT_TRUE(blob.is_valid());
    std::vector<mkn::record> seen;
    // all_records() includes the filler, which records() would leave out; the layout checks below
    // need it.
    for (const mkn::record &r : blob.all_records()) seen.push_back(r);
    ASSERT_EQ(seen.size(), 3u);  // plain record, filler, scrambled record

    // The first record starts right after the 24-byte blob header.
    EXPECT_EQ(seen[0].offset, 24u);
    EXPECT_EQ(seen[0].size, payload + 8);
    EXPECT_EQ(seen[0].data_format, mkn::format_of<T>);
    EXPECT_EQ(seen[0].name_id, 11);
    EXPECT_FALSE(seen[0].scrambled());
    EXPECT_EQ(seen[0].element_count(), values.size());
    EXPECT_EQ(std::vector<std::byte>(seen[0].payload.begin(), seen[0].payload.end()),
              bytes_of(values.data(), payload));

    EXPECT_EQ(seen[1].data_format, mkn::format::none);
    EXPECT_EQ(seen[1].name_id, 0);
    // The filler takes up what section 1 has left, so its end is the section's end. For double the
    // plain record covers 24 to 80 and the filler 80 to 280.
    EXPECT_EQ(seen[1].offset + seen[1].size, 24u + 256u);

    // Section 2 thus starts at an offset fixed by section 1's capacity, however much of section 1
    // is in use.
    EXPECT_EQ(seen[2].offset, 24u + 256u);
    // The record stores an id derived from the key, not the key; reads use it to tell a missing or
    // a wrong key from the right one.
    EXPECT_EQ(seen[2].key_id, mkn::key_id(test_key));
    EXPECT_NE(std::vector<std::byte>(seen[2].payload.begin(), seen[2].payload.end()),
              bytes_of(values.data(), payload));

    auto plain = blob.values<T>(11);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::memcmp(plain->data(), values.data(), payload), 0);
    auto descrambled = blob.values<T>(12, test_key);
    ASSERT_TRUE(descrambled);
    ASSERT_EQ(descrambled->size(), values.size());
    EXPECT_EQ(std::memcmp(descrambled->data(), values.data(), payload), 0);
    // read_stored needs no key for a scrambled record, since it hands out the bytes as they lie in
    // the blob.
    auto as_stored = blob.read_stored(mkn::format_of<T>, 12);
    ASSERT_TRUE(as_stored);
    EXPECT_EQ(*as_stored, std::vector<std::byte>(seen[2].payload.begin(), seen[2].payload.end()));
    EXPECT_EQ(blob.values<T>(13).error(), mkn::errc::not_found);
}

// Whatever its container, a range is stored by its element type and length alone, so each record
// must read back as a vector of that element type.
TEST(CppStore, RangesOfEveryShapeAreAccepted) {
    auto s = *mkn::store::create(512);
    const std::int16_t c_array[3] = {1, -2, 300};
    const std::array<std::uint32_t, 2> array = {7, 8};
    const std::vector<double> empty;
    EXPECT_EQ(s.add(1, c_array), mkn::errc::ok);
    EXPECT_EQ(s.add(2, array), mkn::errc::ok);
    EXPECT_EQ(s.add(3, std::string_view("left")), mkn::errc::ok);
    EXPECT_EQ(s.add(4, std::span<const std::int16_t>(c_array).first(1)), mkn::errc::ok);
    EXPECT_EQ(s.add(5, empty), mkn::errc::ok);  // no payload, and a null data() in the vector

    const mkn::blob_view blob = s.prepare();
    EXPECT_EQ(*blob.values<std::int16_t>(1), (std::vector<std::int16_t>{1, -2, 300}));
    EXPECT_EQ(*blob.values<std::uint32_t>(2), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(*blob.values<char>(3), (std::vector<char>{'l', 'e', 'f', 't'}));
    EXPECT_EQ(*blob.values<std::int16_t>(4), (std::vector<std::int16_t>{1}));
    // A length of 0 is a success here: the record exists and is empty, which differs from
    // not_found.
    EXPECT_EQ(*blob.payload_length(mkn::format::f64, 5), 0u);
    EXPECT_TRUE(blob.values<double>(5)->empty());
    EXPECT_EQ(*blob.record_count(), 5u);
}

TEST(CppStore, RawFormsTakeWholeElementsOnly) {
    auto s = *mkn::store::create(256);
    // As 16.16 numbers these are the raw integers divided by 65536: 0x80000000 gives 32768, which
    // only the unsigned format can hold, and 0x00018000 is 98304, giving 1.5.
    const std::uint32_t q16[2] = {0x80000000u, 0x00018000u};  // 32768.0 and 1.5
    EXPECT_EQ(s.add_raw(mkn::format::u16q16, 1, std::span<const std::uint32_t>(q16)),
              mkn::errc::ok);
    const std::byte three[3] = {std::byte{1}, std::byte{2}, std::byte{3}};
    // A u8q8 element has 2 bytes, so 3 bytes would leave half an element and nothing is stored.
    EXPECT_EQ(s.add_raw(mkn::format::u8q8, 2, three), mkn::errc::format_mismatch);
    // Format 42 has no name and counts as one-byte elements, so any number of bytes is whole.
    EXPECT_EQ(s.add_raw(static_cast<mkn::format>(42), 3, three), mkn::errc::ok);

    const mkn::blob_view blob = s.prepare();
    EXPECT_EQ(*blob.record_count(), 2u);
    EXPECT_EQ(*blob.read(mkn::format::u16q16, 1), bytes_of(q16, sizeof q16));
    EXPECT_EQ(blob.payload_length(mkn::format::u8q8, 2).error(), mkn::errc::not_found);
    EXPECT_EQ(*blob.read(static_cast<mkn::format>(42), 3), bytes_of(three, 3));
}

// --- results and ownership ----------------------------------------------------

TEST(CppStore, FailuresAreReportedAsCodes) {
    auto small = *mkn::store::create(16, 0);
    const std::int32_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(small.add(1, four), mkn::errc::no_room);  // 24 bytes into 16
    // Section 2 has capacity 0, so a record asked for there fails whatever its size.
    EXPECT_EQ(small.add(1, four, mkn::section::second), mkn::errc::no_room);
    EXPECT_EQ(small.erase(mkn::format::s32, 1), mkn::errc::not_found);

    // A default-constructed store holds no context. Its operations must report no_store and not
    // pass a null context on.
    mkn::store none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.add(1, four), mkn::errc::no_store);
    EXPECT_EQ(none.reset(), mkn::errc::no_store);
    EXPECT_EQ(none.enable(false), mkn::errc::no_store);
    EXPECT_EQ(none.merge(small), mkn::errc::no_store);
    // The destination may not also be the source, and the code differs from the one for a store
    // without a context.
    EXPECT_EQ(small.merge(small), mkn::errc::same_store);
    EXPECT_TRUE(none.prepare().empty());

    // In 32 bits the capacities add up to 0x100000F0 less the carry, that is 0xF0, which would
    // look like a small request. The sum must not be allowed to wrap, so creation fails with
    // no_memory.
    EXPECT_EQ(mkn::store::create(0xFFFFFFF0u, 0x100).error(), mkn::errc::no_memory);
    // Ten bytes are less than the 24 of a blob header, so the magic alone does not make them a
    // blob.
    const std::uint8_t short_blob[10] = {'M', 'K', 'N', 'T'};
    EXPECT_EQ(mkn::store::from_blob(mkn::blob_view(short_blob, sizeof short_blob)).error(),
              mkn::errc::bad_data);

    const std::error_code ec = mkn::errc::no_room;
    EXPECT_EQ(ec, mkn::errc::no_room);
    // no_room does not compare equal to the standard condition that sounds like it.
    EXPECT_NE(ec, std::errc::no_space_on_device);
    EXPECT_STREQ(ec.category().name(), "ox_mkn");
    EXPECT_EQ(ec.message(), "not enough room in the section");
    // ok has the value 0, so as an error_code it tests false, the usual sign of no error.
    EXPECT_FALSE(std::error_code(mkn::errc::ok));
    EXPECT_EQ(mkn::store::create(0xFFFFFFF0u, 0x100).error_code(), mkn::errc::no_memory);
}

TEST(CppStore, OwnershipMovesAndIsReleasedOnce) {
    auto a = *mkn::store::create(64);
    // The raw pointer is kept to show that a move hands over the same context and does not make a
    // new one.
    ox_mkn_context *raw = a.get();
    mkn::store b(std::move(a));
    // A moved-from store is empty and may still be tested, so reading it here is allowed.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);

    mkn::store c = *mkn::store::create(32);
    c = std::move(b);  // c's own context is freed here
    EXPECT_EQ(c.get(), raw);
    // Going through a reference keeps this a self-move. An assignment that freed its own context
    // before taking the other's would leave c with a freed pointer here.
    mkn::store &alias = c;
    c = std::move(alias);  // self-move keeps the context
    EXPECT_EQ(c.get(), raw);

    // release() gives up ownership without freeing: from here on the caller must free the context
    // or hand it to another store.
    ox_mkn_context *released = c.release();
    EXPECT_FALSE(c);
    mkn::store adopted(released);  // and freed again exactly once, by adopted
    // A capacity of 64 shows that this is the context first made for a, still alive after all the
    // moves.
    EXPECT_EQ(adopted.get()->section1_capacity, 64u);
}

TEST(CppStore, EnableResetMergeAndConversion) {
    auto s = *mkn::store::create(128, 64, 0xABCD);
    const std::uint16_t levels[3] = {1, 2, 3};
    // While disabled, the store returns ok for adds but keeps nothing, so the same name can be
    // added for the first time after enabling.
    ASSERT_EQ(s.enable(false), mkn::errc::ok);
    EXPECT_EQ(s.add(1, levels), mkn::errc::ok);  // accepted and ignored
    EXPECT_EQ(s.get()->section1_count, 0u);
    ASSERT_EQ(s.enable(), mkn::errc::ok);
    ASSERT_EQ(s.add(1, levels), mkn::errc::ok);
    ASSERT_EQ(s.add(2, levels, mkn::section::second, test_key), mkn::errc::ok);

    // prepare -> from_blob -> prepare gives the same bytes, scrambled record
    // and filler included.
    const mkn::blob_view blob = s.prepare();
    // The bytes are copied out because the view ends with the next change to s, and reset()
    // follows below.
    const std::vector<std::byte> original(blob.bytes().begin(), blob.bytes().end());
    auto copy = mkn::store::from_blob(blob);
    ASSERT_TRUE(copy);
    // The converted store holds the plain record, the filler and the scrambled record, all in
    // section 1.
    EXPECT_EQ(copy->get()->section1_count, 3u);
    // Since everything now lies in section 1, preparing that section alone must give the whole
    // original blob.
    const mkn::blob_view again = copy->prepare(mkn::blob_scope::first_section);
    EXPECT_EQ(std::vector<std::byte>(again.bytes().begin(), again.bytes().end()), original);

    auto target = *mkn::store::create(256, 256);
    ASSERT_EQ(target.merge(s), mkn::errc::ok);
    // The filler exists in the prepared blob and not among the store's records, so merging the
    // store itself brings just one record per section.
    EXPECT_EQ(target.get()->section1_count, 1u);
    EXPECT_EQ(target.get()->section2_count, 1u);

    ASSERT_EQ(s.reset(), mkn::errc::ok);
    // With both sections empty the blob is its bare 24-byte header; no filler is written for an
    // empty section 2. The flags given to create() survive the reset.
    EXPECT_EQ(s.prepare().bytes().size(), 24u);
    EXPECT_EQ(s.prepare().header()->flags, 0xABCDu);
}

TEST(CppStore, ByteOrderRoundTrip) {
    auto s = *mkn::store::create(128, 64);
    const double levels[2] = {0.25, -3.0};
    ASSERT_EQ(s.add(1, levels), mkn::errc::ok);
    ASSERT_EQ(s.add(2, levels, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    // The swap works in place, so it is run on a copy and not on the store's own bytes.
    std::vector<std::byte> bytes(blob.bytes().begin(), blob.bytes().end());
    const std::vector<std::byte> original = bytes;

    ASSERT_EQ(mkn::change_byte_order(bytes), mkn::errc::ok);
    std::uint32_t first_word = 0;
    std::memcpy(&first_word, bytes.data(), 4);
    EXPECT_EQ(first_word, __builtin_bswap32(mkn::magic));  // the opposite order's
    // Read in host order, a swapped blob's size is far past its length.
    EXPECT_EQ(mkn::blob_view(bytes.data(), bytes.size()).walk().end, mkn::chain_end::not_accepted);
    // The second swap starts from the opposite order and must find the same records through
    // swapped size words; only then do all the bytes return.
    ASSERT_EQ(mkn::change_byte_order(bytes), mkn::errc::ok);
    EXPECT_EQ(bytes, original);

    // Thirty bytes are enough for a header, but the size word 0x78787878 is the same in either
    // order and far past the end, so this is bad data. Fewer than 24 bytes cannot hold a header
    // and count as a bad argument.
    std::vector<std::byte> junk(30, std::byte{'x'});
    EXPECT_EQ(mkn::change_byte_order(junk), mkn::errc::bad_data);
    EXPECT_EQ(mkn::change_byte_order(std::span<std::byte>(junk).first(23)),
              mkn::errc::bad_argument);
}

TEST(CppBlobView, ReadsIntoCallerSpans) {
    auto s = *mkn::store::create(256);
    const std::uint8_t plain[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    ASSERT_EQ(s.add(9, plain, mkn::section::first, test_key), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();

    // A span shorter than the payload asks for its first bytes. Seven of the 40 must come out
    // descrambled although the rest is not read.
    std::array<std::byte, 7> prefix{};
    ASSERT_EQ(blob.read(mkn::format::u8, 9, prefix, test_key), mkn::errc::ok);
    EXPECT_EQ(std::vector<std::byte>(prefix.begin(), prefix.end()), bytes_of(plain, 7));

    // One byte more than the payload is refused before anything is written, which the fill pattern
    // proves.
    std::array<std::byte, 41> too_long{};
    too_long.fill(std::byte{0x5A});
    EXPECT_EQ(blob.read(mkn::format::u8, 9, too_long, test_key), mkn::errc::too_large);
    for (std::byte b : too_long) ASSERT_EQ(b, std::byte{0x5A});  // untouched

    // An empty span makes a read a mere test of whether it would succeed. Record and key are still
    // checked, so leaving out the key gives key_required even with nothing to copy.
    EXPECT_EQ(blob.read(mkn::format::u8, 9, std::span<std::byte>{}, test_key), mkn::errc::ok);
    EXPECT_EQ(blob.read(mkn::format::u8, 9, std::span<std::byte>{}), mkn::errc::key_required);
    // A record is found by format and name together; name 9 exists as u8, not as s8.
    EXPECT_EQ(blob.read(mkn::format::s8, 9, std::span<std::byte>{}), mkn::errc::not_found);
}

// The iterator is a forward iterator over records by value: copies walk on
// independently, the range algorithms can make several passes, and each
// record reads its own payload through the walk.
TEST(CppBlobView, RecordsAreAForwardRangeOfValues) {
    auto s = *mkn::store::create(128, 64);
    const std::uint16_t levels[4] = {10, 20, 30, 40};
    ASSERT_EQ(s.add(1, levels), mkn::errc::ok);
    ASSERT_EQ(s.add(2, levels, mkn::section::first, test_key), mkn::errc::ok);
    ASSERT_EQ(s.add(3, std::string_view("abc"), mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    const mkn::record_range records = blob.all_records();

    // Two records in section 1, the filler and one record in section 2.
    EXPECT_EQ(std::ranges::distance(records), 4);  // and the filler
    EXPECT_EQ(std::ranges::distance(blob.records()), 3);
    auto first = records.begin();
    auto second = std::ranges::next(first);
    // Dereferencing gives a record by value, so there is no stored object for the arrow to point
    // to; a proxy holds the record while the member is read.
    EXPECT_EQ(first->name_id, 1);  // through the proxy
    EXPECT_EQ((*second).name_id, 2);
    EXPECT_EQ(std::ranges::next(first), second);
    EXPECT_NE(first, second);
    // The search starts again from begin(), so earlier iterators are not disturbed. Name 3 is in
    // section 2 and thus sits at the section's fixed offset.
    const auto named_3 = std::ranges::find(records, std::uint16_t{3}, &mkn::record::name_id);
    ASSERT_NE(named_3, std::default_sentinel);
    EXPECT_EQ(named_3->offset, 24u + 128u);
    EXPECT_EQ(std::ranges::next(named_3), std::default_sentinel);
    EXPECT_EQ(std::ranges::count_if(records, &mkn::record::scrambled), 1);  // a second pass

    std::array<std::byte, 8> out{};
    ASSERT_EQ(second->read(out, test_key), mkn::errc::ok);
    EXPECT_EQ(std::memcmp(out.data(), levels, sizeof levels), 0);
    // Overwrites the first three descrambled bytes with the stored, scrambled ones. A short span
    // is allowed here just as it is in read().
    ASSERT_EQ(second->read_stored(std::span(out).first(3)), mkn::errc::ok);
    EXPECT_EQ(std::memcmp(out.data(), (*second).payload.data(), 3), 0);
    std::array<std::byte, 9> too_long{};
    EXPECT_EQ(second->read(too_long, test_key), mkn::errc::too_large);
    EXPECT_EQ(second->read_stored({}), mkn::errc::ok);
}

// More records than the iterator takes from the walk at a time: every
// record once, in order, and copies made anywhere (at a batch's first,
// middle and last record) walk on by themselves while the original and
// other copies move past the batch they share.
TEST(CppBlobView, CopiesWalkOnIndependentlyAcrossBatches) {
    // Each record has 8 + 4 = 12 bytes, so 53 of them fill the section exactly.
    constexpr std::uint16_t n = 53;
    auto s = *mkn::store::create(n * 12, 0);
    for (std::uint16_t name = 1; name <= n; ++name) {
        const std::uint8_t v[4] = {static_cast<std::uint8_t>(name), 1, 2, 3};
        ASSERT_EQ(s.add(name, v), mkn::errc::ok);
    }
    const mkn::blob_view blob = s.prepare(mkn::blob_scope::first_section);
    std::vector<mkn::record_iterator> at;  // at[i] stands at record i + 1
    std::uint16_t want = 1;
    for (auto it = blob.records().begin(); it != std::default_sentinel; ++it, ++want) {
        // Copies are taken while the original goes on. If moving on overwrote records that a copy
        // still refers to, the loop below would find later names in the earlier copies.
        at.push_back(it);
        ASSERT_EQ(it->name_id, want);
        // For example, name 17 lies at 24 + 16 * 12 = 216.
        ASSERT_EQ(it->offset, 24u + (want - 1u) * 12u);
        ASSERT_EQ(static_cast<std::uint8_t>(it->payload[0]), want);
    }
    ASSERT_EQ(want, n + 1);
    for (std::size_t i = 0; i < at.size(); ++i) {
        // Each kept copy still stands where it was taken, and walks on from there.
        ASSERT_EQ(at[i]->name_id, i + 1) << i;
        auto copy = at[i];
        std::size_t left = 0;
        for (; copy != std::default_sentinel; ++copy) ++left;
        // The copy taken at record i + 1 has that record and those after it left: 53 at i of 0 and
        // 1 at i of 52.
        EXPECT_EQ(left, at.size() - i) << i;
        // Once at its end, the iterator tells why and where the walk stopped. Here that is a clean
        // end at the blob's last byte, 24 + 636 = 660.
        EXPECT_EQ(copy.stop(), mkn::chain_end::complete);
        EXPECT_EQ(copy.stop_offset(), blob.bytes().size());
        // The last kept copy has no successor in the vector to compare with.
        if (i + 1 < at.size()) {
            EXPECT_EQ(std::ranges::next(at[i]), at[i + 1]) << i;
            EXPECT_NE(at[i], at[i + 1]) << i;
        }
    }
    // at[15] stands at name 16. The postfix step must return an iterator still standing there
    // while post goes on to name 17.
    auto post = at[15];
    const auto before = post++;
    EXPECT_EQ(before, at[15]);
    EXPECT_EQ(post, at[16]);
    EXPECT_EQ(post->name_id, 17);
}

// --- the walk on broken blobs -------------------------------------------------

namespace {

// The library's reader, for comparison: the headers it lists and its result.
struct listing {
    std::int32_t result;
    std::int32_t count;  // count mode sets it after each well-formed record
    std::vector<ox_mkn_record_header> headers;
};

// Collects what the C reader says about the first length bytes: its result, the number of records
// counted before it stopped and, for a sound blob, their headers. length is separate from the
// vector's size so that a shorter descriptor can be tested on the same bytes.
listing library_listing(const std::vector<std::uint8_t> &bytes, std::uint32_t length) {
    // The C descriptor has a pointer to bytes that are not const, which is the only reason for the
    // cast.
    const ox_mkn_buffer b{const_cast<std::uint8_t *>(bytes.data()), length};
    std::int32_t count = 0;
    listing out{ox_mkn_get_record_headers(&b, &count, nullptr), 0, {}};
    // Taken over after the call: a reader that refuses the blob leaves the starting 0, and one
    // that stops at a broken record leaves the number before it.
    out.count = count;
    if (out.result == ox_mkn_ok && count > 0) {
        // List mode stops once the array is full, so ask for one entry more
        // than counted to see whatever follows.
        out.headers.resize(static_cast<std::size_t>(count) + 1);
        std::int32_t capacity = count + 1;
        EXPECT_EQ(ox_mkn_get_record_headers(&b, &capacity, out.headers.data()), ox_mkn_ok);
        // Drops the spare entry again, so that the sizes can be compared.
        out.headers.resize(static_cast<std::size_t>(count));
    }
    return out;
}

// Checks that the view walks exactly the records the library lists, and that
// a walk that does not end cleanly is what the library reports as bad data.
void expect_same_walk(const std::vector<std::uint8_t> &bytes, std::uint32_t length) {
    // A fatal assertion here only returns from this function. A caller that must stop at the first
    // difference has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    const mkn::blob_view view(bytes.data(), length);
    const mkn::chain_summary summary = view.walk();
    const listing lib = library_listing(bytes, length);
    const bool clean = summary.end == mkn::chain_end::complete;
    ASSERT_EQ(lib.result == ox_mkn_ok, clean);
    // The counts must agree on broken chains too: both sides count the good records before the
    // break.
    ASSERT_EQ(summary.records, static_cast<std::uint32_t>(lib.count));
    // For a broken chain the library's headers were not collected, so result and count are all
    // there is to compare.
    if (!clean) return;
    std::size_t i = 0;
    for (const mkn::record &r : view.all_records()) {
        // Checked before indexing, as a view that walked too far would otherwise read past the
        // list.
        ASSERT_LT(i, lib.headers.size());
        const ox_mkn_record_header &h = lib.headers[i++];
        ASSERT_EQ(r.size, h.size);
        ASSERT_EQ(static_cast<std::uint8_t>(r.data_format), h.data_format);
        ASSERT_EQ(r.key_id, h.key_id);
        ASSERT_EQ(r.name_id, h.name_id);
        ASSERT_EQ(r.payload.size(), r.size - 8u);
        ASSERT_LE(r.offset + r.size, length);
    }
    // Catches the opposite case, a view that stopped before the library's last record.
    ASSERT_EQ(i, lib.headers.size());
    ASSERT_EQ(summary.records, i);
}

}  // namespace

TEST(CppBlobView, WalkStopsAtEachKindOfBrokenRecord) {
    // A record with this payload has 10 bytes, so one record makes a blob of 34 and a second one
    // starts at offset 34, the stop offset of most cases below.
    const std::vector<std::uint8_t> two = {1, 2};
    struct walk_case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t length;  // descriptor length; 0: the whole vector
        mkn::chain_end end;
        std::uint32_t records;
        std::uint32_t offset;
    };
    // The sizes sit right at the limits. With one record before it, the second has 10 bytes left,
    // so a size of 11 overruns by one. 34 + 0xFFFFFFF8 wraps to 26 in 32 bits, so a check that
    // added offset and size would let it pass; the size has to be compared with the bytes left.
    // With a header size of 43 the second record would end at 44.
    const std::vector<walk_case> cases = {
        {"no records", blob_builder().build(), 0, mkn::chain_end::complete, 0, 24},
        {"size 10: accepted, no records", blob_builder().build_with_size(10), 0,
         mkn::chain_end::complete, 0, 24},
        {"size 0", blob_builder().build_with_size(0), 0, mkn::chain_end::not_accepted, 0, 0},
        {"size past the buffer", blob_builder().record(2, 1, two).build_with_size(35), 0,
         mkn::chain_end::not_accepted, 0, 0},
        {"23 bytes", blob_builder().record(2, 1, two).build(), 23, mkn::chain_end::not_accepted, 0,
         0},
        {"unprintable magic", blob_builder().magic("MK\x80T").record(2, 1, two).build(), 0,
         mkn::chain_end::not_accepted, 0, 0},
        {"other printable magic", blob_builder().magic("ABCD").record(2, 1, two).build(), 0,
         mkn::chain_end::complete, 1, 34},
        {"zero size", blob_builder().record(2, 1, two).raw_record(0, 2, 2, two).build(), 0,
         mkn::chain_end::zero_size, 1, 34},
        {"undersized", blob_builder().record(2, 1, two).raw_record(5, 2, 2, two).build(), 0,
         mkn::chain_end::undersized, 1, 34},
        {"past the end", blob_builder().record(2, 1, two).raw_record(11, 2, 2, two).build(), 0,
         mkn::chain_end::overruns, 1, 34},
        {"near 2^32", blob_builder().record(2, 1, two).raw_record(0xFFFFFFF8u, 2, 2, two).build(),
         0, mkn::chain_end::overruns, 1, 34},
        {"2^32 - 1", blob_builder().raw_record(0xFFFFFFFFu, 2, 2, two).build(), 0,
         mkn::chain_end::overruns, 0, 24},
        {"short tail", blob_builder().record(2, 1, two).bytes({1, 2, 3}).build(), 0,
         mkn::chain_end::short_tail, 1, 34},
        // The walk is bounded by the header's size, not by the buffer: the
        // second record lies inside the buffer but past the size.
        {"bounded by size", blob_builder().record(2, 1, two).record(2, 2, two).build_with_size(43),
         0, mkn::chain_end::overruns, 1, 34},
        {"trailing bytes ignored",
         blob_builder().record(2, 1, two).record(2, 2, two).build_with_size(34), 0,
         mkn::chain_end::complete, 1, 34},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t length =
            c.length != 0 ? c.length : static_cast<std::uint32_t>(c.bytes.size());
        const mkn::chain_summary s = mkn::blob_view(c.bytes.data(), length).walk();
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.records, c.records);
        // A blob that is not accepted is never walked, so its stop offset is not checked.
        if (c.end != mkn::chain_end::not_accepted) {
            EXPECT_EQ(s.offset, c.offset);
        }
        expect_same_walk(c.bytes, length);
    }
}

// Random damage to a prepared blob of both sections: the walk agrees with the
// library's reader on every result.
TEST(CppBlobView, WalkAgreesWithLibraryOnDamagedBlobs) {
    // The blob comes to 226 bytes: 24 of header, 160 for section 1 with its filler, and 24 + 18
    // for section 2.
    auto s = *mkn::store::create(160, 96);
    const std::int16_t gain[5] = {1, -2, 300, 4, 5};
    const double level[2] = {0.5, 2.0};
    ASSERT_EQ(s.add(1, gain), mkn::errc::ok);
    ASSERT_EQ(s.add(2, std::string_view("label")), mkn::errc::ok);
    ASSERT_EQ(s.add(3, level, mkn::section::second, test_key), mkn::errc::ok);
    ASSERT_EQ(s.add(4, gain, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    const std::vector<std::uint8_t> original(
        reinterpret_cast<const std::uint8_t *>(blob.bytes().data()),
        reinterpret_cast<const std::uint8_t *>(blob.bytes().data()) + blob.bytes().size());
    // The undamaged blob goes first, so that a failure in the rounds below comes from the damage
    // and not from the setup.
    expect_same_walk(original, static_cast<std::uint32_t>(original.size()));

    // The fixed seed makes a failing round number come up again on the next run.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An earlier cut may have removed the whole record area. Then no position is left to
        // damage, and the modulo on the next line would be by zero.
        for (int e = 0; e < edits && bytes.size() > 24; ++e) {
            // Never touches the blob header, whose size word has a case of its own below.
            const std::uint32_t at = 24 + rng() % (bytes.size() - 24);
            switch (rng() % 4) {
            case 0:  // any byte
                bytes[at] = static_cast<std::uint8_t>(rng());
                break;
            case 1: {  // a size-like word anywhere in the record area
                // Values around the 8-byte record header, 7, 8 and 9, and near 2^32 meet the
                // walk's comparisons at their edges; the last entry gives ordinary sizes up to
                // 299.
                const std::uint32_t pick[] = {
                    0, 1,           7,           8,
                    9, 0xFFFFFFFFu, 0xFFFFFFF8u, static_cast<std::uint32_t>(rng() % 300)};
                const std::uint32_t word = pick[rng() % 8];
                // Written only where all four bytes fit; near the end the edit does nothing.
                if (at + 4 <= bytes.size()) std::memcpy(&bytes[at], &word, 4);
                break;
            }
            case 2: {  // the header's size
                // Reaches from 0 to 7 past the vector's end, so sizes that are too small, fitting
                // and too large all occur.
                const std::uint32_t size = rng() % (bytes.size() + 8);
                std::memcpy(&bytes[4], &size, 4);
                break;
            }
            default:  // a cut
                // The new length lies between 24 and the present one, so at least the blob header
                // always remains.
                bytes.resize(24 + rng() % (bytes.size() - 23));
                break;
            }
        }
        const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        ASSERT_NO_FATAL_FAILURE(expect_same_walk(bytes, length)) << "round " << round;
        // Again with the descriptor one byte short. The header's size then often points just past
        // the end, and a walk that trusted it would read that byte.
        if (length > 24) {
            ASSERT_NO_FATAL_FAILURE(expect_same_walk(bytes, length - 1)) << "round " << round;
        }
    }
}

TEST(CppBlobView, HeaderAndValidity) {
    EXPECT_FALSE(mkn::blob_view().header().has_value());
    EXPECT_FALSE(mkn::blob_view().is_valid());
    // A view of nothing gives a range that is already at its end, so a loop over it needs no test
    // beforehand.
    EXPECT_TRUE(mkn::blob_view().records().begin() == std::default_sentinel);

    std::vector<std::uint8_t> bytes = blob_builder().record(2, 1, {1, 2, 3}).build();
    const mkn::blob_view view(bytes.data(), bytes.size());
    EXPECT_TRUE(view.is_valid());
    EXPECT_EQ(view.header()->size, 35u);
    // Byte 20 starts the header's checksum word. is_valid() compares it with the data, whereas
    // walking and reading look only at the sizes, so they go on working.
    bytes[20] ^= 1;  // checksum: no longer valid, still readable
    EXPECT_FALSE(view.is_valid());
    EXPECT_EQ(view.walk().end, mkn::chain_end::complete);
    EXPECT_EQ(*view.values<std::uint8_t>(1), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(to_bytes({1, 2, 3}), *view.read(mkn::format::u8, 1));
}

// inspect on a store's blob, on the same bytes in the other byte order and
// on bytes that are no blob; problem_text words the problem.
TEST(CppInspect, DescribesBlobsOfEitherOrderAndOtherBytes) {
    auto created = mkn::store::create(64, 32);
    ASSERT_TRUE(created);
    mkn::store s = std::move(*created);
    const std::vector<std::uint16_t> values = {1, 2, 3};
    ASSERT_EQ(s.add(7, values), mkn::errc::ok);
    ASSERT_EQ(s.add(8, values, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view prepared = s.prepare();
    // A copy, because the bytes are swapped in place further down.
    std::vector<std::byte> bytes(prepared.bytes().begin(), prepared.bytes().end());

    const mkn::result<mkn::inspection> host = mkn::inspect(bytes);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->byte_order, ox_mkn_order_host);
    EXPECT_EQ(host->problem, ox_mkn_problem_none);
    // The records of 14 bytes in each section and the filler of 50 between them, 64 bytes making
    // up section 1.
    EXPECT_EQ(host->record_count, 3u);
    EXPECT_EQ(host->layout, ox_mkn_layout_filler);
    EXPECT_EQ(host->section2_offset, 24u + 64);
    EXPECT_EQ(mkn::problem_text(host->problem), "a valid blob");

    ASSERT_EQ(mkn::change_byte_order(bytes), mkn::errc::ok);
    // The blob has 24 + 64 + 14 = 102 bytes, and only 40 are shown. inspect must recognise the
    // opposite order, report the size as the host would read it, and then find that it goes past
    // the 40.
    const mkn::result<mkn::inspection> opposite = mkn::inspect(mkn::blob_view(bytes.data(), 40));
    ASSERT_TRUE(opposite);
    EXPECT_EQ(opposite->byte_order, ox_mkn_order_opposite);
    EXPECT_EQ(opposite->size, host->size);
    EXPECT_EQ(opposite->problem, ox_mkn_problem_size_beyond_bytes);
    EXPECT_EQ(mkn::problem_text(opposite->problem),
              "the size word claims more bytes than there are");

    // No bytes at all is something to describe, so the call succeeds and names the problem. A null
    // pointer with a length of 3 is a wrong call and gives an error instead.
    const mkn::result<mkn::inspection> nothing = mkn::inspect(mkn::blob_view());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->problem, ox_mkn_problem_empty);
    EXPECT_EQ(mkn::inspect(mkn::blob_view(nullptr, 3)).error(), mkn::errc::bad_argument);
}

// --- keys ---------------------------------------------------------------------

namespace {

// A key whose id is not test_key's.
mkn::key other_id_key() {
    // Counts up the first key byte until the id differs, which relies on the id depending on that
    // byte. Two keys may share an id, so a key that was merely different would not be sure to give
    // wrong_key.
    mkn::key k = test_key;
    while (k.id() == test_key.id()) ++k[0];
    return k;
}

}  // namespace

// Every way to read a record, plain and scrambled, without a key, with its
// key and with a key of another id: the plain bytes or a distinct error,
// never scrambled or garbled bytes as a success.
TEST(CppKeys, ScrambledRecordsReadOnlyWithTheirKey) {
    auto s = *mkn::store::create(256);
    const std::uint32_t values[3] = {1, 0xDEADBEEF, 7};
    ASSERT_EQ(s.add(1, values), mkn::errc::ok);
    ASSERT_EQ(s.add(2, values, mkn::section::first, test_key), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    const mkn::key wrong = other_id_key();
    const std::vector<std::uint32_t> plain(std::begin(values), std::end(values));

    struct key_case {
        std::uint16_t name;
        const mkn::key *k;  // the case's key, or none
        mkn::errc want;
    };
    const key_case cases[] = {
        {1, nullptr, mkn::errc::ok},   {1, &test_key, mkn::errc::ok},
        {1, &wrong, mkn::errc::ok},    {2, nullptr, mkn::errc::key_required},
        {2, &test_key, mkn::errc::ok}, {2, &wrong, mkn::errc::wrong_key},
    };
    for (const key_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << c.name
                                        << (c.k == nullptr     ? " no key"
                                            : c.k == &test_key ? " its key"
                                                               : " wrong key"));
        const auto r = blob.find(mkn::format::u32, c.name);
        ASSERT_TRUE(r);
        const auto typed = c.k ? r->values<std::uint32_t>(*c.k) : r->values<std::uint32_t>();
        const auto whole =
            c.k ? blob.values<std::uint32_t>(c.name, *c.k) : blob.values<std::uint32_t>(c.name);
        std::array<std::byte, 12> out{};
        const auto bytes = c.k ? r->read(out, *c.k) : r->read(out);
        const auto lookup = c.k ? blob.read(mkn::format::u32, c.name, out, *c.k)
                                : blob.read(mkn::format::u32, c.name, out);
        std::array<std::uint32_t, 2> two{};
        const auto counted = c.k ? blob.read<std::uint32_t>(c.name, two, *c.k)
                                 : blob.read<std::uint32_t>(c.name, two);
        EXPECT_EQ(typed.error(), c.want);
        EXPECT_EQ(whole.error(), c.want);
        EXPECT_EQ(bytes.error(), c.want);
        EXPECT_EQ(lookup.error(), c.want);
        EXPECT_EQ(counted.error(), c.want);
        if (c.want == mkn::errc::ok) {
            EXPECT_EQ(*typed, plain);
            EXPECT_EQ(*whole, plain);
            EXPECT_EQ(std::memcmp(out.data(), values, sizeof values), 0);
            EXPECT_EQ(*bytes, out.size());
            EXPECT_EQ(*lookup, out.size());
            EXPECT_EQ(*counted, 2u);
            EXPECT_EQ(two[1], 0xDEADBEEFu);
        }
    }
    // Only read_stored hands out the stored bytes, scrambled as they are.
    const auto stored = blob.read_stored(mkn::format::u32, 2);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, std::vector<std::byte>(blob.find(mkn::format::u32, 2)->payload.begin(),
                                              blob.find(mkn::format::u32, 2)->payload.end()));
    EXPECT_NE(*stored, bytes_of(values, sizeof values));
}

TEST(CppKeys, KeysAreSixteenBytesExactly) {
    static_assert(sizeof(mkn::key) == 16);
    // A list of the wrong length is refused when compiling, so no key is filled up with zeros
    // unnoticed.
    static_assert(!std::is_constructible_v<mkn::key, int, int, int>);
    // The address of a key must not pass for a key.
    static_assert(!std::is_convertible_v<const mkn::key *, const mkn::key &>);
    const std::vector<std::byte> sixteen = bytes_of(test_key.data(), 16);
    ASSERT_TRUE(mkn::key::from_bytes(sixteen).has_value());
    EXPECT_EQ(*mkn::key::from_bytes(sixteen), test_key);
    // Lengths known only at run time are checked by from_bytes, which gives nothing for 15 bytes.
    EXPECT_FALSE(mkn::key::from_bytes(std::span(sixteen).first(15)).has_value());
    // Both layers must derive the same id, or a record scrambled through one would be refused
    // through the other.
    EXPECT_EQ(test_key.id(), ox_mkn_calculate_key_id(test_key.data()));
    EXPECT_EQ(mkn::key_id(test_key), test_key.id());
}

// --- errors ---------------------------------------------------------------------

// Each failure has its own code and sentence, and the codes that have a
// standard counterpart compare equal to it.
TEST(CppErrors, EachFailureHasItsOwnCodeAndText) {
    const mkn::errc all[] = {
        mkn::errc::ok,           mkn::errc::end,       mkn::errc::no_room,
        mkn::errc::bad_data,     mkn::errc::no_memory, mkn::errc::bad_argument,
        mkn::errc::not_found,    mkn::errc::too_large, mkn::errc::format_mismatch,
        mkn::errc::damaged,      mkn::errc::no_store,  mkn::errc::same_store,
        mkn::errc::key_required, mkn::errc::wrong_key, mkn::errc::record_lost,
        mkn::errc::bad_value};
    std::vector<std::string> texts;
    for (mkn::errc e : all) {
        texts.push_back(std::error_code(e).message());
        EXPECT_NE(texts.back(), "unknown ox_mkn result");
        std::ostringstream printed;
        printed << e;
        EXPECT_EQ(printed.str(), texts.back());
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());

    EXPECT_EQ(std::error_code(mkn::errc::no_memory), std::errc::not_enough_memory);
    EXPECT_EQ(std::error_code(mkn::errc::no_store), std::errc::invalid_argument);
    EXPECT_EQ(std::error_code(mkn::errc::damaged), std::errc::bad_message);
    EXPECT_NE(std::error_code(mkn::errc::not_found), std::errc::invalid_argument);
    EXPECT_EQ(mkn::to_errc(ox_mkn_no_memory), mkn::errc::no_memory);
}

// Each failure of a lookup, a read and a store operation, with the code
// that says which it was (the library says bad_argument for most of them).
TEST(CppErrors, LookupsAndStoresSayWhatFailed) {
    auto s = *mkn::store::create(64, 32);
    const std::int16_t three[3] = {1, 2, 3};
    ASSERT_EQ(s.add(1, three), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    // One byte more than the 6 of the record's payload.
    std::array<std::byte, 7> seven{};
    std::array<std::int16_t, 3> out{};
    // The lookup comes before the length check: with name 2 absent, the size of the span does not
    // matter.
    EXPECT_EQ(blob.read(mkn::format::s16, 2, seven), mkn::errc::not_found);
    EXPECT_EQ(blob.read(mkn::format::s16, 1, seven), mkn::errc::too_large);
    EXPECT_EQ(blob.find(mkn::format::u16, 1).error(), mkn::errc::not_found);
    // Once a record has been found, asking for another element type is a mismatch; looking it up
    // by that type finds nothing.
    EXPECT_EQ(blob.find(mkn::format::s16, 1)->values<std::uint16_t>().error(),
              mkn::errc::format_mismatch);
    EXPECT_EQ(blob.find(mkn::format::s16, 1)->read(std::span<std::int16_t>(out)).value(), 3u);
    EXPECT_EQ(mkn::blob_view().find(mkn::format::s16, 1).error(), mkn::errc::bad_data);

    // A good s16 record and one stray byte after it, too few for another record header.
    std::vector<std::uint8_t> broken = blob_builder().record(3, 1, {1, 2}).bytes({9}).build();
    const mkn::blob_view damaged(broken.data(), broken.size());
    EXPECT_EQ(damaged.find(mkn::format::s16, 1).error(), mkn::errc::ok);
    // Name 1 lies before the break and is found. For name 2 the walk reaches the break, so the
    // record cannot be said to be absent and the answer is damaged, not not_found.
    EXPECT_EQ(damaged.find(mkn::format::s16, 2).error(), mkn::errc::damaged);
    EXPECT_EQ(damaged.record_count().error(), mkn::errc::damaged);

    mkn::store none;
    EXPECT_EQ(none.erase(mkn::format::s16, 1), mkn::errc::no_store);
    EXPECT_EQ(s.erase(mkn::format::s16, 2), mkn::errc::not_found);
    EXPECT_EQ(s.merge(none), mkn::errc::no_store);
}

// A replacement by a larger record that does not fit loses the old record,
// as the C function does, and says so; a disabled store tells by
// is_enabled() that its adds stored nothing.
TEST(CppErrors, LostReplacementsAndDisabledStoresAreTold) {
    // The small record takes 12 of the 40 bytes; the big one would need 48 and cannot fit even
    // into an empty section.
    auto s = *mkn::store::create(40, 0);
    const std::uint8_t small[4] = {1, 2, 3, 4};
    const std::uint8_t big[40] = {};
    ASSERT_EQ(s.add(1, small), mkn::errc::ok);
    EXPECT_EQ(s.add(2, big), mkn::errc::no_room);  // nothing to replace: nothing lost
    EXPECT_EQ(s.get()->section1_count, 1u);
    // The sizes differ, so the old record is removed before the new one is tried. When that fails
    // both are gone, and the code has to tell this from a plain no_room.
    EXPECT_EQ(s.add(1, big), mkn::errc::record_lost);
    EXPECT_EQ(s.get()->section1_count, 0u);
    EXPECT_EQ(s.prepare().find(mkn::format::u8, 1).error(), mkn::errc::not_found);

    EXPECT_TRUE(s.is_enabled());
    ASSERT_EQ(s.enable(false), mkn::errc::ok);
    EXPECT_FALSE(s.is_enabled());
    // The ok alone does not show that anything was stored.
    EXPECT_EQ(s.add(1, small), mkn::errc::ok);
    EXPECT_EQ(s.get()->section1_count, 0u);
    EXPECT_FALSE(mkn::store().is_enabled());
}

TEST(CppResult, MonadicMembersAndValuesOfTemporaries) {
    using ints = mkn::result<std::vector<int>>;
    // Taking the value of a temporary result gives an object and not a reference into it, so it
    // lives on after the result is gone; a named result still gives a reference.
    static_assert(std::is_same_v<decltype(*std::declval<ints>()), std::vector<int>>);
    static_assert(std::is_same_v<decltype(std::declval<ints>().value()), std::vector<int>>);
    static_assert(std::is_same_v<decltype(*std::declval<ints &>()), std::vector<int> &>);

    const ints some = std::vector<int>{1, 2, 3};
    const ints none = mkn::errc::not_found;
    const auto size = [](const std::vector<int> &v) { return v.size(); };
    EXPECT_EQ(some.transform(size).value(), 3u);
    EXPECT_EQ(none.transform(size).error(), mkn::errc::not_found);
    // The return type is written out because the two returns differ, an error code and an int, and
    // both have to convert to the result.
    const auto first = [](const std::vector<int> &v) -> mkn::result<int> {
        if (v.empty()) return mkn::errc::too_large;
        return v[0];
    };
    EXPECT_EQ(some.and_then(first).value(), 1);
    EXPECT_EQ(none.and_then(first).error(), mkn::errc::not_found);
    // Here the error comes from the function that was called, not from the result it started with.
    EXPECT_EQ(ints(std::vector<int>{}).and_then(first).error(), mkn::errc::too_large);
    const auto fallback = [](mkn::errc) -> ints { return std::vector<int>{9}; };
    // or_else calls the function only for an error; the line after shows that a value passes
    // through unchanged.
    EXPECT_EQ(none.or_else(fallback).value(), std::vector<int>{9});
    EXPECT_EQ(some.or_else(fallback).value(), (std::vector<int>{1, 2, 3}));
    // error_or gives the error if there is one and its argument otherwise, so a success returns
    // the argument even when that is an error code.
    EXPECT_EQ(none.error_or(mkn::errc::ok), mkn::errc::not_found);
    EXPECT_EQ(some.error_or(mkn::errc::damaged), mkn::errc::damaged);

    // A range-for over the value of a temporary result: the loop owns it.
    int sum = 0;
    for (int v : *ints(std::vector<int>{4, 5})) sum += v;
    EXPECT_EQ(sum, 9);
}

// Copies, moves and assignments between results with and without a value
// leave each result holding exactly what it was given: a value whose
// objects are all destroyed once (the counter, and ASan on the vectors'
// memory), or the error; member projections and move-only values too.
TEST(CppResult, CopiesAndAssignmentsHoldOneValueOrTheError) {
    static int live = 0;
    struct counted {
        std::vector<int> v;
        explicit counted(std::vector<int> values) : v(std::move(values)) { ++live; }
        counted(const counted &other) : v(other.v) { ++live; }
        counted(counted &&other) noexcept : v(std::move(other.v)) { ++live; }
        counted &operator=(const counted &) = default;
        counted &operator=(counted &&) noexcept = default;
        ~counted() { --live; }
    };
    using held = mkn::result<counted>;
    const auto value_of = [](const held &r) { return r ? r->v : std::vector<int>{-1}; };
    {
        const held a = counted({1, 2});
        const held e = mkn::errc::damaged;
        held copy = a;
        held moved = held(counted({3}));
        EXPECT_EQ(value_of(copy), (std::vector<int>{1, 2}));
        EXPECT_EQ(value_of(moved), (std::vector<int>{3}));
        copy = e;  // value over by error
        EXPECT_EQ(copy.error(), mkn::errc::damaged);
        copy = a;  // error over by value
        EXPECT_EQ(value_of(copy), (std::vector<int>{1, 2}));
        moved = std::move(copy);  // value over by value
        EXPECT_EQ(value_of(moved), (std::vector<int>{1, 2}));
        const held &self = moved;
        moved = self;
        EXPECT_EQ(value_of(moved), (std::vector<int>{1, 2}));
        held err = e;
        err = held(mkn::errc::no_memory);  // error over by error
        EXPECT_EQ(err.error(), mkn::errc::no_memory);
        EXPECT_EQ(live, 3);  // a, copy (moved from) and moved
    }
    EXPECT_EQ(live, 0);
    static_assert(!std::is_copy_constructible_v<mkn::result<mkn::store>> &&
                  std::is_nothrow_move_constructible_v<mkn::result<mkn::store>>);
    mkn::result<mkn::store> s = mkn::store::create(64);
    mkn::result<mkn::store> t = std::move(s);
    ASSERT_TRUE(t);
    EXPECT_TRUE(*t);
    struct pair {
        int first;
        int twice() const { return 2 * first; }
    };
    const mkn::result<pair> p = pair{4};
    EXPECT_EQ(p.transform(&pair::first).value(), 4);  // a copy of the member
    EXPECT_EQ(mkn::result<pair>(pair{5}).transform(&pair::first).value(), 5);
    EXPECT_EQ(p.transform(&pair::twice).value(), 8);
    EXPECT_EQ(
        mkn::result<mkn::record>(mkn::errc::not_found).transform(&mkn::record::name_id).error(),
        mkn::errc::not_found);
}

TEST(CppResultDeathTest, ValueOfAnErrorSaysWhich) {
    // Taking the value of an error ends the program, and the message must carry that error's own
    // sentence so that the cause can be read from the output.
    const mkn::result<int> none = mkn::errc::wrong_key;
    EXPECT_DEATH((void)none.value(), "the key's id is not the record's key id");
}

// --- lifetimes ------------------------------------------------------------------

static_assert(std::forward_iterator<mkn::record_iterator>);
static_assert(std::sentinel_for<std::default_sentinel_t, mkn::record_iterator>);
static_assert(std::ranges::forward_range<mkn::record_range> &&
              std::ranges::common_range<mkn::record_range> && std::ranges::view<mkn::record_range>);
static_assert(std::ranges::contiguous_range<mkn::payload_view> &&
              std::ranges::borrowed_range<mkn::payload_view>);

TEST(CppLifetimes, RangesOfRecordsAreBorrowedAndCommon) {
    // Iterators of a borrowed range stay good after the range object is gone. They depend only on
    // the blob's bytes, which the store keeps.
    static_assert(std::ranges::borrowed_range<mkn::record_range>);
    auto s = *mkn::store::create(64, 32);
    const std::uint8_t v[2] = {1, 2};
    ASSERT_EQ(s.add(1, v), mkn::errc::ok);
    ASSERT_EQ(s.add(2, v, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    // find_if on the temporary range gives an iterator, not std::ranges::dangling.
    const auto it =
        std::ranges::find_if(blob.records(), [](const mkn::record &r) { return r.name_id == 2; });
    ASSERT_NE(it, std::default_sentinel);
    EXPECT_EQ(it->offset, 24u + 64u);
    const mkn::record_range records = blob.records();
    // Each entry is a copy of the record's fields, but its payload still points into the blob.
    const std::vector<mkn::record> listed = records.to_vector();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].offset, it->offset);
    EXPECT_EQ(blob.all_records().to_vector().size(), 3u);
}

// A blob whose records differ in every field a projection can pick: name n
// holds n bytes, in section 1 for 1 to 5 and section 2 for 10 to 13.
static mkn::store projection_store() {
    auto s = *mkn::store::create(128, 128);
    for (std::uint16_t name : {1, 2, 3, 4, 5, 10, 11, 12, 13}) {
        std::vector<std::uint8_t> v(name, static_cast<std::uint8_t>(name));
        EXPECT_EQ(s.add(name, v, name < 10 ? mkn::section::first : mkn::section::second),
                  mkn::errc::ok);
    }
    return s;
}

// Member projections read the record an iterator stands at, not a copy
// gone by the time the projection's result is read (the asan build reports
// a use after scope, an optimised one gives other values): each projected
// field against the same field of to_vector()'s records.
TEST(CppLifetimes, MemberProjectionsReadLiveRecords) {
    auto s = projection_store();
    const mkn::blob_view blob = s.prepare();
    const std::vector<mkn::record> listed = blob.records().to_vector();
    ASSERT_EQ(listed.size(), 9u);
    std::vector<std::uint16_t> want_names;
    for (const mkn::record &r : listed) want_names.push_back(r.name_id);

    static_assert(std::is_same_v<std::iter_reference_t<mkn::record_iterator>, const mkn::record &>);
    const mkn::record_range records = blob.records();
    const std::vector<mkn::record> constructed(records.begin(), records.end());
    ASSERT_EQ(constructed.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(constructed[i].offset, listed[i].offset);
        EXPECT_EQ(constructed[i].payload.data(), listed[i].payload.data());
    }
    EXPECT_EQ(std::ranges::max(blob.records(), {}, &mkn::record::size).name_id, 13);
    EXPECT_EQ(std::ranges::min(blob.records(), {}, &mkn::record::size).name_id, 1);
    EXPECT_EQ(std::ranges::max_element(records, {}, &mkn::record::offset)->name_id, 13);
    EXPECT_EQ(std::ranges::count(records, std::uint16_t{12}, &mkn::record::name_id), 1);
    std::vector<std::uint16_t> names;
    std::ranges::transform(records, std::back_inserter(names), &mkn::record::name_id);
    EXPECT_EQ(names, want_names);
#if defined(__cpp_lib_ranges) && \
    !(defined(__clang__) && __clang_major__ < 16 && defined(__GLIBCXX__))
    // (Clang before 16 cannot compile libstdc++ 12's views; libc++ 14 has none.)
    names.clear();
    for (const std::uint16_t &name : blob.records() | std::views::transform(&mkn::record::name_id))
        names.push_back(name);
    EXPECT_EQ(names, want_names);
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t size : records | std::views::transform(&mkn::record::size) |
                                  std::views::filter([](std::uint32_t n) { return n > 12; }))
        sizes.push_back(size);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{13, 18, 19, 20, 21}));
#endif
}

// The owning blob outlives the store it was copied from.
TEST(CppLifetimes, CopiedBlobsOutliveTheirStore) {
    // Declared outside the block, so that they are read after the store inside has been destroyed.
    mkn::blob kept;
    std::vector<std::byte> prepared;
    {
        auto s = *mkn::store::create(64, 32);
        const double v[2] = {0.5, 1.5};
        ASSERT_EQ(s.add(1, v, mkn::section::second), mkn::errc::ok);
        // copy_blob() and copy_bytes() both copy what prepare() would only lend, so neither
        // depends on s.
        kept = s.copy_blob();
        prepared = s.copy_bytes();
    }
    EXPECT_EQ(std::vector<std::byte>(kept.bytes().begin(), kept.bytes().end()), prepared);
    EXPECT_TRUE(kept.view().is_valid());
    EXPECT_EQ(*kept.view().values<double>(1), (std::vector<double>{0.5, 1.5}));
    // take() moves the bytes out of the blob, which is why it is called on std::move(kept); kept
    // is not used afterwards.
    const std::vector<std::byte> taken = std::move(kept).take();
    EXPECT_EQ(taken, prepared);
}

// A view of a store stops the program once the store changed, was moved
// over or was freed; what changes nothing keeps it valid.
TEST(CppLifetimesDeathTest, StaleViewsStopWithAMessage) {
    const std::uint8_t v[2] = {1, 2};
    // Makes a new store with one record for each case. The add is checked with EXPECT_EQ because
    // the ASSERT macros return without a value, which this lambda cannot do.
    const auto fresh = [&v] {
        auto s = *mkn::store::create(64, 32);
        EXPECT_EQ(s.add(1, v), mkn::errc::ok);
        return s;
    };
    {
        // None of these steps changes the blob: enabling an enabled store, an erase that finds
        // nothing, a second prepare of the same scope, and a move that carries the context along.
        // The view must go on working after s has been emptied.
        auto s = fresh();
        const mkn::blob_view view = s.prepare();
        ASSERT_EQ(s.enable(true), mkn::errc::ok);
        ASSERT_EQ(s.erase(mkn::format::u8, 9), mkn::errc::not_found);  // nothing removed
        const mkn::blob_view again = s.prepare();                      // the same blob
        mkn::store moved = std::move(s);                               // the same context
        EXPECT_EQ(view.record_count().value(), 1u);
        EXPECT_EQ(again.bytes().size(), view.bytes().size());
    }
    // Each change is a lambda without captures, so it fits in a plain function pointer. The
    // message tells a store that still exists but has changed from one whose context was freed.
    const struct {
        const char *what;
        void (*change)(mkn::store &);
        const char *message;
    } changes[] = {
        {"add", [](mkn::store &s) { (void)s.add(2, std::string_view("x")); }, "changed"},
        {"erase", [](mkn::store &s) { (void)s.erase(mkn::format::u8, 1); }, "changed"},
        {"reset", [](mkn::store &s) { (void)s.reset(); }, "changed"},
        {"other scope",
         [](mkn::store &s) {
             (void)s.add(3, std::string_view("y"), mkn::section::second);
             (void)s.prepare(mkn::blob_scope::first_section);
         },
         "changed"},
        {"moved over", [](mkn::store &s) { s = *mkn::store::create(8); }, "freed"},
        {"destroyed", [](mkn::store &s) { mkn::store gone = std::move(s); }, "freed"},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so the stop does not end the test. The store and
        // its view are made inside, which gives each case an unchanged view to begin with.
        EXPECT_DEATH(
            {
                auto s = fresh();
                const mkn::blob_view view = s.prepare();
                c.change(s);
                (void)view.records();
            },
            std::string("a view of a store used after the store was ") + c.message);
    }
}

// What a view hands out (an iterator, a record, its payload, the range) is
// checked as the view is: kept across a change of the store, or past the
// store's end, its next use stops the program with the view's message,
// never reads the changed or freed bytes (under ASan, the guard outlives
// the store for as long as any of them holds it).
TEST(CppLifetimesDeathTest, WhatAViewHandsOutIsCheckedAsTheViewIs) {
    struct kept {
        mkn::record_iterator it;
        mkn::record record;
        mkn::payload_view payload;
        std::vector<mkn::record> listed;
        std::optional<mkn::record_range> range;
    };
    const struct {
        const char *what;
        void (*use)(const kept &);
    } uses[] = {
        {"iterator *", [](const kept &k) { (void)*k.it; }},
        {"iterator ->", [](const kept &k) { (void)k.it->name_id; }},
        {"iterator ++",
         [](const kept &k) {
             auto it = k.it;
             ++it;
         }},
        {"record read",
         [](const kept &k) {
             std::byte b[1];
             (void)k.record.read(b);
         }},
        {"payload bytes", [](const kept &k) { (void)k.payload[0]; }},
        {"payload size", [](const kept &k) { (void)k.payload.size(); }},
        {"payload as span", [](const kept &k) { (void)std::span<const std::byte>(k.payload); }},
        {"to_vector record", [](const kept &k) { (void)k.listed.back().payload.data(); }},
        {"range walked",
         [](const kept &k) {
             for (const mkn::record &r : *k.range) (void)r;
         }},
    };
    const struct {
        const char *what;
        void (*change)(std::optional<mkn::store> &);
        const char *message;
    } changes[] = {
        {"erase", [](std::optional<mkn::store> &s) { (void)s->erase(mkn::format::u8, 2); },
         "changed"},
        {"reset and add",
         [](std::optional<mkn::store> &s) {
             (void)s->reset();
             const std::uint8_t ab[4] = {0xab, 0xab, 0xab, 0xab};
             (void)s->add(1, ab);
         },
         "changed"},
        {"destroyed", [](std::optional<mkn::store> &s) { s.reset(); }, "freed"},
    };
    for (const auto &change : changes) {
        for (const auto &use : uses) {
            SCOPED_TRACE(std::string(change.what) + ", " + use.what);
            EXPECT_DEATH(
                {
                    std::optional<mkn::store> s(projection_store());
                    kept k{};
                    {
                        const mkn::blob_view view = s->prepare();
                        k.it = std::ranges::next(view.records().begin());
                        k.record = *k.it;
                        k.payload = k.record.payload;
                        k.listed = view.records().to_vector();
                        k.range = view.records();
                    }
                    use.use(k);  // still valid
                    change.change(s);
                    use.use(k);
                },
                std::string("a view of a store used after the store was ") + change.message);
        }
    }
}

// Dereferencing or stepping an iterator whose walk has ended, and reading
// a payload byte past its end, stop the program in checked builds instead
// of showing a record left in the batch or bytes after the payload.
TEST(CppLifetimesDeathTest, EndIteratorsAndBytesPastThePayloadStop) {
    auto s = projection_store();
    const mkn::blob_view blob = s.prepare();
    const auto none =
        std::ranges::find_if(blob.records(), [](const mkn::record &r) { return r.size > 100; });
    ASSERT_EQ(none, std::default_sentinel);
    EXPECT_DEATH((void)none->offset, "a record iterator dereferenced at the end of its records");
    EXPECT_DEATH((void)*mkn::record_iterator{},
                 "a record iterator dereferenced at the end of its records");
    EXPECT_DEATH(
        {
            auto it = blob.records().end();
            ++it;
        },
        "a record iterator stepped past the end of its records");
    const mkn::record first = *blob.records().begin();
    ASSERT_EQ(first.payload.size(), 1u);
    EXPECT_DEATH((void)first.payload[1], "a payload byte read past the payload's end");
    // Views of bytes no store owns are not checked against any store.
    const std::vector<std::byte> copy = s.copy_bytes();
    const mkn::blob_view of_copy{std::span<const std::byte>(copy)};
    EXPECT_EQ(std::ranges::distance(of_copy.records()), 9);
}

// --- typed reads and writes -------------------------------------------------------

static_assert(mkn::format_of<mkn::q16_16> == mkn::format::s16q16);
static_assert(mkn::format_of<mkn::uq16_16> == mkn::format::u16q16);
static_assert(mkn::format_of<mkn::q8_8> == mkn::format::s8q8);
static_assert(mkn::format_of<mkn::uq8_8> == mkn::format::u8q8);
// A raw value is the number times 256: 1.5 gives 384 and -0.25 gives -64.
static_assert(mkn::q8_8(1.5).raw() == 384 && mkn::q8_8(-0.25).raw() == -64);
// Numbers out of range stop at the nearest end of the raw type and do not wrap; the unsigned types
// turn negative numbers into 0.
static_assert(mkn::q8_8(1e9).raw() == 32767 && mkn::q8_8(-1e9).raw() == -32768);
static_assert(mkn::uq8_8(-3.0).raw() == 0 && mkn::uq16_16(0.5).raw() == 0x8000u);
// -98304 / 65536 = -1.5, so the sign applies to the whole raw integer and not just to its upper
// half.
static_assert(mkn::q16_16::from_raw(-98304).to_double() == -1.5);

static_assert(mkn::q16_16(0.49999999999999994 / 65536).raw() == 0);
static_assert(mkn::q16_16(0.5 / 65536).raw() == 1 && mkn::q16_16(-0.5 / 65536).raw() == -1);
static_assert(mkn::q8_8(0.0019531249999999998).raw() == 0 && mkn::q8_8(2.5 / 256).raw() == 3);

namespace {
// Values at and next to half a step, the ranges' ends, and what saturates.
constexpr double fixed_edges[] = {0.49999999999999994 / 65536,
                                  0.5 / 65536,
                                  -0.5 / 65536,
                                  1.5 / 65536,
                                  2.5 / 65536,
                                  -2.5 / 65536,
                                  0.0019531249999999998,
                                  0.001953125,
                                  -0.001953125,
                                  2.5 / 256,
                                  0.1,
                                  -0.1,
                                  255.99609375,
                                  255.998046875,
                                  256.0,
                                  -128.0,
                                  -128.001953125,
                                  -128.0019531249,
                                  32767.99998,
                                  32767.999999,
                                  -32768.0,
                                  -32768.00001,
                                  65535.99999,
                                  65536.0,
                                  -0.0,
                                  -1e-9,
                                  1e300,
                                  -1e300,
                                  __builtin_inf(),
                                  -__builtin_inf(),
                                  __builtin_nan("")};

template <class Q>
void expect_constant_rule_is_the_librarys() {
    constexpr auto at_compile_time = [] {
        std::array<typename Q::raw_type, std::size(fixed_edges)> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = Q(fixed_edges[i]).raw();
        return out;
    }();
    for (std::size_t i = 0; i < std::size(fixed_edges); ++i) {
        volatile double v = fixed_edges[i];  // a value known only at run time: the library's path
        EXPECT_EQ(Q(v).raw(), at_compile_time[i]) << fixed_edges[i];
    }
}
}  // namespace

// The constructor rounds by the library at run time and by its own copy of
// the rule in constant expressions: the two agree, halves and ends included.
TEST(CppTyped, FixedPointRoundsByTheLibrarysRuleAlsoWhenConstant) {
    expect_constant_rule_is_the_librarys<mkn::q16_16>();
    expect_constant_rule_is_the_librarys<mkn::uq16_16>();
    expect_constant_rule_is_the_librarys<mkn::q8_8>();
    expect_constant_rule_is_the_librarys<mkn::uq8_8>();
    volatile double below_half = 0.49999999999999994 / 65536;
    EXPECT_EQ(mkn::q16_16(below_half).raw(), 0);  // truncating scaled + 0.5 gives 1
}

TEST(CppTyped, AddValuesEncodesThroughTheLibraryAndRefusesWhatDoesNotFit) {
    auto s = *mkn::store::create(256);
    ox_mkn_value_report report{};
    const double levels[] = {0.5, 0.1, -2};
    ASSERT_EQ(s.add_values(mkn::format::s16q16, 1, levels, mkn::section::first, &report),
              mkn::errc::ok);
    EXPECT_EQ(report.status, ox_mkn_values_rounded);
    EXPECT_EQ(report.index, 1u);
    EXPECT_EQ(report.stored.f, 0.100006103515625);
    const struct {
        mkn::format f;
        double value;
        std::uint32_t status;
    } refused[] = {
        {mkn::format::s16, 40000, ox_mkn_values_out_of_range},
        {mkn::format::u8, 300, ox_mkn_values_out_of_range},
        {mkn::format::u8, -1, ox_mkn_values_out_of_range},
        {mkn::format::s32, __builtin_nan(""), ox_mkn_values_not_a_number},
        {mkn::format::u8q8, 256, ox_mkn_values_out_of_range},
        {mkn::format::f32, 1e39, ox_mkn_values_out_of_range},
        {mkn::format::s16, 2.5, ox_mkn_values_rounded},  // not whole: refused, as everywhere
    };
    for (const auto &c : refused) {
        const double values[] = {1, c.value};
        EXPECT_EQ(s.add_values(c.f, 2, values, mkn::section::first, &report), mkn::errc::bad_value);
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.index, 1u);
    }
    const mkn::blob_view blob = s.prepare();
    EXPECT_EQ(blob.read(mkn::format::s16, 2, std::span<std::byte>{}), mkn::errc::not_found);
    const auto back = blob.values<mkn::q16_16>(1);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[1].raw(), 6554);
    EXPECT_EQ((*back)[2].to_double(), -2.0);
    // The library's codes for a key, as the layer names them.
    static_assert(static_cast<std::int32_t>(mkn::errc::key_required) == ox_mkn_needs_key);
    static_assert(static_cast<std::int32_t>(mkn::errc::wrong_key) == ox_mkn_wrong_key);
}

// The header works out element sizes itself and must agree with the library for all 256 ids,
// unnamed ones included. Otherwise the two would disagree on which payloads are whole elements.
TEST(CppTyped, ElementSizesAreTheLibrarys) {
    for (unsigned id = 0; id < 256; ++id) {
        const auto f = static_cast<mkn::format>(id);
        EXPECT_EQ(mkn::detail::element_size_of(f), ox_mkn_get_data_size(id)) << id;
    }
}

// Fixed-point values as the typed add stores them: the raw integers of
// their format, which the raw form reads back, and the values again.
TEST(CppTyped, FixedPointRoundTrips) {
    auto s = *mkn::store::create(256);
    const mkn::q16_16 q[3] = {mkn::q16_16(1.5), mkn::q16_16(-0.25), mkn::q16_16(32767.99)};
    // 0.00390625 is 1/256, the smallest step of this type, so its raw value is 1.
    const mkn::uq8_8 u[2] = {mkn::uq8_8(255.5), mkn::uq8_8(0.00390625)};
    ASSERT_EQ(s.add(1, q), mkn::errc::ok);
    ASSERT_EQ(s.add(2, u), mkn::errc::ok);
    // 3 * 32768 = 98304 is 1.5 * 65536, and -16384 is -0.25 * 65536, so the typed read below must
    // give 1.5 and -0.25.
    const std::int32_t raw[2] = {3 * 32768, -16384};
    ASSERT_EQ(s.add_raw(mkn::format::s16q16, 3, std::span<const std::int32_t>(raw)), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();

    const auto back = blob.values<mkn::q16_16>(1).value();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].to_double(), 1.5);
    EXPECT_EQ(back[1].to_double(), -0.25);
    // 32767.99 is no multiple of 1/65536, so it comes back only to within one step.
    EXPECT_NEAR(back[2].to_double(), 32767.99, 1.0 / 65536);
    // The typed values lie in memory exactly as their raw integers do, so no conversion takes
    // place when they are stored.
    EXPECT_EQ(*blob.read_stored(mkn::format::s16q16, 1), bytes_of(q, sizeof q));
    EXPECT_EQ(blob.values<mkn::uq8_8>(2).value()[1].raw(), 1u);
    const auto from_raw = blob.values<mkn::q16_16>(3).value();
    EXPECT_EQ(from_raw[0].to_double(), 1.5);
    EXPECT_EQ(from_raw[1].to_double(), -0.25);
}

// The typed reads take any writable contiguous destination (a C array, a
// span of fixed or dynamic extent, std::array, a vector, or T named), and
// write as many elements as both hold.  A name held only in another format
// is a format mismatch at the blob's level too, as at the record's; a name
// held by no record (the filler's 0 included) is not found.
TEST(CppTyped, ReadsIntoSpansCountElements) {
    auto s = *mkn::store::create(256, 64);
    const std::int16_t v[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(s.add(1, v), mkn::errc::ok);
    ASSERT_EQ(s.add(2, v, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    std::array<std::int16_t, 3> few{};
    std::array<std::int16_t, 8> many{};
    EXPECT_EQ(blob.read<std::int16_t>(1, few).value(), 3u);
    EXPECT_EQ(few, (std::array<std::int16_t, 3>{1, 2, 3}));
    EXPECT_EQ(blob.read<std::int16_t>(1, many).value(), 5u);
    EXPECT_EQ(many[4], 5);
    EXPECT_EQ(many[5], 0);

    std::int16_t c_array[4] = {};
    std::vector<std::int16_t> vector(2);
    EXPECT_EQ(blob.read(1, c_array).value(), 4u);
    EXPECT_EQ(c_array[3], 4);
    EXPECT_EQ(blob.read(1, std::span(c_array)).value(), 4u);  // fixed extent
    EXPECT_EQ(blob.read(1, std::span(c_array).first(1)).value(), 1u);
    EXPECT_EQ(blob.read(1, vector).value(), 2u);
    EXPECT_EQ(vector, (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(blob.read(2, many, test_key).value(), 5u);  // a key for a plain record is not used
    EXPECT_EQ(blob.find(mkn::format::s16, 1)->read(c_array).value(), 4u);

    const struct {
        std::uint16_t name;
        mkn::errc want;
    } misses[] = {{1, mkn::errc::format_mismatch},
                  {2, mkn::errc::format_mismatch},
                  {3, mkn::errc::not_found},
                  {0, mkn::errc::not_found}};  // the filler has no elements to mismatch
    for (const auto &m : misses) {
        SCOPED_TRACE(m.name);
        std::uint16_t out[2];
        EXPECT_EQ(blob.read(m.name, out).error(), m.want);
        EXPECT_EQ(blob.values<std::uint16_t>(m.name).error(), m.want);
        EXPECT_EQ(blob.values<float>(m.name, test_key).error(), m.want);
        EXPECT_EQ(blob.values<char>(m.name).error(), m.want);
    }
    EXPECT_EQ(blob.find(mkn::format::s16, 1)->read(std::span<std::uint16_t>()).error(),
              mkn::errc::format_mismatch);
    EXPECT_EQ(blob.find(mkn::format::s16, 1)->values<std::int32_t>().error(),
              mkn::errc::format_mismatch);
}

TEST(CppTyped, CharacterArraysAreStoredWithoutTheirNul) {
    auto s = *mkn::store::create(256);
    // Its length is exactly its three letters, so there is no final NUL to drop and all three must
    // be stored.
    const char no_nul[3] = {'x', 'y', 'z'};
    ASSERT_EQ(s.add(1, "abc"), mkn::errc::ok);
    ASSERT_EQ(s.add(2, no_nul), mkn::errc::ok);
    ASSERT_EQ(s.add(3, ""), mkn::errc::ok);
    // The literal is an array of four characters: only the last NUL is dropped, the one in the
    // middle stays, and three are stored.
    ASSERT_EQ(s.add(4, "a\0b"), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    EXPECT_EQ(*blob.values<char>(1), (std::vector<char>{'a', 'b', 'c'}));
    EXPECT_EQ(*blob.values<char>(2), (std::vector<char>{'x', 'y', 'z'}));
    EXPECT_EQ(*blob.payload_length(mkn::format::character, 3), 0u);
    EXPECT_EQ(*blob.values<char>(4), (std::vector<char>{'a', '\0', 'b'}));
}

namespace {
// Names above 255 show that an enumerator keeps all its 16 bits; cut to 8, 300 would become 44.
enum class channel : std::uint16_t { left = 300, right = 301 };
// An unscoped enumeration without a fixed underlying type must be accepted as a name as well.
enum plain_name { plain_gain = 7 };
}  // namespace

// Names from enumerations, and lookups that name the section of a name
// present in both.
TEST(CppTyped, EnumNamesAndSectionLookups) {
    auto s = *mkn::store::create(64, 64);
    const std::uint8_t one[1] = {1};
    // The two records under the same format and name differ in length, so the payload size tells
    // which one a lookup found.
    const std::uint8_t two[2] = {2, 2};
    ASSERT_EQ(s.add(channel::left, one), mkn::errc::ok);
    ASSERT_EQ(s.add(channel::left, two, mkn::section::second), mkn::errc::ok);
    ASSERT_EQ(s.add(plain_gain, one, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    // Without a section the search runs from the blob's start, so the record in section 1 is the
    // one found.
    EXPECT_EQ(blob.find(mkn::format::u8, channel::left)->payload.size(), 1u);
    EXPECT_EQ(blob.find(mkn::format::u8, channel::left, mkn::section::first)->payload.size(), 1u);
    EXPECT_EQ(blob.find(mkn::format::u8, channel::left, mkn::section::second)->payload.size(), 2u);
    EXPECT_EQ(blob.find(mkn::format::u8, plain_gain, mkn::section::first).error(),
              mkn::errc::not_found);
    EXPECT_EQ(blob.find(mkn::format::u8, plain_gain, mkn::section::second)->name_id, 7);
    EXPECT_EQ(blob.find(mkn::format::u8, channel::right).error(), mkn::errc::not_found);
    // A filler-like record the store was given is a record like any other.
    EXPECT_EQ(blob.find(mkn::format::none, 0, mkn::section::second).error(), mkn::errc::not_found);
}

// records() leaves out exactly the filler: on a store's own view the one
// the store wrote (at section 1's end, before section 2's room), on a view
// of the same bytes alone the record ox_mkn_inspect calls the filler; on
// stores of random records in both sections, records of format 0 and name
// 0 among them.
TEST(CppBlobView, RecordsLeaveOutTheFillerTheStoreOrTheLayoutNames) {
    std::mt19937 rng(24);
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t capacity1 = 8 * (rng() % 24);
        auto s = *mkn::store::create(capacity1, 8 * (rng() % 24));
        const int n = static_cast<int>(rng() % 10);
        for (int i = 0; i < n; ++i) {
            const std::vector<std::uint8_t> bytes(rng() % 9, 0);
            const auto f = static_cast<mkn::format>(rng() % 3 == 0 ? 0 : 2);
            const std::uint16_t name = static_cast<std::uint16_t>(rng() % 3);
            const auto where = rng() % 2 ? mkn::section::first : mkn::section::second;
            (void)s.add_raw(f, name, std::as_bytes(std::span(bytes)), where);
        }
        const auto scope =
            rng() % 4 ? mkn::blob_scope::both_sections : mkn::blob_scope::first_section;
        // Where section 1's records end: the blob of section 1 alone.
        const std::size_t section1_end = s.prepare(mkn::blob_scope::first_section).bytes().size();
        const mkn::blob_view blob = s.prepare(scope);
        const bool store_wrote_one =
            blob.bytes().size() > section1_end && section1_end < 24 + capacity1;
        const mkn::blob_view bytes_alone(blob.bytes());
        const auto described = mkn::inspect(bytes_alone);
        ASSERT_TRUE(described);
        const std::vector<mkn::record> all = blob.all_records().to_vector();
        std::vector<std::uint32_t> by_store, by_layout;
        for (const mkn::record &r : all) {
            if (!store_wrote_one || r.offset != section1_end) by_store.push_back(r.offset);
            if (described->layout != ox_mkn_layout_filler || r.offset != described->filler_offset)
                by_layout.push_back(r.offset);
        }
        const auto offsets = [](const mkn::blob_view &view) {
            std::vector<std::uint32_t> out;
            for (const mkn::record &r : view.records()) out.push_back(r.offset);
            return out;
        };
        ASSERT_EQ(offsets(blob), by_store) << "round " << round;
        ASSERT_EQ(offsets(bytes_alone), by_layout) << "round " << round;
    }
}

// A record of format none and name 0 that a user added at the end of
// section 1 is listed and found in section 1 on the store's view; the
// filler the store wrote after it is not a record.
TEST(CppBlobView, TheStoresViewKnowsItsFillerFromALookalike) {
    auto s = *mkn::store::create(64, 64);
    const std::uint8_t gain[3] = {1, 2, 3};
    const std::uint8_t zeros[4] = {};
    ASSERT_EQ(s.add(1, gain), mkn::errc::ok);
    ASSERT_EQ(s.add_raw(mkn::format::none, 0, std::as_bytes(std::span(zeros))), mkn::errc::ok);
    ASSERT_EQ(s.add(2, gain, mkn::section::second), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    std::vector<std::uint32_t> listed;
    for (const mkn::record &r : blob.records()) listed.push_back(r.offset);
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{24, 35, 88}));  // the filler lies at 47
    const auto found = blob.find(mkn::format::none, 0, mkn::section::first);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, 35u);
    EXPECT_EQ(found->payload.size(), 4u);
    EXPECT_EQ(blob.find(mkn::format::none, 0, mkn::section::second).error(), mkn::errc::not_found);
    // The bytes alone read the other way: the first such record bridges.
    const mkn::blob_view bytes_alone(blob.bytes());
    listed.clear();
    for (const mkn::record &r : bytes_alone.records()) listed.push_back(r.offset);
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{24, 47, 88}));
    EXPECT_EQ(bytes_alone.find(mkn::format::none, 0, mkn::section::first).error(),
              mkn::errc::not_found);
}

TEST(CppBlobView, CheckedRecordsRefuseBrokenChains) {
    const std::vector<std::uint8_t> two = {1, 2};
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
        mkn::errc want;
    } cases[] = {
        {"whole", blob_builder().record(2, 1, two).record(2, 2, two).build(), mkn::errc::ok},
        {"no records", blob_builder().build(), mkn::errc::ok},
        {"short tail", blob_builder().record(2, 1, two).bytes({1, 2, 3}).build(),
         mkn::errc::damaged},
        {"overrun", blob_builder().record(2, 1, two).raw_record(11, 2, 2, two).build(),
         mkn::errc::damaged},
        {"zero size", blob_builder().record(2, 1, two).raw_record(0, 2, 2, two).build(),
         mkn::errc::damaged},
        {"not a blob", blob_builder().build_with_size(0), mkn::errc::bad_data},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const mkn::blob_view view(c.bytes.data(), c.bytes.size());
        // The chain is checked to its end before any record is handed out, so a range that is
        // returned has no break in it. all_records() would just stop at one.
        const auto checked = view.checked_records();
        EXPECT_EQ(checked.error(), c.want);
        if (checked) {
            // These blobs contain no filler, so the records listed and the records walked are
            // equally many.
            EXPECT_EQ(checked->to_vector().size(), view.walk().records);
        }
    }
}

// --- text -----------------------------------------------------------------------

TEST(CppText, FormatsErrorsAndRecordsPrint) {
    std::ostringstream out;
    out << mkn::format::s16 << "|" << static_cast<mkn::format>(42) << "|" << mkn::errc::not_found;
    EXPECT_EQ(out.str(), "s16|42|no such record");
    auto s = *mkn::store::create(64);
    const std::int16_t v[3] = {1, 2, 3};
    ASSERT_EQ(s.add(7, v, mkn::section::first, test_key), mkn::errc::ok);
    const mkn::record r = *s.prepare().records().begin();
    std::ostringstream line;
    line << r;
    EXPECT_EQ(line.str(), "s16 name 7 at 24: 3 elements, key id " + std::to_string(r.key_id));
}
