// Parsing one enumeration body into a name table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "names/heap.hpp"
#include "names/name_table.hpp"
#include "names/text_class.hpp"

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

// Where a token of the compacted text lies in the body: the offsets of its
// first character and one past its last, white space and comments inside it
// included.
struct token_span {
    std::size_t begin, end;
};

// The entries look at one token to start with and at most two per entry, so
// no more than these many tokens are ever read; only their spans are kept.
constexpr std::size_t tokens_read_at_most = 1 + 2 * 255;

// Drops comments and white space from the body and turns "," and "=" into
// single spaces, writing the result to out (room for length characters).
// Returns the length written; *commas receives the number of commas, and
// spans the spans of the first tokens_read_at_most tokens.
//
// Comments are removed in the same pass that compacts: a comment's characters
// would become white space, which compaction drops, and whether a comment
// starts at a position depends only on characters not yet rewritten.
std::size_t compact_body(const char *body, std::size_t length, char *out, std::size_t *commas,
                         token_span *spans) {
    std::size_t written = 0;
    std::size_t count = 0;
    std::size_t tokens = 0;  // tokens begun so far
    bool in_token = false;
    std::size_t last_kept = 0;  // the last character of the current token
    const auto end_token = [&] {
        if (in_token && tokens <= tokens_read_at_most) spans[tokens - 1].end = last_kept + 1;
        in_token = false;
    };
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
            end_token();
        } else if (c == '=') {
            out[written++] = ' ';
            end_token();
        } else if (!is_white_space(c)) {
            out[written++] = c;
            if (!in_token) {
                in_token = true;
                if (tokens < tokens_read_at_most) spans[tokens].begin = i;
                ++tokens;
            }
            last_kept = i;
        }
        ++i;
    }
    end_token();
    *commas = count;
    return written;
}

// A run of non-space characters in the compacted text; length 0: none.  begin
// and end: where it lies in the body.
struct token {
    const char *text;
    std::size_t length;
    std::size_t begin, end;
};

class token_reader {
public:
    token_reader(const char *text, std::size_t length, const token_span *spans)
        : text_(text), length_(length), spans_(spans) {}

    token next() {
        while (position_ < length_ && text_[position_] == ' ') ++position_;
        const std::size_t start = position_;
        while (position_ < length_ && text_[position_] != ' ') ++position_;
        token t{text_ + start, position_ - start, 0, 0};
        if (t.length != 0 && index_ < tokens_read_at_most) {
            t.begin = spans_[index_].begin;
            t.end = spans_[index_].end;
            ++index_;
        }
        return t;
    }

private:
    const char *text_;
    std::size_t length_;
    const token_span *spans_;
    std::size_t position_ = 0;
    std::size_t index_ = 0;  // tokens read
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

constexpr std::size_t entries_offset = (sizeof(ox_mkn_enum_table) + alignof(name_entry) - 1) /
                                       alignof(name_entry) * alignof(name_entry);

ox_mkn_enum_table *allocate_table(std::uint8_t count, const heap &memory) {
    const std::size_t size = entries_offset + std::size_t{count} * sizeof(name_entry);
    void *block = memory.allocate(memory.state, heap_use::table, size);
    if (block == nullptr) return nullptr;
    auto *table = static_cast<ox_mkn_enum_table *>(block);
    table->entries = reinterpret_cast<name_entry *>(static_cast<char *>(block) + entries_offset);
    table->count = count;
    table->declaration = ox_mkn_enum_declaration{};
    for (std::uint32_t i = 0; i < count; ++i)
        table->entries[i] = name_entry{nullptr, 0, 0, 0, 0, 0};
    return table;
}

}  // namespace

body_outcome parse_enum_body(const char *body, std::size_t length, ox_mkn_enum_table **table,
                             const heap &memory) {
    *table = nullptr;
    auto *text =
        static_cast<char *>(memory.allocate(memory.state, heap_use::body_copy, length + 1));
    if (text == nullptr) return body_outcome::no_copy;

    std::size_t commas = 0;
    token_span spans[tokens_read_at_most];
    const std::size_t compacted = compact_body(body, length, text, &commas, spans);
    const auto count = static_cast<std::uint8_t>(commas);  // the count wraps modulo 256
    ox_mkn_enum_table *result = allocate_table(count, memory);
    if (result == nullptr) {
        memory.release(memory.state, text);
        return body_outcome::no_table;
    }
    result->declaration.comma_count = commas;

    token_reader tokens(text, compacted, spans);
    token current = tokens.next();
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        name_entry &entry = result->entries[i];
        entry.name = copy_name(current, memory);
        if (current.length != 0) {
            entry.name_begin = current.begin;
            entry.name_end = current.end;
        }
        // Past the last token every look finds none, so the remaining entries
        // get empty names and go on counting.
        const token following = tokens.next();
        if (following.length != 0 && is_decimal_digit(following.text[0])) {
            entry.value = leading_digits_value(following);
            entry.value_begin = following.begin;
            entry.value_end = following.end;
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
