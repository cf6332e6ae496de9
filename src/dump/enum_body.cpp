// Parsing one enumeration body into a name table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dump/heap.hpp"
#include "dump/name_table.hpp"
#include "dump/text_class.hpp"

namespace ox_mkn {
namespace {

// Position of the first character at or after from where "*/" begins, or
// length when there is none.
std::size_t find_comment_close(const char *body, std::size_t from, std::size_t length) {
    std::size_t k = from;
    while (k + 1 < length) {
        const void *star = std::memchr(body + k, '*', length - 1 - k);
        if (star == nullptr) return length;
        k = static_cast<std::size_t>(static_cast<const char *>(star) - body);
        if (body[k + 1] == '/') return k;
        ++k;
    }
    return length;
}

// Drops comments and white space from the body and turns "," and "=" into
// single spaces, writing the result to out (room for length characters).
// Returns the length written; *commas receives the comma count modulo 256.
//
// Comments are removed in the same pass that compacts: a comment's characters
// would become white space, which compaction drops, and whether a comment
// starts at a position depends only on characters not yet rewritten.
std::size_t compact_body(const char *body, std::size_t length, char *out, std::uint8_t *commas) {
    std::size_t written = 0;
    std::uint8_t count = 0;
    std::size_t i = 0;
    while (i < length) {
        const char c = body[i];
        if (c == '/' && i + 1 < length && body[i + 1] == '/') {
            const void *line_feed = std::memchr(body + i + 2, '\n', length - (i + 2));
            i = line_feed == nullptr
                    ? length
                    : static_cast<std::size_t>(static_cast<const char *>(line_feed) - body) + 1;
            continue;
        }
        if (c == '/' && i + 1 < length && body[i + 1] == '*') {
            // The closer is looked for from the opener's "*" on, so "/*/" is a
            // whole comment.
            const std::size_t close = find_comment_close(body, i + 1, length);
            i = close == length ? length : close + 2;
            continue;
        }
        if (c == ',') {
            out[written++] = ' ';
            ++count;
        } else if (c == '=') {
            out[written++] = ' ';
        } else if (!is_white_space(c)) {
            out[written++] = c;
        }
        ++i;
    }
    *commas = count;
    return written;
}

// A run of non-space characters in the compacted text; length 0: none.
struct token {
    const char *text;
    std::size_t length;
};

class token_reader {
public:
    token_reader(const char *text, std::size_t length) : text_(text), length_(length) {}

    token next() {
        while (position_ < length_ && text_[position_] == ' ') ++position_;
        const std::size_t start = position_;
        while (position_ < length_ && text_[position_] != ' ') ++position_;
        return token{text_ + start, position_ - start};
    }

private:
    const char *text_;
    std::size_t length_;
    std::size_t position_ = 0;
};

// The value of a token's leading decimal digits.  Agrees with atol for every
// value that fits in 32 signed bits and saturates at 2147483647 above that.
std::int32_t leading_digits_value(const token &t) {
    constexpr std::uint32_t max_value = 2147483647u;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < t.length && is_decimal_digit(t.text[i]); ++i) {
        const auto digit = static_cast<std::uint32_t>(t.text[i] - '0');
        if (value > (max_value - digit) / 10u) return static_cast<std::int32_t>(max_value);
        value = value * 10u + digit;
    }
    return static_cast<std::int32_t>(value);
}

char *copy_name(const token &t, const heap &memory) {
    if (t.length == 0) return nullptr;
    auto *name =
        static_cast<char *>(memory.allocate(memory.state, heap_use::entry_name, t.length + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, t.text, t.length);
    name[t.length] = '\0';
    return name;
}

constexpr std::size_t entries_offset =
    (sizeof(ox_mkn_enum_table) + alignof(ox_mkn_enum_entry) - 1) / alignof(ox_mkn_enum_entry) *
    alignof(ox_mkn_enum_entry);

ox_mkn_enum_table *allocate_table(std::uint8_t count, const heap &memory) {
    const std::size_t size = entries_offset + std::size_t{count} * sizeof(ox_mkn_enum_entry);
    void *block = memory.allocate(memory.state, heap_use::table, size);
    if (block == nullptr) return nullptr;
    auto *table = static_cast<ox_mkn_enum_table *>(block);
    table->entries =
        reinterpret_cast<ox_mkn_enum_entry *>(static_cast<char *>(block) + entries_offset);
    table->count = count;
    for (std::uint32_t i = 0; i < count; ++i) table->entries[i] = ox_mkn_enum_entry{nullptr, 0};
    return table;
}

}  // namespace

body_outcome parse_enum_body(const char *body, std::size_t length, ox_mkn_enum_table **table,
                             const heap &memory) {
    *table = nullptr;
    auto *text =
        static_cast<char *>(memory.allocate(memory.state, heap_use::body_copy, length + 1));
    if (text == nullptr) return body_outcome::no_copy;

    std::uint8_t count = 0;
    const std::size_t compacted = compact_body(body, length, text, &count);
    ox_mkn_enum_table *result = allocate_table(count, memory);
    if (result == nullptr) {
        memory.release(memory.state, text);
        return body_outcome::no_table;
    }

    token_reader tokens(text, compacted);
    token current = tokens.next();
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        ox_mkn_enum_entry &entry = result->entries[i];
        entry.name = copy_name(current, memory);
        // Past the last token every look finds none, so the remaining entries
        // get empty names and go on counting.
        const token following = tokens.next();
        if (following.length != 0 && is_decimal_digit(following.text[0])) {
            entry.value = leading_digits_value(following);
            current = tokens.next();
        } else {
            entry.value = static_cast<std::int32_t>(i == 0 ? 0u : previous + 1u);
            current = following;
        }
        previous = static_cast<std::uint32_t>(entry.value);
    }

    memory.release(memory.state, text);
    *table = result;
    return body_outcome::table;
}

}  // namespace ox_mkn
