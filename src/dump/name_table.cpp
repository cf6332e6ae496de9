// Finding the record-name declaration in header text.
//
// The text is scanned once, backwards from its end, so that the last
// declaration is met first and in the usual case is the only body that is
// ever copied and parsed.  Going backwards, each position needs to know only
// what follows it: whether a data-name match stands after it with nothing but
// white space in between.  The "{" that opens a declaration's body is looked
// for only when a declaration is found; declarations that share one "{" share
// the search, so however many declarations the text holds, every character is
// looked at a bounded number of times.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dump/heap.hpp"
#include "dump/name_table.hpp"
#include "dump/text_class.hpp"

namespace ox_mkn {
namespace {

struct fixed_name {
    const char *text;
    std::size_t length;
};

constexpr fixed_name format_names[] = {{"ox_mkn_dfid", 11}, {"T3A_MknDataFormat_ID", 20}};
constexpr fixed_name builtin_data_names[] = {{"ox_mkn_dnid", 11}, {"T3A_MknDataName_ID", 18}};

bool begins_with(const char *at, std::size_t remaining, const fixed_name &name) {
    return remaining >= name.length && std::memcmp(at, name.text, name.length) == 0;
}

bool begins_with_any(const char *at, std::size_t remaining, const fixed_name (&names)[2]) {
    return begins_with(at, remaining, names[0]) || begins_with(at, remaining, names[1]);
}

// The scan tests the built-in names only where the text holds one of their
// first characters.
static_assert(format_names[0].text[0] == 'o' && format_names[1].text[0] == 'T' &&
              builtin_data_names[0].text[0] == 'o' && builtin_data_names[1].text[0] == 'T');

// Whether a data-name match begins at `at`: the data-format names are tried
// first and exclude the data-name names at the same position.
bool data_name_begins(const char *at, std::size_t remaining, bool caller_name_begins) {
    if (*at != 'o' && *at != 'T') return caller_name_begins;
    if (begins_with_any(at, remaining, format_names)) return false;
    return caller_name_begins || begins_with_any(at, remaining, builtin_data_names);
}

// Reports, for the positions of a text visited from its end to its start,
// whether the caller's enumeration name begins there.  It runs the
// Knuth-Morris-Pratt automaton of the reversed name over the reversed text,
// so the whole scan costs time linear in the text and the name together.
// Without memory for the automaton it compares the name at each position
// directly: the answers are the same, only slower for long, repetitive names.
class reverse_name_matcher {
public:
    reverse_name_matcher(const char *name, std::size_t text_length, const heap &memory)
        : memory_(memory) {
        if (name == nullptr || name[0] == '\0') return;
        name_ = fixed_name{name, std::strlen(name)};
        if (name_.length > text_length) {
            name_.length = 0;  // cannot begin anywhere in the text
            return;
        }
        if (name_.length > SIZE_MAX / sizeof(std::size_t)) return;
        fallback_ = static_cast<std::size_t *>(memory_.allocate(
            memory_.state, heap_use::name_matcher, name_.length * sizeof(std::size_t)));
        if (fallback_ == nullptr) return;
        // fallback_[k]: length of the longest proper border of the first k + 1
        // characters of the reversed name.
        fallback_[0] = 0;
        std::size_t border = 0;
        for (std::size_t k = 1; k < name_.length; ++k) {
            while (border > 0 && reversed(k) != reversed(border)) border = fallback_[border - 1];
            if (reversed(k) == reversed(border)) ++border;
            fallback_[k] = border;
        }
    }

    ~reverse_name_matcher() { memory_.release(memory_.state, fallback_); }
    reverse_name_matcher(const reverse_name_matcher &) = delete;
    reverse_name_matcher &operator=(const reverse_name_matcher &) = delete;

    // Feeds text[position]; positions must come in strictly falling order,
    // one by one, starting with the last character.
    bool begins_at(const char *text, std::size_t text_length, std::size_t position) {
        if (name_.length == 0) return false;
        if (fallback_ == nullptr)
            return begins_with(text + position, text_length - position, name_);
        const char c = text[position];
        while (matched_ > 0 && reversed(matched_) != c) matched_ = fallback_[matched_ - 1];
        if (reversed(matched_) == c) ++matched_;
        if (matched_ < name_.length) return false;
        matched_ = fallback_[matched_ - 1];
        return true;
    }

private:
    char reversed(std::size_t k) const { return name_.text[name_.length - 1 - k]; }

    const heap &memory_;
    fixed_name name_{nullptr, 0};
    std::size_t *fallback_ = nullptr;
    std::size_t matched_ = 0;
};

// Locates the bodies of declarations met from the end of the text to its
// start.  Declarations whose braces share one "{" share one search for it, so
// all searches together visit each character at most once.
class body_locator {
public:
    explicit body_locator(const char *text) : text_(text) {}

    // The body that ends at the "}" at position close: false when no "{"
    // precedes it (then none precedes any earlier "}" either).
    bool locate(std::size_t close, std::size_t *start) {
        if (!known_ || open_ > close) {
            std::size_t i = close;
            while (i > 0 && text_[i - 1] != '{') --i;
            if (i == 0) return false;
            known_ = true;
            open_ = i - 1;
            body_start_ = i;
            // Stops at the latest "}", or earlier.
            while (is_white_space(text_[body_start_])) ++body_start_;
        }
        *start = body_start_;
        return true;
    }

private:
    const char *text_;
    bool known_ = false;
    std::size_t open_ = 0;        // the "{"; none lies between it and close
    std::size_t body_start_ = 0;  // first character after it that is not white space
};

}  // namespace

ox_mkn_enum_table *read_name_table(const char *header_text, const char *enum_name,
                                   const heap &memory) {
    if (header_text == nullptr || header_text[0] == '\0') return nullptr;
    const char *text = header_text;
    const std::size_t length = std::strlen(text);
    reverse_name_matcher caller_name(enum_name, length, memory);

    body_locator bodies(text);
    // A data-name match stands after the current position, separated from it
    // by white space only (or directly after it).
    bool match_follows = false;
    ox_mkn_enum_table *table = nullptr;
    for (std::size_t i = length; i-- > 0;) {
        const char *at = text + i;
        const bool match_here =
            data_name_begins(at, length - i, caller_name.begins_at(text, length, i));
        if (*at == '}' && match_follows) {
            std::size_t start = 0;
            if (!bodies.locate(i, &start)) break;
            if (parse_enum_body(text + start, i - start, &table, memory) != body_outcome::no_copy) {
                break;
            }
        }
        match_follows = is_white_space(*at) ? (match_follows || match_here) : match_here;
    }
    return table;
}

const char *find_record_name(const ox_mkn_enum_table *table, std::uint16_t name_id) {
    if (table == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const ox_mkn_enum_entry &entry = table->entries[i];
        if (entry.value == std::int32_t{name_id}) return entry.name == nullptr ? "" : entry.name;
    }
    return nullptr;
}

void free_name_table(ox_mkn_enum_table *table, const heap &memory) {
    if (table == nullptr) return;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        memory.release(memory.state, table->entries[i].name);
    }
    memory.release(memory.state, table);
}

}  // namespace ox_mkn
