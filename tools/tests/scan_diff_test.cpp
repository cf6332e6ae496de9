// mknt scan and mknt diff on bytes made here with the store.
//
// scan: a table of synthetic files, then random files with planted blobs,
// damaged copies and stray magic words, where the scan must agree with
// judging every offset the way check does (the tool's reading of the rest
// and the library's inspection of it), and the streamed scan, fed in pieces
// of every size through windows of every size, with the scan of the whole;
// a file truncated while it is scanned is a failure with a message.
// diff: a table of pairs of blobs and the differences each must give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "blob.hpp"
#include "compare.hpp"
#include "io.hpp"
#include "keys.hpp"
#include "ox_mkn.hpp"
#include "scanner.hpp"

namespace mkn = ox::mkn;
using bytes = std::vector<std::byte>;
using mknt::blob_verdict;
using mknt::examine;

namespace {

using mknt_test_keys::key_a;
using mknt_test_keys::key_b;

// Copies the values as they lie in memory, in the host's byte order, which is how make_blob passes
// payloads to add_raw. T has to be a type that can be copied with memcpy.
template <class T>
bytes raw(std::initializer_list<T> values) {
    bytes out(values.size() * sizeof(T));
    // An empty list gives an empty vector, whose data() may be null, and memcpy must not be given
    // a null pointer even for 0 bytes.
    if (!out.empty()) std::memcpy(out.data(), std::data(values), out.size());
    return out;
}
// Takes just the characters, with no terminating zero, so text("left") is a payload of 4 elements.
bytes text(const std::string &s) {
    bytes out(s.size());
    std::memcpy(out.data(), s.data(), s.size());
    return out;
}

// What make_blob needs to add one record. Section and key have defaults, so a plain record in the
// first section takes only format, name and payload.
struct rec {
    mkn::format format;
    std::uint16_t name;
    bytes payload;
    mkn::section where = mkn::section::first;
    // Not owned: it points to one of the shared test keys. Null stores the payload unscrambled.
    const mkn::key *key = nullptr;
};

// Adds the records in the order given and returns the finished blob of both sections as a vector
// of its own, which does not depend on the local store. The order matters to callers, since it
// decides the record chain that scan and diff walk. With must_fit false, a record that finds no
// room is left out and the rest are still added.
bytes make_blob(const std::vector<rec> &records, std::uint32_t flags = 0,
                std::uint32_t capacity1 = 96, std::uint32_t capacity2 = 64, bool must_fit = true) {
    auto created = mkn::store::create(capacity1, capacity2, flags);
    EXPECT_TRUE(created);
    mkn::store store = std::move(*created);
    for (const rec &r : records) {
        const mkn::errc e = r.key != nullptr
                                ? store.add_raw(r.format, r.name, r.payload, r.where, *r.key)
                                : store.add_raw(r.format, r.name, r.payload, r.where);
        // Only no_room can be excused, and only for callers that choose capacities at random.
        // Another error fails the test in both modes.
        if (must_fit || e != mkn::errc::no_room) {
            EXPECT_EQ(e, mkn::errc::ok);
        }
    }
    const mkn::blob_view blob = store.prepare(mkn::blob_scope::both_sections);
    return bytes(blob.bytes().begin(), blob.bytes().end());
}

// Takes its argument by value and changes that copy in place, so the caller's blob keeps its order
// and both versions can be used side by side.
bytes swapped(bytes b) {
    EXPECT_EQ(mkn::change_byte_order(b), mkn::errc::ok);
    return b;
}

// The blob that most scan cases are built from. It has records in both sections and one under a
// key, so a scan that finds it has walked across the join of the sections and over a scrambled
// payload without having the key.
const bytes sample =
    make_blob({{mkn::format::s16, 1, raw<std::int16_t>({1, -2, 300})},
               {mkn::format::character, 3, text("left")},
               {mkn::format::u32, 9, raw<std::uint32_t>({7}), mkn::section::second, &key_a}});
constexpr std::uint32_t sample_records = 4;  // the filler joins the sections

// Writes over what is there and grows the file when the end is passed. A gap that arises this way
// is filled with zeros by resize, and an offset of file.size() appends.
void put(bytes &file, std::size_t at, const bytes &what) {
    if (file.size() < at + what.size()) file.resize(at + what.size());
    std::memcpy(file.data() + at, what.data(), what.size());
}

// The default byte is no letter of the magic word in either byte order, so padding cannot begin or
// complete a candidate by itself.
bytes filler(std::size_t n, std::uint8_t value = 0xA5) {
    return bytes(n, static_cast<std::byte>(value));
}

// check's verdict on the bytes from an offset on: its reading and its
// checksum test.
bool check_accepts(std::span<const std::byte> rest) {
    // Gets all the bytes up to the end of the file and not just one blob, so the reading has to
    // take the length from the header, as the scan does. The name "x" is only a label.
    const blob_verdict verdict = examine("x", bytes(rest.begin(), rest.end()));
    // The order counts: the checksum is tested only once the reading has found no problem with the
    // blob.
    return !verdict.problem && !mknt::checksum_problem(verdict.blob);
}

// Reduces the results to their positions, for comparison with lists that hold nothing else.
std::vector<std::uint64_t> offsets(const std::vector<mknt::found_blob> &found) {
    std::vector<std::uint64_t> out;
    for (const mknt::found_blob &b : found) out.push_back(b.offset);
    return out;
}

// The scan of a stream fed in pieces of random sizes, for about half the
// windows sizes told how long it is (chosen without drawing from rng, so
// the callers' sequences stay as they were).
std::vector<mknt::found_blob> stream_scan(const bytes &file, std::mt19937 &rng, std::size_t chunk,
                                          std::size_t most_per_read) {
    std::size_t at = 0;
    const std::optional<std::uint64_t> told =
        (chunk + most_per_read) % 2 == 0 ? std::optional<std::uint64_t>(file.size()) : std::nullopt;
    return mknt::scan_stream(
        [&](std::span<std::byte> into) {
            const std::size_t n = std::min({into.size(), file.size() - at,
                                            1 + static_cast<std::size_t>(rng() % most_per_read)});
            if (n != 0) std::memcpy(into.data(), file.data() + at, n);
            at += n;
            return n;
        },
        chunk, told);
}

}  // namespace

using mknt::found_blob;

TEST(Scan, SyntheticFiles) {
    bytes bad_sum = sample;
    // Bytes 20 to 23 of the header hold the checksum. One flipped bit there leaves the records
    // intact, so only the checksum test can refuse this blob.
    bad_sum[20] ^= std::byte{1};
    // A first record whose size reaches past the blob.
    bytes broken_chain = sample;
    broken_chain[24] = std::byte{0xF0};
    bytes word_sum = sample;  // the header checksum set to the word-sum rule
    {
        // The sum is taken with the checksum field at zero, so the field has to be cleared before
        // the call and filled in after it.
        std::uint32_t zero = 0;
        std::memcpy(word_sum.data() + 20, &zero, 4);
        const std::uint32_t sum = ox_mkn_get_32bit_checksum(word_sum.data(), word_sum.size());
        std::memcpy(word_sum.data() + 20, &sum, 4);
    }
    const bytes opposite = swapped(sample);
    // The same with the word sum as its producer, of the other byte order,
    // takes it: over its words read in that order.
    bytes opposite_word_sum = opposite;
    {
        // The producer has the byte order the host does not have, so its words are put together
        // the other way round from the host's own.
        const bool little = std::endian::native == std::endian::little;
        std::uint32_t sum = 0;
        for (std::size_t at = 0; at < opposite.size(); at += 4) {
            std::uint32_t w = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                // Two kinds of bytes count as zero: the checksum field at 20 to 23, as in the rule
                // above, and those past the end, which fill up the last word when the size is no
                // multiple of 4.
                const std::uint32_t b = at + i < opposite.size() && (at + i < 20 || at + i >= 24)
                                            ? std::to_integer<std::uint32_t>(opposite[at + i])
                                            : 0;
                // On a little-endian host the first byte of a word gets the highest place: shifts
                // of 24, 16, 8 and 0. On a big-endian host it gets the lowest.
                w |= b << (little ? 24 - 8 * i : 8 * i);
            }
            sum += w;
        }
        // The sum is now a number in the host's order. The producer would store it in its own
        // order, so its bytes are turned round before they are copied in.
        const std::uint32_t stored = __builtin_bswap32(sum);
        std::memcpy(opposite_word_sum.data() + 20, &stored, 4);
    }
    const auto n = static_cast<std::uint32_t>(sample.size());
    // A blob inside the payload of another one's record.
    const bytes outer = make_blob({{mkn::format::u8, 5, sample}}, 0, 256, 0);

    // A file and the blobs the scan must report for it, in rising order of offset. Each one is
    // given with offset, size, whether its byte order is the opposite one, number of records and
    // the checksum rule it meets.
    struct file_case {
        const char *what;
        bytes file;
        std::vector<found_blob> want;
    };
    std::vector<file_case> cases;
    cases.push_back({"alone", sample, {{0, n, false, sample_records, "byte-sum checksum"}}});
    // None of these offsets is a multiple of 4, so a scan that tried only aligned positions would
    // find nothing. 4093 also lies many windows of 64 bytes into the streamed scan.
    for (std::size_t at : {1u, 3u, 7u, 4093u}) {
        bytes f = filler(at);
        put(f, at, sample);
        put(f, f.size(), filler(5));
        cases.push_back(
            {"at an odd offset", f, {{at, n, false, sample_records, "byte-sum checksum"}}});
    }
    {
        bytes f = filler(10);
        put(f, 10, sample);
        // The file grows by 3 zero bytes here, so the second blob does not start right behind the
        // first.
        put(f, 10 + n + 3, opposite);
        cases.push_back({"two, one in each byte order",
                         f,
                         {{10, n, false, sample_records, "byte-sum checksum"},
                          {10 + n + 3, n, true, sample_records, "byte-sum checksum"}}});
    }
    {
        // False candidates overlapping the real one: a magic with a huge
        // size, a magic whose size word is the real blob's magic, a blob
        // header with no room for its records, and magic bytes just before.
        bytes f = filler(64);
        put(f, 0, text("MKNT\xff\xff\xff\x7f"));
        put(f, 8, text("TNKMMKNT"));
        // The bare header at 16 claims the full n bytes and so reaches into the real blob at 48. A
        // scan that skipped the claimed size after refusing a candidate would miss the real one.
        put(f, 16, bytes(sample.begin(), sample.begin() + 24));
        put(f, 40, text("MKNMKNTN"));
        put(f, 48, sample);
        // A magic word as the last 4 bytes, with no size word behind it: the scan must not read on
        // past the end.
        put(f, 48 + n, text("MKNT"));
        cases.push_back({"false candidates around one",
                         f,
                         {{48, n, false, sample_records, "byte-sum checksum"}}});
    }
    // One byte short: the header claims n bytes and only n - 1 are there.
    cases.push_back({"truncated", bytes(sample.begin(), sample.end() - 1), {}});
    cases.push_back({"wrong checksum", bad_sum, {}});
    cases.push_back({"broken record chain", broken_chain, {}});
    cases.push_back(
        {"opposite order", opposite, {{0, n, true, sample_records, "byte-sum checksum"}}});
    cases.push_back(
        {"word-sum checksum", word_sum, {{0, n, false, sample_records, "word-sum checksum"}}});
    cases.push_back({"word-sum checksum in the opposite order",
                     opposite_word_sum,
                     {{0, n, true, sample_records, "word-sum checksum"}}});
    // The inner blob starts at 24 + 8 = 32, after the header of the blob and the header of its
    // record. Both have to be reported, so a hit must not make the scan jump to its end.
    cases.push_back({"a blob inside a record",
                     outer,
                     {{0, static_cast<std::uint32_t>(outer.size()), false, 1, "byte-sum checksum"},
                      {32, n, false, sample_records, "byte-sum checksum"}}});
    cases.push_back({"empty", {}, {}});
    cases.push_back({"shorter than a header", text("MKNT\x18\0\0\0"), {}});

    std::mt19937 rng(5);
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<found_blob> got = mknt::scan_bytes(c.file);
        EXPECT_EQ(got, c.want);
        // Reads of 1 to 7 bytes never bring the 8 bytes of magic and size in one piece, so the
        // scan has to put them together from several reads.
        EXPECT_EQ(stream_scan(c.file, rng, 64, 7), c.want);
        // What is reported check accepts from there on.
        for (const found_blob &b : got)
            EXPECT_TRUE(check_accepts(std::span(c.file).subspan(b.offset)));
    }
}

// The scan of the whole agrees with judging every offset as check does, and
// a scan of the same bytes read piece by piece agrees with both.
TEST(Scan, AgreesWithCheckAtEveryOffset) {
    std::mt19937 rng(11);
    const std::uint8_t formats[] = {0, 1, 3, 5, 7, 9, 14, 15, 16, 19, 42};
    std::size_t found = 0;
    for (int round = 0; round < 200; ++round) {
        bytes file(200 + rng() % 3000);
        // Three bytes out of four are between 0 and 7, which makes the noise closer to the small
        // numbers in headers than evenly spread bytes would be.
        for (std::byte &b : file) b = static_cast<std::byte>(rng() % 4 == 0 ? rng() : rng() % 8);
        const int planted = static_cast<int>(rng() % 5);
        for (int i = 0; i < planted; ++i) {
            std::vector<rec> records;
            const int count = static_cast<int>(rng() % 5);
            for (int r = 0; r < count; ++r) {
                const auto f = static_cast<mkn::format>(formats[rng() % std::size(formats)]);
                // A whole number of elements, from 0 to 5, so that the size of a payload gives
                // add_raw no reason to refuse it. Lack of room is then the one error to expect.
                bytes payload(mkn::element_size(f) * (rng() % 6));
                for (std::byte &b : payload) b = static_cast<std::byte>(rng());
                // With only four names, the same format and name can come up twice in one blob,
                // which is allowed.
                records.push_back({f, static_cast<std::uint16_t>(rng() % 4), payload,
                                   rng() % 2 == 0 ? mkn::section::first : mkn::section::second,
                                   rng() % 3 == 0 ? &key_b : nullptr});
            }
            // The capacities are 40 to 119 and 0 to 59 bytes, often too little for up to four
            // records, hence must_fit is false.
            bytes blob = make_blob(records, rng(), 40 + rng() % 80, rng() % 60, false);
            if (rng() % 2 == 0) blob = swapped(blob);
            switch (rng() % 4) {  // damage some
            case 0:
                // The mask is 1 to 255 and never 0, so this always changes exactly one byte.
                blob[rng() % blob.size()] ^= static_cast<std::byte>(1 + rng() % 255);
                break;
            case 1:
                // Keeps between 24 bytes, the bare header, and the whole blob, which can therefore
                // also come out undamaged.
                blob.resize(24 + rng() % (blob.size() - 23));
                break;
            default:
                break;
            }
            // A blob larger than the file is left out. The + 1 lets one end exactly at the end of
            // the file. Later blobs may cover earlier ones, which only adds to the damage.
            if (blob.size() <= file.size())
                put(file, rng() % (file.size() - blob.size() + 1), blob);
        }
        for (int i = 0; i < 20; ++i) {  // stray magic words, some with sizes that fit
            // Half of the sizes are 24 to 87, plausible for a small blob, so these candidates get
            // past a test of the size and have to be refused for what follows.
            const std::uint32_t size = rng() % 2 == 0 ? 24 + rng() % 64 : rng();
            const bool opposite = rng() % 2 == 0;
            // Both words are turned together, so the pair reads as the start of a header from a
            // producer of the other byte order.
            const std::uint32_t words[2] = {opposite ? __builtin_bswap32(mkn::magic) : mkn::magic,
                                            opposite ? __builtin_bswap32(size) : size};
            const std::size_t at = rng() % (file.size() - 8);
            std::memcpy(file.data() + at, words, sizeof words);
        }

        // Worked out only now, from the finished bytes, because damage, overlaps and stray words
        // decide which planted blobs are still whole. Judging every offset costs a copy of the
        // rest of the file each time, which is bearable at these sizes of up to 3199 bytes.
        std::vector<std::uint64_t> want;
        for (std::size_t p = 0; p < file.size(); ++p)
            if (check_accepts(std::span(file).subspan(p))) want.push_back(p);
        const std::vector<found_blob> got = mknt::scan_bytes(file);
        ASSERT_EQ(offsets(got), want) << "round " << round;
        found += got.size();
        for (const found_blob &b : got) {
            // Offsets alone were compared so far. Reading each blob again from its offset gives
            // byte order, size and record count from check's side, to hold against what the scan
            // reports.
            const blob_verdict v = examine(
                "x", bytes(file.begin() + static_cast<std::ptrdiff_t>(b.offset), file.end()));
            EXPECT_EQ(b.opposite, v.blob.opposite_order);
            EXPECT_EQ(b.size, v.blob.size());
            EXPECT_EQ(b.records, v.blob.view().walk().records);
        }
        // Windows of 64 to 263 bytes and reads of up to 1 to 300 bytes, so that either can be the
        // larger. The whole entries are compared here, not just the offsets.
        EXPECT_EQ(stream_scan(file, rng, 64 + rng() % 200, 1 + rng() % 300), got)
            << "round " << round;
    }
    EXPECT_GT(found, 50u);  // the planted blobs that survived their damage
}

// A streamed candidate that claims more bytes than a chunk holds is still
// judged, and a file that ends inside a claimed blob reports nothing there.
TEST(Scan, StreamHoldsLongCandidates) {
    // The payload of 5000 bytes is far more than the chunk of 64 that the scan is given below, so
    // it has to hold more than one chunk to judge this blob.
    const bytes big = make_blob({{mkn::format::u8, 1, bytes(5000, std::byte{7})}}, 0, 6000, 0);
    bytes file = filler(100);
    put(file, 100, big);
    put(file, file.size(), filler(50));
    std::mt19937 rng(3);
    const std::vector<found_blob> got = stream_scan(file, rng, 64, 1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].offset, 100u);
    EXPECT_EQ(got[0].size, big.size());
    // Cut at 3000, the file ends inside the blob, which starts at 100 and claims more than 5000
    // bytes. The candidate is still open when the reader returns 0 and must then be dropped.
    EXPECT_TRUE(stream_scan(bytes(file.begin(), file.begin() + 3000), rng, 64, 1000).empty());
}

// A file truncated while it is scanned, between two of the scan's reads
// (where a writer elsewhere would do it): the scan fails with a message that
// says so, instead of reporting what it read or dying of a lost mapping.
// The same file intact is scanned to its end.
TEST(Scan, FileTruncatedWhileScanned) {
    const std::string path = testing::TempDir() + "mknt-truncated-scan.bin";
    constexpr std::size_t mib = std::size_t{1} << 20;
    bytes file = filler(3 * mib);
    // In the third MiB, behind the place where the file is cut. The truncated round therefore
    // loses the blob, and a scan that simply stopped at the new end would wrongly report an empty
    // file.
    put(file, 2 * mib + 5, sample);
    // Called before each round, and O_TRUNC starts the file afresh, so no round depends on what
    // the one before it left. A short write fails the test, as the sizes in the expected message
    // depend on the full length.
    const auto write_file = [&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        ::close(fd);
    };
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "truncated" : "intact");
        write_file();
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::uint64_t count = 0;
        // The reader is given the size the file has now, which lets it tell a truncation from the
        // normal end. It keeps count up to date with the bytes read, so count has to outlive it.
        const mknt::read_function reader = mknt::file_reader(fd, "f.bin", file.size(), count);
        int reads = 0;
        const auto read = [&](std::span<std::byte> into) {
            // reads is 1 when the first read is done and the second is about to start, so the cut
            // always falls between two reads. It goes through the path, but the open descriptor
            // refers to the same file and sees the new length.
            if (truncate && reads == 1) {
                EXPECT_EQ(::truncate(path.c_str(), mib + 100), 0);
            }
            ++reads;
            return reader(into);
        };
        try {
            const std::vector<found_blob> got = mknt::scan_stream(read, mib);
            // The truncated round must not get this far, since scan_stream has to throw before it
            // returns a result.
            EXPECT_FALSE(truncate);
            EXPECT_EQ(offsets(got), std::vector<std::uint64_t>{2 * mib + 5});
            EXPECT_EQ(count, file.size());
        } catch (const mknt::failure &f) {
            EXPECT_TRUE(truncate);
            EXPECT_EQ(f.status(), 1);
            // 3145728 is the full 3 MiB, and 1048676 is the 1 MiB + 100 that truncate left.
            EXPECT_EQ(std::string(f.what()),
                      "f.bin: it was truncated while it was scanned, from 3145728 bytes to "
                      "1048676: the scan cannot tell which blobs it held");
        }
        ::close(fd);
    }
    ::unlink(path.c_str());
}

// A stream told its length is read no further than that (a file that grew
// after it was opened is scanned as it was), and a blob that the length
// cuts is not there.
TEST(Scan, StreamReadToTheLengthTold) {
    bytes file = filler(3000);
    put(file, 2000, sample);
    struct told_case {
        std::uint64_t told;
        std::vector<std::uint64_t> found;
    };
    const told_case cases[] = {{0, {}}, {1000, {}}, {2100, {}}, {3000, {2000}}};
    for (const told_case &c : cases) {
        std::size_t at = 0;
        const auto read = [&](std::span<std::byte> into) {
            const std::size_t n = std::min<std::size_t>({into.size(), file.size() - at, 700});
            std::memcpy(into.data(), file.data() + at, n);
            at += n;
            return n;
        };
        EXPECT_EQ(offsets(mknt::scan_stream(read, 64, c.told)), c.found) << c.told;
        EXPECT_EQ(at, c.told);
    }
}

// --- diff ----------------------------------------------------------------------

namespace {

// Two blobs, the key given to diff or null, and the expected text without its checksum line. An
// empty want also means that the two must count as equal.
struct diff_case {
    const char *what;
    bytes before, after;
    const mkn::key *key;
    // The differences in diff's text form.
    std::string want;
};

std::string text_of(const bytes &a, const bytes &b, const mkn::key *key, std::size_t cap = 8) {
    // Both sides in host order, as mknt diff loads them.
    const mknt::loaded_blob la = mknt::load_blob_bytes("a", a);
    const mknt::loaded_blob lb = mknt::load_blob_bytes("b", b);
    // The checksum follows every change of the records; it is left out.
    std::string out;
    const std::string all = mknt::diff_text(la.view(), lb.view(), nullptr, key, cap);
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at) + 1;
        if (all.compare(at, 16, "header checksum:") != 0) out += all.substr(at, end - at);
        at = end;
    }
    return out;
}

}  // namespace

TEST(Diff, Table) {
    const bytes gain = raw<std::int16_t>({1, -2, 300});
    // A blob with a single record and no second section, so no filler shows up in the expected
    // text. The sizes can be worked out by hand: one u8 gives 24 + 8 + 1 = 33 bytes.
    auto one = [](mkn::format f, std::uint16_t name, bytes payload,
                  mkn::section where = mkn::section::first, const mkn::key *k = nullptr) {
        return make_blob({{f, name, std::move(payload), where, k}}, 0, 160, 0);
    };
    std::vector<std::int32_t> many(24);
    std::vector<std::int32_t> many_changed = many;
    // Changes the 11 even indexes from 0 to 20. With the cap of 8, the text lists those up to 14
    // and ends with "and 3 more".
    for (int i = 0; i < 11; ++i) many_changed[static_cast<std::size_t>(i * 2)] = i + 1;
    auto as_bytes = [](const std::vector<std::int32_t> &v) {
        bytes out(v.size() * 4);
        std::memcpy(out.data(), v.data(), out.size());
        return out;
    };
    // The same NaN on both sides must give no difference, although NaN is unequal to itself, while
    // 0 and -0 must give one, although they compare equal. Only a comparison of the bits does
    // both.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The ids are worked out from the keys, so the expected texts follow if a test key changes.
    const std::string id_a = std::to_string(mkn::key_id(key_a));
    const std::string id_b = std::to_string(mkn::key_id(key_b));
    // Stored bytes are the keystream over the values' bytes in host order:
    // key_a's starts c5 59 5e 7d, key_b's 98 4f 30 29.
    const auto on_order = [](const char *little, const char *big) {
        return std::string(std::endian::native == std::endian::little ? little : big);
    };

    // The filler numbers follow from the capacity of 96. In the row with a pair stored twice, the
    // first section holds 10 + 9 bytes before and nothing after, so the filler grows from 77 to 96
    // bytes, 8 of them its header. The blobs have 24 + 96 + 10 = 130 and 24 + 96 + 10 + 9 = 139
    // bytes. The second s16 name 1 has no partner left and is removed as #2.
    const diff_case cases[] = {
        {"equal", sample, sample, nullptr, ""},
        {"equal in the other byte order", sample, swapped(sample), nullptr, ""},
        {"an element changed", one(mkn::format::s16, 1, gain),
         one(mkn::format::s16, 1, raw<std::int16_t>({1, -3, 300})), nullptr,
         "changed: s16 name 1\n"
         "  [1] -2 -> -3\n"},
        {"elements added", one(mkn::format::u8, 4, raw<std::uint8_t>({9})),
         one(mkn::format::u8, 4, raw<std::uint8_t>({9, 8, 7})), nullptr,
         "header size: 33 -> 35\n"
         "changed: u8 name 4 (1 element -> 3, 9 -> 11 bytes)\n"
         "  [1] - -> 8\n"
         "  [2] - -> 7\n"},
        {"more differences than the cap", one(mkn::format::s32, 2, as_bytes(many)),
         one(mkn::format::s32, 2, as_bytes(many_changed)), nullptr,
         "changed: s32 name 2\n"
         "  [0] 0 -> 1\n  [2] 0 -> 2\n  [4] 0 -> 3\n  [6] 0 -> 4\n"
         "  [8] 0 -> 5\n  [10] 0 -> 6\n  [12] 0 -> 7\n  [14] 0 -> 8\n"
         "  and 3 more\n"},
        {"fixed point and floats by value, bitwise",
         make_blob({{mkn::format::s16q16, 1, raw<std::int32_t>({98304, 0})},
                    {mkn::format::f32, 2, raw<float>({nan, 0.0f, 2.5f})}},
                   0, 96, 0),
         make_blob({{mkn::format::s16q16, 1, raw<std::int32_t>({-16384, 0})},
                    {mkn::format::f32, 2, raw<float>({nan, -0.0f, 2.5f})}},
                   0, 96, 0),
         nullptr,
         "changed: s16q16 name 1\n"
         "  [0] 1.5 -> -0.25\n"
         "changed: f32 name 2\n"
         "  [1] 0 -> -0\n"},
        {"text", one(mkn::format::character, 3, text("left")),
         one(mkn::format::character, 3, text("right\n")), nullptr,
         "header size: 36 -> 38\n"
         "changed: char name 3 (4 elements -> 6, 12 -> 14 bytes)\n"
         "  \"left\" -> \"right\\x0a\"\n"},
        {"added, removed, and a pair stored twice matched in chain order",
         make_blob({{mkn::format::s16, 1, raw<std::int16_t>({5})},
                    {mkn::format::u8, 2, raw<std::uint8_t>({1})},
                    {mkn::format::s16, 1, raw<std::int16_t>({6}), mkn::section::second}}),
         make_blob({{mkn::format::s16, 1, raw<std::int16_t>({6}), mkn::section::second},
                    {mkn::format::u8, 7, raw<std::uint8_t>({1}), mkn::section::second}}),
         nullptr,
         "header size: 130 -> 139\n"
         "changed: s16 name 1\n"
         "  [0] 5 -> 6\n"
         "removed: u8 name 2 (1 element, 9 bytes)\n"
         "changed: filler (69 elements -> 88, 77 -> 96 bytes)\n"
         "removed: s16 name 1 #2 (1 element, 10 bytes)\n"
         "added: u8 name 7 (1 element, 9 bytes)\n"},
        {"header fields", make_blob({}, 0x10), make_blob({}, 0x20), nullptr,
         "header flags: 0x00000010 -> 0x00000020\n"},
        {"scrambled, no key: stored bytes",
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 2}), mkn::section::first, &key_a),
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 3}), mkn::section::first, &key_a), nullptr,
         "changed: u16 name 5 (stored bytes compared)\n" +
             on_order("  [2] 0x5c -> 0x5d\n", "  [3] 0x7f -> 0x7e\n")},
        {"scrambled, with its key: values",
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 2}), mkn::section::first, &key_a),
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 3}), mkn::section::first, &key_a), &key_a,
         "changed: u16 name 5\n"
         "  [1] 2 -> 3\n"},
        {"scrambled against plain, with the key: the same values",
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 2}), mkn::section::first, &key_a),
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 2})), &key_a,
         "changed: u16 name 5 (key id " + id_a + " -> 0)\n"},
        {"scrambled under another key than the one given: stored bytes",
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 2}), mkn::section::first, &key_b),
         one(mkn::format::u16, 5, raw<std::uint16_t>({1, 2}), mkn::section::first, &key_a), &key_a,
         "changed: u16 name 5 (key id " + id_b + " -> " + id_a + ", stored bytes compared)\n" +
             on_order(
                 "  [0] 0x99 -> 0xc4\n  [1] 0x4f -> 0x59\n  [2] 0x32 -> 0x5c\n  [3] 0x29 -> 0x7d\n",
                 "  [0] 0x98 -> 0xc5\n  [1] 0x4e -> 0x58\n  [2] 0x30 -> 0x5e\n  [3] 0x2b -> "
                 "0x7f\n")},
    };
    for (const diff_case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_of(c.before, c.after, c.key), c.want);
        const mknt::loaded_blob la = mknt::load_blob_bytes("a", c.before);
        const mknt::loaded_blob lb = mknt::load_blob_bytes("b", c.after);
        const mknt::diff_result r = mknt::diff_blobs(la.view(), lb.view(), c.key);
        // Ties the result itself to the text: no expected differences must mean equal(), and the
        // JSON form must say the same and have one entry for each record difference.
        EXPECT_EQ(r.equal(), c.want.empty());
        const auto j = mknt::diff_json(r);
        EXPECT_EQ(j["equal"], c.want.empty());
        EXPECT_EQ(j["records"].size(), r.records.size());
    }
}

// Swapping the sides swaps every difference: added and removed trade
// places, old and new values too.
TEST(Diff, SidesSwapped) {
    // The s16 records differ in length as well as in a value, so the swap is also tried on an
    // element that only one side has.
    const bytes a = make_blob({{mkn::format::s16, 1, raw<std::int16_t>({1, 2, 3})},
                               {mkn::format::u8, 2, raw<std::uint8_t>({4})}});
    const bytes b = make_blob({{mkn::format::s16, 1, raw<std::int16_t>({1, 5})},
                               {mkn::format::u8, 3, raw<std::uint8_t>({4})}});
    const mknt::loaded_blob la = mknt::load_blob_bytes("a", a);
    const mknt::loaded_blob lb = mknt::load_blob_bytes("b", b);
    const mknt::diff_result ab = mknt::diff_blobs(la.view(), lb.view(), nullptr);
    const mknt::diff_result ba = mknt::diff_blobs(lb.view(), la.view(), nullptr);
    ASSERT_EQ(ab.records.size(), ba.records.size());
    const mknt::record_difference &x = ab.records[0];
    const mknt::record_difference &y = ba.records[0];
    // Element 1 is 2 against 5, and element 2 is 3 against nothing. Element 0 is the same on both
    // sides and is not listed. These checks have to stop the test, since the loop below indexes
    // both lists.
    ASSERT_EQ(x.elements.size(), 2u);
    ASSERT_EQ(y.elements.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(x.elements[i].index, y.elements[i].index);
        EXPECT_EQ(x.elements[i].old_value, y.elements[i].new_value);
        EXPECT_EQ(x.elements[i].new_value, y.elements[i].old_value);
    }
    // A removed record is listed at its place in the old chain, here second, while an added one
    // comes after all the old side's records. The same u8 record is therefore at index 1 one way
    // and last the other way.
    EXPECT_EQ(ab.records[1].change, mknt::record_change::removed);
    EXPECT_EQ(ba.records.back().change, mknt::record_change::added);
    EXPECT_EQ(ab.records[1].name_id, ba.records.back().name_id);
}
