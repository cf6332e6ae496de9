/*
 * ox_mkn.hpp - a header-only C++20 layer over the C interface of libox_mkn.
 *
 * What it adds to ox_mkn.h, and nothing more:
 *  - ox::mkn::store, a move-only owner of a store context that frees it on
 *    destruction, with typed adds from any contiguous range of numbers;
 *  - ox::mkn::blob_view, a non-owning view of a blob whose records can be
 *    walked with range-for and looked up into a caller's span or a vector;
 *  - results as ox::mkn::errc (usable as a std::error_code) or
 *    ox::mkn::result<T>; both are [[nodiscard]], so no failure goes unseen.
 *
 * Works without exceptions and without RTTI (-fno-exceptions -fno-rtti).
 * Nothing here throws; the functions that return a std::vector allocate with
 * the standard allocator and so share its behaviour when memory runs out.
 * The library's own behaviour is unchanged: every operation below is one or
 * two calls of the C function named in its comment, whose contract in
 * ox_mkn.h applies.  Thread safety is the C interface's: one store per
 * thread at a time; any number of readers may share a blob nobody changes.
 *
 * Names.  Where a C name would read oddly as a member or would repeat its
 * type, this layer names the same operation differently, on purpose, here
 * and nowhere else:
 *     store::create            ox_mkn_init
 *     store::from_blob         ox_mknt_to_mkn
 *     store::add, add_raw      ox_mkn_add_record
 *     store::erase             ox_mkn_delete_record
 *     blob_view::records, walk ox_mkn_walk_begin, ox_mkn_walk_many
 *     record::read             ox_mkn_read_payload
 *     blob_view::record_count  ox_mkn_get_record_headers (count mode)
 *     blob_view::payload_length, read, values
 *                              ox_mkn_get_record
 *     change_byte_order        ox_mkn_change_endianness, and with a key
 *                              ox_mkn_change_endianness_with_key
 *     print                    ox_mkn_print_record
 *     element_size, is_signed  ox_mkn_get_data_size, ox_mkn_is_data_signed
 *     key_id                   ox_mkn_calculate_key_id
 *     format::character        ox_mkn_dfid_char
 *     section::first, second   ox_mkn_section_1, ox_mkn_section_2
 * Every other name is the C name without its ox_mkn_ / OX_MKN_ prefix
 * (magic for OX_MKN_MAGIC, reset, enable, merge, prepare, is_valid, ...).
 */
#ifndef OX_MKN_HPP
#define OX_MKN_HPP

// One clear message instead of a cascade of errors from the first C++20
// feature used below: without C++20 nothing else of this file is read.
#if !defined(__cplusplus) || __cplusplus < 202002L
#error "ox_mkn.hpp needs C++20 (compile with -std=c++20 or later); from C, include ox_mkn.h"
#else

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "ox_mkn.h"

namespace ox::mkn {

/* ------------------------------------------------------------------------ */
/* Results                                                                  */
/* ------------------------------------------------------------------------ */

// The library's result codes, plus no_memory for a context that could not
// be created.  Discarding one is a compile-time warning.
enum class [[nodiscard]] errc : std::int32_t{
    ok = ox_mkn_ok,
    no_room = ox_mkn_no_room,            // the section lacks the space for the record
    bad_data = ox_mkn_bad_data,          // not a well-formed MKNT blob
    bad_argument = ox_mkn_bad_argument,  // null/empty store, no such record, length out of range
    end = ox_mkn_end,                    // a walk has no more records (the iterators hide it)
    no_memory = -1,  // this layer only (no C result code is negative): ox_mkn_init or
                     // ox_mknt_to_mkn returned null
};

namespace detail {
class error_category_impl final : public std::error_category {
public:
    const char *name() const noexcept override { return "ox_mkn"; }
    std::string message(int code) const override {
        switch (static_cast<errc>(code)) {
        case errc::ok:
            return "success";
        case errc::end:
            return "no more records";
        case errc::no_room:
            return "not enough room in the section";
        case errc::bad_data:
            return "not a well-formed MKNT blob";
        case errc::bad_argument:
            return "bad argument or no such record";
        case errc::no_memory:
            return "out of memory";
        }
        return "unknown ox_mkn result";
    }
};
}  // namespace detail

// The category of errc values held in a std::error_code.
inline const std::error_category &error_category() noexcept {
    static const detail::error_category_impl category;
    return category;
}

inline std::error_code make_error_code(errc e) noexcept {
    return {static_cast<int>(e), error_category()};
}

inline errc to_errc(std::int32_t code) noexcept { return static_cast<errc>(code); }

// A value of T, or the errc that explains why there is none.  value() on an
// empty result is a programming error and aborts; test first with
// has_value() or operator bool.
template <class T>
class [[nodiscard]] result {
public:
    result(T value) : value_(std::move(value)) {}
    // error must not be errc::ok.
    result(errc error) : error_(error) {
        if (error == errc::ok) std::abort();
    }

    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    errc error() const noexcept { return has_value() ? errc::ok : error_; }
    std::error_code error_code() const noexcept { return make_error_code(error()); }

    T &value() & { return checked(), *value_; }
    const T &value() const & { return checked(), *value_; }
    T &&value() && { return checked(), std::move(*value_); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    template <class U>
    T value_or(U &&fallback) const & {
        return has_value() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void checked() const {
        if (!value_) std::abort();
    }
    std::optional<T> value_;
    errc error_ = errc::ok;
};

/* ------------------------------------------------------------------------ */
/* Formats, sections and keys                                               */
/* ------------------------------------------------------------------------ */

// Data-format ids.  Any other byte value is a valid id too (no element type
// of its own: element size 1, unsigned); build one with static_cast.
enum class format : std::uint8_t {
    none = ox_mkn_dfid_none,
    s8 = ox_mkn_dfid_s8,
    u8 = ox_mkn_dfid_u8,
    s16 = ox_mkn_dfid_s16,
    u16 = ox_mkn_dfid_u16,
    s32 = ox_mkn_dfid_s32,
    u32 = ox_mkn_dfid_u32,
    s64 = ox_mkn_dfid_s64,
    u64 = ox_mkn_dfid_u64,
    character = ox_mkn_dfid_char,
    f32 = ox_mkn_dfid_f32,
    f64 = ox_mkn_dfid_f64,
    u16q16 = ox_mkn_dfid_u16q16,
    s16q16 = ox_mkn_dfid_s16q16,
    u8q8 = ox_mkn_dfid_u8q8,
    s8q8 = ox_mkn_dfid_s8q8,
};

// ox_mkn_get_data_size and ox_mkn_is_data_signed.
inline std::uint32_t element_size(format f) noexcept {
    return ox_mkn_get_data_size(static_cast<std::uint8_t>(f));
}
inline bool is_signed(format f) noexcept {
    return ox_mkn_is_data_signed(static_cast<std::uint8_t>(f)) != 0;
}

// The short name of a format ("s16", "char", "u8q8", ...), or an empty view
// for an id without an element type of its own other than 0 ("none").  The
// view's data() is always a NUL-terminated string, so it prints with %s.
constexpr std::string_view format_name(format f) noexcept {
    constexpr std::string_view names[] = {"none", "s8",  "u8",     "s16",    "u16",  "s32", "u32",
                                          "s64",  "u64", "char",   "",       "",     "",    "",
                                          "f32",  "f64", "u16q16", "s16q16", "u8q8", "s8q8"};
    const auto id = static_cast<std::uint8_t>(f);
    return id < std::size(names) ? names[id] : std::string_view("");
}

// The format whose format_name is name, if any.
constexpr std::optional<format> format_from_name(std::string_view name) noexcept {
    for (unsigned id = 0; id < 20; ++id) {
        const auto f = static_cast<format>(id);
        if (!format_name(f).empty() && format_name(f) == name) return f;
    }
    return std::nullopt;
}

namespace detail {
template <class T>
constexpr int format_code() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, char>) {
        return ox_mkn_dfid_char;
    } else if constexpr (std::is_same_v<U, float>) {
        return std::numeric_limits<float>::is_iec559 && sizeof(float) == 4 ? ox_mkn_dfid_f32 : -1;
    } else if constexpr (std::is_same_v<U, double>) {
        return std::numeric_limits<double>::is_iec559 && sizeof(double) == 8 ? ox_mkn_dfid_f64 : -1;
    } else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool> &&
                         !std::is_same_v<U, wchar_t> && !std::is_same_v<U, char8_t> &&
                         !std::is_same_v<U, char16_t> && !std::is_same_v<U, char32_t>) {
        constexpr bool s = std::is_signed_v<U>;
        switch (sizeof(U)) {
        case 1:
            return s ? ox_mkn_dfid_s8 : ox_mkn_dfid_u8;
        case 2:
            return s ? ox_mkn_dfid_s16 : ox_mkn_dfid_u16;
        case 4:
            return s ? ox_mkn_dfid_s32 : ox_mkn_dfid_u32;
        case 8:
            return s ? ox_mkn_dfid_s64 : ox_mkn_dfid_u64;
        default:
            return -1;
        }
    } else {
        return -1;
    }
}
}  // namespace detail

// The element types of the typed adds and reads: the signed and unsigned 8,
// 16, 32 and 64-bit integers, char, float and double.  The fixed-point
// formats have no C++ type; use the raw forms with their integer storage.
template <class T>
concept element = detail::format_code<T>()
>= 0;

template <element T>
inline constexpr format format_of = static_cast<format>(detail::format_code<T>());

// Which section a record goes to (bit 16 of the C name argument).
enum class section : std::uint32_t { first = ox_mkn_section_1, second = ox_mkn_section_2 };

// What ox_mkn_prepare puts in the blob.
enum class blob_scope : std::uint32_t {
    first_section = ox_mkn_section_1,  // section 1's records only
    both_sections = ox_mkn_section_2,  // section 1, a filler, section 2 (if it holds records)
};

// A 16-byte scrambling key.  Functions take it as a pointer: null means none.
using key = std::array<std::uint8_t, 16>;

// ox_mkn_calculate_key_id: the key's 1-byte id, as stored in a scrambled record.
inline std::uint8_t key_id(const key &k) noexcept { return ox_mkn_calculate_key_id(k.data()); }

// The blob's fixed numbers, as ox_mkn.h defines them: the first word of a
// host-order blob (OX_MKN_MAGIC), the header sizes, and the version words
// that a store writes.
inline constexpr std::uint32_t magic = OX_MKN_MAGIC;
inline constexpr std::uint32_t blob_header_size = OX_MKN_BLOB_HEADER_SIZE;
inline constexpr std::uint32_t record_header_size = OX_MKN_RECORD_HEADER_SIZE;
inline constexpr std::uint32_t blob_version1 = OX_MKN_BLOB_VERSION1;
inline constexpr std::uint32_t blob_version2 = OX_MKN_BLOB_VERSION2;

/* ------------------------------------------------------------------------ */
/* Walking a blob                                                           */
/* ------------------------------------------------------------------------ */

// One record of a blob, as the walk found it.
struct record {
    std::uint32_t offset;  // of its header from the start of the blob
    std::uint32_t size;    // whole record, its 8-byte header included
    format data_format;
    std::uint8_t key_id;  // 0: stored plain
    std::uint16_t name_id;
    std::span<const std::byte> payload;  // the stored bytes (scrambled when key_id != 0)

    bool scrambled() const noexcept { return key_id != 0; }
    // Whole elements in the payload; bytes after the last one do not count.
    std::uint32_t element_count() const noexcept {
        return static_cast<std::uint32_t>(payload.size()) / element_size(data_format);
    }

    // ox_mkn_read_payload: the first out.size() payload bytes into out,
    // passed through the key's transform when a key is given (which
    // descrambles a record stored under that key).  errc::bad_argument, out
    // untouched, when out is longer than the payload.
    errc read(std::span<std::byte> out, const key *k = nullptr) const noexcept {
        if (out.size() > payload.size()) return errc::bad_argument;
        const ox_mkn_record_header h{size, static_cast<std::uint8_t>(data_format), key_id, name_id};
        return to_errc(ox_mkn_read_payload(&h, payload.data(), k != nullptr ? k->data() : nullptr,
                                           out.data(), static_cast<std::uint32_t>(out.size())));
    }
};

// Why a walk stopped.
enum class chain_end : std::uint8_t {
    complete,      // the last record ends exactly at the blob's size
    not_accepted,  // the blob fails the readers' acceptance test (see blob_view)
    short_tail,    // fewer than 8 bytes left for a record header
    zero_size,     // a record of size 0
    undersized,    // a record of size 1 to 7, smaller than its own header
    overruns,      // a record whose size reaches past the blob's size

    // The same kinds under the names ox_mkn_walk_stop gives them.
    end = complete,
    rejected = not_accepted,
    overrun = overruns,
};

// The outcome of a whole walk.
struct chain_summary {
    chain_end end;
    std::uint32_t records;  // well-formed records before the stop
    std::uint32_t offset;   // where the walk stopped: the bad record, or the blob's size
    std::uint32_t size;     // the bad record's size field (0 when there is none)
};

// The library's record walk (ox_mkn_walk_begin, ox_mkn_walk_many) as a
// forward iterator: the records of an accepted blob from offset 24, bounded
// by the header's size, up to the first malformed record.  The iterator
// takes the records from the walk a batch at a time and holds the batch
// itself, so that stepping is no call into the library for most records and
// a copy (batch included) walks on independently: nothing one iterator does
// changes another.  operator* builds the record by value from the batch
// entry.  Iterators over one blob are equal when they stand at the same
// record; every iterator whose walk has stopped equals the sentinel (and
// every other stopped one).
class record_iterator {
public:
    using value_type = record;
    using reference = record;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // operator* yields a value

    // What operator-> returns: it holds its own copy of the record.
    class arrow_proxy {
    public:
        const record *operator->() const noexcept { return &r_; }

    private:
        friend class record_iterator;
        explicit arrow_proxy(const record &r) noexcept : r_(r) {}
        record r_;
    };

    record_iterator() = default;

    record operator*() const noexcept {
        const ox_mkn_record_ref &r = batch_[at_];
        return record{
            r.payload_offset - record_header_size,
            r.header.size,
            static_cast<format>(r.header.data_format),
            r.header.key_id,
            r.header.name_id,
            {reinterpret_cast<const std::byte *>(walk_.data) + r.payload_offset, r.payload_length}};
    }
    arrow_proxy operator->() const noexcept { return arrow_proxy(**this); }
    record_iterator &operator++() noexcept {
        if (++at_ == count_) refill();
        return *this;
    }
    record_iterator operator++(int) noexcept {
        record_iterator before = *this;
        ++*this;
        return before;
    }

    bool operator==(const record_iterator &other) const noexcept {
        if (done() || other.done()) return done() == other.done();
        return walk_.data == other.walk_.data &&
               batch_[at_].payload_offset == other.batch_[other.at_].payload_offset;
    }
    friend bool operator==(const record_iterator &it, std::default_sentinel_t) noexcept {
        return it.done();
    }

    // Once the walk has ended: why, where (the walk's offset: the record it
    // stopped at, or where the records end), and the size field of the
    // record it stopped at (0 when there is none, or it is 0).
    chain_end stop() const noexcept {
        switch (walk_.stop) {
        case ox_mkn_walk_short_tail:
            return chain_end::short_tail;
        case ox_mkn_walk_zero_size:
            return chain_end::zero_size;
        case ox_mkn_walk_undersized:
            return chain_end::undersized;
        case ox_mkn_walk_overrun:
            return chain_end::overruns;
        case ox_mkn_walk_rejected:
            return chain_end::not_accepted;
        default:
            return chain_end::complete;
        }
    }
    std::uint32_t stop_offset() const noexcept { return walk_.offset; }
    std::uint32_t stop_size() const noexcept {
        if (walk_.stop != ox_mkn_walk_undersized && walk_.stop != ox_mkn_walk_overrun) return 0;
        // The walk stopped at a record header that lies whole before its end.
        std::uint32_t size;
        std::memcpy(&size, walk_.data + walk_.offset, sizeof size);
        return size;
    }

private:
    friend class blob_view;
    // Records a batch: enough that the call is a small part of each
    // record's cost, few enough that a copy of the iterator stays cheap.
    static constexpr std::uint32_t batch_size = 16;

    explicit record_iterator(const ox_mkn_buffer &blob) noexcept {
        if (ox_mkn_walk_begin(&walk_, &blob) == ox_mkn_ok) refill();
    }

    bool done() const noexcept { return at_ >= count_; }

    // The next batch; none once the walk has stopped (and it stays so).
    void refill() noexcept {
        at_ = 0;
        if (ox_mkn_walk_many(&walk_, batch_.data(), batch_size, &count_) != ox_mkn_ok) count_ = 0;
    }

    ox_mkn_walk walk_{nullptr, 0, 0, ox_mkn_walk_end};  // positioned after the batch
    std::uint32_t at_ = 0;                              // the current record in the batch
    std::uint32_t count_ = 0;                           // records in the batch
    std::array<ox_mkn_record_ref, batch_size> batch_{};
};
static_assert(std::forward_iterator<record_iterator>);
static_assert(std::sentinel_for<std::default_sentinel_t, record_iterator>);

class record_range {
public:
    record_iterator begin() const noexcept { return first_; }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    friend class blob_view;
    explicit record_range(record_iterator first) noexcept : first_(first) {}
    record_iterator first_;
};
static_assert(std::ranges::forward_range<record_range>);

/* ------------------------------------------------------------------------ */
/* blob_view                                                                */
/* ------------------------------------------------------------------------ */

// A non-owning, read-only view of an MKNT blob held anywhere in memory: a
// file's bytes, a message, or the view a store's prepare() returns (which
// lives as long as the store is not changed).  Safe on untrusted bytes: no
// member reads outside the span.  A span longer than 2^32 - 1 bytes is seen
// as its first 2^32 - 1 bytes (no blob is longer).
//
// The readers' acceptance test, applied by records(), walk() and the
// lookups: at least 24 bytes, four printable ASCII magic bytes, and a
// header size that is nonzero and within the span.  The magic itself and
// the checksum are not tested; is_valid() tests them.
class blob_view {
public:
    constexpr blob_view() noexcept = default;
    explicit blob_view(std::span<const std::byte> bytes) noexcept
        : data_(bytes.data()), length_(clamp(bytes.size())) {}
    blob_view(const void *data, std::size_t length) noexcept
        : data_(static_cast<const std::byte *>(data)), length_(clamp(length)) {}
    explicit blob_view(const ox_mkn_buffer &buffer) noexcept
        : data_(static_cast<const std::byte *>(buffer.data)), length_(buffer.length) {}

    std::span<const std::byte> bytes() const noexcept { return {data_, length_}; }
    bool empty() const noexcept { return length_ == 0; }

    // The descriptor the C functions take.  They only read through it.
    ox_mkn_buffer buffer() const noexcept {
        return ox_mkn_buffer{const_cast<std::byte *>(data_), length_};
    }

    // ox_mkn_is_valid: magic (host order unless another word is given; 0
    // skips the comparison), printable magic, size, and either checksum rule.
    bool is_valid(std::uint32_t expected_magic = magic) const noexcept {
        const ox_mkn_buffer b = buffer();
        return ox_mkn_is_valid(&b, expected_magic) == 1;
    }

    // The 24-byte header as stored (host order assumed), when there is one.
    std::optional<ox_mknt_header> header() const noexcept {
        if (data_ == nullptr || length_ < blob_header_size) return std::nullopt;
        ox_mknt_header h;
        std::memcpy(&h, data_, sizeof h);
        return h;
    }

    // True when the blob passes the readers' acceptance test
    // (ox_mkn_walk_begin's verdict).
    bool accepted() const noexcept {
        const ox_mkn_buffer b = buffer();
        ox_mkn_walk w;
        return ox_mkn_walk_begin(&w, &b) == ox_mkn_ok;
    }

    // ox_mkn_walk_begin, ox_mkn_walk_many: the records in blob order, for
    // range-for.  Empty when the blob is not accepted; ends at the first
    // malformed record (walk() tells why).
    record_range records() const noexcept { return record_range(record_iterator(buffer())); }

    // Walks every record and reports how the walk ended.
    chain_summary walk() const noexcept {
        record_iterator it = records().begin();
        std::uint32_t n = 0;
        for (; it != std::default_sentinel; ++it) ++n;
        return chain_summary{it.stop(), n, it.stop_offset(), it.stop_size()};
    }

    // ox_mkn_get_record_headers in count mode: errc::bad_data when the blob
    // is not accepted or a malformed record is met.
    result<std::uint32_t> record_count() const noexcept {
        const ox_mkn_buffer b = buffer();
        std::int32_t count = 0;
        const std::int32_t code = ox_mkn_get_record_headers(&b, &count, nullptr);
        if (code != ox_mkn_ok) return to_errc(code);
        return static_cast<std::uint32_t>(count);
    }

    // ox_mkn_get_record length query: the payload length of the first record
    // of this format and name.  errc::bad_argument when there is none.
    result<std::uint32_t> payload_length(format f, std::uint16_t name) const noexcept {
        const ox_mkn_buffer b = buffer();
        ox_mkn_record_header query{0, static_cast<std::uint8_t>(f), 0, name};
        const std::int32_t code = ox_mkn_get_record(&b, nullptr, &query, nullptr);
        if (code != ox_mkn_ok) return to_errc(code);
        return query.size;
    }

    // ox_mkn_get_record copy: the first out.size() payload bytes of the first
    // record of this format and name with at least that many, passed through
    // the key's transform when a key is given (which descrambles a record
    // stored under that key).  An empty out only tests that such a record
    // exists.  out is written only on success.
    errc read(format f, std::uint16_t name, std::span<std::byte> out,
              const key *k = nullptr) const noexcept {
        if (out.size() > std::numeric_limits<std::uint32_t>::max()) return errc::bad_argument;
        if (out.empty()) {
            const result<std::uint32_t> length = payload_length(f, name);
            return length.error();
        }
        const ox_mkn_buffer b = buffer();
        ox_mkn_record_header query{static_cast<std::uint32_t>(out.size()),
                                   static_cast<std::uint8_t>(f), 0, name};
        return to_errc(
            ox_mkn_get_record(&b, k != nullptr ? k->data() : nullptr, &query, out.data()));
    }

    // The whole payload of the first record of this format and name.
    result<std::vector<std::byte>> read(format f, std::uint16_t name,
                                        const key *k = nullptr) const {
        const result<std::uint32_t> length = payload_length(f, name);
        if (!length) return length.error();
        std::vector<std::byte> out(*length);
        const errc e = read(f, name, out, k);
        if (e != errc::ok) return e;
        return out;
    }

    // The whole elements of the first record of T's format and this name.
    template <element T>
    result<std::vector<T>> values(std::uint16_t name, const key *k = nullptr) const {
        result<std::vector<std::byte>> bytes = read(format_of<T>, name, k);
        if (!bytes) return bytes.error();
        std::vector<T> out(bytes->size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), bytes->data(), out.size() * sizeof(T));
        return out;
    }

private:
    static constexpr std::uint32_t clamp(std::size_t n) noexcept {
        return n > std::numeric_limits<std::uint32_t>::max()
                   ? std::numeric_limits<std::uint32_t>::max()
                   : static_cast<std::uint32_t>(n);
    }

    const std::byte *data_ = nullptr;
    std::uint32_t length_ = 0;
};

// ox_mkn_change_endianness: turns the blob in place between host byte order
// and the opposite order, whichever its magic says.
inline errc change_byte_order(std::span<std::byte> blob) noexcept {
    if (blob.size() > std::numeric_limits<std::uint32_t>::max()) return errc::bad_argument;
    const ox_mkn_buffer b{blob.data(), static_cast<std::uint32_t>(blob.size())};
    return to_errc(ox_mkn_change_endianness(&b));
}

// ox_mkn_change_endianness_with_key: the same conversion, except that the
// records scrambled under k are descrambled, reversed and scrambled again, so
// that a peer of the other byte order reads their values with the same key.
// *other_keys (when given) counts the records under other key ids, which are
// converted as without a key.
inline errc change_byte_order(std::span<std::byte> blob, const key &k,
                              std::uint32_t *other_keys = nullptr) noexcept {
    if (blob.size() > std::numeric_limits<std::uint32_t>::max()) return errc::bad_argument;
    const ox_mkn_buffer b{blob.data(), static_cast<std::uint32_t>(blob.size())};
    return to_errc(ox_mkn_change_endianness_with_key(&b, k.data(), other_keys));
}

// What ox_mkn_print_record prints and how.  The strings are NUL-terminated
// and may be null.
struct print_options {
    const char *header_text = nullptr;  // C header text that names the records
    const char *enum_name = nullptr;    // the name enumeration's own type name
    std::uint32_t name_filter = 0;      // 0: every named record
    bool raw = false;                   // payload bytes instead of text lines
    const key *scramble_key = nullptr;
};

// ox_mkn_print_record: prints the blob's records on the C library's standard
// output (not flushed).
inline errc print(blob_view blob, const print_options &options = {}) noexcept {
    const ox_mkn_buffer b = blob.buffer();
    return to_errc(ox_mkn_print_record(
        &b, options.header_text, options.enum_name, options.name_filter, options.raw ? 1 : 0,
        options.scramble_key != nullptr ? options.scramble_key->data() : nullptr));
}

/* ------------------------------------------------------------------------ */
/* Describing bytes                                                         */
/* ------------------------------------------------------------------------ */

// What ox_mkn_inspect tells about a run of bytes, as this header knows the
// struct (struct_size is its sizeof).
using inspection = ox_mkn_inspection;

// ox_mkn_inspect: any bytes described, a blob of either byte order or not,
// with the first problem when they are no valid blob.  errc::bad_argument
// only for a view of null data with a nonzero length.
inline result<inspection> inspect(blob_view bytes) noexcept {
    const ox_mkn_buffer b = bytes.buffer();
    inspection out{};
    out.struct_size = sizeof out;
    const std::int32_t code = ox_mkn_inspect(&b, &out);
    if (code != ox_mkn_ok) return to_errc(code);
    return out;
}

inline result<inspection> inspect(std::span<const std::byte> bytes) noexcept {
    return inspect(blob_view(bytes));
}

// ox_mkn_problem_text: the library's wording of a problem kind
// (inspection::problem); the view is NUL-terminated.
inline std::string_view problem_text(std::uint32_t problem) noexcept {
    return ox_mkn_problem_text(problem);
}

/* ------------------------------------------------------------------------ */
/* store                                                                    */
/* ------------------------------------------------------------------------ */

// Owns one store context and frees it (ox_mkn_uninit) on destruction.
// Move-only.  A default-constructed or moved-from store holds no context:
// its operations return errc::bad_argument and prepare() an empty view.
class store {
public:
    store() noexcept = default;
    // Takes ownership of a context from the C interface (may be null).
    explicit store(ox_mkn_context *context) noexcept : context_(context) {}
    store(store &&other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
    store &operator=(store &&other) noexcept {
        if (this != &other)
            ox_mkn_uninit(std::exchange(context_, std::exchange(other.context_, nullptr)));
        return *this;
    }
    store(const store &) = delete;
    store &operator=(const store &) = delete;
    ~store() { ox_mkn_uninit(context_); }

    // ox_mkn_init: an empty, enabled store with sections of these capacities.
    // errc::no_memory when the context cannot be allocated (or the
    // capacities add up to more than a blob can hold).
    static result<store> create(std::uint32_t section1_capacity,
                                std::uint32_t section2_capacity = 0,
                                std::uint32_t flags = 0) noexcept {
        ox_mkn_context *c = ox_mkn_init(flags, section1_capacity, section2_capacity);
        if (c == nullptr) return errc::no_memory;
        return store(c);
    }

    // ox_mknt_to_mkn: a store holding a copy of the blob's bytes, every
    // record in section 1.  errc::bad_argument for fewer than 24 bytes;
    // errc::no_memory when allocation fails.
    static result<store> from_blob(blob_view blob) noexcept {
        if (blob.bytes().size() < blob_header_size) return errc::bad_argument;
        const ox_mkn_buffer b = blob.buffer();
        ox_mkn_context *c = ox_mknt_to_mkn(&b);
        if (c == nullptr) return errc::no_memory;
        return store(c);
    }

    explicit operator bool() const noexcept { return context_ != nullptr; }
    // The context, to read its fields or to pass it to the C interface.
    ox_mkn_context *get() noexcept { return context_; }
    const ox_mkn_context *get() const noexcept { return context_; }
    // Gives up ownership; the caller frees the context with ox_mkn_uninit.
    ox_mkn_context *release() noexcept { return std::exchange(context_, nullptr); }

    // ox_mkn_add_record with T's format: adds or replaces the record of this
    // name in the chosen section, scrambled when a key is given.  values is
    // any contiguous range of element type (std::vector, std::array,
    // std::span, std::string_view, a C array, ...); an empty range adds a
    // record without payload.  Returns ok (also when the store is disabled),
    // no_room, or bad_argument (no context, or more than 2^32 - 1 values).
    template <std::ranges::contiguous_range R>
    requires element<std::ranges::range_value_t<R>> errc add(std::uint16_t name, const R &values,
                                                             section where = section::first,
                                                             const key *k = nullptr)
    noexcept {
        using T = std::ranges::range_value_t<R>;
        return add_elements(static_cast<std::uint8_t>(format_of<T>), name,
                            std::ranges::data(values), std::ranges::size(values), where, k);
    }

    // ox_mkn_add_record with any format id (the fixed-point formats, or ids
    // without an element type): payload holds whole elements of that format
    // in host byte order, so its length must be a multiple of the format's
    // element size (else bad_argument).
    errc add_raw(format f, std::uint16_t name, std::span<const std::byte> payload,
                 section where = section::first, const key *k = nullptr) noexcept {
        const std::uint32_t size = element_size(f);
        if (payload.size() % size != 0) return errc::bad_argument;
        return add_elements(static_cast<std::uint8_t>(f), name, payload.data(),
                            payload.size() / size, where, k);
    }
    template <class T>
    requires std::is_trivially_copyable_v<T> errc add_raw(format f, std::uint16_t name,
                                                          std::span<const T> elements,
                                                          section where = section::first,
                                                          const key *k = nullptr)
    noexcept { return add_raw(f, name, std::as_bytes(elements), where, k); }

    // ox_mkn_delete_record: removes the record of this format and name from
    // the section.  bad_argument when there is none.
    errc erase(format f, std::uint16_t name, section where = section::first) noexcept {
        return to_errc(ox_mkn_delete_record(context_, static_cast<std::uint8_t>(f),
                                            name | static_cast<std::uint32_t>(where)));
    }

    // ox_mkn_reset: empties both sections.
    errc reset() noexcept { return to_errc(ox_mkn_reset(context_)); }

    // ox_mkn_enable: while disabled, adds and merges are accepted and ignored.
    errc enable(bool on = true) noexcept { return to_errc(ox_mkn_enable(context_, on ? 1 : 0)); }

    // ox_mkn_merge: copies every record of source into this store, section by
    // section; records that do not fit are skipped.  bad_argument when either
    // store is empty or source is this store.
    errc merge(const store &source) noexcept {
        return to_errc(ox_mkn_merge(context_, source.context_));
    }

    // ox_mkn_prepare: completes the header and returns the blob as a view
    // into the store, valid until the store is next changed or destroyed.
    blob_view prepare(blob_scope scope = blob_scope::both_sections) noexcept {
        return blob_view(ox_mkn_prepare(context_, static_cast<std::uint32_t>(scope)));
    }

private:
    errc add_elements(std::uint8_t f, std::uint16_t name, const void *data, std::size_t count,
                      section where, const key *k) noexcept {
        if (context_ == nullptr || count > std::numeric_limits<std::uint32_t>::max())
            return errc::bad_argument;
        // The C function refuses a null data pointer even for no elements,
        // and an empty range may well have one.
        static constexpr std::byte nothing{};
        return to_errc(ox_mkn_add_record(
            context_, f, name | static_cast<std::uint32_t>(where), count != 0 ? data : &nothing,
            static_cast<std::uint32_t>(count), k != nullptr ? k->data() : nullptr));
    }

    ox_mkn_context *context_ = nullptr;
};

/* ------------------------------------------------------------------------ */
/* Finding blobs                                                            */
/* ------------------------------------------------------------------------ */

// A blob that find_blobs found: its offset in the bytes searched, its size
// word in host order, its record count, its byte order (ox_mkn_order_host or
// _opposite) and its checksum rule (ox_mkn_checksum_*).
using found_blob = ox_mkn_found_blob;

// ox_mkn_find_blob over bytes in memory: every valid blob that starts in
// them, in either byte order, nested and overlapping ones too, in increasing
// offset order.  Time linear in the bytes.  errc::no_memory when the
// finder's working memory (as ox_mkn_find_blob states it: at most 31 bytes
// per byte searched, next to nothing on bytes with few candidates) cannot
// be had.
inline result<std::vector<found_blob>> find_blobs(std::span<const std::byte> bytes) {
    struct finder_owner {
        ox_mkn_finder *finder = ox_mkn_finder_create();
        ~finder_owner() { ox_mkn_finder_free(finder); }
    } const owner;
    if (owner.finder == nullptr) return errc::no_memory;
    // Windows of at most 2^32 - 1 bytes, the longest a descriptor holds and
    // longer than any blob: a window after the first starts where the
    // finder says (a candidate that may reach past the last window's end).
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t total = bytes.size();
    std::vector<found_blob> out;
    found_blob found[64];
    std::uint64_t offset = 0;
    std::uint64_t from = 0;
    for (;;) {
        const std::uint64_t length = std::min(total - offset, most);
        const ox_mkn_buffer window{const_cast<std::byte *>(bytes.data() + offset),
                                   static_cast<std::uint32_t>(length)};
        const std::uint32_t flags = offset + length == total ? ox_mkn_find_last : 0;
        ox_mkn_find_status status;
        const std::int32_t code =
            ox_mkn_find_blob(owner.finder, &window, offset, from, flags, found, 64, &status);
        if (code == ox_mkn_no_memory) return errc::no_memory;
        if (code != ox_mkn_ok) return to_errc(code);
        out.insert(out.end(), found, found + status.count);
        if (status.state == ox_mkn_find_done) return out;
        from = status.resume;
        if (status.state == ox_mkn_find_window) offset = status.resume;
    }
}

}  // namespace ox::mkn

template <>
struct std::is_error_code_enum<ox::mkn::errc> : std::true_type {};

#endif /* C++20 */
#endif /* OX_MKN_HPP */
