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

#include "names/heap.hpp"
#include "names/name_table.hpp"
#include "names/text_class.hpp"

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

// Which data-name name begins at `at`, if any: the data-format names are
// tried first and exclude the data-name names at the same position.  The
// values are the public header's ox_mkn_type_name_ constants; 0 is none.
int data_name_begins(const char *at, std::size_t remaining, bool caller_name_begins) {
    if (*at != 'o' && *at != 'T') return caller_name_begins ? ox_mkn_type_name_caller : 0;
    if (begins_with_any(at, remaining, format_names)) return 0;
    if (caller_name_begins) return ox_mkn_type_name_caller;
    if (begins_with(at, remaining, builtin_data_names[0])) return ox_mkn_type_name_dnid;
    if (begins_with(at, remaining, builtin_data_names[1])) return ox_mkn_type_name_t3a;
    return 0;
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

    // The length of the name; 0 for none, or one that cannot occur.
    std::size_t length() const { return name_.length; }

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

    // The "{" of the body last located.
    std::size_t open_brace() const { return open_; }

private:
    const char *text_;
    bool known_ = false;
    std::size_t open_ = 0;        // the "{"; none lies between it and close
    std::size_t body_start_ = 0;  // first character after it that is not white space
};

// For the position the backward scan is at: whether a data-name match stands
// after it, separated from it by white space only (or directly after it);
// and of those matches the latest in the text, the one the last-wins rule
// keeps, with which name it is.
class follower_tracker {
public:
    bool follows() const { return follows_; }
    std::size_t position() const { return position_; }
    int kind() const { return kind_; }

    // Moves the scan one position back, onto the character c at position,
    // where the data-name name match_here begins (0: none).  In the usual
    // case, no match here and none following, nothing changes.
    void step(std::size_t position, char c, int match_here) {
        if (match_here != 0) {
            // A match at a white-space character after which another match
            // follows is earlier than that one; else it is the latest.
            if (!(follows_ && is_white_space(c))) {
                position_ = position;
                kind_ = match_here;
            }
            follows_ = true;
        } else if (follows_ && !is_white_space(c)) {
            follows_ = false;
        }
    }

private:
    bool follows_ = false;
    std::size_t position_ = 0;
    int kind_ = 0;
};

// Fills in where the declaration that gave a table lies.
void describe(ox_mkn_enum_declaration &d, std::size_t type_name, int kind,
              std::size_t caller_name_length, std::size_t open, std::size_t body_start,
              std::size_t close) {
    d.type_name = type_name;
    d.type_name_kind = kind;
    switch (kind) {
    case ox_mkn_type_name_caller:
        d.type_name_length = caller_name_length;
        break;
    case ox_mkn_type_name_dnid:
        d.type_name_length = builtin_data_names[0].length;
        break;
    default:
        d.type_name_length = builtin_data_names[1].length;
        break;
    }
    d.open_brace = open;
    d.body_begin = body_start;
    d.close_brace = close;
}

// Makes the positions parse_enum_body gave, offsets from the body, offsets
// from the start of the text.
void shift_positions(ox_mkn_enum_table *table, std::size_t body_start) {
    for (std::uint32_t i = 0; i < table->count; ++i) {
        name_entry &e = table->entries[i];
        if (e.name_end != e.name_begin) {
            e.name_begin += body_start;
            e.name_end += body_start;
        }
        if (e.value_end != e.value_begin) {
            e.value_begin += body_start;
            e.value_end += body_start;
        }
    }
}

}  // namespace

ox_mkn_enum_table *read_name_table(const char *header_text, const char *enum_name,
                                   const heap &memory, name_table_detail detail) {
    if (header_text == nullptr) return nullptr;
    return read_name_table(header_text, std::strlen(header_text), enum_name, memory, detail);
}

ox_mkn_enum_table *read_name_table(const char *text, std::size_t length, const char *enum_name,
                                   const heap &memory, name_table_detail detail) {
    if (text == nullptr || length == 0) return nullptr;
    reverse_name_matcher caller_name(enum_name, length, memory);

    body_locator bodies(text);
    follower_tracker follower;
    ox_mkn_enum_table *table = nullptr;
    bool found = false;  // table holds the declaration that gives the result
    for (std::size_t i = length; i-- > 0;) {
        const char *at = text + i;
        const int match_here =
            data_name_begins(at, length - i, caller_name.begins_at(text, length, i));
        if (*at == '}' && follower.follows()) {
            std::size_t start = 0;
            if (!bodies.locate(i, &start)) break;
            if (found) {
                // The nearest earlier declaration, which the table replaced.
                table->declaration.replaces_earlier = 1;
                table->declaration.earlier_type_name = follower.position();
                table->declaration.earlier_close_brace = i;
                break;
            }
            const body_outcome outcome = parse_enum_body(text + start, i - start, &table, memory);
            if (outcome == body_outcome::no_table) break;
            if (outcome == body_outcome::table) {
                found = true;
                shift_positions(table, start);
                describe(table->declaration, follower.position(), follower.kind(),
                         caller_name.length(), bodies.open_brace(), start, i);
                if (detail == name_table_detail::table_only) break;
            }
        }
        follower.step(i, *at, match_here);
    }
    return table;
}

bool list_declarations(const char *text, std::size_t length, const char *enum_name,
                       const heap &memory, growable<declaration_site> *sites) {
    if (text == nullptr || length == 0) return true;
    reverse_name_matcher caller_name(enum_name, length, memory);
    body_locator bodies(text);
    follower_tracker follower;
    for (std::size_t i = length; i-- > 0;) {
        const char *at = text + i;
        const int match_here =
            data_name_begins(at, length - i, caller_name.begins_at(text, length, i));
        if (*at == '}' && follower.follows()) {
            std::size_t start = 0;
            if (!bodies.locate(i, &start)) break;
            ox_mkn_enum_declaration d{};
            describe(d, follower.position(), follower.kind(), caller_name.length(),
                     bodies.open_brace(), start, i);
            if (!sites->push(declaration_site{d.type_name, d.type_name_length, d.type_name_kind,
                                              d.open_brace, d.body_begin, d.close_brace}))
                return false;
        }
        follower.step(i, *at, match_here);
    }
    return true;
}

const char *find_record_name(const ox_mkn_enum_table *table, std::uint16_t name_id) {
    if (table == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const name_entry &entry = table->entries[i];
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

std::size_t name_table_count(const ox_mkn_enum_table *table) {
    return table == nullptr ? 0 : table->count;
}

bool name_table_entry(const ox_mkn_enum_table *table, std::size_t index, ox_mkn_enum_entry *entry) {
    if (table == nullptr || entry == nullptr || index >= table->count) return false;
    const name_entry &e = table->entries[index];
    entry->name = e.name == nullptr ? "" : e.name;
    entry->value = e.value;
    entry->value_in_text = e.value_end != e.value_begin ? 1 : 0;
    entry->name_begin = e.name_begin;
    entry->name_end = e.name_end;
    entry->value_begin = e.value_begin;
    entry->value_end = e.value_end;
    return true;
}

bool name_table_declaration(const ox_mkn_enum_table *table, ox_mkn_enum_declaration *declaration) {
    if (table == nullptr || declaration == nullptr) return false;
    *declaration = table->declaration;
    return true;
}

}  // namespace ox_mkn
