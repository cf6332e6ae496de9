// ox_mkn_find_blob on windows of bytes with blobs planted in them, held to a
// plain scan that asks ox_mkn_inspect about every offset (a blob wherever it
// reports no problem, with the size, byte order, record count and checksum
// rule it reports).  The window starts from a fill (the input's own bytes,
// zeros, the magic every 16 bytes with long chains of 16-byte records whose
// claims reach the end, end on a record boundary or all end apart, nested
// valid blobs every 32 bytes, interleaved chains) and the input then plants
// on it: blobs made by a store (both byte orders, either checksum rule,
// nested in each other's records), blobs of raw record chains, magic words
// with size claims, record size words, damaged bytes, copies of one range
// over another, checksums made to hold.
//
// The finder runs over the window whole (ox_mkn_find_last, from a chosen
// offset) and as a stream in windows of random sizes, each window copied
// into a buffer of exactly its size, with random small capacities; the
// caller keeps the grow rule of the header: a new window starts at or
// before resume, reaches need_end and is at least twice as long as the
// bytes from resume to the previous window's end.  Checked after every
// call: the blobs reported so far are exactly the plain scan's below
// resume, in order, each within its window; resume never decreases;
// nothing is written past the count; the array is full when the state says
// so (streams are sometimes told where they end, and a window reaching it is
// then the last); need_end lies past the window and never past the claimed end of a
// candidate at resume; and the scan ends within a bound on the calls.
// Each run judges the chains and sums one way: as the finder chooses, or
// always by plain walks, by the forest, with prefix sums (fields of the
// finder meant for tests).  Under clang's AddressSanitizer the finder's heap
// is counted as well: at most 31 bytes per byte of the longest window it was
// given, as the header says.
//
// Input: fill byte, window length (2 bytes), the length of the stream tape
// and the tape (the stream's decisions; past it they come from a generator
// seeded by it), for the fill of input bytes their count (2 bytes) and the
// bytes, then the plant count and the plants.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "describe/finder.hpp"
#include "oracles/byte_order.hpp"
#include "oracles/checksums.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"

// The allocator's counters come with clang's runtime; GCC's ASan build has
// no header for them, and then the finder's heap is not counted.
#if defined(OX_MKN_FUZZ_ASAN) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define OX_MKN_FUZZ_HEAP_COUNTS 1
#endif

namespace {

using bytes = std::vector<std::uint8_t>;

// Longest window: the plain scan walks every candidate's chain, so a window
// of candidates every 16 bytes costs it the square of its length.
constexpr std::uint32_t max_length = 1u << 13;

// ---------------------------------------------------------------------------
// The plain scan.
// ---------------------------------------------------------------------------

struct found {
    std::uint64_t offset;
    std::uint32_t size, records, byte_order, checksum_rule;
    friend bool operator==(const found &, const found &) = default;
};

std::vector<found> plain_scan(const bytes &w) {
    std::vector<found> out;
    fuzz::guarded_buffer copy(w);
    for (std::uint32_t p = 0; p < copy.length(); ++p) {
        const ox_mkn_buffer rest{copy.data() + p, copy.length() - p};
        ox_mkn_inspection in{};
        in.struct_size = sizeof in;
        FUZZ_CHECK(ox_mkn_inspect(&rest, &in) == ox_mkn_ok, "inspect refused offset %" PRIu32, p);
        if (in.problem == ox_mkn_problem_none)
            out.push_back(found{p, in.size, in.record_count, in.byte_order, in.checksum_rule});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Building the window.
// ---------------------------------------------------------------------------

constexpr std::uint32_t opposite_magic = __builtin_bswap32(OX_MKN_MAGIC);

void put_word(std::uint8_t *p, std::uint32_t v, bool opposite) {
    if (opposite)
        plain::put_swapped32(p, v);
    else
        plain::put_host32(p, v);
}
std::uint32_t word_at(const std::uint8_t *p, bool opposite) {
    return opposite ? plain::swapped32(p) : plain::host32(p);
}

// Puts the checksum word of the blob at p (size bytes, in the given order)
// so that the byte sum or the word sum holds.
void make_checksum_hold(std::uint8_t *p, std::uint32_t size, bool opposite, bool word_sum) {
    put_word(p + 20, 0, opposite);
    const bool little = opposite != plain::host_is_little;
    std::uint32_t sum = 0;
    if (word_sum) {
        for (std::uint32_t i = 0; i < size; i += 4) {
            std::uint8_t b[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < 4 && i + k < size; ++k) b[k] = p[i + k];
            sum += little ? plain::le32(b) : plain::be32(b);
        }
    } else {
        for (std::uint32_t i = 24; i < size; ++i) sum += p[i];
    }
    put_word(p + 20, sum, opposite);
}

// A small generator for the fills that need many decisions and for the
// stream's decisions past its tape.
struct xorshift {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

bytes counting(std::size_t n, std::uint8_t from) {
    bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + 7 * i);
    return v;
}

// The magic every 16 bytes.  Each candidate's first record is the 16-byte
// record at the next unit's offset 8, so all share one chain of 16-byte
// records (in the opposite order when every candidate is, else in the
// host's), and each checksum word is the next unit's size word.
// ends: 0 to the window's end less 0 to 2 bytes, 1 exactly on the chain's
// last record boundary, 2 one size for all (the ends all differ), 3 a
// different boundary each.  orders: 0 host, 1 opposite, 2 and 3 mixed.
void fill_every_16(bytes &w, std::uint32_t orders, std::uint32_t ends, xorshift &rng) {
    const auto n = static_cast<std::uint32_t>(w.size());
    if (n < 24) return;
    const std::uint32_t last_boundary = (n - 8) / 16 * 16 + 8 - (n % 16 < 8 ? 16 : 0);
    const std::uint32_t common = 16 * (1 + rng.next() % (n / 16 + 1)) + 8;
    for (std::uint32_t at = 0; at + 16 <= n; at += 16) {
        put_word(&w[at + 8], 16, orders == 1);
        plain::put_host32(&w[at + 12], 0);
    }
    for (std::uint32_t at = 0; at + 8 <= n; at += 16) {
        const bool opposite = orders == 1 || (orders >= 2 && rng.next() % orders == 0);
        std::uint32_t claim = 0;
        switch (ends) {
        case 0:
            claim = n - at - (at / 16) % 3;
            break;
        case 1:
            claim = last_boundary > at ? last_boundary - at : 24;
            break;
        case 2:
            claim = common;
            break;
        default:
            claim = 16 * (1 + rng.next() % ((n - at) / 16 + 1)) + 8;
            break;
        }
        put_word(&w[at], OX_MKN_MAGIC, opposite);
        put_word(&w[at + 4], claim, opposite);
    }
}

// The magic every 32 bytes, each blob ending on the last boundary of a chain
// of 32-byte records that all of them share, with its checksum made to hold
// (the last first, since each blob's bytes hold the later ones' checksums):
// blobs nested in each other down to the last one.
void fill_nested_32(bytes &w, bool opposite, bool word_sums, xorshift &rng) {
    const auto n = static_cast<std::uint32_t>(w.size());
    if (n < 56) return;
    const std::uint32_t end = (n - 24) / 32 * 32 + 24;
    for (std::uint32_t at = 24; at + 32 <= end; at += 32) {
        put_word(&w[at], 32, opposite);
        w[at + 4] = ox_mkn_dfid_u8;
        w[at + 5] = 0;
        plain::put_host16(&w[at + 6], static_cast<std::uint16_t>(at / 32));
    }
    for (std::uint32_t at = (end - 24) / 32 * 32; at + 32 <= end + 8;) {
        put_word(&w[at], OX_MKN_MAGIC, opposite);
        put_word(&w[at + 4], end - at, opposite);
        make_checksum_hold(&w[at], end - at, opposite, word_sums && rng.next() % 2 == 0);
        if (at == 0) break;
        at -= 32;
    }
}

// Interleaved record chains of both orders over the bytes, each writing
// over the ones before, so that chains break and merge; then magic words
// just before a record boundary of one, claiming to end where its chain
// (as the bytes now hold it) gets after a few records, or at a boundary of
// another chain, most of them with their checksum made to hold.
void fill_chain_soup(bytes &w, xorshift &rng) {
    const auto n = static_cast<std::uint32_t>(w.size());
    constexpr std::uint32_t chains = 4;
    std::vector<std::uint32_t> boundaries[chains];
    for (std::uint32_t chain = 0; chain < chains; ++chain)
        for (std::uint32_t o = rng.next() % 64; o + 8 <= n;) {
            const std::uint32_t size = 8 + rng.next() % 40;
            put_word(&w[o], size, chain % 2 != 0);
            boundaries[chain].push_back(o);
            o += size;
        }
    for (int i = 0; i < 24; ++i) {
        const std::uint32_t chain = rng.next() % chains;
        const auto &own = boundaries[chain];
        if (own.empty()) continue;
        const std::uint32_t k = rng.next() % static_cast<std::uint32_t>(own.size());
        if (own[k] < 24) continue;
        const std::uint32_t at = own[k] - 24;
        const bool opposite = chain % 2 != 0;
        put_word(&w[at], OX_MKN_MAGIC, opposite);
        std::uint32_t end = own[k];
        if (rng.next() % 3 == 0) {
            const auto &other = boundaries[rng.next() % chains];
            if (!other.empty()) end = std::max(end, other[rng.next() % other.size()]);
        } else {
            for (std::uint32_t steps = rng.next() % 24; steps > 0 && n - end >= 8; --steps) {
                const std::uint32_t size = word_at(&w[end], opposite);
                if (size < 8 || size > n - end) break;
                end += size;
            }
        }
        put_word(&w[at + 4], end - at, opposite);
        if (rng.next() % 4 != 0) make_checksum_hold(&w[at], end - at, opposite, rng.next() % 2);
    }
}

struct window_builder {
    bytes w;
    bytes last_blob;  // the latest blob built, which the next may nest

    std::uint32_t length() const { return static_cast<std::uint32_t>(w.size()); }
    std::uint32_t position(fuzz::input &in) { return in.u16() % (length() + 1); }

    // Copies what fits of b to at.
    void place(std::uint32_t at, const bytes &b) {
        const std::size_t n = std::min<std::size_t>(b.size(), length() - at);
        std::copy_n(b.begin(), n, w.begin() + at);
    }

    // A blob from a store: records of the input's formats, names, sections
    // and counts, perhaps the last blob as one more record's payload, the
    // byte sum or the word sum, either byte order.
    void store_blob(fuzz::input &in) {
        const std::uint32_t at = position(in);
        const std::uint8_t options = in.u8();
        const auto nested = static_cast<std::uint32_t>(options & 4 ? last_blob.size() + 8 : 0);
        const std::uint32_t cap1 = 16 + in.u8() + nested;
        const std::uint32_t cap2 = in.u8();
        ox_mkn_context *store = ox_mkn_init(options >> 4, cap1, cap2);
        if (store == nullptr) return;
        const bytes values = counting(64, 5);
        for (std::uint32_t r = in.u8() % 8; r > 0; --r) {
            const std::uint8_t format = in.u8() % 20;
            const std::uint8_t name = in.u8();
            const std::uint32_t count = in.u8() % 9;
            (void)ox_mkn_add_record(
                store, format,
                (name & 0x7Fu) | (name & 0x80 ? std::uint32_t{ox_mkn_section_2} : 0u),
                values.data(), count, nullptr);
        }
        if ((options & 4) != 0)
            (void)ox_mkn_add_record(store, ox_mkn_dfid_u8, 0x7F, last_blob.data(),
                                    static_cast<std::uint32_t>(last_blob.size()), nullptr);
        const ox_mkn_buffer view =
            ox_mkn_prepare(store, options & 8 ? ox_mkn_section_1 : ox_mkn_section_2);
        if (view.data != nullptr && view.length >= 24) {
            const auto *p = static_cast<const std::uint8_t *>(view.data);
            last_blob.assign(p, p + view.length);
            const bool opposite = (options & 1) != 0;
            if (opposite) {
                const ox_mkn_buffer b{last_blob.data(), view.length};
                (void)ox_mkn_change_endianness(&b);
            }
            if ((options & 2) != 0)
                make_checksum_hold(last_blob.data(), view.length, opposite, true);
            place(at, last_blob);
        }
        ox_mkn_uninit(store);
    }

    // A blob of raw records of the input's sizes, which tile it exactly,
    // perhaps after the last blob as its first record's payload.
    void chain_blob(fuzz::input &in) {
        const std::uint32_t at = position(in);
        const std::uint8_t options = in.u8();
        const bool opposite = (options & 1) != 0;
        bytes b(24, 0);
        const auto add = [&](const bytes &payload, std::uint8_t format) {
            const std::size_t r = b.size();
            b.resize(r + 8);
            put_word(&b[r], static_cast<std::uint32_t>(8 + payload.size()), opposite);
            b[r + 4] = format;
            b.insert(b.end(), payload.begin(), payload.end());
        };
        if ((options & 4) != 0) add(last_blob, ox_mkn_dfid_u8);
        for (std::uint32_t r = in.u8() % 12; r > 0; --r) {
            const std::uint8_t size = in.u8();
            add(counting(size % 48, size), size);
        }
        put_word(&b[0], OX_MKN_MAGIC, opposite);
        put_word(&b[4], static_cast<std::uint32_t>(b.size()), opposite);
        make_checksum_hold(b.data(), static_cast<std::uint32_t>(b.size()), opposite,
                           (options & 2) != 0);
        last_blob = b;
        place(at, b);
    }

    void plant(fuzz::input &in) {
        const std::uint8_t kind = in.u8() % 7;
        if (w.size() < 8 && kind != 0 && kind != 1) return;
        switch (kind) {
        case 0:
            store_blob(in);
            break;
        case 1:
            chain_blob(in);
            break;
        case 2: {  // a magic word and a size claim: literal, to the end, to a position
            const std::uint32_t at = in.u16() % (length() - 7);
            const std::uint8_t how = in.u8();
            const std::uint32_t value = in.u16();
            const bool opposite = (how & 1) != 0;
            std::uint32_t claim = value;
            if ((how & 6) == 2) claim = length() - at - value % 4;
            if ((how & 6) == 4) claim = value % (length() + 1) - at;
            if ((how & 6) == 6) claim = 0xFFFFFFFFu - value;
            put_word(&w[at], OX_MKN_MAGIC, opposite);
            put_word(&w[at + 4], claim, opposite);
            break;
        }
        case 3: {  // a record size word
            const std::uint32_t at = in.u16() % (length() - 3);
            const std::uint8_t how = in.u8();
            put_word(&w[at], in.u16(), (how & 1) != 0);
            break;
        }
        case 4: {  // one damaged byte
            const std::uint32_t at = in.u16() % length();
            w[at] ^= static_cast<std::uint8_t>(in.u8() | 1);
            break;
        }
        case 5: {  // one range copied over another, perhaps overlapping it
            const std::uint32_t from = position(in);
            const std::uint32_t to = position(in);
            const std::uint32_t n = std::min({in.u16() % 1024u, length() - from, length() - to});
            std::memmove(&w[to], &w[from], n);
            break;
        }
        default: {  // the checksum of a candidate made to hold, when its bytes are all here
            const std::uint32_t at = in.u16() % (length() - 7);
            const bool word_sum = (in.u8() & 1) != 0;
            const std::uint32_t first = plain::host32(&w[at]);
            if (first != OX_MKN_MAGIC && first != opposite_magic) break;
            const bool opposite = first == opposite_magic;
            const std::uint32_t size = word_at(&w[at + 4], opposite);
            if (size >= 24 && size <= length() - at)
                make_checksum_hold(&w[at], size, opposite, word_sum);
            break;
        }
        }
    }
};

// ---------------------------------------------------------------------------
// Running the finder.
// ---------------------------------------------------------------------------

// The stream's decisions: the tape, then a generator seeded by it.
class decisions {
public:
    explicit decisions(const bytes &tape) : in_(tape.data(), tape.size()), rng_{0x9E3779B9u} {
        for (std::uint8_t b : tape) rng_.state = (rng_.state ^ b) * 16777619u | 1;
    }
    std::uint32_t below(std::uint32_t bound) {
        if (!in_.empty()) return in_.below(bound);
        return rng_.next() % bound;
    }

private:
    fuzz::input in_;
    xorshift rng_;
};

// The finder's heap, counted under clang's AddressSanitizer: what its calls leave
// allocated, and the longest window it was given.
struct finder_heap {
    std::uint64_t live = 0;
    std::uint32_t longest = 0;
#ifdef OX_MKN_FUZZ_HEAP_COUNTS
    std::uint64_t before = 0;
    void start() { before = __sanitizer_get_current_allocated_bytes(); }
    void stop() { live += __sanitizer_get_current_allocated_bytes() - before; }
#else
    void start() {}
    void stop() {}
#endif
};

using window_ptr = std::unique_ptr<fuzz::guarded_buffer>;

class finder_run {
public:
    finder_run(ox_mkn_finder *finder, finder_heap &heap, const bytes &all,
               const std::vector<found> &expected, decisions &choose, std::uint64_t start)
        : finder_(finder),
          heap_(heap),
          all_(all),
          expected_(expected),
          choose_(choose),
          start_(start) {}

    const std::vector<found> &reported() const { return reported_; }

    // The whole bytes as one last window, from start.
    void whole() {
        fuzz::guarded_buffer window(all_);
        std::uint64_t from = start_;
        for (std::uint64_t calls = 0;; ++calls) {
            FUZZ_CHECK(calls <= call_limit(), "the whole scan did not end");
            const ox_mkn_find_status s = call(window, 0, from, ox_mkn_find_last);
            from = s.resume;
            if (s.state == ox_mkn_find_done) return;
            FUZZ_CHECK(s.state == ox_mkn_find_more, "a whole scan asked for another window");
        }
    }

    // The stream in windows: the first of some length, each next one from
    // at or before resume to need_end at least and at least twice the bytes
    // from resume to the last end; the end of the stream sometimes first
    // given without the last flag, as a reader learns it one read late.
    void stream() {
        const std::uint64_t n = all_.size();
        const bool late_end = choose_.below(3) == 0;
        // Sometimes told where the stream ends, as a reader of a regular
        // file knows it: a window reaching it is then the last, flag or not.
        told_end_ = choose_.below(2) == 0;
        FUZZ_CHECK(ox_mkn_finder_set_stream_end(finder_, told_end_ ? n : UINT64_MAX) == ox_mkn_ok,
                   "the stream end was refused");
        std::uint64_t begin = 0;
        std::uint64_t end = std::min<std::uint64_t>(n, some_length());
        bool last = end == n && !late_end;
        window_ptr window = copy(begin, end);
        std::uint64_t from = start_;
        for (std::uint64_t calls = 0;; ++calls) {
            FUZZ_CHECK(calls <= call_limit(), "the stream did not end");
            const ox_mkn_find_status s =
                call(*window, begin, from, last ? std::uint32_t{ox_mkn_find_last} : 0);
            FUZZ_CHECK(s.resume >= from, "resume went back");
            from = s.resume;
            if (s.state == ox_mkn_find_done) return;
            if (s.state == ox_mkn_find_more) {
                // The same window, now and then copied to another address.
                if (choose_.below(4) == 0) window = copy(begin, end);
                continue;
            }
            std::uint64_t back = 0;
            if (choose_.below(4) == 0)
                back = choose_.below(static_cast<std::uint32_t>(std::min<std::uint64_t>(from, 99)) +
                                     1);
            const std::uint64_t grown = from + 2 * (end - from) + some_length();
            const std::uint64_t previous_end = end;
            begin = from - back;
            end = std::min(n, std::max(s.need_end, grown));
            // A window that reached the end without the flag is followed by
            // the last one.
            last = end == n && (!late_end || previous_end == n);
            window = copy(begin, end);
        }
    }

private:
    ox_mkn_finder *finder_;
    finder_heap &heap_;
    const bytes &all_;
    const std::vector<found> &expected_;
    decisions &choose_;
    std::uint64_t start_;  // the first from
    std::vector<found> reported_;
    std::uint32_t capacity_ = 1;
    bool told_end_ = false;  // the finder was told the stream's end

    window_ptr copy(std::uint64_t begin, std::uint64_t end) const {
        return std::make_unique<fuzz::guarded_buffer>(all_.data() + begin,
                                                      static_cast<std::uint32_t>(end - begin));
    }

    // A window's length: a few bytes, up to a few hundred, a power of two,
    // up to the whole.
    std::uint32_t some_length() {
        switch (choose_.below(4)) {
        case 0:
            return 1 + choose_.below(48);
        case 1:
            return choose_.below(512);
        case 2:
            return 1u << choose_.below(14);
        default:
            return choose_.below(static_cast<std::uint32_t>(all_.size()) + 1);
        }
    }

    // The capacity of the next call: 0 (never twice running), 1 to 4, or 64.
    std::uint32_t next_capacity() {
        const std::uint32_t c = choose_.below(8);
        capacity_ = c == 0 && capacity_ == 0 ? 1 : c <= 4 ? c : c == 5 ? 64 : 1 + c % 3;
        return capacity_;
    }

    // Bounds the calls: a window call adds at least one byte or the last
    // flag, a call that fills its array reports at least one blob, and a
    // capacity of 0 never comes twice running.
    std::uint64_t call_limit() const { return 2 * (all_.size() + expected_.size()) + 16; }

    // One call on the window that begins at stream offset begin, checked.
    ox_mkn_find_status call(fuzz::guarded_buffer &window, std::uint64_t begin, std::uint64_t from,
                            std::uint32_t given_flags) {
        const std::uint32_t cap = next_capacity();
        const bool reaches_end = begin + window.view().length == all_.size();
        const std::uint32_t flags =
            given_flags | (told_end_ && reaches_end ? std::uint32_t{ox_mkn_find_last} : 0u);
        const ox_mkn_found_blob unwritten{0xA5A5A5A5A5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u,
                                          0xA5A5A5A5u, 0xA5A5A5A5u};
        std::vector<ox_mkn_found_blob> out(cap + 1, unwritten);
        ox_mkn_find_status status{};
        const ox_mkn_buffer view = window.view();
        heap_.longest = std::max(heap_.longest, view.length);
        heap_.start();
        const std::int32_t code = ox_mkn_find_blob(finder_, &view, begin, from, given_flags,
                                                   cap == 0 ? nullptr : out.data(), cap, &status);
        heap_.stop();
        FUZZ_CHECK(code == ox_mkn_ok,
                   "find_blob returned %" PRId32 " on window [%" PRIu64 ", +%" PRIu32
                   ") from %" PRIu64,
                   code, begin, view.length, from);
        FUZZ_CHECK(heap_.live <= 31ull * heap_.longest + 4096,
                   "the finder holds %" PRIu64 " bytes for windows of at most %" PRIu32, heap_.live,
                   heap_.longest);
        const std::uint64_t end = begin + view.length;
        FUZZ_CHECK(status.count <= cap, "count %" PRIu32 " above capacity %" PRIu32, status.count,
                   cap);
        FUZZ_CHECK(std::memcmp(&out[status.count], &unwritten, sizeof unwritten) == 0,
                   "an entry past the count was written");
        for (std::uint32_t i = 0; i < status.count; ++i) {
            const ox_mkn_found_blob &b = out[i];
            FUZZ_CHECK(b.offset >= from && b.offset + b.size <= end,
                       "blob at %" PRIu64 " of size %" PRIu32 " outside [%" PRIu64 ", %" PRIu64 ")",
                       b.offset, b.size, from, end);
            reported_.push_back(
                found{b.offset, b.size, b.record_count, b.byte_order, b.checksum_rule});
        }
        FUZZ_CHECK(status.resume >= from && status.resume <= end,
                   "resume %" PRIu64 " outside [%" PRIu64 ", %" PRIu64 "]", status.resume, from,
                   end);
        check_reported(status.resume);
        switch (status.state) {
        case ox_mkn_find_more:
            FUZZ_CHECK(status.count == cap, "more to report after %" PRIu32 " of %" PRIu32,
                       status.count, cap);
            break;
        case ox_mkn_find_done:
            FUZZ_CHECK((flags & ox_mkn_find_last) != 0, "done on a window that is not the last");
            FUZZ_CHECK(status.resume == end && status.need_end == 0,
                       "done with resume %" PRIu64 ", need_end %" PRIu64, status.resume,
                       status.need_end);
            break;
        case ox_mkn_find_window:
            FUZZ_CHECK((flags & ox_mkn_find_last) == 0, "another window asked after the last");
            FUZZ_CHECK(status.need_end > end,
                       "need_end %" PRIu64 " within the window ending at %" PRIu64, status.need_end,
                       end);
            check_need_end(status);
            break;
        default:
            FUZZ_CHECK(false, "state %" PRIu32, status.state);
        }
        return status;
    }

    // Everything reported so far is the plain scan's blobs in [start, resume).
    void check_reported(std::uint64_t resume) const {
        const auto before = [](const found &f, std::uint64_t o) { return f.offset < o; };
        const auto first = std::lower_bound(expected_.begin(), expected_.end(), start_, before);
        const auto last = std::lower_bound(first, expected_.end(), resume, before);
        const std::vector<found> want(first, last);
        if (want == reported_) return;
        std::size_t i = 0;
        while (i < want.size() && i < reported_.size() && want[i] == reported_[i]) ++i;
        const found w = i < want.size() ? want[i] : found{};
        const found r = i < reported_.size() ? reported_[i] : found{};
        FUZZ_CHECK(false,
                   "below resume %" PRIu64
                   ": %zu reported, %zu expected; entry %zu: reported "
                   "offset %" PRIu64 " size %" PRIu32 " records %" PRIu32 " order %" PRIu32
                   " rule %" PRIu32 ", expected offset %" PRIu64 " size %" PRIu32
                   " records %" PRIu32 " order %" PRIu32 " rule %" PRIu32,
                   resume, reported_.size(), want.size(), i, r.offset, r.size, r.records,
                   r.byte_order, r.checksum_rule, w.offset, w.size, w.records, w.byte_order,
                   w.checksum_rule);
    }

    // A candidate at resume (its magic and size word in the stream) never
    // asks for bytes past its claimed end.
    void check_need_end(const ox_mkn_find_status &status) const {
        if (status.resume + 8 > all_.size()) return;
        const std::uint8_t *at = all_.data() + status.resume;
        const std::uint32_t first = plain::host32(at);
        if (first != OX_MKN_MAGIC && first != opposite_magic) return;
        const std::uint32_t claim = word_at(at + 4, first == opposite_magic);
        if (claim < 24) return;
        FUZZ_CHECK(status.need_end <= status.resume + claim,
                   "need_end %" PRIu64 " past the end %" PRIu64 " of the candidate at %" PRIu64,
                   status.need_end, status.resume + claim, status.resume);
    }
};

// How the finder judges: chains and sums as it chooses, or always one way
// (the plain walks with prefix sums, the forest, the forest with portable
// bit counts and prefix sums), so that windows of every size take each path.
void choose_way(ox_mkn_finder &finder, decisions &choose) {
    using ox_mkn::describe::chain_method;
    const std::uint32_t way = choose.below(4);
    constexpr chain_method methods[] = {chain_method::automatic, chain_method::plain,
                                        chain_method::forest, chain_method::forest};
    finder.method = methods[way];
    finder.always_prefix_sums = way == 1 || way == 3;
    finder.forest.portable_count = way == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t fill = in.u8();
    const std::uint32_t length = in.u16() % (max_length + 1);
    const bytes tape = in.bytes(in.u8());

    window_builder b{bytes(length, 0), {}};
    xorshift rng{0x2545F491u ^ (std::uint32_t{fill} << 16) ^ length};
    switch ((fill & 7) % 5) {
    case 0: {  // bytes of the input, repeated
        const bytes own = in.bytes(in.u16() % (length + 1));
        for (std::uint32_t i = 0; !own.empty() && i < length; ++i) b.w[i] = own[i % own.size()];
        break;
    }
    case 1:  // zeros
        break;
    case 2:
        fill_every_16(b.w, (fill >> 3) % 4, (fill >> 5) % 4, rng);
        break;
    case 3:
        fill_nested_32(b.w, (fill & 8) != 0, (fill & 16) != 0, rng);
        break;
    default:
        for (auto &byte : b.w) byte = static_cast<std::uint8_t>(rng.next() >> 24);
        fill_chain_soup(b.w, rng);
        break;
    }
    for (std::uint32_t plants = in.u8() % 16; plants > 0; --plants) b.plant(in);

    const std::vector<found> expected = plain_scan(b.w);
    decisions choose(tape);
    finder_heap heap;
    heap.start();
    ox_mkn_finder *finder = ox_mkn_finder_create();
    heap.stop();
    FUZZ_CHECK(finder != nullptr, "no finder");

    // Whole, from the start and from a chosen offset; then as streams, with
    // the same finder throughout.
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{choose.below(length + 1)}}) {
        choose_way(*finder, choose);
        finder_run whole(finder, heap, b.w, expected, choose, start);
        whole.whole();
    }
    for (int i = 0; i < 2; ++i) {
        choose_way(*finder, choose);
        finder_run stream(finder, heap, b.w, expected, choose, 0);
        stream.stream();
        FUZZ_CHECK(stream.reported() == expected, "the stream reported %zu blobs, expected %zu",
                   stream.reported().size(), expected.size());
    }
    heap.start();
    ox_mkn_finder_free(finder);
    heap.stop();
    FUZZ_CHECK(heap.live == 0, "the finder left %" PRIu64 " bytes allocated", heap.live);
    return 0;
}
