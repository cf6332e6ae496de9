/*
 * ox_mkn.hpp - a header-only C++20 layer over the C interface of libox_mkn.
 *
 * Lifetimes, in one sentence: a blob_view, its records and their payloads
 * borrow the bytes they show, so a view that a store's prepare() returned is
 * valid until that store is next changed (add, add_raw, erase, reset, merge
 * into it, a prepare() of another scope), moved over or destroyed; in
 * builds with OX_MKN_CHECK_VIEWS (the default while NDEBUG is unset) every
 * use after that of the view, or of an iterator, record or payload taken
 * from it, stops the program with a message.
 *
 * What it adds to ox_mkn.h:
 *  - ox::mkn::store, a move-only owner of a store context that frees it on
 *    destruction, with typed adds from any contiguous range of numbers;
 *  - ox::mkn::blob_view, a non-owning view of a blob whose records can be
 *    walked with range-for and looked up, and ox::mkn::blob, which owns a
 *    copy of a blob's bytes;
 *  - keys checked against the records they read: a scrambled record reads
 *    only with a key of its key id (read_stored() hands out stored bytes);
 *  - typed reads checked against the record's format, and fixed-point
 *    element types (q16_16, uq16_16, q8_8, uq8_8);
 *  - results as ox::mkn::errc (usable as a std::error_code) or
 *    ox::mkn::result<T>; both are [[nodiscard]], so no failure goes unseen.
 *
 * Works without exceptions and without RTTI (-fno-exceptions -fno-rtti).
 * Nothing here throws; the functions that return a std::vector allocate with
 * the standard allocator and so share its behaviour when memory runs out.
 * The library's behaviour is unchanged: every operation below is built on
 * the C functions named in its comment, whose contracts in ox_mkn.h apply;
 * the checks this layer adds (keys, formats, sizes) only refuse more.
 * Thread safety is the C interface's: one store per thread at a time; any
 * number of readers may share a blob nobody changes.  OX_MKN_CHECK_VIEWS
 * changes the layout of store and blob_view: give it one value in every
 * translation unit of a program.
 *
 * Names.  Where a C name would read oddly as a member or would repeat its
 * type, this layer names the same operation differently, on purpose, here
 * and nowhere else:
 *     store::create            ox_mkn_init
 *     store::from_blob         ox_mknt_to_mkn
 *     store::add, add_raw      ox_mkn_add_record
 *     store::erase             ox_mkn_delete_record
 *     blob_view::records, all_records, walk
 *                              ox_mkn_walk_begin, ox_mkn_walk_many
 *     record::read, values     ox_mkn_read_payload
 *     blob_view::record_count  ox_mkn_get_record_headers (count mode)
 *     blob_view::find, read, values, payload_length
 *                              the record walk and ox_mkn_read_payload; a
 *                              section named: ox_mkn_inspect's layout
 *     change_byte_order        ox_mkn_change_endianness, and with a key
 *                              ox_mkn_change_endianness_with_key
 *     print                    ox_mkn_print_record
 *     element_size, is_signed  ox_mkn_get_data_size, ox_mkn_is_data_signed
 *     key_id, key::id          ox_mkn_calculate_key_id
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

// Only what the declarations below need: no <algorithm>, <functional> or
// stream headers (operator<< is written against <iosfwd>'s declarations),
// so that including this layer costs a translation unit little more than
// the standard headers its interface names (bench/header_cost.sh).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

// The iterator tags, std::default_sentinel and the std::ranges concepts
// used below are <iterator>'s and <ranges>'.  libstdc++ declares them in
// the headers above already (<span> needs them), while its <iterator>
// brings the stream buffers and locales along, which would cost a third of
// this layer's compile time; so only other libraries get the two.
#if !defined(__GLIBCXX__)
#include <iterator>
#include <ranges>
#endif

#include "ox_mkn.h"

// 1: views of a store know when the store changed or went away, and stop
// the program when used after that.  Costs a heap block per store that
// prepared a view and a reference count per view copy.
#ifndef OX_MKN_CHECK_VIEWS
#ifdef NDEBUG
#define OX_MKN_CHECK_VIEWS 0
#else
#define OX_MKN_CHECK_VIEWS 1
#endif
#endif

#if OX_MKN_CHECK_VIEWS
#include <atomic>
#include <new>
#endif

namespace ox::mkn {

namespace detail {
// Ends the program after a misuse that the layer caught, saying which.
[[noreturn]] inline void stop(const char *what) noexcept {
    std::fprintf(stderr, "ox::mkn: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// std::invoke of one argument (a callable, or a pointer to a member of the
// argument's class), without <functional>.
template <class F, class A>
constexpr decltype(auto) invoke(F &&f, A &&a) {
    if constexpr (std::is_member_function_pointer_v<std::remove_cvref_t<F>>) {
        return (std::forward<A>(a).*f)();
    } else if constexpr (std::is_member_object_pointer_v<std::remove_cvref_t<F>>) {
        return (std::forward<A>(a).*f);
    } else {
        return std::forward<F>(f)(std::forward<A>(a));
    }
}
}  // namespace detail

/* ------------------------------------------------------------------------ */
/* Results                                                                  */
/* ------------------------------------------------------------------------ */

// The library's result codes and the finer ones of this layer, which say
// what the library's ox_mkn_bad_argument meant in the call at hand.
// Discarding one is a compile-time warning.
enum class [[nodiscard]] errc : std::int32_t{
    ok = ox_mkn_ok,
    end = ox_mkn_end,                    // a walk has no more records (the iterators hide it)
    no_room = ox_mkn_no_room,            // the section lacks the space for the record
    bad_data = ox_mkn_bad_data,          // not a well-formed MKNT blob
    no_memory = ox_mkn_no_memory,        // a context or working memory could not be allocated
    bad_argument = ox_mkn_bad_argument,  // an argument the library refused, no finer code known
    key_required = ox_mkn_needs_key,     // the record is scrambled and no key was given
    wrong_key = ox_mkn_wrong_key,        // the key's id is not the record's key id
    // This layer only (no C result code is negative):
    not_found = -2,        // no record of that format and name (in that section)
    too_large = -3,        // more bytes or elements asked for than the record or blob holds
    format_mismatch = -4,  // the element type or length does not fit the record's format
    damaged = -5,          // the record chain breaks before the answer (or anywhere, when checked)
    no_store = -6,         // a store without a context (default-constructed or moved from)
    same_store = -7,       // a store merged into itself
    record_lost = -10,     // no room, and the record it was to replace is gone (see store::add)
    bad_value = -11,       // a number the format cannot hold (out of range, NaN for a format
                           // without one, not whole for an integer one): see store::add_values
};

// One sentence for each errc, static.
constexpr const char *error_text(errc e) noexcept {
    switch (e) {
    case errc::ok:
        return "success";
    case errc::end:
        return "no more records";
    case errc::no_room:
        return "not enough room in the section";
    case errc::bad_data:
        return "not a well-formed MKNT blob";
    case errc::no_memory:
        return "out of memory";
    case errc::bad_argument:
        return "bad argument";
    case errc::not_found:
        return "no such record";
    case errc::too_large:
        return "more asked for than there is";
    case errc::format_mismatch:
        return "the element type does not match the record's format";
    case errc::damaged:
        return "the record chain is broken";
    case errc::no_store:
        return "the store holds no context";
    case errc::same_store:
        return "a store cannot be merged into itself";
    case errc::key_required:
        return "the record is scrambled: a key is needed";
    case errc::wrong_key:
        return "the key's id is not the record's key id";
    case errc::record_lost:
        return "not enough room, and the record it replaced is removed";
    case errc::bad_value:
        return "a value is out of the format's range, or not a number";
    }
    return "unknown ox_mkn result";
}

namespace detail {
class error_category_impl final : public std::error_category {
public:
    const char *name() const noexcept override { return "ox_mkn"; }
    std::string message(int code) const override { return error_text(static_cast<errc>(code)); }
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (static_cast<errc>(code)) {
        case errc::no_memory:
            return std::errc::not_enough_memory;
        case errc::bad_argument:
        case errc::no_store:
        case errc::same_store:
            return std::errc::invalid_argument;
        case errc::bad_data:
        case errc::damaged:
            return std::errc::bad_message;
        case errc::too_large:
            return std::errc::result_out_of_range;
        case errc::key_required:
        case errc::wrong_key:
            return std::errc::permission_denied;
        default:
            return {code, *this};
        }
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

// A value of T, or the errc that explains why there is none, with the
// members of std::expected that make sense without exceptions.  value() (and
// *, ->) on an empty result is a programming error: it prints the error's
// text and aborts; test first with has_value() or operator bool.  On an
// rvalue result they give the value by value, so nothing refers into a
// temporary.
template <class T>
class [[nodiscard]] result {
    static_assert(!std::is_reference_v<T> && !std::is_void_v<T> && !std::is_same_v<T, errc>);

public:
    using value_type = T;

    result(T value) : value_(std::move(value)) {}
    // error must not be errc::ok.
    result(errc error) noexcept : error_(error) {
        if (error == errc::ok) detail::stop("a result cannot hold errc::ok as its error");
    }

    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    errc error() const noexcept { return has_value() ? errc::ok : error_; }
    std::error_code error_code() const noexcept { return make_error_code(error()); }

    T &value() & { return checked(), *value_; }
    const T &value() const & { return checked(), *value_; }
    T value() && { return checked(), std::move(*value_); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    template <class U>
    T value_or(U &&fallback) const & {
        return has_value() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U &&fallback) && {
        return has_value() ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }
    // The error, or fallback when there is a value.
    errc error_or(errc fallback) const noexcept { return has_value() ? fallback : error_; }
    // error() == e: a result with a value equals errc::ok, so that
    // `if (view.read(...) != errc::ok)` tests any read alike.
    friend bool operator==(const result &r, errc e) noexcept { return r.error() == e; }

    // f(value), itself a result, or this error.
    template <class F>
    auto and_then(F &&f) const & {
        using R = std::remove_cvref_t<std::invoke_result_t<F, const T &>>;
        if (has_value()) return detail::invoke(std::forward<F>(f), *value_);
        return R(error_);
    }
    template <class F>
    auto and_then(F &&f) && {
        using R = std::remove_cvref_t<std::invoke_result_t<F, T &&>>;
        if (has_value()) return detail::invoke(std::forward<F>(f), std::move(*value_));
        return R(error_);
    }
    // The result of f(value) (a copy of it, when f gives a reference: a
    // member pointer gives the member's value), or this error.
    template <class F>
    auto transform(F &&f) const & {
        using U = std::remove_cvref_t<std::invoke_result_t<F, const T &>>;
        if (has_value()) return result<U>(detail::invoke(std::forward<F>(f), *value_));
        return result<U>(error_);
    }
    template <class F>
    auto transform(F &&f) && {
        using U = std::remove_cvref_t<std::invoke_result_t<F, T &&>>;
        if (has_value()) return result<U>(detail::invoke(std::forward<F>(f), std::move(*value_)));
        return result<U>(error_);
    }
    // This value, or f(error), itself a result<T>.
    template <class F>
    result or_else(F &&f) const & {
        if (has_value()) return *this;
        return detail::invoke(std::forward<F>(f), error_);
    }
    template <class F>
    result or_else(F &&f) && {
        if (has_value()) return std::move(*this);
        return detail::invoke(std::forward<F>(f), error_);
    }

private:
    void checked() const noexcept {
        if (!value_) {
            std::fprintf(stderr, "ox::mkn: value() of a result without one: %s\n",
                         error_text(error_));
            std::fflush(stderr);
            std::abort();
        }
    }
    std::optional<T> value_;
    errc error_ = errc::ok;
};

/* ------------------------------------------------------------------------ */
/* Formats, element types, names, sections and keys                         */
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

// The name of a format from the library's format table (ox_mkn_format_name):
// "s16", "char", "u8q8", ..., "none" for 0, and the id in decimal ("20")
// for an id without an element type of its own.  The view's data() is a
// static NUL-terminated string, so it prints with %s.
inline std::string_view format_name(format f) noexcept {
    return ox_mkn_format_name(static_cast<std::uint8_t>(f));
}

// The format whose format_name is name, if any (ox_mkn_format_by_name: the
// table's spellings exactly, "20" included).
inline std::optional<format> format_from_name(std::string_view name) noexcept {
    std::uint32_t id = 0;
    if (ox_mkn_format_by_name(name.data(), name.size(), &id) != ox_mkn_ok) return std::nullopt;
    return static_cast<format>(id);
}

// A fixed-point number as a format stores it: Raw holds the value times
// 2^FractionBits.  From double it rounds by the library's rule
// (ox_mkn_encode_doubles: to the nearest, halves away from zero, computed
// exactly, so q16_16(0.49999999999999994 / 65536) is 0), and where the
// library refuses a number it saturates at Raw's range, NaN giving 0.  In a
// constant expression the same rule is computed here (the tests hold the two
// equal); at run time the library computes it.
template <class Raw, int FractionBits, format Format>
class fixed_point {
public:
    using raw_type = Raw;
    static constexpr format stored_format = Format;
    static constexpr int fraction_bits = FractionBits;

    constexpr fixed_point() noexcept = default;
    explicit constexpr fixed_point(double value) noexcept : raw_(from_double(value)) {}
    static constexpr fixed_point from_raw(Raw raw) noexcept {
        fixed_point f;
        f.raw_ = raw;
        return f;
    }

    constexpr Raw raw() const noexcept { return raw_; }
    constexpr double to_double() const noexcept { return static_cast<double>(raw_) / scale; }
    explicit constexpr operator double() const noexcept { return to_double(); }
    friend constexpr bool operator==(fixed_point, fixed_point) noexcept = default;

private:
    static constexpr double scale = static_cast<double>(std::uint64_t{1} << FractionBits);
    static constexpr Raw from_double(double value) noexcept {
        if (std::is_constant_evaluated()) return constant_from_double(value);
        Raw raw = 0;
        ox_mkn_value_report report{};
        report.struct_size = sizeof report;
        if (ox_mkn_encode_doubles(static_cast<std::uint32_t>(Format), &value, 1, &raw, sizeof raw,
                                  &report) == ox_mkn_ok)
            return raw;
        if (report.status == ox_mkn_values_not_a_number) return 0;
        return value < 0 ? std::numeric_limits<Raw>::min() : std::numeric_limits<Raw>::max();
    }
    // The rule in a constant expression: within Raw's range the scaled value
    // is below 2^32 in magnitude, so its truncation and fraction are exact.
    static constexpr Raw constant_from_double(double value) noexcept {
        if (value != value) return 0;
        const double scaled = value * scale;
        if (scaled <= static_cast<double>(std::numeric_limits<Raw>::min()))
            return std::numeric_limits<Raw>::min();
        if (scaled >= static_cast<double>(std::numeric_limits<Raw>::max()))
            return std::numeric_limits<Raw>::max();
        const auto whole = static_cast<std::int64_t>(scaled);
        const double fraction = scaled - static_cast<double>(whole);
        return static_cast<Raw>(fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole);
    }
    Raw raw_ = 0;
};

using q16_16 = fixed_point<std::int32_t, 16, format::s16q16>;
using uq16_16 = fixed_point<std::uint32_t, 16, format::u16q16>;
using q8_8 = fixed_point<std::int16_t, 8, format::s8q8>;
using uq8_8 = fixed_point<std::uint16_t, 8, format::u8q8>;

namespace detail {
template <class T>
inline constexpr bool is_fixed_point = false;
template <class Raw, int FractionBits, format Format>
inline constexpr bool is_fixed_point<fixed_point<Raw, FractionBits, Format>> = true;

template <class T>
constexpr int format_code() {
    using U = std::remove_cv_t<T>;
    if constexpr (is_fixed_point<U>) {
        return static_cast<int>(U::stored_format);
    } else if constexpr (std::is_same_v<U, char>) {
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

// ox_mkn_get_data_size as a constant, for the compile-time checks of
// add_raw (the tests hold it to the library's function for every id).
constexpr std::uint32_t element_size_of(format f) noexcept {
    switch (f) {
    case format::s16:
    case format::u16:
    case format::u8q8:
    case format::s8q8:
        return 2;
    case format::s32:
    case format::u32:
    case format::f32:
    case format::u16q16:
    case format::s16q16:
        return 4;
    case format::s64:
    case format::u64:
    case format::f64:
        return 8;
    default:
        return 1;
    }
}
}  // namespace detail

// The element types of the typed adds and reads: the signed and unsigned 8,
// 16, 32 and 64-bit integers, char, float, double and the four fixed-point
// types above.
template <class T>
concept element = detail::format_code<T>()
>= 0;

template <element T>
inline constexpr format format_of = static_cast<format>(detail::format_code<T>());

namespace detail {
// Called only while a constant expression is evaluated, which it ends: the
// name is the message.
inline void element_size_does_not_match_format() noexcept {}

// A format given as a constant whose element size is sizeof(T); any other
// does not compile.
template <class T>
struct format_for {
    format value;
    consteval format_for(format f) noexcept : value(f) {  // NOLINT(google-explicit-constructor)
        if (element_size_of(f) != sizeof(T)) element_size_does_not_match_format();
    }
};

template <class E>
concept scoped_enum = std::is_enum_v<E> && !std::is_convertible_v<E, int>;

template <class>
inline constexpr bool always_false = false;
}  // namespace detail

// A record's 16-bit name: a number, or an enumerator of an enumeration with
// a 16-bit underlying type, or of an unscoped enumeration (the C header's
// typedef enum { ... } ox_mkn_dnid; whose values are taken modulo 2^16 as
// by the C functions).  A scoped enumeration of another width is refused.
class name_id {
public:
    constexpr name_id(std::uint16_t value) noexcept : value_(value) {}  // NOLINT
    template <class E>
    requires std::is_enum_v<E> &&
        (sizeof(std::underlying_type_t<E>) ==
         2) constexpr name_id(E value) noexcept  // NOLINT(google-explicit-constructor)
        : value_(static_cast<std::uint16_t>(value)) {}
    template <detail::scoped_enum E>
    requires(sizeof(std::underlying_type_t<E>) != 2) name_id(E) {  // NOLINT
        static_assert(detail::always_false<E>,
                      "a record name is 16 bits: give the enumeration a 16-bit underlying type");
    }

    constexpr std::uint16_t value() const noexcept { return value_; }
    constexpr operator std::uint16_t() const noexcept { return value_; }  // NOLINT

private:
    std::uint16_t value_;
};

// Which section a record goes to (bit 16 of the C name argument).
enum class section : std::uint32_t { first = ox_mkn_section_1, second = ox_mkn_section_2 };

// What ox_mkn_prepare puts in the blob.
enum class blob_scope : std::uint32_t {
    first_section = ox_mkn_section_1,  // section 1's records only
    both_sections = ox_mkn_section_2,  // section 1, a filler, section 2 (if it holds records)
};

namespace detail {
// Called only while a constant expression is evaluated, which it ends: the
// name is the message.
inline void key_byte_out_of_range() noexcept {}

// One byte of a key written out: a std::uint8_t as it is, another integer
// only as a constant in 0..255.
struct key_byte {
    std::uint8_t value;
    // NOLINTNEXTLINE(google-explicit-constructor)
    constexpr key_byte(std::uint8_t v) noexcept : value(v) {}
    template <class I>
    requires std::is_integral_v<I> &&(!std::is_same_v<I, std::uint8_t>)consteval key_byte(
        I v) noexcept  // NOLINT(google-explicit-constructor)
        : value(static_cast<std::uint8_t>(v)) {
        if (std::cmp_less(v, 0) || std::cmp_greater(v, 255)) key_byte_out_of_range();
    }
};
}  // namespace detail

// A 16-byte scrambling key.  Built from exactly 16 byte values (a shorter
// list does not compile), from a 16-byte array or span, or zeroed and then
// filled; functions take it as const key &.
class key {
public:
    static constexpr std::size_t length = 16;

    constexpr key() noexcept = default;
    // Each byte a std::uint8_t, or a constant of another integer type that
    // is checked when compiling: a value outside 0..255 (0x3a1, -2) does
    // not compile, nor does a variable of another type than std::uint8_t.
    constexpr key(detail::key_byte b0, detail::key_byte b1, detail::key_byte b2,  // NOLINT
                  detail::key_byte b3, detail::key_byte b4, detail::key_byte b5,
                  detail::key_byte b6, detail::key_byte b7, detail::key_byte b8,
                  detail::key_byte b9, detail::key_byte b10, detail::key_byte b11,
                  detail::key_byte b12, detail::key_byte b13, detail::key_byte b14,
                  detail::key_byte b15) noexcept
        : bytes_{b0.value,  b1.value,  b2.value,  b3.value, b4.value,  b5.value,
                 b6.value,  b7.value,  b8.value,  b9.value, b10.value, b11.value,
                 b12.value, b13.value, b14.value, b15.value} {}
    explicit constexpr key(const std::array<std::uint8_t, length> &bytes) noexcept
        : bytes_(bytes) {}
    explicit key(std::span<const std::byte, length> bytes) noexcept {
        std::memcpy(bytes_.data(), bytes.data(), length);
    }
    // A key of exactly 16 bytes; none for any other length.
    static std::optional<key> from_bytes(std::span<const std::byte> bytes) noexcept {
        if (bytes.size() != length) return std::nullopt;
        key k;
        std::memcpy(k.bytes_.data(), bytes.data(), length);
        return k;
    }

    constexpr std::uint8_t *data() noexcept { return bytes_.data(); }
    constexpr const std::uint8_t *data() const noexcept { return bytes_.data(); }
    static constexpr std::size_t size() noexcept { return length; }
    constexpr std::uint8_t &operator[](std::size_t i) noexcept { return bytes_[i]; }
    constexpr const std::uint8_t &operator[](std::size_t i) const noexcept { return bytes_[i]; }
    constexpr auto begin() noexcept { return bytes_.begin(); }
    constexpr auto end() noexcept { return bytes_.end(); }
    constexpr auto begin() const noexcept { return bytes_.begin(); }
    constexpr auto end() const noexcept { return bytes_.end(); }
    friend constexpr bool operator==(const key &, const key &) noexcept = default;

    // ox_mkn_calculate_key_id: the 1-byte id (1 to 255) stored in the records
    // it scrambles.  Different keys can share an id, so a key of the right
    // id may still be the wrong key.
    std::uint8_t id() const noexcept { return ox_mkn_calculate_key_id(bytes_.data()); }

private:
    std::array<std::uint8_t, length> bytes_{};
};

// ox_mkn_calculate_key_id: the key's 1-byte id, as stored in a scrambled record.
inline std::uint8_t key_id(const key &k) noexcept { return k.id(); }

// The blob's fixed numbers, as ox_mkn.h defines them: the first word of a
// host-order blob (OX_MKN_MAGIC), the header sizes, and the version words
// that a store writes.
inline constexpr std::uint32_t magic = OX_MKN_MAGIC;
inline constexpr std::uint32_t blob_header_size = OX_MKN_BLOB_HEADER_SIZE;
inline constexpr std::uint32_t record_header_size = OX_MKN_RECORD_HEADER_SIZE;
inline constexpr std::uint32_t blob_version1 = OX_MKN_BLOB_VERSION1;
inline constexpr std::uint32_t blob_version2 = OX_MKN_BLOB_VERSION2;

/* ------------------------------------------------------------------------ */
/* The checks of views                                                      */
/* ------------------------------------------------------------------------ */

namespace detail {
#if OX_MKN_CHECK_VIEWS
// What a store shares with everything that borrows its bytes (views,
// record iterators, records and their payloads), so that each can tell
// whether the bytes it shows are still the store's: the store's change
// count, or `gone` once the store let go of its context.  The count is
// atomic (relaxed: it orders nothing else) so that a check on one thread
// beside a change on another is no data race of its own: the check stops
// the program, or passes before the change.  Freed by the last holder.
struct view_guard {
    static constexpr std::uint64_t gone = ~std::uint64_t{0};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint32_t> holders{1};
};
inline void let_go(view_guard *g) noexcept {
    if (g != nullptr && g->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete g;
}

// One holder's share of a guard and the change count it saw; none for
// bytes that no store owns.  check() stops the program when the store has
// changed or gone since.
class view_ref {
public:
    view_ref() noexcept = default;
    explicit view_ref(view_guard *g) noexcept
        : guard_(g), generation_(g != nullptr ? g->generation.load(std::memory_order_relaxed) : 0) {
        if (g != nullptr) g->holders.fetch_add(1, std::memory_order_relaxed);
    }
    view_ref(const view_ref &other) noexcept
        : guard_(other.guard_), generation_(other.generation_) {
        if (guard_ != nullptr) guard_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    view_ref(view_ref &&other) noexcept
        : guard_(std::exchange(other.guard_, nullptr)), generation_(other.generation_) {}
    view_ref &operator=(view_ref other) noexcept {
        std::swap(guard_, other.guard_);
        std::swap(generation_, other.generation_);
        return *this;
    }
    ~view_ref() { let_go(guard_); }

    void check() const noexcept {
        if (guard_ == nullptr) return;
        const std::uint64_t now = guard_->generation.load(std::memory_order_relaxed);
        if (now == view_guard::gone) stop("a view of a store used after the store was freed");
        if (now != generation_) stop("a view of a store used after the store was changed");
    }

private:
    view_guard *guard_ = nullptr;
    std::uint64_t generation_ = 0;
};
#else
// Nothing to hold or check: [[no_unique_address]] members of this type
// take no room.
struct view_ref {
    static void check() noexcept {}
};
#endif
}  // namespace detail

/* ------------------------------------------------------------------------ */
/* Walking a blob                                                           */
/* ------------------------------------------------------------------------ */

// The stored bytes of a record, as a read-only span: data(), size(),
// begin(), end(), [], first(), last(), subspan(), and a conversion to
// std::span<const std::byte>.  Checked as the view it came from is: with
// OX_MKN_CHECK_VIEWS, each use of one from a store's view after the store
// changed or went away stops the program, and [] past the end stops it too
// (a std::span taken from it is a plain span, checked no more).  Without,
// it is a pointer and a length.
class payload_view {
public:
    using element_type = const std::byte;
    using value_type = std::byte;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::byte *;
    using const_pointer = const std::byte *;
    using reference = const std::byte &;
    using const_reference = const std::byte &;
    using iterator = const std::byte *;
    using const_iterator = const std::byte *;

    constexpr payload_view() noexcept = default;
    constexpr payload_view(std::span<const std::byte> bytes) noexcept  // NOLINT: a span is one
        : data_(bytes.data()), size_(bytes.size()) {}
    constexpr payload_view(const std::byte *data, std::size_t size) noexcept
        : data_(data), size_(size) {}

    const std::byte *data() const noexcept { return ref_.check(), data_; }
    std::size_t size() const noexcept { return ref_.check(), size_; }
    std::size_t size_bytes() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const std::byte *begin() const noexcept { return data(); }
    const std::byte *end() const noexcept { return data() + size_; }
    const std::byte &operator[](std::size_t i) const noexcept {
#if OX_MKN_CHECK_VIEWS
        if (i >= size()) stop_out_of_range();
#endif
        return data()[i];
    }
    const std::byte &front() const noexcept { return (*this)[0]; }
    const std::byte &back() const noexcept { return (*this)[size_ - 1]; }
    std::span<const std::byte> span() const noexcept { return {data(), size_}; }
    operator std::span<const std::byte>() const noexcept { return span(); }  // NOLINT
    std::span<const std::byte> first(std::size_t n) const noexcept { return span().first(n); }
    std::span<const std::byte> last(std::size_t n) const noexcept { return span().last(n); }
    std::span<const std::byte> subspan(std::size_t offset,
                                       std::size_t n = std::dynamic_extent) const noexcept {
        return span().subspan(offset, n);
    }

private:
    friend class record_iterator;
#if OX_MKN_CHECK_VIEWS
    [[noreturn]] static void stop_out_of_range() noexcept {
        detail::stop("a payload byte read past the payload's end");
    }
#endif
    const std::byte *data_ = nullptr;
    std::size_t size_ = 0;
    [[no_unique_address]] detail::view_ref ref_;
};

}  // namespace ox::mkn

// A payload_view borrows the blob's bytes, as a std::span does.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<ox::mkn::payload_view> = true;

namespace ox::mkn {

namespace detail {
// Where a typed read may write: a contiguous range of writable elements
// that outlives the call (an lvalue container or array, or a span of any
// extent); a temporary container, whose values would be lost, is refused.
template <class R>
concept element_output = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
    std::ranges::borrowed_range<R> && element<std::ranges::range_value_t<R>> &&
    !std::is_const_v<std::remove_reference_t<std::ranges::range_reference_t<R>>>;

template <class R>
std::span<std::ranges::range_value_t<R>> output_span(R &out) noexcept {
    return {std::ranges::data(out), static_cast<std::size_t>(std::ranges::size(out))};
}
}  // namespace detail

// One record of a blob, as the walk found it.  Its payload borrows the
// blob's bytes.
struct record {
    std::uint32_t offset;  // of its header from the start of the blob
    std::uint32_t size;    // whole record, its 8-byte header included
    format data_format;
    std::uint8_t key_id;  // 0: stored plain
    std::uint16_t name_id;
    payload_view payload;  // the stored bytes (scrambled when key_id != 0)

    bool scrambled() const noexcept { return key_id != 0; }
    // Whole elements in the payload; bytes after the last one do not count.
    std::uint32_t element_count() const noexcept {
        return static_cast<std::uint32_t>(payload.size()) / element_size(data_format);
    }
    // The reads form one family.  Into the caller's memory, out: any
    // writable contiguous range that outlives the call (a std::span of any
    // extent, an array, a std::vector, ...); the result is how many
    // elements were written (bytes, for a range of std::byte).  Into new
    // memory (values()): the vector.  Keys alike everywhere: a scrambled
    // record needs the key it was stored under, without one
    // errc::key_required, with a key of another id errc::wrong_key; a key
    // given for a plain record is not used.  Nothing is written on failure.

    // ox_mkn_read_payload: the first out.size() payload bytes into out,
    // plain; out.size().  errc::too_large when out is longer than the
    // payload.
    result<std::size_t> read(std::span<std::byte> out) const noexcept {
        return counted(copy(out, nullptr, false), out.size());
    }
    result<std::size_t> read(std::span<std::byte> out, const key &k) const noexcept {
        return counted(copy(out, &k, false), out.size());
    }
    // The first out.size() payload bytes as stored, scrambled or not.
    result<std::size_t> read_stored(std::span<std::byte> out) const noexcept {
        return counted(copy(out, nullptr, true), out.size());
    }

    // The whole elements of the payload as T, plain.  errc::format_mismatch
    // unless the record's format is T's.
    template <element T>
    result<std::vector<T>> values() const {
        return typed_values<T>(nullptr);
    }
    template <element T>
    result<std::vector<T>> values(const key &k) const {
        return typed_values<T>(&k);
    }
    // The first elements of the payload into out, as many as both hold:
    // their number.  Formats as for values().
    template <detail::element_output R>
    result<std::size_t> read(R &&out) const noexcept {
        return typed_read(detail::output_span(out), nullptr);
    }
    template <detail::element_output R>
    result<std::size_t> read(R &&out, const key &k) const noexcept {
        return typed_read(detail::output_span(out), &k);
    }
    // The same with T named: read<float>(span) (any range that converts).
    template <element T>
    result<std::size_t> read(std::span<T> out) const noexcept {
        return typed_read(out, nullptr);
    }
    template <element T>
    result<std::size_t> read(std::span<T> out, const key &k) const noexcept {
        return typed_read(out, &k);
    }

private:
    static result<std::size_t> counted(errc e, std::size_t n) noexcept {
        if (e != errc::ok) return e;
        return n;
    }
    errc copy(std::span<std::byte> out, const key *k, bool as_stored) const noexcept {
        const std::span<const std::byte> stored = payload;
        if (out.size() > stored.size()) return errc::too_large;
        const ox_mkn_record_header h{size, static_cast<std::uint8_t>(data_format), key_id, name_id};
        const auto length = static_cast<std::uint32_t>(out.size());
        if (as_stored)
            return to_errc(ox_mkn_read_payload(&h, stored.data(), nullptr, out.data(), length));
        // The library decides by the record's key id (key_required, wrong_key).
        return to_errc(ox_mkn_read_record(&h, stored.data(), k != nullptr ? k->data() : nullptr,
                                          out.data(), length));
    }
    template <class T>
    result<std::vector<T>> typed_values(const key *k) const {
        if (data_format != format_of<T>) return errc::format_mismatch;
        std::vector<T> out(payload.size() / sizeof(T));
        const errc e = copy(std::as_writable_bytes(std::span<T>(out)), k, false);
        if (e != errc::ok) return e;
        return out;
    }
    template <class T>
    result<std::size_t> typed_read(std::span<T> out, const key *k) const noexcept {
        if (data_format != format_of<T>) return errc::format_mismatch;
        const std::size_t whole = payload.size() / sizeof(T);
        const std::size_t n = out.size() < whole ? out.size() : whole;
        return counted(copy(std::as_writable_bytes(out.first(n)), k, false), n);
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
// changes another.  It also holds the record it stands at: operator*
// returns a reference to it, valid until the iterator steps on or goes
// away, so that member projections (views::transform(&record::name_id),
// ranges::max(r, {}, &record::size)) read a live record.  An iterator of
// records() passes over the filler, the record of
// format 0, key id 0 and name 0 that ox_mkn_prepare writes between the
// sections, as ox_mkn_inspect's layout finds it; one of all_records()
// shows it.  Iterators over one blob are equal
// when they stand at the same record; every iterator whose walk has stopped
// equals the sentinel, the default-constructed iterator and every other
// stopped one.  With OX_MKN_CHECK_VIEWS an iterator of a store's view is
// checked as the view is (see payload_view), and dereferencing or stepping
// one whose walk has stopped stops the program.
class record_iterator {
public:
    using value_type = record;
    using reference = const record &;
    using pointer = const record *;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::forward_iterator_tag;
    // Not a forward iterator of C++17's kind: two equal iterators hold
    // records of their own, not one object.
    using iterator_category = std::input_iterator_tag;

    record_iterator() = default;

    const record &operator*() const noexcept {
        current_.payload.ref_.check();
#if OX_MKN_CHECK_VIEWS
        if (done()) detail::stop("a record iterator dereferenced at the end of its records");
#endif
        return current_;
    }
    const record *operator->() const noexcept { return &**this; }
    record_iterator &operator++() noexcept {
        current_.payload.ref_.check();
#if OX_MKN_CHECK_VIEWS
        if (done()) detail::stop("a record iterator stepped past the end of its records");
#endif
        if (++at_ == count_) refill();
        hold();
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
        current_.payload.ref_.check();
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

    // known_filler: the filler's offset as the store that prepared the blob
    // knows it (0: the store wrote none), so that no reading of the bytes
    // is asked for; nullopt for any other blob.
    record_iterator(const ox_mkn_buffer &blob, bool pass_over_filler, const detail::view_ref &ref,
                    std::optional<std::uint32_t> known_filler = std::nullopt) noexcept
        : filler_pending_(pass_over_filler && known_filler.value_or(1) != 0),
          filler_offset_(known_filler.value_or(0)) {
        current_.payload.ref_ = ref;
        if (ox_mkn_walk_begin(&walk_, &blob) == ox_mkn_ok) refill();
        hold();
    }

    bool done() const noexcept { return at_ >= count_; }

    // current_ becomes the batch's record at at_ (its check stays).
    void hold() noexcept {
        if (done()) return;
        const ox_mkn_record_ref &r = batch_[at_];
        current_.offset = r.payload_offset - record_header_size;
        current_.size = r.header.size;
        current_.data_format = static_cast<format>(r.header.data_format);
        current_.key_id = r.header.key_id;
        current_.name_id = r.header.name_id;
        current_.payload.data_ = reinterpret_cast<const std::byte *>(walk_.data) + r.payload_offset;
        current_.payload.size_ = r.payload_length;
    }

    // The next batch; none once the walk has stopped (and it stays so).
    // The filler, when it is passed over, is taken out of its batch, so
    // that stepping costs the same with it and without.
    void refill() noexcept {
        at_ = 0;
        do {
            if (ox_mkn_walk_many(&walk_, batch_.data(), batch_size, &count_) != ox_mkn_ok) {
                count_ = 0;
                return;
            }
            if (filler_pending_) drop_filler();
        } while (count_ == 0);
    }

    // Which record is the filler, is the store's to say for a blob it
    // prepared, else ox_mkn_inspect's (its layout's filler_offset).  That is
    // asked once, when the first batch with a record of format 0, key id 0
    // and name 0 comes, so a blob without one costs a look at each record's
    // header.
    void drop_filler() noexcept {
        if (filler_offset_ == 0) {
            bool candidate = false;
            for (std::uint32_t i = 0; i < count_; ++i) {
                const ox_mkn_record_header &h = batch_[i].header;
                candidate |= (h.data_format | h.key_id | h.name_id) == 0;
            }
            if (!candidate) return;
            ox_mkn_inspection layout{};
            layout.struct_size = sizeof layout;
            const ox_mkn_buffer blob{const_cast<std::uint8_t *>(walk_.data), walk_.end};
            if (ox_mkn_inspect(&blob, &layout) != ox_mkn_ok ||
                layout.layout != ox_mkn_layout_filler) {
                filler_pending_ = false;
                return;
            }
            filler_offset_ = layout.filler_offset;
        }
        const std::uint32_t payload_offset = filler_offset_ + record_header_size;
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (batch_[i].payload_offset < payload_offset) continue;
            filler_pending_ = false;
            if (batch_[i].payload_offset == payload_offset) {
                std::memmove(batch_.data() + i, batch_.data() + i + 1,
                             (count_ - i - 1) * sizeof batch_[i]);
                --count_;
            }
            return;
        }
    }

    ox_mkn_walk walk_{nullptr, 0, 0, ox_mkn_walk_end};  // positioned after the batch
    std::uint32_t at_ = 0;                              // the current record in the batch
    std::uint32_t count_ = 0;                           // records in the batch
    bool filler_pending_ = false;                       // the filler may be ahead
    std::uint32_t filler_offset_ = 0;                   // its offset, once inspected
    std::array<ox_mkn_record_ref, batch_size> batch_{};
    record current_{};  // batch_[at_] as a record, while not done()
};

// A blob's records, from records() or all_records().  It borrows the blob's
// bytes, not the view, so its iterators outlive it (a borrowed range).  A
// common range: its end() is the stopped iterator, so the records go into
// a container as std::vector<record>(r.begin(), r.end()); an iterator
// tests its end against std::default_sentinel as well.  to_vector() does
// the same in one call.
class record_range {
public:
    record_iterator begin() const noexcept { return first_; }
    record_iterator end() const noexcept { return {}; }
    // Every record, in blob order.
    std::vector<record> to_vector() const {
        std::vector<record> out;
        for (record_iterator it = first_; it != std::default_sentinel; ++it) out.push_back(*it);
        return out;
    }

private:
    friend class blob_view;
    explicit record_range(record_iterator first) noexcept : first_(std::move(first)) {}
    record_iterator first_;
};

}  // namespace ox::mkn

template <>
inline constexpr bool std::ranges::enable_borrowed_range<ox::mkn::record_range> = true;
// A view as well (copied in constant time, at a fixed cost), so that a
// temporary one starts a pipeline as it is: records() | views::transform(...).
template <>
inline constexpr bool std::ranges::enable_view<ox::mkn::record_range> = true;

namespace ox::mkn {

/* ------------------------------------------------------------------------ */
/* blob_view                                                                */
/* ------------------------------------------------------------------------ */

namespace detail {
// An rvalue of a container of bytes that owns them (a std::vector, not a
// std::span): what it holds dies with it.
template <class R>
concept temporary_bytes = std::ranges::contiguous_range<R> && !std::ranges::borrowed_range<R> &&
                          std::is_convertible_v<R, std::span<const std::byte>>;
}  // namespace detail

// A non-owning, read-only view of an MKNT blob held anywhere in memory: a
// file's bytes, a message, a blob object, or the view a store's prepare()
// returns (which lives as long as the store is not changed).  Safe on
// untrusted bytes: no member reads outside the span.  A span longer than
// 2^32 - 1 bytes is seen as its first 2^32 - 1 bytes (no blob is longer).
//
// The readers' acceptance test, applied by the walks and the lookups: at
// least 24 bytes, four printable ASCII magic bytes, and a header size that
// is nonzero and within the span.  The magic itself and the checksum are
// not tested; is_valid() tests them.
class blob_view {
public:
    blob_view() noexcept = default;
    explicit blob_view(std::span<const std::byte> bytes) noexcept
        : data_(bytes.data()), length_(clamp(bytes.size())) {}
    blob_view(const void *data, std::size_t length) noexcept
        : data_(static_cast<const std::byte *>(data)), length_(clamp(length)) {}
    explicit blob_view(const ox_mkn_buffer &buffer) noexcept
        : data_(static_cast<const std::byte *>(buffer.data)), length_(buffer.length) {}

    // Not of a temporary owning container (s.copy_bytes(),
    // std::move(b).take()): the view would dangle at once.  Keep the
    // container, or keep a blob.
    template <detail::temporary_bytes R>
    explicit blob_view(R &&) = delete;

    std::span<const std::byte> bytes() const noexcept { return check(), std::span(data_, length_); }
    bool empty() const noexcept { return length_ == 0; }

    // The descriptor the C functions take.  They only read through it.
    ox_mkn_buffer buffer() const noexcept {
        check();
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
        check();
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

    // ox_mkn_walk_begin, ox_mkn_walk_many: the records the store holds, in
    // blob order, for range-for: every record but the filler (in a view a
    // store prepared, the filler the store wrote: a record of format none
    // and name 0 of its own is listed).  Empty when the blob is not
    // accepted; ends at the first malformed record without a word (walk()
    // tells why; checked_records() refuses such a blob).
    record_range records() const noexcept {
        return record_range(record_iterator(buffer(), true, ref_, known_filler()));
    }
    // For a view a store prepared: the offset of the filler the store wrote
    // (0 when it wrote none), which the bytes alone cannot always tell;
    // nullopt for any other view.
    std::optional<std::uint32_t> known_filler() const noexcept {
        if (store_.layout == ox_mkn_layout_unknown) return std::nullopt;
        return store_.filler_offset;
    }
    // The same with the filler: every record of the chain.
    record_range all_records() const noexcept {
        return record_range(record_iterator(buffer(), false, ref_));
    }
    // records(), once a walk has found the whole chain well formed:
    // errc::bad_data when the blob is not accepted, errc::damaged when the
    // chain breaks.
    result<record_range> checked_records() const noexcept {
        const chain_summary s = walk();
        if (s.end == chain_end::not_accepted) return errc::bad_data;
        if (s.end != chain_end::complete) return errc::damaged;
        return records();
    }

    // Walks every record (the filler included) and reports how the walk ended.
    chain_summary walk() const noexcept {
        record_iterator it = all_records().begin();
        std::uint32_t n = 0;
        for (; it != std::default_sentinel; ++it) ++n;
        return chain_summary{it.stop(), n, it.stop_offset(), it.stop_size()};
    }

    // ox_mkn_get_record_headers in count mode: every record, the filler
    // included.  errc::bad_data when the blob is not accepted, errc::damaged
    // when a malformed record is met.
    result<std::uint32_t> record_count() const noexcept {
        const ox_mkn_buffer b = buffer();
        std::int32_t count = 0;
        const std::int32_t code = ox_mkn_get_record_headers(&b, &count, nullptr);
        if (code == ox_mkn_bad_data) return accepted() ? errc::damaged : errc::bad_data;
        if (code != ox_mkn_ok) return to_errc(code);
        return static_cast<std::uint32_t>(count);
    }

    // The first record of this format and name in blob order, or in the
    // section named (told by ox_mkn_inspect's layout of the blob).
    // errc::bad_data when the blob is not accepted, errc::not_found when the
    // chain holds no such record, errc::damaged when it breaks first (or,
    // for a section, when its sections cannot be told).
    result<record> find(format f, name_id name,
                        std::optional<section> where = std::nullopt) const noexcept {
        const ox_mkn_buffer b = buffer();
        std::uint32_t from = 0;
        std::uint32_t to = std::numeric_limits<std::uint32_t>::max();
        if (where) {
            ox_mkn_inspection layout{};
            layout.struct_size = sizeof layout;
            layout.layout = store_.layout;
            layout.section1_end = store_.section1_end;
            layout.section2_offset = store_.section2_offset;
            if (layout.layout == ox_mkn_layout_unknown && ox_mkn_inspect(&b, &layout) != ox_mkn_ok)
                return errc::bad_data;
            switch (layout.layout) {
            case ox_mkn_layout_one_section:
            case ox_mkn_layout_filler:
            case ox_mkn_layout_two_sections:
                break;
            case ox_mkn_layout_unknown:
                if (layout.problem == ox_mkn_problem_none ||
                    layout.problem == ox_mkn_problem_checksum)
                    return errc::no_memory;
                [[fallthrough]];
            default:
                return accepted() ? errc::damaged : errc::bad_data;
            }
            if (*where == section::first) {
                to = layout.section1_end;
            } else {
                from = layout.section2_offset;
            }
        }
        record_iterator it(b, false, ref_);
        for (; !it.done(); ++it) {
            const ox_mkn_record_ref &r = it.batch_[it.at_];
            const std::uint32_t offset = r.payload_offset - record_header_size;
            if (r.header.data_format == static_cast<std::uint8_t>(f) &&
                r.header.name_id == name.value() && offset >= from && offset < to)
                return *it;
        }
        switch (it.stop()) {
        case chain_end::complete:
            return errc::not_found;
        case chain_end::not_accepted:
            return errc::bad_data;
        default:
            return errc::damaged;
        }
    }

    // The payload length of the first record of this format and name.
    result<std::uint32_t> payload_length(format f, name_id name) const noexcept {
        return find(f, name).transform(
            [](const record &r) { return static_cast<std::uint32_t>(r.payload.size()); });
    }

    // The reads of the first record of a format and name, one family with
    // record's (see record::read): into the caller's range the number of
    // elements written, into new memory the vector; first the errors of
    // find(), then the record's.

    // The first out.size() payload bytes, plain: out.size().  An empty out
    // tests that the record exists and would read.
    result<std::size_t> read(format f, name_id name, std::span<std::byte> out) const noexcept {
        const result<record> r = find(f, name);
        return r ? r->read(out) : r.error();
    }
    result<std::size_t> read(format f, name_id name, std::span<std::byte> out,
                             const key &k) const noexcept {
        const result<record> r = find(f, name);
        return r ? r->read(out, k) : r.error();
    }
    // The same bytes as stored, scrambled or not.
    result<std::size_t> read_stored(format f, name_id name,
                                    std::span<std::byte> out) const noexcept {
        const result<record> r = find(f, name);
        return r ? r->read_stored(out) : r.error();
    }

    // The whole payload, plain, or as stored.
    result<std::vector<std::byte>> read(format f, name_id name) const {
        return whole(f, name, nullptr, false);
    }
    result<std::vector<std::byte>> read(format f, name_id name, const key &k) const {
        return whole(f, name, &k, false);
    }
    result<std::vector<std::byte>> read_stored(format f, name_id name) const {
        return whole(f, name, nullptr, true);
    }

    // The typed reads look for the first record of T's format and this
    // name; errc::format_mismatch when the blob has none but holds a
    // record of this name in another format (as record::values says).
    // Its whole elements:
    template <element T>
    result<std::vector<T>> values(name_id name) const {
        return find_typed(format_of<T>, name).and_then([](const record &r) {
            return r.values<T>();
        });
    }
    template <element T>
    result<std::vector<T>> values(name_id name, const key &k) const {
        return find_typed(format_of<T>, name).and_then([&k](const record &r) {
            return r.values<T>(k);
        });
    }
    // Its first elements into out (a span of any extent, an array, a
    // vector, ...), as many as both hold: their number.
    template <detail::element_output R>
    result<std::size_t> read(name_id name, R &&out) const noexcept {
        return read(name, detail::output_span(out));
    }
    template <detail::element_output R>
    result<std::size_t> read(name_id name, R &&out, const key &k) const noexcept {
        return read(name, detail::output_span(out), k);
    }
    template <element T>
    result<std::size_t> read(name_id name, std::span<T> out) const noexcept {
        return find_typed(format_of<T>, name).and_then([out](const record &r) {
            return r.read(out);
        });
    }
    template <element T>
    result<std::size_t> read(name_id name, std::span<T> out, const key &k) const noexcept {
        return find_typed(format_of<T>, name).and_then([out, &k](const record &r) {
            return r.read(out, k);
        });
    }

private:
    friend class store;
    static constexpr std::uint32_t clamp(std::size_t n) noexcept {
        return n > std::numeric_limits<std::uint32_t>::max()
                   ? std::numeric_limits<std::uint32_t>::max()
                   : static_cast<std::uint32_t>(n);
    }

    // find(), and errc::format_mismatch in place of errc::not_found when a
    // record other than the filler has this name.
    result<record> find_typed(format f, name_id name) const noexcept {
        result<record> r = find(f, name);
        if (r.error() != errc::not_found) return r;
        for (const record &other : records())
            if (other.name_id == name.value()) return errc::format_mismatch;
        return r;
    }

    result<std::vector<std::byte>> whole(format f, name_id name, const key *k,
                                         bool as_stored) const {
        const result<record> r = find(f, name);
        if (!r) return r.error();
        std::vector<std::byte> out(r->payload.size());
        const result<std::size_t> n = as_stored ? r->read_stored(out)
                                      : k       ? r->read(out, *k)
                                                : r->read(out);
        if (!n) return n.error();
        return out;
    }

    // A view of a store's blob with the store's description of it
    // (ox_mkn_prepare_described).
    blob_view(const ox_mkn_buffer &buffer, const ox_mkn_inspection &described) noexcept
        : blob_view(buffer) {
        store_ = {described.layout, described.section1_end,
                  described.filler_size != 0 ? described.filler_offset : 0,
                  described.section2_offset};
    }

#if OX_MKN_CHECK_VIEWS
    blob_view(const ox_mkn_buffer &buffer, const ox_mkn_inspection &described,
              detail::view_guard *guard) noexcept
        : blob_view(buffer, described) {
        ref_ = detail::view_ref(guard);
    }
#endif
    void check() const noexcept { ref_.check(); }

    const std::byte *data_ = nullptr;
    std::uint32_t length_ = 0;
    // What the store that prepared the blob knows of its sections; layout
    // unknown (all 0) for any other view.
    struct store_sections {
        std::uint32_t layout = ox_mkn_layout_unknown;
        std::uint32_t section1_end = 0;
        std::uint32_t filler_offset = 0;  // 0: no filler
        std::uint32_t section2_offset = 0;
    } store_;
    [[no_unique_address]] detail::view_ref ref_;
};

// A blob that owns its bytes (a copy of a store's, or read from a file),
// to keep or return from a function.  Its view() lives as long as it does;
// a temporary blob gives none.
class blob {
public:
    blob() = default;
    explicit blob(std::vector<std::byte> bytes) noexcept : bytes_(std::move(bytes)) {}
    explicit blob(blob_view view) : bytes_(view.bytes().begin(), view.bytes().end()) {}

    blob_view view() const &noexcept { return blob_view(std::span<const std::byte>(bytes_)); }
    blob_view view() const && = delete;
    std::span<const std::byte> bytes() const &noexcept { return bytes_; }
    std::span<const std::byte> bytes() const && = delete;
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    // The bytes themselves; the blob is left empty.
    std::vector<std::byte> take() &&noexcept { return std::move(bytes_); }

private:
    std::vector<std::byte> bytes_;
};

// ox_mkn_change_endianness: turns the blob in place between host byte order
// and the opposite order, whichever its magic says.
inline errc change_byte_order(std::span<std::byte> bytes) noexcept {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return errc::too_large;
    const ox_mkn_buffer b{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    return to_errc(ox_mkn_change_endianness(&b));
}

// ox_mkn_change_endianness_with_key: the same conversion, except that the
// records scrambled under k are descrambled, reversed and scrambled again, so
// that a peer of the other byte order reads their values with the same key.
// *other_keys (when given) counts the records under other key ids, which are
// converted as without a key.
inline errc change_byte_order(std::span<std::byte> bytes, const key &k,
                              std::uint32_t *other_keys = nullptr) noexcept {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return errc::too_large;
    const ox_mkn_buffer b{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    return to_errc(ox_mkn_change_endianness_with_key(&b, k.data(), other_keys));
}

// What ox_mkn_print_record prints and how.  The strings are NUL-terminated
// and may be null.
struct print_options {
    const char *header_text = nullptr;  // C header text that names the records
    const char *enum_name = nullptr;    // the name enumeration's own type name
    std::uint32_t name_filter = 0;      // 0: every named record
    bool raw = false;                   // payload bytes instead of text lines
    std::optional<key> scramble_key;    // shows the records scrambled under it
};

// ox_mkn_print_record: prints the blob's records on the C library's standard
// output (not flushed).
inline errc print(const blob_view &view, const print_options &options = {}) noexcept {
    const ox_mkn_buffer b = view.buffer();
    return to_errc(ox_mkn_print_record(
        &b, options.header_text, options.enum_name, options.name_filter, options.raw ? 1 : 0,
        options.scramble_key ? options.scramble_key->data() : nullptr));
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
inline result<inspection> inspect(const blob_view &bytes) noexcept {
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

// ox_mkn_problem_message: why the bytes are no valid blob, in the words
// every front end prints, with the numbers that locate the fault ("record 3
// at offset 54: a record that reaches past the blob's end: size 200, and the
// blob ends at 168"); "a valid blob" for a valid one.
inline std::string problem_message(std::span<const std::byte> bytes) {
    const ox_mkn_buffer b = blob_view(bytes).buffer();
    std::string text(ox_mkn_problem_message(&b, 0, nullptr, 0), '\0');
    ox_mkn_problem_message(&b, 0, text.data(), text.size() + 1);
    return text;
}

/* ------------------------------------------------------------------------ */
/* store                                                                    */
/* ------------------------------------------------------------------------ */

// Owns one store context and frees it (ox_mkn_uninit) on destruction.
// Move-only.  A default-constructed or moved-from store holds no context:
// its operations return errc::no_store and prepare() an empty view.
class store {
public:
    store() noexcept = default;
    // Takes ownership of a context from the C interface (may be null).
    explicit store(ox_mkn_context *context) noexcept : context_(context) {}
    store(store &&other) noexcept
        : context_(std::exchange(other.context_, nullptr))
#if OX_MKN_CHECK_VIEWS
          ,
          guard_(std::exchange(other.guard_, nullptr)),
          prepared_length_(other.prepared_length_)
#endif
    {
    }
    store &operator=(store &&other) noexcept {
        if (this != &other) {
            drop_views();
            ox_mkn_uninit(std::exchange(context_, std::exchange(other.context_, nullptr)));
#if OX_MKN_CHECK_VIEWS
            guard_ = std::exchange(other.guard_, nullptr);
            prepared_length_ = other.prepared_length_;
#endif
        }
        return *this;
    }
    store(const store &) = delete;
    store &operator=(const store &) = delete;
    ~store() {
        drop_views();
        ox_mkn_uninit(context_);
    }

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
    // record in section 1.  errc::bad_data for fewer than 24 bytes;
    // errc::no_memory when allocation fails.
    static result<store> from_blob(const blob_view &view) noexcept {
        if (view.bytes().size() < blob_header_size) return errc::bad_data;
        const ox_mkn_buffer b = view.buffer();
        ox_mkn_context *c = ox_mknt_to_mkn(&b);
        if (c == nullptr) return errc::no_memory;
        return store(c);
    }

    explicit operator bool() const noexcept { return context_ != nullptr; }
    // The context, to read its fields or to pass it to the C interface.
    // Changes made through it are not seen by the checks of views.
    ox_mkn_context *get() noexcept { return context_; }
    const ox_mkn_context *get() const noexcept { return context_; }
    // Gives up ownership; the caller frees the context with ox_mkn_uninit.
    // Views prepared before are no longer checked.
    [[nodiscard]] ox_mkn_context *release() noexcept {
#if OX_MKN_CHECK_VIEWS
        detail::let_go(std::exchange(guard_, nullptr));
#endif
        return std::exchange(context_, nullptr);
    }

    // ox_mkn_enabled's state: false while adds and merges are accepted and
    // ignored (they return errc::ok and store nothing).
    bool is_enabled() const noexcept { return context_ != nullptr && context_->enabled != 0; }

    // ox_mkn_add_record with T's format: adds or replaces the record of this
    // name in the chosen section, scrambled under k when a key is given.
    // values is any contiguous range of element type (std::vector,
    // std::array, std::span, std::string_view, ...); an empty range adds a
    // record without payload.  Returns:
    //  ok          - stored; also when the store is disabled (is_enabled()),
    //                which stores nothing;
    //  no_room     - it does not fit; nothing changed;
    //  record_lost - it does not fit, and the record of this format and
    //                name it was to replace, of another size, has been
    //                removed and stays removed (as ox_mkn_add_record does);
    //  no_store, too_large (more than 2^32 - 1 values).
    template <std::ranges::contiguous_range R>
    requires element<std::ranges::range_value_t<R>> errc add(name_id name, const R &values,
                                                             section where = section::first)
    noexcept { return add_range(name, values, where, nullptr); }
    template <std::ranges::contiguous_range R>
    requires element<std::ranges::range_value_t<R>> errc add(name_id name, const R &values,
                                                             section where, const key &k)
    noexcept { return add_range(name, values, where, &k); }
    // A character array is taken as a string literal: "abc" stores the 3
    // characters without the final NUL (an array not ending in NUL is
    // stored whole).  Pass a std::string_view or std::span to choose.
    template <std::size_t N>
    errc add(name_id name, const char (&text)[N], section where = section::first) noexcept {
        return add_range(name, literal(text), where, nullptr);
    }
    template <std::size_t N>
    errc add(name_id name, const char (&text)[N], section where, const key &k) noexcept {
        return add_range(name, literal(text), where, &k);
    }

    // ox_mkn_add_record with any format id (the fixed-point formats, or ids
    // without an element type): payload holds whole elements of that format
    // in host byte order, so its length must be a multiple of the format's
    // element size (else errc::format_mismatch).  Results as for add.
    errc add_raw(format f, name_id name, std::span<const std::byte> payload,
                 section where = section::first) noexcept {
        return add_bytes(f, name, payload, where, nullptr);
    }
    errc add_raw(format f, name_id name, std::span<const std::byte> payload, section where,
                 const key &k) noexcept {
        return add_bytes(f, name, payload, where, &k);
    }
    // The same from elements of a type whose size is the format's element
    // size: the format is a constant, checked when compiling
    // (add_raw(format::f32, name, std::span<const double>(...)) does not
    // compile).  For a format known at run time, pass std::as_bytes(elements).
    template <class T>
    requires std::is_trivially_copyable_v<T> &&(!std::is_same_v<std::remove_cv_t<T>, std::byte>)errc
        add_raw(detail::format_for<std::type_identity_t<T>> f, name_id name,
                std::span<const T> elements, section where = section::first) noexcept {
        return add_bytes(f.value, name, std::as_bytes(elements), where, nullptr);
    }
    template <class T>
    requires std::is_trivially_copyable_v<T> &&(!std::is_same_v<std::remove_cv_t<T>, std::byte>)errc
        add_raw(detail::format_for<std::type_identity_t<T>> f, name_id name,
                std::span<const T> elements, section where, const key &k) noexcept {
        return add_bytes(f.value, name, std::as_bytes(elements), where, &k);
    }

    // Numbers into elements of any format by the library's one rule
    // (ox_mkn_encode_doubles: to the nearest, halves away from zero), then
    // added as add_raw adds them: fixed point takes real numbers
    // (add_values(format::s16q16, name, {0.5, -1.25})).  A number the format
    // cannot hold (out of range, or NaN for a format without one), or a
    // number that is not whole for an integer format, gives errc::bad_value
    // and stores nothing; a fixed-point or f32 number stored as the nearest
    // value the format holds is stored, and report (when not null) says so:
    // it gets the library's report, the first such element and its value as
    // stored (report->status ox_mkn_values_rounded), or the refused one.
    // Other results as for add.
    errc add_values(format f, name_id name, std::span<const double> values,
                    section where = section::first, ox_mkn_value_report *report = nullptr) {
        return add_encoded(f, name, values, where, nullptr, report);
    }
    errc add_values(format f, name_id name, std::span<const double> values, section where,
                    const key &k, ox_mkn_value_report *report = nullptr) {
        return add_encoded(f, name, values, where, &k, report);
    }

    // ox_mkn_delete_record: removes the record of this format and name from
    // the section.  errc::not_found when there is none.
    errc erase(format f, name_id name, section where = section::first) noexcept {
        if (context_ == nullptr) return errc::no_store;
        const std::int32_t code = ox_mkn_delete_record(context_, static_cast<std::uint8_t>(f),
                                                       name | static_cast<std::uint32_t>(where));
        if (code == ox_mkn_bad_argument) return errc::not_found;
        changed();
        return to_errc(code);
    }

    // ox_mkn_reset: empties both sections.
    errc reset() noexcept {
        if (context_ == nullptr) return errc::no_store;
        changed();
        return to_errc(ox_mkn_reset(context_));
    }

    // ox_mkn_enable: while disabled, adds and merges are accepted and ignored.
    errc enable(bool on = true) noexcept {
        if (context_ == nullptr) return errc::no_store;
        return to_errc(ox_mkn_enable(context_, on ? 1 : 0));
    }

    // ox_mkn_merge: copies every record of source into this store, section by
    // section; records that do not fit are skipped.  errc::no_store when
    // either store holds no context, errc::same_store for this store itself.
    errc merge(const store &source) noexcept {
        if (context_ == nullptr || source.context_ == nullptr) return errc::no_store;
        if (&source == this) return errc::same_store;
        changed();
        return to_errc(ox_mkn_merge(context_, source.context_));
    }

    // ox_mkn_prepare: completes the header and returns the blob as a view
    // into the store, valid until the store is next changed or destroyed
    // (see the top of this header).  Not on a temporary store, whose view
    // would outlive it: keep the store, or take copy_blob().
    // The view knows the sections and the filler the store made
    // (ox_mkn_prepare_described), which the bytes alone cannot always tell.
    blob_view prepare(blob_scope scope = blob_scope::both_sections) &noexcept {
        if (context_ == nullptr) return blob_view();
        ox_mkn_buffer b{};
        ox_mkn_inspection described{};
        described.struct_size = sizeof described;
        ox_mkn_prepare_described(context_, static_cast<std::uint32_t>(scope), &b, &described);
#if OX_MKN_CHECK_VIEWS
        // Another length is another blob: the views of the old one end.
        if (b.length != prepared_length_) changed();
        prepared_length_ = b.length;
        if (guard_ == nullptr) guard_ = new (std::nothrow) detail::view_guard;
        return blob_view(b, described, guard_);
#else
        return blob_view(b, described);
#endif
    }
    blob_view prepare(blob_scope scope = blob_scope::both_sections) && = delete;

    // The prepared blob's bytes, copied: they stay as they are whatever
    // becomes of the store.
    std::vector<std::byte> copy_bytes(blob_scope scope = blob_scope::both_sections) {
        const std::span<const std::byte> b = prepare(scope).bytes();
        return std::vector<std::byte>(b.begin(), b.end());
    }
    blob copy_blob(blob_scope scope = blob_scope::both_sections) { return blob(copy_bytes(scope)); }

private:
    template <class R>
    errc add_range(name_id name, const R &values, section where, const key *k) noexcept {
        using T = std::ranges::range_value_t<R>;
        return add_elements(static_cast<std::uint8_t>(format_of<T>), name,
                            std::ranges::data(values), std::ranges::size(values), where, k);
    }
    template <std::size_t N>
    static std::string_view literal(const char (&text)[N]) noexcept {
        return std::string_view(text, N > 0 && text[N - 1] == '\0' ? N - 1 : N);
    }
    errc add_bytes(format f, name_id name, std::span<const std::byte> payload, section where,
                   const key *k) noexcept {
        const std::uint32_t size = element_size(f);
        if (payload.size() % size != 0) return errc::format_mismatch;
        return add_elements(static_cast<std::uint8_t>(f), name, payload.data(),
                            payload.size() / size, where, k);
    }
    errc add_encoded(format f, name_id name, std::span<const double> values, section where,
                     const key *k, ox_mkn_value_report *report) {
        if (context_ == nullptr) return errc::no_store;
        if (values.size() > std::numeric_limits<std::uint32_t>::max() / 8) return errc::too_large;
        const auto count = static_cast<std::uint32_t>(values.size());
        std::vector<std::byte> bytes(std::size_t{count} * element_size(f));
        ox_mkn_value_report r{};
        r.struct_size = sizeof r;
        const std::int32_t code =
            ox_mkn_encode_doubles(static_cast<std::uint8_t>(f), values.data(), count, bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size()), &r);
        if (report != nullptr) *report = r;
        if (code != ox_mkn_ok) return code == ox_mkn_bad_data ? errc::bad_value : to_errc(code);
        // An integer format takes whole numbers only, as mknt build, Python
        // and JavaScript take them: a rounding there is a refusal.
        ox_mkn_format_info info{};
        info.struct_size = sizeof info;
        (void)ox_mkn_format_info_of(static_cast<std::uint8_t>(f), &info);
        if (r.status == ox_mkn_values_rounded && info.kind != ox_mkn_kind_float &&
            info.kind != ox_mkn_kind_fixed)
            return errc::bad_value;
        return add_bytes(f, name, bytes, where, k);
    }
    errc add_elements(std::uint8_t f, name_id name, const void *data, std::size_t count,
                      section where, const key *k) noexcept {
        if (context_ == nullptr) return errc::no_store;
        if (count > std::numeric_limits<std::uint32_t>::max()) return errc::too_large;
        if (context_->enabled != 0) changed();
        // A failed replacement by a record of another size removes the old
        // one: the section's count tells.
        const std::uint32_t &count_field =
            where == section::first ? context_->section1_count : context_->section2_count;
        const std::uint32_t before = count_field;
        // The C function refuses a null data pointer even for no elements,
        // and an empty range may well have one.
        static constexpr std::byte nothing{};
        const std::int32_t code = ox_mkn_add_record(
            context_, f, name | static_cast<std::uint32_t>(where), count != 0 ? data : &nothing,
            static_cast<std::uint32_t>(count), k != nullptr ? k->data() : nullptr);
        if (code == ox_mkn_no_room && count_field < before) return errc::record_lost;
        return to_errc(code);
    }

#if OX_MKN_CHECK_VIEWS
    // Only this store writes its guard's count: a load and a store do.
    void changed() noexcept {
        if (guard_ == nullptr) return;
        const std::uint64_t now = guard_->generation.load(std::memory_order_relaxed);
        guard_->generation.store(now + 1, std::memory_order_relaxed);
    }
    void drop_views() noexcept {
        if (guard_ == nullptr) return;
        guard_->generation.store(detail::view_guard::gone, std::memory_order_relaxed);
        detail::let_go(std::exchange(guard_, nullptr));
    }
#else
    static void changed() noexcept {}
    static void drop_views() noexcept {}
#endif

    ox_mkn_context *context_ = nullptr;
#if OX_MKN_CHECK_VIEWS
    detail::view_guard *guard_ = nullptr;
    std::uint32_t prepared_length_ = 0;
#endif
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
        const std::uint64_t length = total - offset < most ? total - offset : most;
        const ox_mkn_buffer window{const_cast<std::byte *>(bytes.data() + offset),
                                   static_cast<std::uint32_t>(length)};
        const std::uint32_t flags = offset + length == total ? ox_mkn_find_last : 0;
        ox_mkn_find_status status;
        const std::int32_t code =
            ox_mkn_find_blob(owner.finder, &window, offset, from, flags, found, 64, &status);
        if (code == ox_mkn_no_memory) return errc::no_memory;
        if (code != ox_mkn_ok) return to_errc(code);
        for (std::uint32_t i = 0; i < status.count; ++i) out.push_back(found[i]);
        if (status.state == ox_mkn_find_done) return out;
        from = status.resume;
        if (status.state == ox_mkn_find_window) offset = status.resume;
    }
}

/* ------------------------------------------------------------------------ */
/* Text                                                                     */
/* ------------------------------------------------------------------------ */

// "s16", "char", ..., or "42" for an id without a name: format_name.
inline std::string to_string(format f) { return std::string(format_name(f)); }
// The error's sentence (error_text).
inline std::string to_string(errc e) { return error_text(e); }
// "s16 name 7 at 24: 3 elements", with ", key id 12" for a scrambled record.
inline std::string to_string(const record &r) {
    std::string s = to_string(r.data_format) + " name " + std::to_string(r.name_id) + " at " +
                    std::to_string(r.offset) + ": " + std::to_string(r.element_count()) +
                    (r.element_count() == 1 ? " element" : " elements");
    if (r.scrambled()) s += ", key id " + std::to_string(r.key_id);
    return s;
}

template <class CharT, class Traits>
std::basic_ostream<CharT, Traits> &operator<<(std::basic_ostream<CharT, Traits> &os, format f) {
    return os << to_string(f).c_str();
}
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits> &operator<<(std::basic_ostream<CharT, Traits> &os, errc e) {
    return os << error_text(e);
}
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits> &operator<<(std::basic_ostream<CharT, Traits> &os,
                                              const record &r) {
    return os << to_string(r).c_str();
}

}  // namespace ox::mkn

template <>
struct std::is_error_code_enum<ox::mkn::errc> : std::true_type {};

// Formatters for format, errc, record and result<T>: the text of
// to_string, with the options of a string ("{:>8}"); a result<T> with a
// value formats as its value does (with T's options), one without as
// "error: " and its errc's text.  std::format's where the standard library
// has it; {fmt}'s from ox_mkn_fmt.hpp, which includes {fmt} itself, so
// that it may come before or after <fmt/format.h> (and is included from
// here when {fmt} came first).
#if defined(__cpp_lib_format) && __cpp_lib_format >= 202106L
#include <format>
namespace ox::mkn::detail {
template <class T>
concept has_text =
    std::is_same_v<T, format> || std::is_same_v<T, errc> || std::is_same_v<T, record>;
}
template <class T>
requires ox::mkn::detail::has_text<T>
struct std::formatter<T, char> : std::formatter<std::string_view, char> {
    auto format(const T &value, std::format_context &ctx) const {
        return std::formatter<std::string_view, char>::format(ox::mkn::to_string(value), ctx);
    }
};
template <class T>
struct std::formatter<ox::mkn::result<T>, char> : std::formatter<T, char> {
    auto format(const ox::mkn::result<T> &r, std::format_context &ctx) const {
        if (r.has_value()) return std::formatter<T, char>::format(*r, ctx);
        return std::format_to(ctx.out(), "error: {}", ox::mkn::error_text(r.error()));
    }
};
#endif

#if defined(FMT_VERSION)
#include "ox_mkn_fmt.hpp"
#endif

#endif /* C++20 */
#endif /* OX_MKN_HPP */
