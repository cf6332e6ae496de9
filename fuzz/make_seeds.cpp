// Writes the seed corpus of every fuzz target: blobs made with the library
// itself (prepared contexts, their byte-reversed forms) and hand-broken ones,
// all in the host's byte order unless reversed, and call sequences for the
// store target.  Nothing is taken from elsewhere.
//   fuzz_make_seeds DIRECTORY   writes DIRECTORY/<target>/<seed>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "store/index.hpp"
#include "support/keys.hpp"
#include "support/stretch.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

fs::path out_dir;

void write_seed(const std::string &target, const std::string &name, const bytes &content) {
    const fs::path dir = out_dir / target;
    fs::create_directories(dir);
    std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(content.data()),
               static_cast<std::streamsize>(content.size()));
    if (!file) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

void put32(bytes &b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
std::uint32_t get32(const bytes &b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

bytes copy_view(const ox_mkn_buffer &view) {
    const auto *p = static_cast<const std::uint8_t *>(view.data);
    return bytes(p, p + view.length);
}

// Appends a raw record header and payload.
void append_record(bytes &b, std::uint32_t size, std::uint8_t format, std::uint16_t name,
                   const bytes &payload, std::uint8_t key_id = 0) {
    const std::size_t at = b.size();
    b.resize(at + 8);
    put32(b, at, size);
    b[at + 4] = format;
    b[at + 5] = key_id;
    std::memcpy(&b[at + 6], &name, 2);
    b.insert(b.end(), payload.begin(), payload.end());
}

// Sets the header's size to the blob's length and its checksum to the byte
// sum of the record area.
bytes finish(bytes b) {
    put32(b, 4, static_cast<std::uint32_t>(b.size()));
    std::uint32_t sum = 0;
    for (std::size_t i = 24; i < b.size(); ++i) sum += b[i];
    put32(b, 20, sum);
    return b;
}

bytes header_only() {
    bytes b(24, 0);
    put32(b, 0, OX_MKN_MAGIC);
    return b;
}

bytes counting(std::size_t n, std::uint8_t from) {
    bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + 7 * i);
    return v;
}

struct named_blob {
    std::string name;
    bytes blob;
};

// Well-formed blobs from store contexts, and broken ones.
std::vector<named_blob> blobs() {
    std::vector<named_blob> out;

    // Both sections with a filler, every element width, keyed records.
    ox_mkn_context *c = ox_mkn_init(7, 160, 96);
    const bytes values = counting(64, 3);
    ox_mkn_add_record(c, ox_mkn_dfid_u8, 1, values.data(), 12, nullptr);
    ox_mkn_add_record(c, ox_mkn_dfid_s16, 2, values.data(), 5, fuzz::keys[0]);
    ox_mkn_add_record(c, ox_mkn_dfid_f32, 3, values.data(), 3, nullptr);
    ox_mkn_add_record(c, ox_mkn_dfid_u64, 4, values.data(), 2, fuzz::keys[1]);
    ox_mkn_add_record(c, ox_mkn_dfid_char, 5, "hello", 5, nullptr);
    ox_mkn_add_record(c, ox_mkn_dfid_u32, 5 | ox_mkn_section_2, values.data(), 2, nullptr);
    ox_mkn_add_record(c, ox_mkn_dfid_s8q8, 6 | ox_mkn_section_2, values.data(), 4, fuzz::keys[2]);
    ox_mkn_add_record(c, ox_mkn_dfid_u8, 1 | ox_mkn_section_2, values.data(), 0, nullptr);
    const bytes both = copy_view(ox_mkn_prepare(c, ox_mkn_section_2));
    out.push_back({"both-sections", both});
    out.push_back({"section-1", copy_view(ox_mkn_prepare(c, ox_mkn_section_1))});
    ox_mkn_uninit(c);

    // Sections that meet exactly: no filler.
    c = ox_mkn_init(0, 16, 16);
    ox_mkn_add_record(c, ox_mkn_dfid_u32, 9, values.data(), 2, nullptr);
    ox_mkn_add_record(c, ox_mkn_dfid_u16, 9 | ox_mkn_section_2, values.data(), 4, nullptr);
    out.push_back({"sections-meet", copy_view(ox_mkn_prepare(c, ox_mkn_section_2))});
    ox_mkn_uninit(c);

    // Every format id once, including ones without an element type.
    bytes all = header_only();
    for (std::uint32_t format : {0u,  1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,   9u,
                                 10u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 200u, 255u}) {
        append_record(all, 8 + 11, static_cast<std::uint8_t>(format),
                      static_cast<std::uint16_t>(format + 1), counting(11, 1));
    }
    out.push_back({"every-format", finish(all)});

    out.push_back({"empty", finish(header_only())});

    // The same pair twice: a short payload first, a longer one after.
    bytes twice = header_only();
    append_record(twice, 8 + 2, 2, 9, counting(2, 1));
    append_record(twice, 8 + 6, 2, 9, counting(6, 50));
    out.push_back({"duplicate-pair", finish(twice)});

    // Broken chains after one good record.
    auto good = [] {
        bytes b = header_only();
        append_record(b, 8 + 3, 2, 1, {1, 2, 3});
        return b;
    };
    bytes b = good();
    append_record(b, 0, 2, 99, {});
    append_record(b, 8 + 3, 2, 99, {4, 5, 6});
    out.push_back({"zero-size-mid-chain", finish(b)});
    for (std::uint32_t size = 1; size <= 7; ++size) {
        b = good();
        append_record(b, size, 2, 99, {1, 2, 3});
        out.push_back({"size-" + std::to_string(size), finish(b)});
    }
    b = good();
    append_record(b, 12, 2, 99, {1, 2, 3});
    out.push_back({"size-past-blob", finish(b)});
    b = good();
    append_record(b, 0xFFFFFFF9u, 2, 99, {1, 2, 3});
    out.push_back({"size-near-2^32", finish(b)});
    b = good();
    b.insert(b.end(), {9, 0, 0, 0, 2, 0, 99});
    out.push_back({"short-tail", finish(b)});
    b = finish(good());
    put32(b, 4, 24 + 11 + 1);
    out.push_back({"total-past-buffer", b});
    b = finish(good());
    put32(b, 4, 0);
    out.push_back({"total-0", b});
    b = finish(good());
    put32(b, 4, 13);
    out.push_back({"total-below-header", b});
    b = finish(good());
    put32(b, 4, 0xFFFFFFFFu);
    out.push_back({"total-near-2^32", b});
    b = finish(good());
    b.insert(b.end(), 16, 0);
    out.push_back({"zero-bytes-after", b});
    b = finish(good());
    std::memcpy(b.data(), "MKN\x7F", 4);
    out.push_back({"magic-7f", b});
    b = finish(good());
    std::memcpy(b.data(), "\x80KNT", 4);
    out.push_back({"magic-80", b});
    b = finish(good());
    std::memcpy(b.data(), "ABCD", 4);
    out.push_back({"other-magic", b});
    // A checksum that holds the word sum instead of the byte sum.
    b = finish(good());
    put32(b, 20, 0);
    std::uint32_t word_sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, &b[i], std::min<std::size_t>(4, b.size() - i));
        word_sum += w;
    }
    put32(b, 20, word_sum);
    out.push_back({"word-sum-checksum", b});
    // Payloads that are not a whole number of elements.
    b = header_only();
    append_record(b, 8 + 7, ox_mkn_dfid_u16, 1, counting(7, 1));
    append_record(b, 8 + 13, ox_mkn_dfid_f64, 2, counting(13, 1));
    append_record(b, 8 + 6, ox_mkn_dfid_u32, 3, counting(6, 1));
    out.push_back({"partial-elements", finish(b)});
    return out;
}

// The blob in the opposite byte order, made by the library.
bytes reversed(bytes blob) {
    const ox_mkn_buffer view{blob.data(), static_cast<std::uint32_t>(blob.size())};
    ox_mkn_change_endianness(&view);
    return blob;
}

bytes with_prefix(bytes prefix, const bytes &blob) {
    prefix.insert(prefix.end(), blob.begin(), blob.end());
    return prefix;
}

void blob_seeds() {
    int key = 0;
    for (const named_blob &nb : blobs()) {
        // readers: key, length choice, pad, extra format, extra name (2 bytes),
        // dump choice (header text, filter)
        const auto k = static_cast<std::uint8_t>(++key % 4);
        const auto dump = static_cast<std::uint8_t>(key * 7);
        write_seed("readers", nb.name, with_prefix({k, 3, 0, 2, 1, 0, dump}, nb.blob));
        // byte_order: length choice, pad
        write_seed("byte_order", nb.name, with_prefix({0, 0}, nb.blob));
        if (get32(nb.blob, 0) == OX_MKN_MAGIC)
            write_seed("byte_order", nb.name + "-reversed", with_prefix({0, 0}, reversed(nb.blob)));
        // convert: key, length choice, extra format, extra name (2 bytes)
        write_seed("convert", nb.name, with_prefix({k, 0, 2, 1, 0}, nb.blob));
        // opened: key, then the bytes, in either order
        write_seed("opened", nb.name, with_prefix({k}, nb.blob));
        if (get32(nb.blob, 0) == OX_MKN_MAGIC)
            write_seed("opened", nb.name + "-reversed", with_prefix({k}, reversed(nb.blob)));
        // walk: key, length choice, pad
        write_seed("walk", nb.name, with_prefix({k, 5, 0x33}, nb.blob));
        if (get32(nb.blob, 0) == OX_MKN_MAGIC)
            write_seed("walk", nb.name + "-reversed", with_prefix({k, 5, 0}, reversed(nb.blob)));
        // document: key, cap, how the second blob is made (0: a copy; 2: the
        // copy with the two changes that follow), names, stop, then the blob
        write_seed("document", nb.name, with_prefix({k, 8, 0, 1, 0}, nb.blob));
        write_seed("document", nb.name + "-changed",
                   with_prefix({k, 2, 2, 0, 3, 30, 0, 0x55, 41, 0, 0x80}, nb.blob));
        if (get32(nb.blob, 0) == OX_MKN_MAGIC)
            write_seed("document", nb.name + "-reversed",
                       with_prefix({k, 8, 0, 1, 5}, reversed(nb.blob)));
    }
    // document: pairs of different blobs (128: the first blob's length follows).
    const std::vector<named_blob> all = blobs();
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const bytes &a = all[i].blob;
        bytes pair{static_cast<std::uint8_t>(i % 4),
                   4,
                   128,
                   1,
                   2,
                   static_cast<std::uint8_t>(a.size()),
                   static_cast<std::uint8_t>(a.size() >> 8)};
        pair.insert(pair.end(), a.begin(), a.end());
        pair.insert(pair.end(), all[i + 1].blob.begin(), all[i + 1].blob.end());
        write_seed("document", all[i].name + "-against-" + all[i + 1].name, pair);
    }
}

// ---------------------------------------------------------------------------
// Store call sequences, in the encoding the store target reads: an operation
// byte (slot * 16 + kind) followed by that operation's decisions.
// ---------------------------------------------------------------------------

class script {
public:
    script &init(int slot, std::uint32_t flags, std::uint8_t cap1, std::uint8_t cap2) {
        op(slot, 0);
        for (int i = 0; i < 4; ++i) b_.push_back(static_cast<std::uint8_t>(flags >> (8 * i)));
        b_.insert(b_.end(), {0, cap1, cap2});
        return *this;
    }
    script &refused_init(int slot, std::uint8_t which) {
        op(slot, 0);
        b_.insert(b_.end(), {0, 0, 0, 0, static_cast<std::uint8_t>(248 + which)});
        return *this;
    }
    // name: index into the target's name table (0, 1, 2, 3, 7, 0x100, 0x8000,
    // 0xFFFF) plus 8 for section 2; options: key choice, 0x1C for null data.
    script &add(int slot, std::uint8_t format, std::uint8_t name, std::uint8_t count,
                std::uint8_t options, std::size_t payload_bytes) {
        op(slot, 1);
        b_.insert(b_.end(), {format, name, count, options});
        for (std::size_t i = 0; i < payload_bytes; ++i)
            b_.push_back(static_cast<std::uint8_t>(i * 13 + 5));
        return *this;
    }
    // Any stored format and name id (section2: in section 2); options and
    // payload as for add.
    script &add_named(int slot, std::uint8_t format, std::uint16_t name, bool section2,
                      std::uint8_t count, std::uint8_t options, std::size_t payload_bytes) {
        op(slot, 1);
        any_format(format);
        b_.insert(b_.end(), {static_cast<std::uint8_t>(0x60 | (section2 ? 8 : 0)),
                             static_cast<std::uint8_t>(name), static_cast<std::uint8_t>(name >> 8),
                             count, options});
        for (std::size_t i = 0; i < payload_bytes; ++i)
            b_.push_back(static_cast<std::uint8_t>(i * 7 + 1));
        return *this;
    }
    script &remove_named(int slot, std::uint8_t format, std::uint16_t name, bool section2) {
        op(slot, 6);
        b_.insert(b_.end(),
                  {format, static_cast<std::uint8_t>(0x60 | (section2 ? 8 : 0)),
                   static_cast<std::uint8_t>(name), static_cast<std::uint8_t>(name >> 8)});
        return *this;
    }
    script &remove(int slot, std::uint8_t format, std::uint8_t name) {
        op(slot, 6);
        b_.insert(b_.end(), {format, name});
        return *this;
    }
    script &reset(int slot) { return op(slot, 8); }
    script &enable(int slot, bool on) {
        op(slot, 9);
        if (on)
            b_.insert(b_.end(), {1, 1});
        else
            b_.push_back(0);
        return *this;
    }
    // selector: 0 both sections, 3 section 1, 4 0x10001, 7 0xFFFFFFFF
    script &prepare(int slot, std::uint8_t selector, bool readers = false) {
        op(slot, 10);
        b_.insert(b_.end(), {selector, static_cast<std::uint8_t>(readers ? 0 : 1)});
        if (readers) b_.push_back(1);
        return *this;
    }
    script &merge(int slot, int source) {
        op(slot, 12);
        b_.push_back(static_cast<std::uint8_t>(source));
        return *this;
    }
    script &convert_prepared(int slot, int source, std::uint8_t selector, std::uint8_t change) {
        op(slot, 13);
        b_.insert(b_.end(), {static_cast<std::uint8_t>(source), selector, change});
        if (change >= 192) b_.insert(b_.end(), change % 32, 0);
        return *this;
    }
    script &convert_raw(int slot, const bytes &blob) {
        op(slot, 14);
        b_.push_back(static_cast<std::uint8_t>(blob.size() - 24));
        b_.insert(b_.end(), blob.begin(), blob.end());
        return *this;
    }
    script &byte_order(int slot, std::uint8_t selector) {
        op(slot, 15);
        b_.push_back(selector);
        return *this;
    }
    script &null_calls() {
        b_.push_back(0xCF);
        return *this;
    }
    const bytes &get() const { return b_; }

private:
    // Formats below 24 as themselves, the others after the byte 31.
    void any_format(std::uint8_t format) {
        if (format >= 24) b_.push_back(31);
        b_.push_back(format);
    }
    script &op(int slot, int kind) {
        b_.push_back(static_cast<std::uint8_t>(slot * 16 + kind));
        return *this;
    }
    bytes b_;
};

// Pairs that collide in the table of a 1 MiB section, by the index's own hashes: two of
// one tag whose homes lie 1 to 3 slots apart (low's below high's), the pairs
// that fill the slots from low's home up to high's, and three of one home.
struct colliding_pairs {
    std::vector<std::pair<std::uint8_t, std::uint16_t>> of_one_tag, fillers, of_one_home;
};

colliding_pairs collide_in_a_mebibyte() {
    ox_mkn::section_ref section{};
    section.slot_count = (1u << 20) / 16;
    section.slot_offset_mask = ox_mkn::slot_offset_mask(1u << 20);
    const auto home = [&](std::uint32_t key) {
        return ox_mkn::index_home(key, section.slot_count);
    };
    const auto pair_of = [](std::uint32_t key) {
        return std::pair{static_cast<std::uint8_t>(key), static_cast<std::uint16_t>(key >> 8)};
    };
    colliding_pairs out;
    std::uint32_t low = 0, high = 0;
    for (std::uint32_t d = 1; d < (1u << 24) && out.of_one_tag.empty(); ++d) {
        // The hashes are multiplicative: keys d apart can share a tag and lie
        // 1 to 3 slots apart only when d's own tag and home (those of key 0
        // being 0) are next to 0.
        const std::uint32_t tag_of_d = ox_mkn::index_tag(section, d) >> 21;
        const std::uint32_t home_of_d = home(d);
        if ((tag_of_d > 1 && tag_of_d < 2047) ||
            (home_of_d > 4 && home_of_d < section.slot_count - 4))
            continue;
        for (std::uint32_t k1 = 0; k1 < 64 && k1 + d < (1u << 24); ++k1) {
            const std::uint32_t k2 = k1 + d;
            if (ox_mkn::index_tag(section, k1) != ox_mkn::index_tag(section, k2)) continue;
            const std::uint32_t h1 = home(k1), h2 = home(k2);
            if (h1 == h2 || (h1 < h2 ? h2 - h1 : h1 - h2) > 3) continue;
            low = h1 < h2 ? k1 : k2;
            high = h1 < h2 ? k2 : k1;
            out.of_one_tag = {pair_of(low), pair_of(high)};
            break;
        }
    }
    // Keys in order, skipping the two above.
    const auto with_home = [&](std::uint32_t h, std::size_t n,
                               std::vector<std::pair<std::uint8_t, std::uint16_t>> &into) {
        for (std::uint32_t key = 0; key < (1u << 24) && n > 0; ++key) {
            if (key == low || key == high || home(key) != h) continue;
            into.push_back(pair_of(key));
            --n;
        }
    };
    for (std::uint32_t h = home(low); h < home(high); ++h) with_home(h, 1, out.fillers);
    with_home((home(high) + 100) % section.slot_count, 3, out.of_one_home);
    return out;
}

void store_seeds() {
    // Pairs that collide in 1 MiB sections: added, replaced with the same
    // size and another, deleted and added again, in both sections.
    const colliding_pairs collide = collide_in_a_mebibyte();
    script large;
    large.init(0, 0, 255, 255);
    for (const auto &group : {collide.fillers, collide.of_one_tag, collide.of_one_home}) {
        for (const auto &[format, name] : group) {
            const std::uint8_t count = static_cast<std::uint8_t>(16 / ox_mkn_get_data_size(format));
            large.add_named(0, format, name, false, count, 0, 16);
            large.add_named(0, format, name, true, count, 0, 16);
        }
    }
    for (const auto &group : {collide.of_one_tag, collide.of_one_home}) {
        for (const auto &[format, name] : group) {
            const std::uint32_t element = ox_mkn_get_data_size(format);
            const auto count = [&](std::uint32_t bytes) {
                return static_cast<std::uint8_t>(bytes / element);
            };
            large.add_named(0, format, name, false, count(16), 1, 16)
                .add_named(0, format, name, false, count(40), 0, 40)
                .remove_named(0, format, name, true)
                .add_named(0, format, name, true, count(24), 0, 24);
        }
    }
    large.prepare(0, 0, true);
    for (const auto &[format, name] : collide.of_one_tag)
        large.remove_named(0, format, name, false);
    for (const auto &[format, name] : collide.of_one_tag)
        large.add_named(0, format, name, false,
                        static_cast<std::uint8_t>(8 / ox_mkn_get_data_size(format)), 0, 8);
    large.prepare(0, 0, true);
    write_seed("store", "large-colliding-pairs", large.get());

    // The two-section example: a 20-byte record, a section-2 record, a filler.
    write_seed("store", "two-sections",
               script()
                   .init(0, 7, 64, 64)
                   .add(0, ox_mkn_dfid_u8, 1, 12, 0, 12)
                   .add(0, ox_mkn_dfid_u32, 4 + 8, 2, 0, 8)
                   .prepare(0, 0, true)
                   .prepare(0, 3)
                   .add(0, ox_mkn_dfid_u8, 1, 12, 1, 12)
                   .add(0, ox_mkn_dfid_u8, 1, 13, 0, 13)
                   .prepare(0, 0)
                   .remove(0, ox_mkn_dfid_u32, 4 + 8)
                   .prepare(0, 0)
                   .get());
    // Sections filled exactly, then the filler rule at 1 to 7 free bytes.
    write_seed("store", "exact-fill",
               script()
                   .init(0, 0, 20, 16)
                   .add(0, ox_mkn_dfid_u8, 1, 12, 0, 12)
                   .add(0, ox_mkn_dfid_u8, 2 + 8, 8, 0, 8)
                   .add(0, ox_mkn_dfid_u8, 2, 3, 0, 3)
                   .add(0, ox_mkn_dfid_u8, 3, 0, 0, 0)
                   .prepare(0, 0)
                   .remove(0, ox_mkn_dfid_u8, 2 + 8)
                   .add(0, ox_mkn_dfid_u8, 3, 4, 0, 4)
                   .add(0, ox_mkn_dfid_u8, 2 + 8, 8, 0, 8)
                   .prepare(0, 0)
                   .init(1, 0, 44, 8)
                   .add(1, ox_mkn_dfid_u32, 1, 9, 0, 36)
                   .add(1, ox_mkn_dfid_none, 2 + 8, 0, 0, 0)
                   .remove(1, ox_mkn_dfid_u32, 1)
                   .add(1, ox_mkn_dfid_u32, 1, 8, 0, 32)
                   .prepare(1, 0)
                   .get());
    // Keys, in-place rewrites with and without a key, odd formats and names.
    write_seed("store", "keys-and-names",
               script()
                   .init(0, 0x55, 200, 100)
                   .add(0, ox_mkn_dfid_s16, 1, 5, 1, 10)
                   .add(0, ox_mkn_dfid_f64, 2 + 8, 3, 2, 24)
                   .add(0, ox_mkn_dfid_s16, 1, 5, 0, 10)
                   .add(0, ox_mkn_dfid_s16, 1, 5, 3, 10)
                   .add(0, 26, 3, 4, 0, 4)  // format 300, twice
                   .add(0, 26, 3, 4, 0, 4)
                   .add(0, 2, 0x70 | 3, 2, 0, 2)  // name bits 17 and up
                   .add(0, 2, 0x70 | 3, 2, 0, 2)
                   .add(0, 2, 0, 1, 0, 1)     // name 0
                   .add(0, 2, 7, 1, 0, 1)     // name 0xFFFF
                   .add(0, 2, 1, 0, 0x1C, 0)  // null data
                   .prepare(0, 0, true)
                   .remove(0, 26, 3)
                   .remove(0, 2, 0x70 | 3)
                   .prepare(0, 4)
                   .enable(0, false)
                   .add(0, 2, 1, 3, 0x1C, 0)
                   .add(0, 2, 5, 3, 0, 3)
                   .remove(0, ox_mkn_dfid_s16, 1)
                   .enable(0, true)
                   .reset(0)
                   .add(0, 2, 5, 3, 0, 3)
                   .prepare(0, 7)
                   .null_calls()
                   .get());
    // Merges, conversions and byte order.
    bytes raw(24, 0);
    put32(raw, 0, OX_MKN_MAGIC);
    append_record(raw, 8 + 5, ox_mkn_dfid_u16, 1, counting(5, 1));
    append_record(raw, 8 + 3, 200, 2, counting(3, 1), 9);
    append_record(raw, 8 + 2, 0, 0, counting(2, 1));
    raw.insert(raw.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    write_seed("store", "merge-convert",
               script()
                   .init(0, 1, 120, 80)
                   .add(0, ox_mkn_dfid_u32, 1, 3, 1, 12)
                   .add(0, ox_mkn_dfid_u16, 2 + 8, 3, 0, 6)
                   .init(1, 2, 100, 100)
                   .add(1, ox_mkn_dfid_u32, 1, 2, 0, 8)
                   .add(1, ox_mkn_dfid_u8, 3, 5, 0, 5)
                   .merge(1, 0)
                   .merge(1, 1)
                   .prepare(1, 0, true)
                   .convert_prepared(2, 1, 0, 0)
                   .merge(0, 2)
                   .add(2, ox_mkn_dfid_u8, 3, 5, 0, 5)
                   .add(2, ox_mkn_dfid_u8, 2 + 8, 1, 0, 1)
                   .convert_prepared(2, 0, 0, 192 + 9)
                   .convert_prepared(1, 0, 3, 128 + 5)
                   .convert_raw(2, raw)
                   .merge(0, 2)
                   .byte_order(0, 0)
                   .byte_order(2, 3)
                   .prepare(0, 0)
                   .refused_init(1, 0)
                   .merge(0, 1)
                   .refused_init(1, 3)
                   .get());
}

// ---------------------------------------------------------------------------
// Header texts, in the encoding the header-text target reads: a mode byte
// (bits 0-1: no name, empty name, own name, fixed name), two split bytes for
// stretching, the name's decisions, the text.
// ---------------------------------------------------------------------------

bytes text_seed(std::uint8_t mode, const bytes &name_decisions, const std::string &text,
                std::uint8_t a = 0, std::uint8_t b0 = 0) {
    // Sized once and filled in place: every copy lands inside the vector.
    bytes b(3 + name_decisions.size() + text.size());
    b[0] = mode;
    b[1] = a;
    b[2] = b0;
    const auto after_name = std::copy(name_decisions.begin(), name_decisions.end(), b.begin() + 3);
    std::copy(text.begin(), text.end(), after_name);
    return b;
}

bytes own_name(const std::string &name) {
    bytes b{static_cast<std::uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

std::string repeated(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

void header_text_seeds() {
    const std::string realistic =
        "/* Record names of the gain stage. */\n"
        "#ifndef GAIN_NAMES_H\n#define GAIN_NAMES_H\n"
        "typedef enum { FMT_A = 1, FMT_B, } ox_mkn_dfid;\n"
        "typedef enum {\n"
        "    GAIN = 7,      // linear gain\n"
        "    LEVEL,         /* follows GAIN */\n"
        "    OFFSET = 100,\n"
        "    GREETING = 65535,\n"
        "} ox_mkn_dnid;\n#endif\n";
    const struct {
        const char *name;
        std::string text;
    } plain_texts[] = {
        {"realistic", realistic},
        {"worked-example",
         "typedef enum {\nA = 1, // one\nB,\nC = 0x10,\nD = -2,\nE\n} ox_mkn_dnid;"},
        {"trailing-comma", "{A,B,} ox_mkn_dnid"},
        {"surplus-commas", "{A,,B,}ox_mkn_dnid"},
        {"values",
         "{A = 2 + 3, B = (5), C = -1, D = B, E F, G = 99999999999, H = 007,}ox_mkn_dnid"},
        {"joined-tokens", "{ A B /* c, = */ C = 1 // x,\n 2, D // y\n, E = 3 4, } ox_mkn_dnid"},
        {"comment-tricks", "{A /*,*/, B // = 5,\n, C /*/ , D, /* unclosed , E,}ox_mkn_dnid"},
        {"commas-256", "{" + repeated(",", 256) + "}ox_mkn_dnid"},
        {"commas-257", "{X" + repeated(",", 257) + "}ox_mkn_dnid"},
        {"empty-body", "{}ox_mkn_dnid {  \t\n } T3A_MknDataName_ID"},
        {"name-before-body", "enum ox_mkn_dnid { A, B, };"},
        {"suffix", "typedef enum { A, } ox_mkn_dnid_t;"},
        {"name-at-start", "ox_mkn_dnid {A,} ox_mkn_dnid"},
        {"later-wins", "{A,}T3A_MknDataName_ID {B = 4,} ox_mkn_dnid {C = 9,}\nT3A_MknDataName_ID"},
        {"format-first", "{A,}ox_mkn_dfid {B,}T3A_MknDataFormat_ID {C,}T3A_MknDataName_ID"},
        {"duplicates", "{A = 3, B = 3, C = 2, D,}ox_mkn_dnid"},
        {"high-bytes", "{\xC3\xA9t\xC3\xA9 = 1, \x80\xFF,}ox_mkn_dnid"},
        {"nested-braces", "{ { A, } B, } ox_mkn_dnid } ox_mkn_dnid"},
        {"no-open-brace", repeated("}ox_mkn_dnid", 40)},
        {"one-brace-many-declarations", "{A," + repeated("}ox_mkn_dnid", 300)},
    };
    for (const auto &t : plain_texts) {
        write_seed("header_text", t.name, text_seed(0, {}, t.text));
    }
    // The caller's enumeration name: own, fixed, empty.
    write_seed("header_text", "own-name", text_seed(2, own_name("MyIds"), "{A = 4, B,} MyIds;"));
    write_seed("header_text", "own-name-overlap",
               text_seed(2, own_name("aab"), "{X,} aaab {Y,}aab aab"));
    write_seed("header_text", "fixed-prefix-name",
               text_seed(3, {0}, "{A,}T3A_MknDataFormat_ID {B,}T3A_MknDataName_ID"));
    write_seed("header_text", "empty-name", text_seed(1, {}, realistic));

    // Stretched: the shapes that a reading of quadratic cost is slow on.
    // A zero byte ends the text; the two bytes after it make the input one
    // that the target stretches.
    auto stretched = [](const char *name, std::uint8_t mode, const bytes &decisions, std::uint8_t a,
                        std::uint8_t b, const std::string &text) {
        bytes seed = text_seed(mode, decisions, text, a, b);
        seed.insert(seed.end(), {0, 0, 0});
        for (std::uint32_t tune = 0; !fuzz::is_stretched(seed.data(), seed.size()); ++tune) {
            seed[seed.size() - 2] = static_cast<std::uint8_t>(tune);
            seed[seed.size() - 1] = static_cast<std::uint8_t>(tune >> 8);
        }
        write_seed("header_text", name, seed);
    };
    // One "{", then "}ox_mkn_dnid" over and over.
    stretched("stretched-one-brace", 0, {}, 1, 12, "{}ox_mkn_dnid");
    stretched("stretched-no-brace", 0, {}, 0, 12, "}ox_mkn_dnid");
    stretched("stretched-unclosed-comment", 0, {}, 10, 13, "{A, /* B, }ox_mkn_dnid ");
    stretched("stretched-white-space", 0, {}, 0, 6, "      }ox_mkn_dnid");
    stretched("stretched-commas", 0, {}, 1, 7, "{A = 1,}ox_mkn_dnid");
    stretched("stretched-declarations", 0, {}, 0, 0, "{A = 1,}ox_mkn_dnid");
    stretched("stretched-own-name", 3, {2}, 0, 0, "{A,}MyNames MyNamesMyNames ");
}

// ---------------------------------------------------------------------------
// Windows for the finder target, in its encoding: fill byte (kind in bits
// 0-2 modulo 5, its options above), window length, the stream tape, for the
// fill of input bytes their count and the bytes, then the plants.
// ---------------------------------------------------------------------------

class window_seed {
public:
    // Sized once and filled in place, as text_seed is.
    window_seed(std::uint8_t fill, std::uint16_t length, const bytes &tape) : b_(4 + tape.size()) {
        b_[0] = fill;
        b_[1] = static_cast<std::uint8_t>(length);
        b_[2] = static_cast<std::uint8_t>(length >> 8);
        b_[3] = static_cast<std::uint8_t>(tape.size());
        std::copy(tape.begin(), tape.end(), b_.begin() + 4);
    }
    window_seed &own_bytes(const bytes &own) {
        u16(b_, static_cast<std::uint16_t>(own.size()));
        b_.insert(b_.end(), own.begin(), own.end());
        return *this;
    }
    // options: 1 opposite order, 2 word sum, 4 the last blob nested, 8
    // section 1 only, the high nibble the store's flags.  Records: format,
    // name (bit 7: section 2), count.
    window_seed &store_blob(std::uint16_t at, std::uint8_t options, std::uint8_t cap1,
                            std::uint8_t cap2, const std::vector<std::array<std::uint8_t, 3>> &rs) {
        plant(0, at);
        plants_.insert(plants_.end(), {options, cap1, cap2, static_cast<std::uint8_t>(rs.size())});
        for (const auto &r : rs) plants_.insert(plants_.end(), r.begin(), r.end());
        return *this;
    }
    // options as above (1, 2, 4); one payload size byte per record.
    window_seed &chain_blob(std::uint16_t at, std::uint8_t options, const bytes &sizes) {
        plant(1, at);
        plants_.insert(plants_.end(), {options, static_cast<std::uint8_t>(sizes.size())});
        plants_.insert(plants_.end(), sizes.begin(), sizes.end());
        return *this;
    }
    // how: bit 0 opposite; bits 1-2: the value literal, to the end less
    // value % 4, to the position value, or 2^32 - 1 - value.
    window_seed &claim(std::uint16_t at, std::uint8_t how, std::uint16_t value) {
        plant(2, at);
        plants_.push_back(how);
        u16(plants_, value);
        return *this;
    }
    window_seed &size_word(std::uint16_t at, bool opposite, std::uint16_t size) {
        plant(3, at);
        plants_.push_back(opposite ? 1 : 0);
        u16(plants_, size);
        return *this;
    }
    window_seed &damage(std::uint16_t at, std::uint8_t x) {
        plant(4, at);
        plants_.push_back(x);
        return *this;
    }
    window_seed &copy(std::uint16_t from, std::uint16_t to, std::uint16_t n) {
        plant(5, from);
        u16(plants_, to);
        u16(plants_, n);
        return *this;
    }
    window_seed &checksum(std::uint16_t at, bool word_sum) {
        plant(6, at);
        plants_.push_back(word_sum ? 1 : 0);
        return *this;
    }
    bytes get() const {
        bytes out = b_;
        out.push_back(static_cast<std::uint8_t>(count_));
        out.insert(out.end(), plants_.begin(), plants_.end());
        return out;
    }

private:
    static void u16(bytes &b, std::uint16_t v) {
        b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
    void plant(std::uint8_t kind, std::uint16_t at) {
        ++count_;
        plants_.push_back(kind);
        u16(plants_, at);
    }
    bytes b_;
    bytes plants_;
    int count_ = 0;
};

// c_constant: names headers with the traps a C compiler reads otherwise (mode
// byte 4: the rest is text, read as a constant and as a header).
void c_constant_seeds() {
    const std::pair<const char *, const char *> headers[] = {
        {"no-trailing-comma", "typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;"},
        {"commented-copy",
         "typedef enum { GAIN = 1, } ox_mkn_dnid;\n"
         "/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n"},
        {"in-a-string", "const char *s = \"typedef enum { A = 1, } ox_mkn_dnid;\";\n"},
        {"chosen-by-name", "typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;"},
        {"branch",
         "#if defined(A)\ntypedef enum { A = 1, } ox_mkn_dnid;\n#elif defined(B)\n"
         "typedef enum { B = 1, } ox_mkn_dnid;\n#endif\n"},
        {"octal-takes-a-name",
         "typedef enum { DEMO_X = 010, DEMO_TEMPERATURES = 10, } ox_mkn_dnid;"},
        {"directive-in-body",
         "typedef enum {\n#ifdef X\n A = 1,\n#endif\n B C = 2,\n} ox_mkn_dnid;"},
    };
    for (const auto &[name, text] : headers) {
        bytes seed{4};
        seed.insert(seed.end(), text, text + std::strlen(text));
        write_seed("c_constant", name, seed);
    }
}

void find_seeds() {
    const bytes no_tape;
    const bytes small_windows(200, 0);  // windows of one byte, capacities of 0 and 1
    bytes mixed_tape;
    for (int i = 0; i < 200; ++i) mixed_tape.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    const bytes ones(200, 0xFF);

    // Store blobs of both orders and both checksum rules, nested in each
    // other, a raw chain, a copy shifted over an original, damage.
    const std::vector<std::array<std::uint8_t, 3>> records = {{ox_mkn_dfid_u8, 1, 5},
                                                              {ox_mkn_dfid_s16, 2, 3},
                                                              {ox_mkn_dfid_f64, 3 | 0x80, 2},
                                                              {ox_mkn_dfid_u32, 4, 0}};
    const struct {
        const char *suffix;
        const bytes &tape;
    } tapes[] = {{"", no_tape}, {"-small-windows", small_windows}, {"-mixed-windows", mixed_tape}};
    for (const auto &t : tapes) {
        write_seed("find", std::string("store-blobs") + t.suffix,
                   window_seed(0, 3000, t.tape)
                       .own_bytes(counting(97, 1))
                       .store_blob(100, 0, 80, 40, records)
                       .store_blob(700, 1 | 2, 60, 0, records)
                       .store_blob(1200, 4 | 1, 10, 30, {{ox_mkn_dfid_char, 5, 4}})
                       .store_blob(1700, 4 | 2, 10, 0, {})
                       .chain_blob(2400, 4 | 1, {3, 0, 40, 17})
                       .copy(100, 131, 200)
                       .damage(750, 0x10)
                       .get());
    }
    write_seed("find", "blob-at-the-end",
               window_seed(1, 200, mixed_tape).store_blob(96, 1, 40, 20, records).get());
    write_seed("find", "empty", window_seed(1, 0, no_tape).get());
    write_seed("find", "short",
               window_seed(1, 30, small_windows).claim(0, 0, 24).checksum(0, false).get());

    // Magic words with claims past the end and record size words, on zeros.
    write_seed("find", "claims",
               window_seed(1, 2048, mixed_tape)
                   .claim(8, 2, 0)
                   .claim(64, 1 | 4, 1000)
                   .size_word(96, true, 40)
                   .claim(512, 6, 0)
                   .claim(600, 0, 1448)
                   .size_word(624, false, 1424)
                   .checksum(600, false)
                   .get());

    // The hostile families at the longest window: the magic every 16 bytes,
    // claims to the end, exactly on the chain's end, all ends apart, each
    // end its own; orders host, opposite, mixed.
    for (std::uint8_t ends = 0; ends < 4; ++ends)
        for (std::uint8_t orders : {0, 1, 2}) {
            const auto fill = static_cast<std::uint8_t>(2 | orders << 3 | ends << 5);
            const std::string name =
                "every-16-ends-" + std::to_string(ends) + "-orders-" + std::to_string(orders);
            window_seed seed(fill, 8192, orders == 2 ? small_windows : mixed_tape);
            if (ends == 1) seed.checksum(16 * 300, false);
            write_seed("find", name, seed.get());
        }
    // Blobs nested every 32 bytes, each one valid: host order with byte
    // sums, the opposite order with both rules.
    write_seed("find", "nested-32", window_seed(3, 8192, mixed_tape).get());
    write_seed("find", "nested-32-opposite", window_seed(3 | 8 | 16, 4000, ones).get());
    write_seed("find", "nested-32-damaged",
               window_seed(3, 4000, small_windows).damage(2000, 1).damage(3000, 4).get());
    // Interleaved chains of both orders with magic words at their boundaries.
    write_seed("find", "chain-soup", window_seed(4, 4000, mixed_tape).get());
    write_seed("find", "chain-soup-small-windows", window_seed(4 | 8, 2500, small_windows).get());
}

}  // namespace

// values: format, mode (bit 0 integers, bit 1 unsigned), then 8-byte numbers
// in host order: halves and the doubles next to them, the ranges' ends, NaN
// and the infinities, and integers at the 64-bit ends.
template <class T>
bytes number_seed(std::uint8_t format, std::uint8_t mode, std::initializer_list<T> numbers) {
    bytes out(2 + 8 * numbers.size());
    out[0] = format;
    out[1] = mode;
    std::size_t at = 2;
    for (const T v : numbers) {
        std::memcpy(out.data() + at, &v, 8);
        at += 8;
    }
    return out;
}

void values_seeds() {
    const double half16 = 0.5 / 65536;
    write_seed("values", "s16q16-halves",
               number_seed<double>(17, 0,
                                   {half16, -half16, 3 * half16, 0.49999999999999994 / 65536, 0.1,
                                    -32768.0, 32767.99998474121}));
    write_seed(
        "values", "s8q8-ends",
        number_seed<double>(19, 0, {-128.0, 127.99609375, 0.0019531249999999998, -128.001953125}));
    write_seed("values", "u8q8-ends", number_seed<double>(18, 0, {0.0, -0.0, 255.99609375, 256.0}));
    write_seed("values", "u16q16-ends",
               number_seed<double>(16, 0, {0.0, 65535.99998474121, -half16}));
    write_seed("values", "s16-refused", number_seed<double>(3, 0, {1.0, 2.5, 40000.0, 7.0}));
    write_seed("values", "u8-nan", number_seed<double>(2, 0, {255.4, -0.4, __builtin_nan("")}));
    write_seed(
        "values", "f32",
        number_seed<double>(
            14, 0, {0.1, 1e-50, 3.4028234663852886e38, 1e39, __builtin_inf(), __builtin_nan("")}));
    write_seed("values", "s64-ends",
               number_seed<double>(7, 0, {-9223372036854775808.0, 9223372036854775808.0}));
    write_seed("values", "int64-ends",
               number_seed<std::int64_t>(7, 1, {INT64_MIN, INT64_MAX, -1, 0}));
    write_seed("values", "uint64-ends", number_seed<std::uint64_t>(8, 3, {UINT64_MAX, 0, 1}));
    write_seed("values", "int64-fixed", number_seed<std::int64_t>(17, 1, {32767, -32768, 32768}));
    write_seed("values", "int64-f32", number_seed<std::int64_t>(14, 1, {16777217, -16777216}));
    write_seed("values", "none", number_seed<double>(20, 0, {255.0, 256.0}));
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];
    blob_seeds();
    store_seeds();
    header_text_seeds();
    find_seeds();
    c_constant_seeds();
    values_seeds();
    return 0;
}
