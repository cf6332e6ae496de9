// Reading a names header as C reads it, and saying where the table differs.
#include "names/name_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "names/c_constant.hpp"
#include "names/growable.hpp"
#include "names/heap.hpp"
#include "names/name_table.hpp"
#include "names/text_class.hpp"
#include "ox_mkn.h"

namespace ox_mkn {
namespace {

constexpr std::size_t none = SIZE_MAX;
constexpr std::size_t entries_at_most = 255;
// Warnings of a kind a header can repeat without bound (a comma with no
// enumerator, a preprocessor line in the body, a declaration in a comment)
// are listed this many times, then summed up in one: the warnings, and the
// memory they take, stay within a small multiple of the text.
constexpr std::size_t repeats_listed = 32;

// The blank items past the listed ones: how many, and where the first ends.
struct blank_tally {
    std::size_t listed = 0;
    std::size_t more = 0;
    std::size_t first_more_at = 0;
};

// Characters in one of the checker's text arenas.
struct span {
    std::size_t at = 0, length = 0;
};

// What hides text from C.
enum class cover : unsigned char { comment, string_literal, character_literal };

struct covered {
    std::size_t begin, end;
    cover what;
};

// A preprocessor line of the whole text.
struct line_directive {
    std::size_t begin;
    span text;      // white space collapsed
    span keyword;   // "if", "ifdef", "else", ... (inside text)
    span argument;  // the identifier after the keyword, if any
};

// One branch of a preprocessor conditional: from its directive (#if, #ifdef,
// #ifndef, #elif..., #else) to the next directive of the same group.
struct branch {
    std::size_t begin, end;  // end: the next directive of the group, or the text's end
    span text;               // the branch's directive
    std::size_t group;       // where the group's #if... begins
    span group_text;         // that directive
    bool guard;              // #ifndef X then #define X and no other branch
};

// The text between two top-level commas of a body (or a comma and an end), as
// C reads it: the name and the initializer without comments and preprocessor
// lines, white space collapsed to one space, trimmed.
struct item {
    std::size_t begin, end;  // end: the comma after it, or the end of the body
    std::size_t equals;      // the "=" before the initializer, else end
    bool comma, has_initializer;
    span name, initializer;
    std::size_t name_at, initializer_at;  // where each begins in the text; none: empty
    // The table's entries whose name token lies in its name, and in its
    // initializer (entries C does not have): contiguous runs of indices.
    std::size_t named_first, named_count, init_first, init_count;
    c_constant constant;  // the value C gives it (not for a blank item)

    bool blank() const { return name.length == 0 && !has_initializer; }
};

// A preprocessor line inside the body.
struct body_directive {
    std::size_t begin, end;  // end: the line feed that ends it (or the body's end)
    span text;
};

// A warning in the making.  Value warnings get the count of the enumerators
// after them whose implicit values are off as a consequence, said between
// the message and its tail.
struct draft {
    std::size_t line, related;
    int kind;
    std::size_t message_at, tail_at, end_at;  // in the message arena
    std::size_t followers;
};

class checker {
public:
    checker(const char *text, std::size_t length, const char *type_name, const heap &memory)
        : text_(text),
          length_(length),
          type_name_(type_name != nullptr && type_name[0] != '\0' ? type_name : nullptr),
          memory_(memory),
          line_feeds_(memory, heap_use::check),
          declarations_(memory, heap_use::check),
          covers_(memory, heap_use::check),
          directives_(memory, heap_use::check),
          directive_text_(memory, heap_use::check),
          branches_(memory, heap_use::check),
          open_(memory, heap_use::check),
          items_(memory, heap_use::check),
          item_text_(memory, heap_use::check),
          body_directives_(memory, heap_use::check),
          drafts_(memory, heap_use::check),
          messages_(memory, heap_use::check),
          finished_(memory, heap_use::check),
          order_(memory, heap_use::check) {}

    ~checker() { free_name_table(table_, memory_); }
    checker(const checker &) = delete;
    checker &operator=(const checker &) = delete;

    ox_mkn_result run(ox_mkn_enum_table **table, std::size_t *prefix_end,
                      ox_mkn_name_warning_fn warn, void *context);

private:
    // The whole text: line feeds, what comments and literals cover, the
    // preprocessor lines and their conditional branches.
    void lex();
    // The preprocessor line from the "#" at begin; returns where it ends.
    std::size_t read_directive(std::size_t begin);
    void read_conditionals();
    void collapse(std::size_t begin, std::size_t end, growable<char> *out, span *result);
    bool hidden(const declaration_site &d, cover *what) const;
    const covered *cover_of(std::size_t position) const;

    std::size_t line(std::size_t position) const;

    // The body read as C reads it.
    void read_body(std::size_t begin, std::size_t end);

    void report_no_declaration();
    void report_hidden(std::size_t chosen);
    void report_replaced(std::size_t chosen);
    void report_branch(const declaration_site &s);
    void compare_body(const ox_mkn_enum_declaration &declaration);
    void match_entries();
    void report_blank(const item &it);
    void report_without_entry(std::size_t k, const c_constant &constant);
    void compare_name(std::size_t k);
    void compare_value(std::size_t k, const c_constant &constant);
    void compare_implicit_value(std::size_t k, const c_constant &constant);
    // An initializer the table read a value from, and one it did not.
    void report_value_read(std::size_t k, const c_constant &constant);
    void report_value_not_read(std::size_t k, const c_constant &constant);
    void report_lost(const ox_mkn_enum_declaration &declaration);
    void report_directives();
    void report_values();
    std::size_t choose(bool *unused) const;
    ox_mkn_result read_chosen(std::size_t chosen, bool type_name_unused, std::size_t end_of_prefix);
    bool sort_drafts();
    bool append_followers(std::size_t followers);
    bool finish(ox_mkn_name_warning_fn warn, void *context, bool *stopped);

    // Message text, written into the message arena for the draft last begun.
    std::size_t begin(std::size_t at, int kind, std::size_t related = 0);
    std::size_t begin_whole(int kind);
    void mark_tail(std::size_t d) { drafts_[d].tail_at = messages_.size(); }
    void end(std::size_t d);
    void put(const char *s) { put(s, std::strlen(s)); }
    void put(const char *s, std::size_t n) {
        if (!messages_.append(s, n)) failed_ = true;
    }
    void put(span s, const growable<char> &arena) {
        if (s.length != 0) put(arena.data() + s.at, s.length);
    }
    void put_number(std::int64_t value);
    void put_line_of(std::size_t position) {
        put_number(static_cast<std::int64_t>(line(position)));
    }
    void put_quoted(const char *name);
    void put_entry(const ox_mkn_enum_entry &e);
    void put_item_name(const item &it);
    void put_how_written(const item &it);
    // "; the table names record V "X"" when an earlier entry has the
    // entry's value, so that the lookup never reaches this entry; else, when
    // a later entry is named by the value C gives it otherwise, that the
    // entry takes that record's name.  Returns the line of the other entry, or 0.
    std::size_t put_shadow(std::size_t index);

    bool same_name(const item &it, const char *name) const {
        const std::size_t n = std::strlen(name);
        return n == it.name.length &&
               (n == 0 || std::memcmp(item_text_.data() + it.name.at, name, n) == 0);
    }
    bool name_is_identifier(const item &it) const {
        return it.name.length != 0 && is_identifier(item_text_.data() + it.name.at, it.name.length);
    }
    bool in_body_directive(std::size_t begin, std::size_t end) const;
    static std::size_t where(const item &it) {
        if (it.name_at != none) return it.name_at;
        return it.initializer_at != none ? it.initializer_at : it.equals;
    }

    const char *text_;
    std::size_t length_;
    const char *type_name_;
    const heap &memory_;
    bool failed_ = false;

    growable<std::size_t> line_feeds_;
    growable<declaration_site> declarations_;  // the last in the text first
    growable<covered> covers_;
    growable<line_directive> directives_;
    growable<char> directive_text_;
    growable<branch> branches_;
    growable<std::size_t> open_;  // by depth: the group's first branch, then its current one
    growable<item> items_;
    growable<char> item_text_;
    growable<body_directive> body_directives_;
    growable<draft> drafts_;
    growable<char> messages_;
    growable<char> finished_;
    growable<std::size_t> order_;

    ox_mkn_enum_table *table_ = nullptr;
    ox_mkn_enum_entry entries_[entries_at_most]{};
    std::size_t count_ = 0;
    std::size_t unnamed_[entries_at_most]{};  // entries with an empty name
    std::size_t unnamed_count_ = 0;
    std::size_t next_unnamed_ = 0;  // the next one a blank item accounts for
    std::size_t item_of_[entries_at_most]{};
    std::size_t last_named_ = none;   // the last item some entry is named by
    std::size_t first_extra_ = none;  // the first entry C does not have
    std::size_t lost_first_ = none, lost_last_ = none, lost_count_ = 0;
    std::size_t chain_warning_ = none;  // the value warning the implicit values follow
    blank_tally blanks_;
    std::size_t lost_skipped_ = 0;  // lost enumerators the reader kept no item for
};

// --- the whole text ---------------------------------------------------------

// Where a comment or a character or string literal starting at text[i] ends
// (a line comment before its line feed; a literal not closed before its line
// feed, at it); i itself when none starts there.
std::size_t skip_comment_or_literal(const char *text, std::size_t length, std::size_t i,
                                    cover *what) {
    const char c = text[i];
    if (c == '/' && i + 1 < length && text[i + 1] == '/') {
        *what = cover::comment;
        const void *lf = std::memchr(text + i + 2, '\n', length - (i + 2));
        return lf == nullptr ? length
                             : static_cast<std::size_t>(static_cast<const char *>(lf) - text);
    }
    if (c == '/' && i + 1 < length && text[i + 1] == '*') {
        *what = cover::comment;
        for (std::size_t k = i + 2; k + 1 < length; ++k)
            if (text[k] == '*' && text[k + 1] == '/') return k + 2;
        return length;
    }
    if (c != '"' && c != '\'') return i;
    *what = c == '"' ? cover::string_literal : cover::character_literal;
    std::size_t j = i + 1;
    while (j < length && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
    if (j >= length) return length;
    return text[j] == c ? j + 1 : j;
}

void checker::collapse(std::size_t begin, std::size_t end, growable<char> *out, span *result) {
    while (begin < end && is_white_space(text_[begin])) ++begin;
    while (end > begin && is_white_space(text_[end - 1])) --end;
    result->at = out->size();
    bool space = false;
    for (std::size_t i = begin; i < end; ++i) {
        if (is_white_space(text_[i])) {
            space = true;
            continue;
        }
        if ((space && !out->push(' ')) || !out->push(text_[i])) failed_ = true;
        space = false;
    }
    result->length = out->size() - result->at;
}

bool word_is(const growable<char> &arena, span w, const char *word) {
    return w.length == std::strlen(word) && std::memcmp(arena.data() + w.at, word, w.length) == 0;
}

std::size_t checker::read_directive(std::size_t begin) {
    std::size_t end = begin;
    while (end < length_ && text_[end] != '\n')
        end += (text_[end] == '\\' && end + 1 < length_) ? 2 : 1;
    if (end > length_) end = length_;
    line_directive d{begin, {}, {}, {}};
    collapse(begin, end, &directive_text_, &d.text);
    // The keyword and its argument: identifiers after the "#".
    const char *t = directive_text_.data() + d.text.at;
    std::size_t at = 1;
    span *words[] = {&d.keyword, &d.argument};
    for (span *w : words) {
        while (at < d.text.length && t[at] == ' ') ++at;
        w->at = d.text.at + at;
        while (at < d.text.length && is_identifier_char(t[at])) ++at;
        w->length = d.text.at + at - w->at;
    }
    // Only the lines that make conditional branches (and a guard's #define)
    // are kept.
    const char *kept[] = {"if",       "ifdef", "ifndef", "elif",  "elifdef",
                          "elifndef", "else",  "endif",  "define"};
    bool keep = false;
    for (const char *k : kept) keep = keep || word_is(directive_text_, d.keyword, k);
    if (!keep)
        directive_text_.shrink(d.text.at);
    else if (!directives_.push(d))
        failed_ = true;
    return end;
}

void checker::lex() {
    for (std::size_t i = 0; i < length_; ++i)
        if (text_[i] == '\n' && !line_feeds_.push(i)) failed_ = true;
    bool line_blank = true;
    for (std::size_t i = 0; i < length_ && !failed_;) {
        cover what = cover::comment;
        if (const std::size_t after = skip_comment_or_literal(text_, length_, i, &what);
            after != i) {
            if (!covers_.push(covered{i, after, what})) failed_ = true;
            line_blank = line_blank && what == cover::comment;
            i = after;
            continue;
        }
        if (text_[i] == '#' && line_blank) {
            i = read_directive(i);
            continue;
        }
        if (text_[i] == '\n')
            line_blank = true;
        else if (!is_white_space(text_[i]))
            line_blank = false;
        ++i;
    }
}

void checker::read_conditionals() {
    const std::size_t count = directives_.size();
    for (std::size_t n = 0; n < count && !failed_; ++n) {
        const line_directive &d = directives_[n];
        const auto is = [&](const char *word) { return word_is(directive_text_, d.keyword, word); };
        if (is("if") || is("ifdef") || is("ifndef")) {
            // #ifndef X then #define X: an include guard, unless another
            // branch follows.
            bool guard = false;
            if (is("ifndef") && d.argument.length != 0 && n + 1 < count) {
                const line_directive &next = directives_[n + 1];
                guard = word_is(directive_text_, next.keyword, "define") &&
                        next.argument.length == d.argument.length &&
                        std::memcmp(directive_text_.data() + next.argument.at,
                                    directive_text_.data() + d.argument.at, d.argument.length) == 0;
            }
            if (!branches_.push(branch{d.begin, length_, d.text, d.begin, d.text, guard}) ||
                !open_.push(branches_.size() - 1) || !open_.push(branches_.size() - 1))
                failed_ = true;
            continue;
        }
        if (open_.empty()) continue;
        const bool next = is("elif") || is("elifdef") || is("elifndef") || is("else");
        if (!next && !is("endif")) continue;
        branches_[open_.back()].end = d.begin;
        if (is("endif")) {
            open_.shrink(open_.size() - 2);
            continue;
        }
        branch &group = branches_[open_[open_.size() - 2]];
        group.guard = false;
        const branch b{d.begin, length_, d.text, group.group, group.group_text, false};
        if (!branches_.push(b)) failed_ = true;
        open_.back() = branches_.size() - 1;
    }
}

const covered *checker::cover_of(std::size_t position) const {
    // The covers are in text order and do not overlap.
    std::size_t lo = 0;
    std::size_t hi = covers_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (covers_[mid].end <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < covers_.size() && covers_[lo].begin <= position) return &covers_[lo];
    return nullptr;
}

bool checker::hidden(const declaration_site &d, cover *what) const {
    const covered *c = cover_of(d.type_name);
    if (c == nullptr) c = cover_of(d.close_brace);
    if (c == nullptr) return false;
    *what = c->what;
    return true;
}

std::size_t checker::line(std::size_t position) const {
    std::size_t lo = 0;
    std::size_t hi = line_feeds_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (line_feeds_[mid] < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo + 1;
}

// Whether an entry's value was read from a decimal literal that C reads as
// the table does: digits only, no leading 0 (octal to C), within the table's
// range.
bool plain_decimal(const char *text, const ox_mkn_enum_entry &e) {
    if (e.value_in_text != 1 || e.value == INT32_MAX) return false;
    for (std::size_t i = e.value_begin; i < e.value_end; ++i)
        if (!is_decimal_digit(text[i])) return false;
    return e.value_end - e.value_begin == 1 || text[e.value_begin] != '0';
}

// --- message text -----------------------------------------------------------

std::size_t checker::begin(std::size_t at, int kind, std::size_t related) {
    const std::size_t m = messages_.size();
    if (!drafts_.push(draft{line(at), related, kind, m, none, m, 0})) failed_ = true;
    return drafts_.size() - 1;
}

std::size_t checker::begin_whole(int kind) {
    const std::size_t m = messages_.size();
    if (!drafts_.push(draft{0, 0, kind, m, none, m, 0})) failed_ = true;
    return drafts_.size() - 1;
}

void checker::end(std::size_t d) {
    if (failed_) return;
    drafts_[d].end_at = messages_.size();
    if (drafts_[d].tail_at == none) drafts_[d].tail_at = messages_.size();
}

void checker::put_number(std::int64_t value) {
    char digits[24];
    std::size_t n = 0;
    const bool negative = value < 0;
    std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1u : static_cast<std::uint64_t>(value);
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (negative) digits[sizeof digits - 1 - n++] = '-';
    put(digits + sizeof digits - n, n);
}

// A name from the table, in quotes, as in a C string: quote and backslash
// escaped, control characters as \xNN.
void checker::put_quoted(const char *name) {
    static constexpr char hex[] = "0123456789abcdef";
    put("\"");
    for (const char *p = name; *p != '\0'; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if (u < 0x20 || u == 0x7f) {
            const char escape[4] = {'\\', 'x', hex[u >> 4], hex[u & 15]};
            put(escape, 4);
        } else {
            if (*p == '"' || *p == '\\') put("\\");
            put(p, 1);
        }
    }
    put("\"");
}

void checker::put_entry(const ox_mkn_enum_entry &e) {
    if (e.name_begin == e.name_end) {
        put("an entry with an empty name and ");
    } else {
        put("an entry ");
        put_quoted(e.name);
        put(" with ");
    }
    put_number(e.value);
}

void checker::put_item_name(const item &it) {
    if (it.name.length == 0)
        put("an enumerator without a name");
    else
        put(it.name, item_text_);
}

void checker::put_how_written(const item &it) {
    put_item_name(it);
    if (!it.has_initializer) return;
    put(" = ");
    put(it.initializer, item_text_);
}

std::size_t checker::put_shadow(std::size_t index) {
    const std::int32_t value = entries_[index].value;
    if (value < 0 || value > 0xffff) return 0;
    for (std::size_t j = 0; j < index; ++j) {
        if (entries_[j].value != value) continue;
        put("; the table names record ");
        put_number(value);
        put(" ");
        put_quoted(entries_[j].name);
        return line(entries_[j].name_begin);
    }
    // No earlier entry has the value: this entry names record value, and
    // takes it from a later entry that C gives that value too (a plain
    // decimal, which the table and C read alike).
    for (std::size_t j = index + 1; j < count_; ++j) {
        const ox_mkn_enum_entry &later = entries_[j];
        if (later.value != value || later.name_begin == later.name_end ||
            !plain_decimal(text_, later))
            continue;
        put("; so the table names record ");
        put_number(value);
        put(" ");
        put_quoted(entries_[index].name);
        put(", and ");
        put_quoted(later.name);
        put(" (line ");
        put_line_of(later.name_begin);
        put(") names no record");
        return line(later.name_begin);
    }
    return 0;
}

// --- the body -----------------------------------------------------------------

// Splits text[begin, end) into items at the commas C sees: outside comments,
// character and string literals, parentheses, brackets and braces.  A line
// whose first character other than white space (and comments) is "#" is a
// preprocessor line: it is kept apart and read as white space.
class body_reader {
public:
    body_reader(const char *text, std::size_t begin, std::size_t end, growable<item> *items,
                growable<char> *item_text, growable<body_directive> *directives,
                growable<char> *directive_text, blank_tally *blanks, std::size_t horizon,
                std::size_t *skipped, bool *failed)
        : text_(text),
          end_(end),
          i_(begin),
          items_(items),
          item_text_(item_text),
          directives_(directives),
          directive_text_(directive_text),
          blanks_(blanks),
          horizon_(horizon),
          skipped_(skipped),
          failed_(failed) {
        start_item(begin);
        // Whether only white space stands between the start of the line and here.
        std::size_t back = begin;
        while (back > 0 && text[back - 1] != '\n' && is_white_space(text[back - 1])) --back;
        line_blank_ = back == 0 || text[back - 1] == '\n';
    }

    void read() {
        while (i_ < end_ && !*failed_)
            if (!skip_directive() && !skip_comment() && !copy_literal()) take(text_[i_++]);
        finish(end_, false);
    }

private:
    void start_item(std::size_t at) {
        current_ =
            item{at,   0,    0, false, false, {}, {},
                 none, none, 0, 0,     0,     0,  c_constant{false, 0, c_constant_not_evaluated}};
        text_mark_ = item_text_->size();
        in_initializer_ = false;
        pending_space_ = false;
    }

    // One character of the item's name or initializer; white space collapsed.
    void put(char c, std::size_t at) {
        span &part = in_initializer_ ? current_.initializer : current_.name;
        if (is_white_space(c)) {
            pending_space_ = part.length != 0;
            return;
        }
        if (part.length == 0) {
            (in_initializer_ ? current_.initializer_at : current_.name_at) = at;
            part.at = item_text_->size();
        }
        if (pending_space_) push(' ', &part);
        pending_space_ = false;
        push(c, &part);
    }
    void push(char c, span *part) {
        if (item_text_->push(c))
            ++part->length;
        else
            *failed_ = true;
    }

    // The item ends at `at`, with a comma or at the body's end.
    void finish(std::size_t at, bool comma) {
        current_.end = at;
        current_.comma = comma;
        if (!current_.has_initializer) current_.equals = at;
        // A comma with no enumerator before it names no entry and needs no
        // item past the listed ones: it is only counted.
        if (current_.blank() && comma && blanks_->listed == repeats_listed) {
            if (blanks_->more++ == 0) blanks_->first_more_at = at;
        } else if (current_.blank()) {
            if (comma) ++blanks_->listed;
            if (!items_->push(current_)) *failed_ = true;
        } else {
            evaluate();
            keep();
        }
        start_item(at + 1);
    }

    // The value C gives the item: its initializer's, or the one before plus
    // one (0 for the first).
    void evaluate() {
        c_constant &c = current_.constant;
        if (current_.has_initializer)
            c = read_c_constant(item_text_->data() + current_.initializer.at,
                                current_.initializer.length);
        else if (first_)
            c = c_constant{true, 0, nullptr};
        else if (previous_.has_value && previous_.value < INT64_MAX)
            c = c_constant{true, previous_.value + 1, nullptr};
        first_ = false;
        previous_ = c;
    }

    // An item that begins past every token of the table's entries has no
    // entry and holds no entry's value: C's enumerators there are lost to
    // the table, and only the first, the last and their count are told.  So
    // of a run of them one (the latest) is kept in place of the one before,
    // and its text in place of that one's.
    void keep() {
        const bool past = current_.begin >= horizon_;
        if (past && current_.comma && latest_ != none && latest_ + 1 == items_->size() &&
            latest_text_ + latest_length_ == text_mark_) {
            const std::size_t length = item_text_->size() - text_mark_;
            char *base = item_text_->data();
            std::memmove(base + latest_text_, base + text_mark_, length);
            const std::size_t shift = text_mark_ - latest_text_;
            if (current_.name.length != 0) current_.name.at -= shift;
            if (current_.initializer.length != 0) current_.initializer.at -= shift;
            item_text_->shrink(latest_text_ + length);
            (*items_)[latest_] = current_;
            latest_length_ = length;
            ++*skipped_;
            return;
        }
        if (!items_->push(current_)) {
            *failed_ = true;
            return;
        }
        latest_ = past && current_.comma && past_seen_++ != 0 ? items_->size() - 1 : none;
        latest_text_ = text_mark_;
        latest_length_ = item_text_->size() - text_mark_;
    }

    // A preprocessor line, with its continuation lines.
    bool skip_directive() {
        if (text_[i_] != '#' || !line_blank_) return false;
        std::size_t j = i_;
        while (j < end_ && text_[j] != '\n') j += (text_[j] == '\\' && j + 1 < end_) ? 2 : 1;
        if (j > end_) j = end_;
        body_directive d{i_, j, {}};
        std::size_t b = i_;
        std::size_t e = j;
        while (e > b && is_white_space(text_[e - 1])) --e;
        d.text.at = directive_text_->size();
        bool space = false;
        for (; b < e; ++b) {
            if (is_white_space(text_[b])) {
                space = true;
                continue;
            }
            if ((space && !directive_text_->push(' ')) || !directive_text_->push(text_[b]))
                *failed_ = true;
            space = false;
        }
        d.text.length = directive_text_->size() - d.text.at;
        if (!directives_->push(d)) *failed_ = true;
        put(' ', i_);
        i_ = j;
        return true;
    }

    // A comment reads as white space; one that never closes runs to the end.
    bool skip_comment() {
        if (text_[i_] != '/' || i_ + 1 >= end_) return false;
        if (text_[i_ + 1] == '/') {
            const void *lf = std::memchr(text_ + i_ + 2, '\n', end_ - (i_ + 2));
            put(' ', i_);
            i_ = lf == nullptr ? end_
                               : static_cast<std::size_t>(static_cast<const char *>(lf) - text_);
            return true;
        }
        if (text_[i_ + 1] == '*') {
            put(' ', i_);
            std::size_t k = i_ + 2;
            while (k + 1 < end_ && !(text_[k] == '*' && text_[k + 1] == '/')) ++k;
            i_ = k + 1 < end_ ? k + 2 : end_;
            return true;
        }
        return false;
    }

    // A character or string literal, copied whole: no comma inside counts.
    bool copy_literal() {
        const char quote = text_[i_];
        if (quote != '\'' && quote != '"') return false;
        std::size_t j = i_ + 1;
        while (j < end_ && text_[j] != quote && text_[j] != '\n') j += text_[j] == '\\' ? 2 : 1;
        if (j > end_) j = end_;
        if (j < end_ && text_[j] == quote) ++j;
        for (std::size_t k = i_; k < j; ++k) put(text_[k], k);
        line_blank_ = false;
        i_ = j;
        return true;
    }

    // Any other character, which i_ has just passed.
    void take(char c) {
        const std::size_t at = i_ - 1;
        if (is_white_space(c)) {
            if (c == '\n') line_blank_ = true;
            put(' ', at);
            return;
        }
        line_blank_ = false;
        if (c == '(' || c == '[' || c == '{') {
            ++depth_;
        } else if ((c == ')' || c == ']' || c == '}') && depth_ > 0) {
            --depth_;
        } else if (c == ',' && depth_ == 0) {
            finish(at, true);
            return;
        } else if (c == '=' && depth_ == 0 && !current_.has_initializer) {
            current_.has_initializer = true;
            current_.equals = at;
            in_initializer_ = true;
            pending_space_ = false;
            return;
        }
        put(c, at);
    }

    const char *text_;
    std::size_t end_;
    std::size_t i_;
    growable<item> *items_;
    growable<char> *item_text_;
    growable<body_directive> *directives_;
    growable<char> *directive_text_;
    blank_tally *blanks_;
    std::size_t horizon_;   // past every token of the table's entries
    std::size_t *skipped_;  // lost items replaced by a later one
    bool *failed_;
    item current_{};
    std::size_t text_mark_ = 0;  // where the current item's text begins
    bool first_ = true;
    c_constant previous_{false, 0, nullptr};
    std::size_t latest_ = none;  // the latest item kept past the horizon, when replaceable
    std::size_t latest_text_ = 0, latest_length_ = 0;
    std::size_t past_seen_ = 0;
    bool in_initializer_ = false;
    bool pending_space_ = false;
    bool line_blank_ = false;
    std::size_t depth_ = 0;
};

void checker::read_body(std::size_t begin, std::size_t end) {
    // Past every token an entry was read from.
    std::size_t horizon = begin;
    for (std::size_t i = 0; i < count_; ++i) {
        if (entries_[i].name_end > horizon) horizon = entries_[i].name_end;
        if (entries_[i].value_end > horizon) horizon = entries_[i].value_end;
    }
    body_reader(text_, begin, end, &items_, &item_text_, &body_directives_, &directive_text_,
                &blanks_, horizon, &lost_skipped_, &failed_)
        .read();
}

// --- the checks -----------------------------------------------------------------

void checker::report_no_declaration() {
    // Each accepted type name once, the caller's first.
    const std::size_t d = begin_whole(ox_mkn_name_warning_no_declaration);
    put("no declaration of the record names (an enumeration body in braces followed by ");
    if (type_name_ != nullptr && std::strcmp(type_name_, "T3A_MknDataName_ID") == 0) {
        put("T3A_MknDataName_ID or ox_mkn_dnid");
    } else {
        if (type_name_ != nullptr && std::strcmp(type_name_, "ox_mkn_dnid") != 0) {
            put(type_name_);
            put(", ");
        }
        put("ox_mkn_dnid or T3A_MknDataName_ID");
    }
    put("), so no record is named");
    end(d);
}

void checker::report_hidden(std::size_t chosen) {
    std::size_t listed = 0;
    const std::size_t chosen_line = chosen == none ? 0 : line(declarations_[chosen].type_name);
    for (std::size_t n = declarations_.size(); n-- > 0;) {  // in text order
        const declaration_site &s = declarations_[n];
        cover what = cover::comment;
        if (!hidden(s, &what)) continue;
        if (listed++ == repeats_listed) {
            std::size_t more = 1;
            for (std::size_t m = n; m-- > 0;) more += hidden(declarations_[m], &what) ? 1 : 0;
            const std::size_t d = begin(s.type_name, ox_mkn_name_warning_hidden, chosen_line);
            put_number(static_cast<std::int64_t>(more));
            put(" more declarations inside comments or literals, from this line on, name no "
                "record either");
            end(d);
            return;
        }
        const std::size_t d = begin(s.type_name, ox_mkn_name_warning_hidden, chosen_line);
        put("this declaration of ");
        put(text_ + s.type_name, s.type_name_length);
        put(what == cover::comment          ? " is inside a comment"
            : what == cover::string_literal ? " is inside a string literal"
                                            : " is inside a character constant");
        put(", which C does not see, so it names no record");
        if (chosen != none) {
            put("; the names come from the one at line ");
            put_number(static_cast<std::int64_t>(chosen_line));
        }
        end(d);
    }
}

// Every earlier declaration C sees, which the chosen one replaced, nearest
// first.
void checker::report_replaced(std::size_t chosen) {
    constexpr std::size_t listed_at_most = 32;
    const std::size_t later = line(declarations_[chosen].type_name);
    std::size_t listed = 0;
    for (std::size_t n = chosen + 1; n < declarations_.size(); ++n) {
        const declaration_site &s = declarations_[n];
        cover what = cover::comment;
        if (hidden(s, &what)) continue;
        if (listed == listed_at_most) {
            const std::size_t d = begin(s.type_name, ox_mkn_name_warning_replaced, later);
            put("more declarations before this line are replaced as well");
            end(d);
            return;
        }
        ++listed;
        const std::size_t d = begin(s.type_name, ox_mkn_name_warning_replaced, later);
        put("this declaration of ");
        put(text_ + s.type_name, s.type_name_length);
        put(" is replaced by the one at line ");
        put_number(static_cast<std::int64_t>(later));
        put(", which gives the table");
        end(d);
    }
}

// The innermost preprocessor branch (an include guard aside) the declaration
// lies in: a compiler may not see it.
void checker::report_branch(const declaration_site &s) {
    const branch *inner = nullptr;
    for (std::size_t n = 0; n < branches_.size(); ++n) {
        const branch &b = branches_[n];
        if (!b.guard && b.begin < s.type_name && s.type_name < b.end &&
            (inner == nullptr || b.begin > inner->begin))
            inner = &b;
    }
    if (inner == nullptr) return;
    const std::size_t declared = line(s.type_name);
    const std::size_t d = begin(inner->begin, ox_mkn_name_warning_branch, declared);
    put("the names come from a declaration in this preprocessor branch (");
    put(inner->text, directive_text_);
    if (inner->begin != inner->group) {
        put(" of ");
        put(inner->group_text, directive_text_);
        put(" at line ");
        put_line_of(inner->group);
    }
    put("), which mknt does not evaluate: a compiler ");
    put(word_is(directive_text_, inner->text, "#if 0") ? "never takes it" : "may not take it");
    put(" (declaration at line ");
    put_number(static_cast<std::int64_t>(declared));
    put(")");
    end(d);
}

void checker::compare_body(const ox_mkn_enum_declaration &declaration) {
    count_ = name_table_count(table_);
    for (std::size_t i = 0; i < count_; ++i) name_table_entry(table_, i, &entries_[i]);
    read_body(declaration.body_begin, declaration.close_brace);
    if (failed_) return;
    match_entries();

    for (std::size_t k = 0; k < items_.size() && !failed_; ++k) {
        const item &it = items_[k];
        if (it.blank()) {
            if (it.comma) report_blank(it);  // else after a trailing comma
            continue;
        }
        const c_constant &constant = it.constant;
        if (it.named_count == 0) {
            report_without_entry(k, constant);
            continue;
        }
        compare_name(k);
        compare_value(k, constant);
    }
    if (blanks_.more != 0) {
        const std::size_t d = begin(blanks_.first_more_at, ox_mkn_name_warning_extra_entry);
        put_number(static_cast<std::int64_t>(blanks_.more));
        put(blanks_.more == 1 ? " more comma with no enumerator before it"
                              : " more commas with no enumerator before them");
        put(" (C refuses these), from this line on");
        end(d);
        const std::size_t left = unnamed_count_ - next_unnamed_;
        next_unnamed_ += blanks_.more < left ? blanks_.more : left;
    }
    for (; next_unnamed_ < unnamed_count_; ++next_unnamed_) {
        const std::size_t d = begin(declaration.close_brace, ox_mkn_name_warning_extra_entry);
        put("the table has ");
        put_entry(entries_[unnamed_[next_unnamed_]]);
        put(", which C does not have");
        end(d);
    }
    report_lost(declaration);
    report_directives();
}

void checker::match_entries() {
    for (std::size_t i = 0; i < count_; ++i) {
        const ox_mkn_enum_entry &e = entries_[i];
        item_of_[i] = none;
        if (e.name_begin == e.name_end) {
            unnamed_[unnamed_count_++] = i;
            continue;
        }
        // The last item that begins at or before the name.
        std::size_t lo = 0;
        std::size_t hi = items_.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (items_[mid].begin <= e.name_begin)
                lo = mid + 1;
            else
                hi = mid;
        }
        const std::size_t k = lo == 0 ? 0 : lo - 1;
        item &it = items_[k];
        if (e.name_begin < it.equals) {
            if (it.named_count++ == 0) it.named_first = i;
        } else {
            if (it.init_count++ == 0) it.init_first = i;
        }
        item_of_[i] = k;
    }
    for (std::size_t k = 0; k < items_.size(); ++k) {
        const item &it = items_[k];
        if (it.named_count != 0) last_named_ = k;
        if (it.init_count != 0 && it.init_first < first_extra_) first_extra_ = it.init_first;
        if (it.named_count > 1 && it.named_first + 1 < first_extra_)
            first_extra_ = it.named_first + 1;
    }
}

void checker::report_blank(const item &it) {
    const std::size_t d = begin(it.end, ox_mkn_name_warning_extra_entry);
    put("a comma with no enumerator before it (C refuses this)");
    if (next_unnamed_ < unnamed_count_) {
        put(", so the table has ");
        put_entry(entries_[unnamed_[next_unnamed_++]]);
    }
    end(d);
}

void checker::report_without_entry(std::size_t k, const c_constant &constant) {
    const item &it = items_[k];
    const std::size_t at = where(it);
    // Its name token became another entry's value.
    for (std::size_t i = 0; i < count_; ++i) {
        const ox_mkn_enum_entry &e = entries_[i];
        if (e.value_in_text == 1 && e.value_begin >= it.begin && e.value_begin < it.equals) {
            const std::size_t d = begin(at, ox_mkn_name_warning_no_entry, line(e.name_begin));
            put(it.name, item_text_);
            put(" has no entry: the table reads it as the value of ");
            put_quoted(e.name);
            end(d);
            return;
        }
    }
    if (last_named_ != none && k <= last_named_) {
        const std::size_t d = begin(at, ox_mkn_name_warning_no_entry);
        put(it.name, item_text_);
        put(" has no entry in the table");
        end(d);
        return;
    }
    if (it.comma) {
        if (lost_count_++ == 0) lost_first_ = k;
        lost_last_ = k;
        return;
    }
    const std::size_t d = begin(at, ox_mkn_name_warning_dropped);
    put(it.name, item_text_);
    put(" is dropped: no comma follows it, so the table has no entry for it");
    if (constant.has_value) {
        put(" (C gives it ");
        put_number(constant.value);
        put(")");
    }
    end(d);
}

bool checker::in_body_directive(std::size_t begin, std::size_t end) const {
    for (std::size_t n = 0; n < body_directives_.size(); ++n)
        if (begin < body_directives_[n].end && body_directives_[n].begin < end) return true;
    return false;
}

void checker::compare_name(std::size_t k) {
    const item &it = items_[k];
    const std::size_t at = where(it);
    const ox_mkn_enum_entry &e = entries_[it.named_first];
    const bool identifier = name_is_identifier(it);
    if ((!same_name(it, e.name) || !identifier) && !in_body_directive(e.name_begin, e.name_end)) {
        const std::size_t d = begin(at, ox_mkn_name_warning_renamed);
        put_item_name(it);
        put(identifier ? " is named " : " is no C identifier (C refuses it); the table names it ");
        put_quoted(e.name);
        if (identifier) put(" in the table");
        end(d);
    }
    for (std::size_t n = 1; n < it.named_count; ++n) {
        const ox_mkn_enum_entry &extra = entries_[it.named_first + n];
        const std::size_t d = begin(extra.name_begin, ox_mkn_name_warning_extra_entry);
        put("the table has ");
        put_entry(extra);
        put(", which C does not have");
        end(d);
    }
}

// Whether the digits the table read its value from are more than the value it
// holds (it saturates at 2147483647).
bool saturated(const char *text, const ox_mkn_enum_entry &e) {
    if (e.value != INT32_MAX || e.value_in_text != 1) return false;
    std::size_t i = e.value_begin;
    while (i < e.value_end && text[i] == '0') ++i;
    std::size_t digits = 0;
    while (i + digits < e.value_end && is_decimal_digit(text[i + digits])) ++digits;
    return digits > 10 || (digits == 10 && std::memcmp(text + i, "2147483647", 10) > 0);
}

void checker::compare_value(std::size_t k, const c_constant &constant) {
    const item &it = items_[k];
    const ox_mkn_enum_entry &e = entries_[it.named_first];
    if (!it.has_initializer) {
        compare_implicit_value(k, constant);
        return;
    }
    const bool read_here =
        e.value_in_text == 1 && e.value_begin >= it.equals && e.value_begin < it.end;
    const bool differs = !constant.has_value || constant.value != e.value;
    chain_warning_ = none;
    if (read_here) {
        if (differs) report_value_read(k, constant);
        return;
    }
    if (differs || it.init_count != 0) report_value_not_read(k, constant);
}

void checker::compare_implicit_value(std::size_t k, const c_constant &constant) {
    const item &it = items_[k];
    const std::size_t index = it.named_first;
    const ox_mkn_enum_entry &e = entries_[index];
    if (!constant.has_value || constant.value == e.value) return;
    if (chain_warning_ != none) {
        ++drafts_[chain_warning_].followers;
        return;
    }
    const std::size_t d = begin(where(it), ox_mkn_name_warning_read_otherwise);
    put_item_name(it);
    put(" is ");
    put_number(e.value);
    put(" in the table; C gives it ");
    put_number(constant.value);
    mark_tail(d);
    drafts_[d].related = put_shadow(index);
    end(d);
}

void checker::report_value_read(std::size_t k, const c_constant &constant) {
    const item &it = items_[k];
    const std::size_t index = it.named_first;
    const ox_mkn_enum_entry &e = entries_[index];
    chain_warning_ = drafts_.size();
    const std::size_t d = begin(where(it), constant.has_value ? ox_mkn_name_warning_read_otherwise
                                                              : ox_mkn_name_warning_not_evaluated);
    put_how_written(it);
    put(" is read as ");
    put_number(e.value);
    if (constant.has_value) {
        put("; C gives it ");
        put_number(constant.value);
    } else {
        put(saturated(text_, e) ? ", the largest value the table holds: its leading digits "
                                  "are more ("
                                : ", its leading digits (");
        put(constant.why_not);
        put(")");
    }
    mark_tail(d);
    drafts_[d].related = put_shadow(index);
    if (it.init_count != 0) {
        put("; the table has ");
        for (std::size_t n = 0; n < it.init_count; ++n) {
            if (n != 0) put(", ");
            put_entry(entries_[it.init_first + n]);
        }
        put(" as well");
    }
    end(d);
}

void checker::report_value_not_read(std::size_t k, const c_constant &constant) {
    const item &it = items_[k];
    const ox_mkn_enum_entry &e = entries_[it.named_first];
    chain_warning_ = drafts_.size();
    const std::size_t d = begin(where(it), constant.has_value ? ox_mkn_name_warning_read_otherwise
                                                              : ox_mkn_name_warning_not_evaluated);
    put_how_written(it);
    put(": the value is not read");
    if (!constant.has_value) {
        put(" (");
        put(constant.why_not);
        put(")");
    }
    put(", so the table gives it ");
    put_number(e.value);
    for (std::size_t n = 0; n < it.init_count; ++n) {
        put(n == 0 ? " and has " : ", ");
        put_entry(entries_[it.init_first + n]);
    }
    if (constant.has_value) {
        put("; C gives it ");
        put_number(constant.value);
    }
    end(d);
}

void checker::report_lost(const ox_mkn_enum_declaration &declaration) {
    if (lost_count_ == 0) return;
    lost_count_ += lost_skipped_;
    const item &first_lost = items_[lost_first_];
    const item &last_lost = items_[lost_last_];
    const bool one = lost_count_ == 1;
    const auto put_which = [&] {
        if (one) {
            put(first_lost.name, item_text_);
            return;
        }
        put("the ");
        put_number(static_cast<std::int64_t>(lost_count_));
        put(" enumerators from ");
        put(first_lost.name, item_text_);
        put(" to ");
        put(last_lost.name, item_text_);
        put(" (line ");
        put_line_of(where(last_lost));
        put(")");
    };
    if (declaration.comma_count >= 256) {
        const std::size_t kept = declaration.comma_count % 256;
        const std::size_t d =
            begin(where(first_lost), ox_mkn_name_warning_wrapped, line(where(last_lost)));
        put("the body has ");
        put_number(static_cast<std::int64_t>(declaration.comma_count));
        put(" commas, counted modulo 256: the table has ");
        if (kept == 0) {
            put("no entries");
        } else {
            put_number(static_cast<std::int64_t>(kept));
            put(kept == 1 ? " entry" : " entries");
        }
        put(", and ");
        put_which();
        put(one ? " is" : " are");
        put(" not in it");
        end(d);
        return;
    }
    const std::size_t extra_line =
        first_extra_ == none ? 0 : line(entries_[first_extra_].name_begin);
    const std::size_t d = begin(where(first_lost), ox_mkn_name_warning_run_out, extra_line);
    put_which();
    put(one ? " has no entry: the table's entries run out before it"
            : " have no entry: the table's entries run out before them");
    if (first_extra_ != none) {
        put(", used up by text that is no enumerator (line ");
        put_number(static_cast<std::int64_t>(extra_line));
        put(")");
    }
    end(d);
}

void checker::report_directives() {
    for (std::size_t n = 0; n < body_directives_.size() && !failed_; ++n) {
        const body_directive &bd = body_directives_[n];
        if (n == repeats_listed) {
            const std::size_t d = begin(bd.begin, ox_mkn_name_warning_directive);
            put_number(static_cast<std::int64_t>(body_directives_.size() - n));
            put(" more preprocessor lines, from this line on, are not preprocessed either");
            end(d);
            return;
        }
        const std::size_t d = begin(bd.begin, ox_mkn_name_warning_directive);
        put(bd.text, directive_text_);
        put(" is not preprocessed: the table reads it as ");
        std::size_t found = none;
        for (std::size_t i = 0; i < count_ && found == none; ++i)
            if (entries_[i].name_begin < bd.end && bd.begin < entries_[i].name_end) found = i;
        if (found == none) {
            put("text that names no entry");
        } else {
            put("part of the name ");
            put_quoted(entries_[found].name);
            const item &it = items_[item_of_[found]];
            if (it.named_count != 0 && it.named_first == found && it.name.length != 0) {
                put(", the name of ");
                put(it.name, item_text_);
            }
        }
        end(d);
    }
}

void checker::report_values() {
    // An entry already warned about on its line (a value C reads otherwise,
    // text that is no enumerator) gets no second warning here.  The entries'
    // lines do not fall, so each warning's line is looked up among them.
    std::size_t entry_line[entries_at_most]{};
    bool warned[entries_at_most]{};
    for (std::size_t i = 0; i < count_; ++i) {
        entry_line[i] = line(entries_[i].name_begin);
        warned[i] = false;
    }
    for (std::size_t n = 0; n < drafts_.size(); ++n) {
        const std::size_t l = drafts_[n].line;
        std::size_t lo = 0;
        std::size_t hi = count_;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (entry_line[mid] < l)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (; lo < count_ && entry_line[lo] == l; ++lo) warned[lo] = true;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        const ox_mkn_enum_entry &e = entries_[i];
        const bool named = is_identifier(e.name, std::strlen(e.name)) && !warned[i];
        if (!named) continue;
        if (e.value < 0 || e.value > 0xFFFF) {
            const std::size_t d = begin(e.name_begin, ox_mkn_name_warning_no_name_id);
            put_quoted(e.name);
            put(" is ");
            put_number(e.value);
            put(", which is no name id (0 to 65535): the library names no record by it");
            end(d);
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (entries_[j].name_begin == entries_[j].name_end ||
                std::strcmp(entries_[j].name, e.name) != 0)
                continue;
            const std::size_t first_line = line(entries_[j].name_begin);
            const std::size_t d =
                begin(e.name_begin, ox_mkn_name_warning_declared_twice, first_line);
            put_quoted(e.name);
            put(" is declared again (C refuses this; line ");
            put_number(static_cast<std::int64_t>(first_line));
            put(" has the first): --name ");
            put(e.name);
            put(" takes the first, ");
            put_number(entries_[j].value);
            end(d);
            break;
        }
    }
}

// Puts the drafts in the order of their lines: a counting sort, stable.
bool checker::sort_drafts() {
    const std::size_t lines = line_feeds_.size() + 2;
    growable<std::size_t> start(memory_, heap_use::check);
    for (std::size_t l = 0; l <= lines; ++l)
        if (!start.push(0)) return false;
    for (std::size_t n = 0; n < drafts_.size(); ++n) ++start[drafts_[n].line + 1];
    for (std::size_t l = 1; l <= lines; ++l) start[l] += start[l - 1];
    for (std::size_t n = 0; n < drafts_.size(); ++n)
        if (!order_.push(0)) return false;
    for (std::size_t n = 0; n < drafts_.size(); ++n) order_[start[drafts_[n].line]++] = n;
    return true;
}

// The note on the enumerators whose implicit values follow a wrong one.
bool checker::append_followers(std::size_t followers) {
    if (followers == 0) return true;
    if (followers == 1) {
        const char *note = " (the enumerator after it, without a value of its own, is off too)";
        return finished_.append(note, std::strlen(note));
    }
    char digits[24];
    std::size_t count = 0;
    for (std::size_t f = followers; f != 0; f /= 10)
        digits[count++] = static_cast<char>('0' + f % 10);
    const char *a = " (the ";
    const char *b = " enumerators after it, without values of their own, are off too)";
    bool ok = finished_.append(a, std::strlen(a));
    for (std::size_t c = count; c-- > 0 && ok;) ok = finished_.push(digits[c]);
    return ok && finished_.append(b, std::strlen(b));
}

// Writes each finished message, in order, then passes them on: every message
// is written before the first is passed on, so that a shortage of memory
// passes none.
bool checker::finish(ox_mkn_name_warning_fn warn, void *context, bool *stopped) {
    if (failed_ || !sort_drafts()) return false;
    growable<span> spans(memory_, heap_use::check);
    for (std::size_t n = 0; n < drafts_.size(); ++n) {
        const draft &d = drafts_[order_[n]];
        span s{finished_.size(), 0};
        bool ok = finished_.append(messages_.data() + d.message_at, d.tail_at - d.message_at) &&
                  append_followers(d.followers) &&
                  finished_.append(messages_.data() + d.tail_at, d.end_at - d.tail_at);
        s.length = finished_.size() - s.at;
        ok = ok && finished_.push('\0') && spans.push(s);
        if (!ok) return false;
    }
    for (std::size_t n = 0; n < drafts_.size() && warn != nullptr; ++n) {
        const draft &d = drafts_[order_[n]];
        const ox_mkn_name_warning w{d.kind, d.line, finished_.data() + spans[n].at, spans[n].length,
                                    d.related};
        if (warn(context, &w) != 0) {
            *stopped = true;
            return true;
        }
    }
    return true;
}

// The declaration C sees that is chosen: the last one of the caller's type
// name, else the last one (*unused: a type name was given and declares none);
// none when C sees no declaration.
std::size_t checker::choose(bool *unused) const {
    std::size_t last_seen = none;
    for (std::size_t n = 0; n < declarations_.size(); ++n) {
        cover what = cover::comment;
        if (hidden(declarations_[n], &what)) continue;
        if (last_seen == none) last_seen = n;
        if (type_name_ == nullptr || declarations_[n].type_name_kind == ox_mkn_type_name_caller)
            return n;
    }
    *unused = last_seen != none;
    return last_seen;
}

// The table of the chosen declaration, read from the prefix that ends with
// its type name, and everything said about it.
ox_mkn_result checker::read_chosen(std::size_t chosen, bool type_name_unused,
                                   std::size_t end_of_prefix) {
    const declaration_site &s = declarations_[chosen];
    table_ = read_name_table(text_, end_of_prefix, type_name_, memory_,
                             name_table_detail::with_earlier_declaration);
    ox_mkn_enum_declaration declaration{};
    // Only a shortage of memory makes the reader take another declaration.
    if (!name_table_declaration(table_, &declaration) || declaration.type_name != s.type_name)
        return ox_mkn_no_memory;
    // A name whose copy lacked memory reads as empty: not the table.
    for (std::uint32_t i = 0; i < table_->count; ++i) {
        const name_entry &e = table_->entries[i];
        if (e.name == nullptr && e.name_begin != e.name_end) return ox_mkn_no_memory;
    }
    if (type_name_unused) {
        const std::size_t d = begin(s.type_name, ox_mkn_name_warning_type_name_unused);
        put("--enum ");
        put(type_name_);
        put(": the header has no declaration of ");
        put(type_name_);
        put(", so the names come from this declaration of ");
        put(text_ + s.type_name, s.type_name_length);
        end(d);
    }
    report_replaced(chosen);
    report_hidden(chosen);
    report_branch(s);
    compare_body(declaration);
    report_values();
    return ox_mkn_ok;
}

ox_mkn_result checker::run(ox_mkn_enum_table **table, std::size_t *prefix_end,
                           ox_mkn_name_warning_fn warn, void *context) {
    lex();
    if (!failed_) read_conditionals();
    if (!failed_ && !list_declarations(text_, length_, type_name_, memory_, &declarations_))
        failed_ = true;
    if (failed_) return ox_mkn_no_memory;

    bool type_name_unused = false;
    const std::size_t chosen = choose(&type_name_unused);
    std::size_t end_of_prefix = 0;
    if (chosen == none) {
        report_no_declaration();
        report_hidden(none);
    } else {
        const declaration_site &s = declarations_[chosen];
        end_of_prefix = chosen == 0 ? length_ : s.type_name + s.type_name_length;
        const ox_mkn_result read = read_chosen(chosen, type_name_unused, end_of_prefix);
        if (read != ox_mkn_ok) return read;
    }
    bool stopped = false;
    if (!finish(warn, context, &stopped)) return ox_mkn_no_memory;
    if (stopped) return ox_mkn_stopped;
    if (table != nullptr) {
        *table = table_;
        table_ = nullptr;
    }
    if (prefix_end != nullptr) *prefix_end = end_of_prefix;
    return ox_mkn_ok;
}

}  // namespace

ox_mkn_result read_names(const char *header_text, std::size_t length, const char *type_name,
                         ox_mkn_enum_table **table, std::size_t *prefix_end,
                         ox_mkn_name_warning_fn warn, void *context, const heap &memory) {
    if (header_text == nullptr && length != 0) return ox_mkn_bad_argument;
    if (header_text != nullptr) {
        const void *nul = std::memchr(header_text, '\0', length);
        if (nul != nullptr)
            length = static_cast<std::size_t>(static_cast<const char *>(nul) - header_text);
    } else {
        header_text = "";
    }
    checker c(header_text, length, type_name, memory);
    return c.run(table, prefix_end, warn, context);
}

}  // namespace ox_mkn
