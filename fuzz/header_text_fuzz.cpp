// read_name_table and find_record_name on any text and enumeration name,
// held to the plain position-by-position reading of tests/oracles/names.hpp:
// table or none, entry count, every name and value, and the lookup of every
// value; parse_enum_body on the whole text as a body as well.  Neither string
// may be changed.
//
// The reading the public functions report (with the search for an earlier
// declaration) must give the same table as the dump's, a declaration equal
// to the plain one (type name, braces, body, the unreduced comma count and
// the declaration it replaced), and entry positions that are exact: each
// token span lies in the body, in order, begins and ends at a character that
// is neither white space nor in a comment, is bounded by separators, and its
// characters without white space and comments spell the entry's name (or a
// value token whose leading digits are the entry's value).
//
// Superlinear cost: the heap the reading gets counts the bytes it asks for,
// which must stay within a few per byte of input.  And about one input in
// 4096 (support/stretch.hpp) is also stretched into a text of about a
// mebibyte (a head, a middle repeated, a tail) that only the library reads:
// in linear time that takes milliseconds; a reading that grows with the
// square of the text takes minutes there and trips the per-input time limit
// (libFuzzer's -timeout, the replay driver's alarm).
//
// Input: mode byte (bits 0-1: no enumeration name, an empty one, one from the
// input, a fixed one), two split bytes for stretching, the name's decisions,
// then the text (up to its first zero byte).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "names/name_table.hpp"
#include "oracles/names.hpp"
#include "support/check.hpp"
#include "support/input.hpp"
#include "support/stretch.hpp"

namespace {

constexpr std::size_t oracle_limit = 1 << 13;
constexpr std::size_t stretched_size = 1 << 20;

const char *const fixed_names[] = {"T3A_MknData",        "ox_mkn_dn", "MyNames", "ox_mkn_dnid_t",
                                   "T3A_MknDataName_ID", "a",         "}",       "ox_mkn_dfid"};

std::string as_text(const std::vector<std::uint8_t> &bytes) {
    std::string s(bytes.begin(), bytes.end());
    return s.substr(0, s.find('\0'));
}

bool same_name(const char *got, const std::string &want) { return got != nullptr && want == got; }

void compare_tables(const ox_mkn_enum_table *got, const std::optional<plain::name_table> &want,
                    const char *what) {
    FUZZ_CHECK((got != nullptr) == want.has_value(), "%s: table %s, plain reading %s", what,
               got ? "present" : "absent", want ? "present" : "absent");
    if (got == nullptr) return;
    FUZZ_CHECK(got->count == want->size(), "%s: %u entries, plain reading %zu", what, got->count,
               want->size());
    std::vector<std::uint16_t> ids = {0, 1, 2, 255, 256, 65535};
    for (std::size_t i = 0; i < want->size(); ++i) {
        const ox_mkn::name_entry &e = got->entries[i];
        const plain::name_entry &w = (*want)[i];
        FUZZ_CHECK(e.value == w.value && (e.name == nullptr ? w.name.empty() : w.name == e.name),
                   "%s: entry %zu is \"%s\" %d, plain reading \"%s\" %d", what, i,
                   e.name ? e.name : "", e.value, w.name.c_str(), w.value);
        for (std::int64_t id : {std::int64_t{w.value}, std::int64_t{w.value} + 1}) {
            if (id >= 0 && id <= 65535) ids.push_back(static_cast<std::uint16_t>(id));
        }
    }
    for (std::uint16_t id : ids) {
        const char *name = ox_mkn::find_record_name(got, id);
        const std::string *expected = plain::find_name(*want, id);
        FUZZ_CHECK(expected == nullptr ? name == nullptr : same_name(name, *expected),
                   "%s: find_record_name(%u) gave \"%s\", plain reading \"%s\"", what, id,
                   name ? name : "(none)", expected ? expected->c_str() : "(none)");
    }
}

// A heap that counts what it hands out: a reading that copies more than a
// few bytes per byte of its input (one copy per declaration, say) grows with
// the square of the text, and every block must be back when the table is.
struct counting_heap {
    std::size_t requested = 0;
    std::size_t outstanding = 0;

    static void *allocate(void *state, ox_mkn::heap_use, std::size_t size) {
        auto *self = static_cast<counting_heap *>(state);
        void *block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) std::abort();
        self->requested += size;
        ++self->outstanding;
        return block;
    }
    static void release(void *state, void *block) {
        if (block == nullptr) return;
        --static_cast<counting_heap *>(state)->outstanding;
        std::free(block);
    }
    ox_mkn::heap interface() { return ox_mkn::heap{allocate, release, this}; }
};

// The characters of [begin, end) of the body without comments and white space.
std::string spelled(const std::string &blanked, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i)
        if (!plain::white_space(blanked[i])) out += blanked[i];
    return out;
}

// Checks one token span (offsets into the text) against the body, blanked of
// comments, that starts at body_begin; *cursor is where the previous span
// ended, and moves to the end of this one.
void check_span(const std::string &blanked, std::size_t body_begin, std::size_t begin,
                std::size_t end, std::size_t *cursor, const std::string &want, const char *what,
                std::size_t index) {
    FUZZ_CHECK(begin >= *cursor && begin < end && end <= body_begin + blanked.size(),
               "entry %zu: %s span %zu..%zu out of order or outside the body %zu..%zu (from %zu)",
               index, what, begin, end, body_begin, body_begin + blanked.size(), *cursor);
    const std::size_t b = begin - body_begin;
    const std::size_t e = end - body_begin;
    FUZZ_CHECK(!plain::white_space(blanked[b]) && !plain::white_space(blanked[e - 1]),
               "entry %zu: %s span %zu..%zu begins or ends in white space or a comment", index,
               what, begin, end);
    std::size_t before = b;
    while (before > 0 && plain::white_space(blanked[before - 1])) --before;
    std::size_t after = e;
    while (after < blanked.size() && plain::white_space(blanked[after])) ++after;
    const auto separator = [](char c) { return c == ',' || c == '='; };
    FUZZ_CHECK((before == 0 || separator(blanked[before - 1])) &&
                   (after == blanked.size() || separator(blanked[after])),
               "entry %zu: %s span %zu..%zu is not a whole token", index, what, begin, end);
    const std::string got = spelled(blanked, b, e);
    FUZZ_CHECK(got == want, "entry %zu: %s span %zu..%zu spells \"%s\", not \"%s\"", index, what,
               begin, end, got.c_str(), want.c_str());
    *cursor = end;
}

// The positions and the declaration the public functions report, against the
// plain reading.  table is the full reading's, same_as the dump's.
void check_positions(const std::string &text, const char *enum_name, const ox_mkn_enum_table *table,
                     const ox_mkn_enum_table *same_as) {
    FUZZ_CHECK((table == nullptr) == (same_as == nullptr),
               "the full reading and the dump's disagree on having a table");
    if (table == nullptr) return;
    FUZZ_CHECK(table->count == same_as->count, "the full reading has %u entries, the dump's %u",
               table->count, same_as->count);
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const ox_mkn::name_entry &a = table->entries[i];
        const ox_mkn::name_entry &b = same_as->entries[i];
        FUZZ_CHECK(a.value == b.value &&
                       std::strcmp(a.name ? a.name : "", b.name ? b.name : "") == 0 &&
                       a.name_begin == b.name_begin && a.name_end == b.name_end &&
                       a.value_begin == b.value_begin && a.value_end == b.value_end,
                   "entry %u differs between the full reading and the dump's", i);
    }
    const std::vector<plain::declaration> all = plain::declarations(text.c_str(), enum_name);
    FUZZ_CHECK(!all.empty(), "a table without a declaration");
    const plain::declaration &used = all.back();
    const ox_mkn_enum_declaration &d = table->declaration;
    FUZZ_CHECK(d.type_name == used.type_name && d.type_name_length == used.type_name_length &&
                   d.type_name_kind == used.kind && d.open_brace == used.open &&
                   d.body_begin == used.body_begin && d.close_brace == used.close,
               "declaration: name %zu+%zu kind %d, { %zu, body %zu, } %zu; plain reading: name "
               "%zu+%zu kind %d, { %zu, body %zu, } %zu",
               d.type_name, d.type_name_length, d.type_name_kind, d.open_brace, d.body_begin,
               d.close_brace, used.type_name, used.type_name_length, used.kind, used.open,
               used.body_begin, used.close);
    const plain::declaration *earlier = nullptr;
    for (const plain::declaration &e : all)
        if (e.close < used.close) earlier = &e;
    FUZZ_CHECK(d.replaces_earlier == (earlier != nullptr ? 1 : 0) &&
                   d.earlier_type_name == (earlier ? earlier->type_name : 0) &&
                   d.earlier_close_brace == (earlier ? earlier->close : 0),
               "earlier declaration: %d at %zu, } %zu; plain reading: %s at %zu, } %zu",
               d.replaces_earlier, d.earlier_type_name, d.earlier_close_brace,
               earlier ? "one" : "none", earlier ? earlier->type_name : 0,
               earlier ? earlier->close : 0);

    const std::string blanked =
        plain::blank_comments(text.substr(used.body_begin, used.close - used.body_begin));
    std::size_t commas = 0;
    for (char c : blanked) commas += c == ',' ? 1 : 0;
    FUZZ_CHECK(d.comma_count == commas && table->count == commas % 256,
               "comma count %zu, %u entries; plain reading %zu commas", d.comma_count, table->count,
               commas);

    std::size_t cursor = used.body_begin;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        ox_mkn_enum_entry e{};
        FUZZ_CHECK(ox_mkn::name_table_entry(table, i, &e) && e.name != nullptr,
                   "entry %u cannot be read", i);
        if (e.name[0] == '\0') {
            FUZZ_CHECK(e.name_begin == 0 && e.name_end == 0,
                       "entry %u has an empty name but a span %zu..%zu", i, e.name_begin,
                       e.name_end);
        } else {
            check_span(blanked, used.body_begin, e.name_begin, e.name_end, &cursor, e.name, "name",
                       i);
        }
        if (e.value_in_text == 0) {
            FUZZ_CHECK(e.value_begin == 0 && e.value_end == 0,
                       "entry %u has an implicit value but a span %zu..%zu", i, e.value_begin,
                       e.value_end);
            continue;
        }
        const std::string token =
            spelled(blanked, e.value_begin - used.body_begin, e.value_end - used.body_begin);
        check_span(blanked, used.body_begin, e.value_begin, e.value_end, &cursor, token, "value",
                   i);
        FUZZ_CHECK(plain::digit(token[0]) && plain::leading_value(token) == e.value,
                   "entry %u: value %d, but its token is \"%s\"", i, e.value, token.c_str());
    }
}

void check_reading(const std::string &text, const char *enum_name) {
    const std::string text_before = text;
    const std::string name_before = enum_name ? enum_name : "";
    counting_heap counter;
    const ox_mkn::heap memory = counter.interface();
    ox_mkn_enum_table *table = ox_mkn::read_name_table(text.c_str(), enum_name, memory);
    const std::size_t budget = 8 * (text.size() + name_before.size()) + (64u << 10);
    FUZZ_CHECK(counter.requested <= budget,
               "read_name_table took %zu bytes of heap for %zu bytes of text and a %zu-byte name",
               counter.requested, text.size(), name_before.size());
    ox_mkn_enum_table *full = ox_mkn::read_name_table(
        text.c_str(), enum_name, memory, ox_mkn::name_table_detail::with_earlier_declaration);
    FUZZ_CHECK(counter.requested <= 2 * budget,
               "the full reading took %zu bytes of heap for %zu bytes of text", counter.requested,
               text.size());
    if (text.size() <= oracle_limit) {
        compare_tables(table, plain::read_table(text.c_str(), enum_name), "read_name_table");
        check_positions(text, enum_name, full, table);
    }
    ox_mkn::free_name_table(full, memory);
    ox_mkn::free_name_table(table, memory);
    FUZZ_CHECK(counter.outstanding == 0, "%zu blocks not released", counter.outstanding);
    FUZZ_CHECK(text == text_before && (enum_name ? name_before == enum_name : true),
               "read_name_table changed its input");
}

void check_body(const std::string &text) {
    if (text.size() > oracle_limit) return;
    ox_mkn_enum_table *table = nullptr;
    const ox_mkn::body_outcome outcome = ox_mkn::parse_enum_body(text.data(), text.size(), &table);
    FUZZ_CHECK(outcome == ox_mkn::body_outcome::table, "parse_enum_body gave no table");
    compare_tables(table, plain::parse_body(text), "parse_enum_body");
    ox_mkn::free_name_table(table);
}

// head + middle * n + tail, about stretched_size bytes: the head is the
// first a bytes of the text, the middle the b bytes after it (the whole text
// when that is empty), the tail the rest.
std::string stretch(const std::string &text, std::uint8_t a, std::uint8_t b) {
    const std::size_t first = std::min<std::size_t>(a, text.size());
    const std::size_t second = std::min<std::size_t>(first + b, text.size());
    std::string middle = text.substr(first, second - first);
    if (middle.empty()) middle = text.empty() ? std::string("}ox_mkn_dnid") : text;
    std::string out = text.substr(0, first);
    out.reserve(stretched_size + text.size());
    while (out.size() < stretched_size) out += middle;
    out += text.substr(second);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t mode = in.u8();
    const std::uint8_t a = in.u8();
    const std::uint8_t b = in.u8();
    std::string own_name;
    const char *enum_name = nullptr;
    switch (mode & 3) {
    case 0:
        break;
    case 1:
        enum_name = "";
        break;
    case 2:
        own_name = as_text(in.bytes(in.u8() % 24));
        enum_name = own_name.c_str();
        break;
    default:
        enum_name = fixed_names[in.u8() % 8];
        break;
    }
    const std::string text = as_text(in.rest());
    if (text.size() > (1u << 16)) return 0;

    check_reading(text, enum_name);
    check_body(text);
    if (fuzz::is_stretched(data, size)) check_reading(stretch(text, a, b), enum_name);
    return 0;
}
