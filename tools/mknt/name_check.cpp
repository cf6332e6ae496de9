#include "name_check.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "c_constant.hpp"
#include "io.hpp"
#include "report.hpp"

namespace mknt {

namespace {

// Line numbers of positions in the header text.
class line_index {
public:
    explicit line_index(std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') line_feeds_.push_back(i);
    }
    std::size_t line(std::size_t position) const {
        return 1 + static_cast<std::size_t>(
                       std::lower_bound(line_feeds_.begin(), line_feeds_.end(), position) -
                       line_feeds_.begin());
    }

private:
    std::vector<std::size_t> line_feeds_;
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

// The text between two top-level commas of a body (or a comma and an end),
// as C reads it.
struct item {
    std::size_t begin = 0, end = 0;  // end: the comma after it, or the end of the body
    std::size_t equals = 0;          // the "=" before the initializer, else end
    bool comma = false;              // a comma follows it
    // The name and the initializer without comments and preprocessor lines,
    // white space collapsed to one space, trimmed; and where each begins.
    std::string name, initializer;
    std::size_t name_at = none, initializer_at = none;
    bool has_initializer = false;

    bool blank() const { return name.empty() && !has_initializer; }
};

struct directive {
    std::size_t begin, end;  // end: the line feed that ends it (or the body's end)
    std::string text;        // white space collapsed
};

struct body_reading {
    std::vector<item> items;
    std::vector<directive> directives;
};

std::string collapse_white_space(std::string_view s) {
    std::string out;
    bool space = false;
    for (const char c : trim(s)) {
        if (is_space(c)) {
            space = true;
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Splits text[begin, end) into items at the commas C sees: outside comments,
// character and string literals, parentheses, brackets and braces.  A line
// whose first character other than white space (and comments) is "#" is a
// preprocessor line: it is kept apart and read as white space.
class body_reader {
public:
    body_reader(std::string_view text, std::size_t begin, std::size_t end)
        : text_(text), end_(end), i_(begin) {
        current_.begin = begin;
        // Whether only white space stands between the start of the line and here.
        std::size_t back = begin;
        while (back > 0 && text[back - 1] != '\n' && is_space(text[back - 1])) --back;
        line_blank_ = back == 0 || text[back - 1] == '\n';
    }

    body_reading read() && {
        while (i_ < end_) {
            if (!skip_directive() && !skip_comment() && !copy_literal()) take(text_[i_++]);
        }
        finish(end_, false);
        return std::move(reading_);
    }

private:
    // One character of the item's name or initializer; white space collapsed.
    void put(char c, std::size_t at) {
        std::string &part = in_initializer_ ? current_.initializer : current_.name;
        if (is_space(c)) {
            pending_space_ = !part.empty();
            return;
        }
        if (part.empty()) (in_initializer_ ? current_.initializer_at : current_.name_at) = at;
        if (pending_space_) part.push_back(' ');
        pending_space_ = false;
        part.push_back(c);
    }

    // The item ends at `at`, with a comma or at the body's end.
    void finish(std::size_t at, bool comma) {
        current_.end = at;
        current_.comma = comma;
        if (!current_.has_initializer) current_.equals = at;
        reading_.items.push_back(std::move(current_));
        current_ = item{};
        current_.begin = at + 1;
        in_initializer_ = false;
        pending_space_ = false;
    }

    // A preprocessor line, with its continuation lines.
    bool skip_directive() {
        if (text_[i_] != '#' || !line_blank_) return false;
        std::size_t j = i_;
        while (j < end_ && text_[j] != '\n') j += (text_[j] == '\\' && j + 1 < end_) ? 2 : 1;
        j = std::min(j, end_);
        reading_.directives.push_back({i_, j, collapse_white_space(text_.substr(i_, j - i_))});
        put(' ', i_);
        i_ = j;
        return true;
    }

    // A comment reads as white space; one that never closes runs to the end.
    bool skip_comment() {
        if (text_[i_] != '/' || i_ + 1 >= end_) return false;
        const std::string_view body = text_.substr(0, end_);
        if (text_[i_ + 1] == '/') {
            const std::size_t line_feed = body.find('\n', i_ + 2);
            put(' ', i_);
            i_ = line_feed == std::string_view::npos ? end_ : line_feed;
            return true;
        }
        if (text_[i_ + 1] == '*') {
            const std::size_t close = body.find("*/", i_ + 2);
            put(' ', i_);
            i_ = close == std::string_view::npos ? end_ : close + 2;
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
        j = std::min(j, end_);
        if (j < end_ && text_[j] == quote) ++j;
        for (std::size_t k = i_; k < j; ++k) put(text_[k], k);
        line_blank_ = false;
        i_ = j;
        return true;
    }

    // Any other character, which i_ has just passed.
    void take(char c) {
        const std::size_t at = i_ - 1;
        if (is_space(c)) {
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

    std::string_view text_;
    std::size_t end_;
    std::size_t i_;
    body_reading reading_;
    item current_;
    bool in_initializer_ = false;
    bool pending_space_ = false;
    bool line_blank_ = false;
    std::size_t depth_ = 0;
};

body_reading read_body(std::string_view text, std::size_t begin, std::size_t end) {
    return body_reader(text, begin, end).read();
}

// A name from the table, in quotes, as in a C string: quote and backslash
// escaped, control characters as \xNN.
std::string quoted_name(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        } else {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string entry_text(const ox_mkn_enum_entry &entry) {
    if (entry.name_begin == entry.name_end)
        return "an entry with an empty name and " + std::to_string(entry.value);
    return "an entry " + quoted_name(entry.name) + " with " + std::to_string(entry.value);
}

// Where an enumerator is: its name, else its initializer, else its "=".
std::size_t where(const item &it) {
    if (it.name_at != none) return it.name_at;
    return it.initializer_at != none ? it.initializer_at : it.equals;
}

std::string how_written(const item &it) {
    const std::string name = it.name.empty() ? "an enumerator without a name" : it.name;
    return it.has_initializer ? name + " = " + it.initializer : name;
}

// A warning in the making: value warnings get the count of the enumerators
// after them whose implicit values are off as a consequence.
struct draft {
    std::size_t line;
    std::string message;
    std::size_t followers = 0;
    std::string tail;  // what follows the note on the followers
};

// The length of the accepted type name that text has at `at`, tried in the
// library's order (the caller's name first); 0 when none.
std::size_t type_name_length_at(std::string_view text, std::size_t at, std::string_view enum_name) {
    for (const std::string_view name :
         {enum_name, std::string_view("ox_mkn_dnid"), std::string_view("T3A_MknDataName_ID")})
        if (!name.empty() && text.substr(at).starts_with(name)) return name.size();
    return 0;
}

// The declaration the library takes from text (up to its first NUL).
std::optional<ox_mkn_enum_declaration> last_declaration(const std::string &text,
                                                        std::string_view enum_name) {
    const std::string name(enum_name);
    ox_mkn_enum_table *table =
        ox_mkn_read_name_table(text.c_str(), name.empty() ? nullptr : name.c_str());
    if (table == nullptr) return std::nullopt;
    ox_mkn_enum_declaration declaration{};
    ox_mkn_name_table_declaration(table, &declaration);
    ox_mkn_free_name_table(table);
    return declaration;
}

// One branch of a preprocessor conditional: from its directive (#if,
// #ifdef, #ifndef, #elif..., #else) to the next directive of the same group.
struct branch {
    std::size_t begin, end;  // end: the next directive of the group, or the text's end
    std::string text;        // the branch's directive, white space collapsed
    std::size_t group = 0;   // where the group's #if... begins
    std::string group_text;  // that directive
    bool guard = false;      // #ifndef X then #define X and no other branch
};

// A preprocessor line: "#" first on a line outside comments, with its
// continuation lines.
struct line_directive {
    std::size_t begin;
    std::string text;      // white space collapsed
    std::string keyword;   // "if", "ifdef", "else", ...
    std::string argument;  // the identifier after the keyword, if any
};

// The identifier at text[at...] after any spaces; at moves past it.
std::string next_word(std::string_view text, std::size_t &at) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t begin = at;
    while (at < text.size() && is_identifier_char(text[at])) ++at;
    return std::string(text.substr(begin, at - begin));
}

line_directive read_directive(std::string_view text, std::size_t begin, std::size_t end) {
    line_directive d{begin, collapse_white_space(text.substr(begin, end - begin)), {}, {}};
    std::size_t at = 1;
    d.keyword = next_word(d.text, at);
    d.argument = next_word(d.text, at);
    return d;
}

// Where a comment or a character or string literal starting at text[i]
// ends; i itself when none starts there.
std::size_t skip_comment_or_literal(std::string_view text, std::size_t i) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
        const bool line = text[i + 1] == '/';
        const std::size_t close = text.find(line ? "\n" : "*/", i + 2);
        return close == std::string_view::npos ? text.size() : close + (line ? 0 : 2);
    }
    if (c != '"' && c != '\'') return i;
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
    return std::min(j + 1, text.size());
}

std::vector<line_directive> line_directives(std::string_view text) {
    std::vector<line_directive> directives;
    bool line_blank = true;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t after = skip_comment_or_literal(text, i); after != i) {
            line_blank = line_blank && text[i] == '/';
            i = after;
            continue;
        }
        if (text[i] == '#' && line_blank) {
            std::size_t j = i;
            while (j < text.size() && text[j] != '\n')
                j += (text[j] == '\\' && j + 1 < text.size()) ? 2 : 1;
            j = std::min(j, text.size());
            directives.push_back(read_directive(text, i, j));
            i = j;
            continue;
        }
        if (text[i] == '\n')
            line_blank = true;
        else if (!is_space(text[i]))
            line_blank = false;
        ++i;
    }
    return directives;
}

// The conditional branches of text, as the preprocessor groups its lines.
std::vector<branch> conditional_branches(std::string_view text) {
    const std::vector<line_directive> directives = line_directives(text);
    std::vector<branch> branches;
    // By nesting depth: the group's first branch and its current one.
    std::vector<std::pair<std::size_t, std::size_t>> open;
    for (std::size_t n = 0; n < directives.size(); ++n) {
        const line_directive &d = directives[n];
        const std::string &k = d.keyword;
        if (k == "if" || k == "ifdef" || k == "ifndef") {
            // #ifndef X then #define X: an include guard, unless another
            // branch follows.
            const bool guard = k == "ifndef" && !d.argument.empty() && n + 1 < directives.size() &&
                               directives[n + 1].keyword == "define" &&
                               directives[n + 1].argument == d.argument;
            branches.push_back({d.begin, text.size(), d.text, d.begin, d.text, guard});
            open.emplace_back(branches.size() - 1, branches.size() - 1);
            continue;
        }
        if (open.empty()) continue;
        const bool next = k == "elif" || k == "elifdef" || k == "elifndef" || k == "else";
        if (!next && k != "endif") continue;
        branches[open.back().second].end = d.begin;
        if (k == "endif") {
            open.pop_back();
            continue;
        }
        branch &group = branches[open.back().first];
        group.guard = false;
        const branch b{d.begin, text.size(), d.text, group.group, group.group_text, false};
        branches.push_back(b);
        open.back().second = branches.size() - 1;
    }
    return branches;
}

class checker {
public:
    checker(std::string_view text, const ox_mkn_enum_table *table, std::string_view enum_name)
        : text_(text), table_(table), enum_name_(enum_name), lines_(text) {}

    std::vector<name_warning> run();

private:
    void report_replaced(const ox_mkn_enum_declaration &declaration);
    // The innermost preprocessor branch (an include guard aside) the
    // declaration lies in: a compiler may not see it.
    void report_branch(const ox_mkn_enum_declaration &declaration);
    // The body read as C reads it, compared enumerator by enumerator.
    void compare_body(const ox_mkn_enum_declaration &declaration);
    // Each entry to the item its name token begins in: to its name, or to its
    // initializer (an entry that C does not have).
    void match_entries();
    void report_blank(const item &it);
    // An enumerator that no entry is named by.
    void report_without_entry(std::size_t k, std::optional<std::int64_t> c_value);
    void compare_name(std::size_t k);
    void compare_value(std::size_t k, const c_constant &constant);
    // The warning about an initializer (empty when the table agrees with
    // C), and its tail.
    std::pair<std::string, std::string> initializer_message(std::size_t k,
                                                            const c_constant &constant) const;
    // The enumerators after the last one with an entry.
    void report_lost(const ox_mkn_enum_declaration &declaration);
    void report_directives();
    // Entries no record can be named by (a value that is no name id), and
    // names the table holds more than once.
    void report_values();
    std::size_t add(std::size_t at, std::string message, std::string tail = {}) {
        drafts_.push_back({lines_.line(at), std::move(message), 0, std::move(tail)});
        return drafts_.size() - 1;
    }
    bool in_directive(std::size_t begin, std::size_t end) const {
        return std::any_of(directives_.begin(), directives_.end(),
                           [&](const directive &d) { return begin < d.end && d.begin < end; });
    }
    // "; the table names record V "X"" when an earlier entry has entry's
    // value, so that the lookup never reaches entry.
    std::string shadowed(std::size_t index) const;

    std::string_view text_;
    const ox_mkn_enum_table *table_;
    std::string_view enum_name_;
    line_index lines_;
    std::vector<ox_mkn_enum_entry> entries_;
    std::vector<directive> directives_;
    std::vector<draft> drafts_;
    std::vector<item> items_;
    // By item: the entries named by its name, and those in its initializer.
    std::vector<std::vector<std::size_t>> named_;
    std::vector<std::vector<std::size_t>> by_initializer_;
    std::vector<std::size_t> unnamed_;  // entries with an empty name
    std::size_t next_unnamed_ = 0;      // the next one a blank item accounts for
    std::vector<std::size_t> item_of_;  // by entry
    std::size_t last_named_ = none;     // the last item some entry is named by
    std::size_t first_extra_ = none;    // the first entry C does not have
    std::vector<std::size_t> lost_;     // enumerators after the last one with an entry
    std::size_t chain_warning_ = none;  // the value warning the implicit values follow
};

std::string checker::shadowed(std::size_t index) const {
    const std::int32_t value = entries_[index].value;
    if (value < 0 || value > 0xffff) return {};
    for (std::size_t j = 0; j < index; ++j)
        if (entries_[j].value == value)
            return "; the table names record " + std::to_string(value) + " " +
                   quoted_name(entries_[j].name);
    return {};
}

std::vector<name_warning> checker::run() {
    if (table_ == nullptr) {
        // Each accepted type name once, the caller's first.
        std::string names = "ox_mkn_dnid or T3A_MknDataName_ID";
        if (enum_name_ == "T3A_MknDataName_ID")
            names = "T3A_MknDataName_ID or ox_mkn_dnid";
        else if (!enum_name_.empty() && enum_name_ != "ox_mkn_dnid")
            names = std::string(enum_name_) + ", ox_mkn_dnid or T3A_MknDataName_ID";
        return {{0,
                 "no declaration of the record names (an enumeration body in braces followed "
                 "by " +
                     names + "), so no record is named"}};
    }
    // On a table the queries cannot fail (and the count bounds every entry
    // index), so their results are not looked at.
    ox_mkn_enum_declaration declaration{};
    ox_mkn_name_table_declaration(table_, &declaration);
    const std::string_view chosen =
        text_.substr(declaration.type_name, declaration.type_name_length);
    if (declaration.type_name_kind != ox_mkn_type_name_caller && !enum_name_.empty())
        add(declaration.type_name,
            "--enum " + std::string(enum_name_) + ": the header has no declaration of " +
                std::string(enum_name_) + ", so the names come from this declaration of " +
                std::string(chosen));
    report_replaced(declaration);
    report_branch(declaration);
    compare_body(declaration);
    report_values();
    std::stable_sort(drafts_.begin(), drafts_.end(),
                     [](const draft &a, const draft &b) { return a.line < b.line; });
    std::vector<name_warning> warnings;
    warnings.reserve(drafts_.size());
    for (draft &d : drafts_) {
        if (d.followers == 1)
            d.message += " (the enumerator after it, without a value of its own, is off too)";
        if (d.followers > 1)
            d.message += " (the " + std::to_string(d.followers) +
                         " enumerators after it, without values of their own, are off too)";
        warnings.push_back({d.line, d.message + d.tail});
    }
    return warnings;
}

// Every earlier declaration the table's one replaced, nearest first.  The
// library reports the nearest one; reading the text again up to the end of
// that one's type name gives the one before it, and so on.
void checker::report_replaced(const ox_mkn_enum_declaration &declaration) {
    constexpr int listed_at_most = 32;
    const std::string later = std::to_string(lines_.line(declaration.type_name));
    ox_mkn_enum_declaration current = declaration;
    for (int listed = 0; current.replaces_earlier == 1; ++listed) {
        const std::size_t at = current.earlier_type_name;
        if (listed == listed_at_most) {
            add(at, "more declarations before this line are replaced as well");
            return;
        }
        const std::string prefix(text_.substr(0, at + type_name_length_at(text_, at, enum_name_)));
        const std::optional<ox_mkn_enum_declaration> earlier = last_declaration(prefix, enum_name_);
        if (!earlier || earlier->type_name != at) {
            add(at, "this declaration is replaced by the one at line " + later);
            return;
        }
        add(at, "this declaration of " +
                    std::string(text_.substr(earlier->type_name, earlier->type_name_length)) +
                    " is replaced by the one at line " + later + ", which gives the table");
        current = *earlier;
    }
}

void checker::report_branch(const ox_mkn_enum_declaration &declaration) {
    const std::vector<branch> branches = conditional_branches(text_);
    const branch *inner = nullptr;
    for (const branch &b : branches)
        if (!b.guard && b.begin < declaration.type_name && declaration.type_name < b.end &&
            (inner == nullptr || b.begin > inner->begin))
            inner = &b;
    if (inner == nullptr) return;
    std::string which = inner->text;
    if (inner->begin != inner->group)
        which +=
            " of " + inner->group_text + " at line " + std::to_string(lines_.line(inner->group));
    const bool never = inner->text == "#if 0";
    add(inner->begin, "the names come from a declaration in this preprocessor branch (" + which +
                          "), which mknt does not evaluate: a compiler " +
                          (never ? "never takes it" : "may not take it") +
                          " (declaration at line " +
                          std::to_string(lines_.line(declaration.type_name)) + ")");
}

void checker::compare_body(const ox_mkn_enum_declaration &declaration) {
    body_reading body = read_body(text_, declaration.body_begin, declaration.close_brace);
    directives_ = std::move(body.directives);
    items_ = std::move(body.items);
    const std::size_t count = ox_mkn_name_table_count(table_);
    entries_.resize(count);
    for (std::size_t i = 0; i < count; ++i) ox_mkn_name_table_entry(table_, i, &entries_[i]);
    match_entries();

    std::optional<std::int64_t> previous;  // C's value of the enumerator before
    bool first = true;
    for (std::size_t k = 0; k < items_.size(); ++k) {
        const item &it = items_[k];
        if (it.blank()) {
            if (it.comma) report_blank(it);  // else after a trailing comma
            continue;
        }
        c_constant constant;
        if (it.has_initializer)
            constant = read_c_constant(it.initializer);
        else
            constant.value =
                first ? std::optional<std::int64_t>(0)
                      : (previous ? std::optional<std::int64_t>(*previous + 1) : std::nullopt);
        first = false;
        previous = constant.value;
        if (named_[k].empty()) {
            report_without_entry(k, constant.value);
            continue;
        }
        compare_name(k);
        compare_value(k, constant);
    }
    for (; next_unnamed_ < unnamed_.size(); ++next_unnamed_)
        add(declaration.close_brace, "the table has " +
                                         entry_text(entries_[unnamed_[next_unnamed_]]) +
                                         ", which C does not have");
    report_lost(declaration);
    report_directives();
}

void checker::match_entries() {
    const std::size_t count = entries_.size();
    named_.assign(items_.size(), {});
    by_initializer_.assign(items_.size(), {});
    item_of_.assign(count, none);
    for (std::size_t i = 0; i < count; ++i) {
        const ox_mkn_enum_entry &e = entries_[i];
        if (e.name_begin == e.name_end) {
            unnamed_.push_back(i);
            continue;
        }
        const auto after =
            std::upper_bound(items_.begin(), items_.end(), e.name_begin,
                             [](std::size_t at, const item &it) { return at < it.begin; });
        const auto k =
            static_cast<std::size_t>(after - items_.begin()) - (after == items_.begin() ? 0 : 1);
        (e.name_begin < items_[k].equals ? named_[k] : by_initializer_[k]).push_back(i);
        item_of_[i] = k;
    }
    for (std::size_t k = 0; k < items_.size(); ++k) {
        if (!named_[k].empty()) last_named_ = k;
        for (const std::size_t i : by_initializer_[k]) first_extra_ = std::min(first_extra_, i);
        for (std::size_t n = 1; n < named_[k].size(); ++n)
            first_extra_ = std::min(first_extra_, named_[k][n]);
    }
}

void checker::report_blank(const item &it) {
    std::string message = "a comma with no enumerator before it (C refuses this)";
    if (next_unnamed_ < unnamed_.size())
        message += ", so the table has " + entry_text(entries_[unnamed_[next_unnamed_++]]);
    add(it.end, std::move(message));
}

void checker::report_without_entry(std::size_t k, std::optional<std::int64_t> c_value) {
    const item &it = items_[k];
    const std::size_t at = where(it);
    // Its name token became another entry's value.
    const auto reader = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) {
        return e.value_in_text == 1 && e.value_begin >= it.begin && e.value_begin < it.equals;
    });
    if (reader != entries_.end()) {
        add(at, it.name + " has no entry: the table reads it as the value of " +
                    quoted_name(reader->name));
        return;
    }
    if (last_named_ != none && k <= last_named_) {
        add(at, it.name + " has no entry in the table");
        return;
    }
    if (it.comma) {
        lost_.push_back(k);
        return;
    }
    add(at, it.name + " is dropped: no comma follows it, so the table has no entry for it" +
                (c_value ? " (C gives it " + std::to_string(*c_value) + ")" : ""));
}

void checker::compare_name(std::size_t k) {
    const item &it = items_[k];
    const std::size_t at = where(it);
    const ox_mkn_enum_entry &e = entries_[named_[k].front()];
    if ((e.name != it.name || !is_identifier(it.name)) && !in_directive(e.name_begin, e.name_end)) {
        if (is_identifier(it.name))
            add(at, it.name + " is named " + quoted_name(e.name) + " in the table");
        else
            add(at, (it.name.empty() ? "an enumerator without a name" : it.name) +
                        " is no C identifier (C refuses it); the table names it " +
                        quoted_name(e.name));
    }
    for (std::size_t n = 1; n < named_[k].size(); ++n)
        add(entries_[named_[k][n]].name_begin,
            "the table has " + entry_text(entries_[named_[k][n]]) + ", which C does not have");
}

void checker::compare_value(std::size_t k, const c_constant &constant) {
    const item &it = items_[k];
    const std::size_t index = named_[k].front();
    const ox_mkn_enum_entry &e = entries_[index];
    const std::optional<std::int64_t> c_value = constant.value;
    if (!it.has_initializer) {
        if (!c_value || *c_value == e.value) return;
        if (chain_warning_ != none)
            ++drafts_[chain_warning_].followers;
        else
            add(where(it),
                it.name + " is " + std::to_string(e.value) + " in the table; C gives it " +
                    std::to_string(*c_value),
                shadowed(index));
        return;
    }
    auto [message, tail] = initializer_message(k, constant);
    chain_warning_ = message.empty() ? none : drafts_.size();
    if (!message.empty()) {
        add(where(it), std::move(message), std::move(tail));
        return;
    }
    for (const std::size_t i : by_initializer_[k])
        add(entries_[i].name_begin,
            "the table has " + entry_text(entries_[i]) + ", which C does not have");
}

std::pair<std::string, std::string> checker::initializer_message(std::size_t k,
                                                                 const c_constant &constant) const {
    const item &it = items_[k];
    const std::size_t index = named_[k].front();
    const ox_mkn_enum_entry &e = entries_[index];
    const std::optional<std::int64_t> c_value = constant.value;
    std::string extras;  // the entries its initializer's text names
    for (const std::size_t i : by_initializer_[k])
        extras += (extras.empty() ? "" : ", ") + entry_text(entries_[i]);
    const std::string value = std::to_string(e.value);
    const bool read_here =
        e.value_in_text == 1 && e.value_begin >= it.equals && e.value_begin < it.end;
    std::string message;
    std::string tail;
    if (read_here) {
        if (c_value && *c_value != e.value)
            message = how_written(it) + " is read as " + value + "; C gives it " +
                      std::to_string(*c_value);
        else if (!c_value)
            message = how_written(it) + " is read as " + value + ", its leading digits (" +
                      std::string(constant.why_not) + ")";
        if (!message.empty()) {
            tail = shadowed(index);
            if (!extras.empty()) tail += "; the table has " + extras + " as well";
        }
    } else if (!c_value || *c_value != e.value || !extras.empty()) {
        message = how_written(it) + ": the value is not read" +
                  (c_value ? "" : " (" + std::string(constant.why_not) + ")") +
                  ", so the table gives it " + value + (extras.empty() ? "" : " and has " + extras);
        if (c_value) message += "; C gives it " + std::to_string(*c_value);
    }
    return {message, tail};
}

void checker::report_lost(const ox_mkn_enum_declaration &declaration) {
    if (lost_.empty()) return;
    const item &first_lost = items_[lost_.front()];
    const item &last_lost = items_[lost_.back()];
    const bool one = lost_.size() == 1;
    const std::string which = one ? first_lost.name
                                  : "the " + std::to_string(lost_.size()) + " enumerators from " +
                                        first_lost.name + " to " + last_lost.name + " (line " +
                                        std::to_string(lines_.line(where(last_lost))) + ")";
    if (declaration.comma_count >= 256) {
        const std::size_t kept = declaration.comma_count % 256;
        add(where(first_lost),
            "the body has " + std::to_string(declaration.comma_count) +
                " commas, counted modulo 256: the table has " +
                (kept == 0 ? std::string("no entries") : count_of(kept, "entry", "entries")) +
                ", and " + which + (one ? " is" : " are") + " not in it");
        return;
    }
    std::string cause;
    if (first_extra_ != none)
        cause = ", used up by text that is no enumerator (line " +
                std::to_string(lines_.line(entries_[first_extra_].name_begin)) + ")";
    add(where(first_lost), which + (one ? " has" : " have") +
                               " no entry: the table's entries run out before " +
                               (one ? "it" : "them") + cause);
}

void checker::report_directives() {
    for (const directive &d : directives_) {
        std::string message = d.text + " is not preprocessed: the table reads it as ";
        const auto e =
            std::find_if(entries_.begin(), entries_.end(), [&](const ox_mkn_enum_entry &x) {
                return x.name_begin < d.end && d.begin < x.name_end;
            });
        if (e != entries_.end()) {
            message += "part of the name " + quoted_name(e->name);
            const auto i = static_cast<std::size_t>(e - entries_.begin());
            const std::size_t k = item_of_[i];
            if (!named_[k].empty() && named_[k].front() == i && !items_[k].name.empty())
                message += ", the name of " + items_[k].name;
        } else {
            message += "text that names no entry";
        }
        add(d.begin, std::move(message));
    }
}

void checker::report_values() {
    // An entry already warned about on its line (a value C reads otherwise,
    // text that is no enumerator) gets no second warning here.
    std::vector<std::size_t> warned;
    for (const draft &d : drafts_) warned.push_back(d.line);
    const auto has_warning = [&](std::size_t at) {
        return std::find(warned.begin(), warned.end(), lines_.line(at)) != warned.end();
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ox_mkn_enum_entry &e = entries_[i];
        const bool named = is_identifier(e.name) && !has_warning(e.name_begin);
        if (named && (e.value < 0 || e.value > 0xFFFF))
            add(e.name_begin, quoted_name(e.name) + " is " + std::to_string(e.value) +
                                  ", which is no name id (0 to 65535): the library names no "
                                  "record by it");
        if (!named) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (entries_[j].name_begin == entries_[j].name_end ||
                std::string_view(entries_[j].name) != e.name)
                continue;
            add(e.name_begin, quoted_name(e.name) + " is declared again (C refuses this; line " +
                                  std::to_string(lines_.line(entries_[j].name_begin)) +
                                  " has the first): --name " + e.name + " takes the first, " +
                                  std::to_string(entries_[j].value));
            break;
        }
    }
}

}  // namespace

std::size_t chosen_declaration_end(std::string_view text, std::string_view enum_name) {
    if (enum_name.empty()) return text.size();
    std::string prefix(text);
    for (bool last = true;; last = false) {
        const std::optional<ox_mkn_enum_declaration> d = last_declaration(prefix, enum_name);
        if (!d) return text.size();
        if (d->type_name_kind == ox_mkn_type_name_caller)
            return last ? text.size() : d->type_name + d->type_name_length;
        if (d->replaces_earlier != 1) return text.size();
        // Each step ends the text before the declaration just read, so the
        // walk ends.
        prefix.resize(d->earlier_type_name +
                      type_name_length_at(prefix, d->earlier_type_name, enum_name));
    }
}

std::vector<name_warning> check_names(std::string_view text, const ox_mkn_enum_table *table,
                                      std::string_view enum_name) {
    return checker(text, table, enum_name).run();
}

}  // namespace mknt
