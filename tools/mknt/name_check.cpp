#include "name_check.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "c_constant.hpp"
#include "io.hpp"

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
body_reading read_body(std::string_view text, std::size_t begin, std::size_t end) {
    body_reading reading;
    item current;
    current.begin = begin;
    bool in_initializer = false;
    bool pending_space = false;
    const auto put = [&](char c, std::size_t at) {
        std::string &part = in_initializer ? current.initializer : current.name;
        if (is_space(c)) {
            pending_space = !part.empty();
            return;
        }
        if (part.empty()) (in_initializer ? current.initializer_at : current.name_at) = at;
        if (pending_space) part.push_back(' ');
        pending_space = false;
        part.push_back(c);
    };
    const auto finish = [&](std::size_t at, bool comma) {
        current.end = at;
        current.comma = comma;
        if (!current.has_initializer) current.equals = at;
        reading.items.push_back(std::move(current));
        current = item{};
        current.begin = at + 1;
        in_initializer = false;
        pending_space = false;
    };

    // Whether only white space stands between the start of the line and here.
    std::size_t back = begin;
    while (back > 0 && text[back - 1] != '\n' && is_space(text[back - 1])) --back;
    bool line_blank = back == 0 || text[back - 1] == '\n';

    const std::string_view body = text.substr(0, end);
    std::size_t depth = 0;
    std::size_t i = begin;
    while (i < end) {
        const char c = text[i];
        if (c == '#' && line_blank) {
            std::size_t j = i;
            while (j < end && text[j] != '\n') j += (text[j] == '\\' && j + 1 < end) ? 2 : 1;
            j = std::min(j, end);
            reading.directives.push_back({i, j, collapse_white_space(text.substr(i, j - i))});
            put(' ', i);
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < end && text[i + 1] == '/') {
            const std::size_t line_feed = body.find('\n', i + 2);
            put(' ', i);
            i = line_feed == std::string_view::npos ? end : line_feed;
            continue;
        }
        if (c == '/' && i + 1 < end && text[i + 1] == '*') {
            const std::size_t close = body.find("*/", i + 2);
            put(' ', i);
            i = close == std::string_view::npos ? end : close + 2;
            continue;
        }
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < end && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            j = std::min(j, end);
            if (j < end && text[j] == c) ++j;
            for (std::size_t k = i; k < j; ++k) put(text[k], k);
            line_blank = false;
            i = j;
            continue;
        }
        ++i;
        if (is_space(c)) {
            if (c == '\n') line_blank = true;
            put(' ', i - 1);
            continue;
        }
        line_blank = false;
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            finish(i - 1, true);
            continue;
        } else if (c == '=' && depth == 0 && !current.has_initializer) {
            current.has_initializer = true;
            current.equals = i - 1;
            in_initializer = true;
            pending_space = false;
            continue;
        }
        put(c, i - 1);
    }
    finish(end, false);
    return reading;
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

class checker {
public:
    checker(std::string_view text, const ox_mkn_enum_table *table, std::string_view enum_name)
        : text_(text), table_(table), enum_name_(enum_name), lines_(text) {}

    std::vector<name_warning> run();

private:
    void report_replaced(const ox_mkn_enum_declaration &declaration);
    void compare_body(const ox_mkn_enum_declaration &declaration);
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
        std::string names = "ox_mkn_dnid or T3A_MknDataName_ID";
        if (!enum_name_.empty())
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
    report_replaced(declaration);
    compare_body(declaration);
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
    const std::string enum_name(enum_name_);
    ox_mkn_enum_declaration current = declaration;
    for (int listed = 0; current.replaces_earlier == 1; ++listed) {
        const std::size_t at = current.earlier_type_name;
        if (listed == listed_at_most) {
            add(at, "more declarations before this line are replaced as well");
            return;
        }
        // The type name there, tried in the library's order.
        std::size_t length = 0;
        for (const std::string_view name :
             {std::string_view(enum_name), std::string_view("ox_mkn_dnid"),
              std::string_view("T3A_MknDataName_ID")}) {
            if (!name.empty() && text_.substr(at).starts_with(name)) {
                length = name.size();
                break;
            }
        }
        const std::string prefix(text_.substr(0, at + length));
        ox_mkn_enum_table *earlier =
            ox_mkn_read_name_table(prefix.c_str(), enum_name.empty() ? nullptr : enum_name.c_str());
        ox_mkn_enum_declaration found{};
        if (earlier != nullptr) ox_mkn_name_table_declaration(earlier, &found);
        const bool ok = earlier != nullptr && found.type_name == at;
        ox_mkn_free_name_table(earlier);
        if (!ok) {
            add(at, "this declaration is replaced by the one at line " + later);
            return;
        }
        add(at, "this declaration of " +
                    std::string(text_.substr(found.type_name, found.type_name_length)) +
                    " is replaced by the one at line " + later + ", which gives the table");
        current = found;
    }
}

void checker::compare_body(const ox_mkn_enum_declaration &declaration) {
    body_reading body = read_body(text_, declaration.body_begin, declaration.close_brace);
    directives_ = std::move(body.directives);
    const std::vector<item> &items = body.items;

    const std::size_t count = ox_mkn_name_table_count(table_);
    entries_.resize(count);
    for (std::size_t i = 0; i < count; ++i) ox_mkn_name_table_entry(table_, i, &entries_[i]);

    // Each entry belongs to the item its name token begins in: to its name,
    // or to its initializer (an entry that C does not have).
    std::vector<std::vector<std::size_t>> named(items.size()), by_initializer(items.size());
    std::vector<std::size_t> unnamed;
    std::vector<std::size_t> item_of(count, none);
    for (std::size_t i = 0; i < count; ++i) {
        const ox_mkn_enum_entry &e = entries_[i];
        if (e.name_begin == e.name_end) {
            unnamed.push_back(i);
            continue;
        }
        const auto after =
            std::upper_bound(items.begin(), items.end(), e.name_begin,
                             [](std::size_t at, const item &it) { return at < it.begin; });
        const auto k =
            static_cast<std::size_t>(after - items.begin()) - (after == items.begin() ? 0 : 1);
        (e.name_begin < items[k].equals ? named[k] : by_initializer[k]).push_back(i);
        item_of[i] = k;
    }
    std::size_t last_named = none;
    for (std::size_t k = 0; k < items.size(); ++k)
        if (!named[k].empty()) last_named = k;

    // The first entry that C does not have: what used up the count when
    // enumerators run out.
    std::size_t first_extra = none;
    for (std::size_t k = 0; k < items.size(); ++k) {
        for (const std::size_t i : by_initializer[k]) first_extra = std::min(first_extra, i);
        for (std::size_t n = 1; n < named[k].size(); ++n)
            first_extra = std::min(first_extra, named[k][n]);
    }

    std::vector<std::size_t> lost;  // enumerators after the last one with an entry
    std::size_t next_unnamed = 0;
    std::optional<std::int64_t> previous;  // C's value of the enumerator before
    bool first = true;
    std::size_t chain_warning = none;  // the value warning the implicit values follow
    for (std::size_t k = 0; k < items.size(); ++k) {
        const item &it = items[k];
        if (it.blank()) {
            if (!it.comma) continue;  // after a trailing comma
            std::string message = "a comma with no enumerator before it (C refuses this)";
            if (next_unnamed < unnamed.size())
                message += ", so the table has " + entry_text(entries_[unnamed[next_unnamed++]]);
            add(it.end, std::move(message));
            continue;
        }
        const std::size_t at = where(it);
        c_constant constant;
        if (it.has_initializer)
            constant = read_c_constant(it.initializer);
        else
            constant.value =
                first ? std::optional<std::int64_t>(0)
                      : (previous ? std::optional<std::int64_t>(*previous + 1) : std::nullopt);
        first = false;
        previous = constant.value;
        const std::optional<std::int64_t> c_value = constant.value;

        if (named[k].empty()) {
            // Its name token became another entry's value.
            const auto reader = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) {
                return e.value_in_text == 1 && e.value_begin >= it.begin &&
                       e.value_begin < it.equals;
            });
            if (reader != entries_.end()) {
                add(at, it.name + " has no entry: the table reads it as the value of " +
                            quoted_name(reader->name));
                continue;
            }
            if (last_named == none || k > last_named) {
                if (!it.comma) {
                    add(at, it.name +
                                " is dropped: no comma follows it, so the table has no entry "
                                "for it" +
                                (c_value ? " (C gives it " + std::to_string(*c_value) + ")" : ""));
                } else {
                    lost.push_back(k);
                }
                continue;
            }
            add(at, it.name + " has no entry in the table");
            continue;
        }

        const std::size_t index = named[k].front();
        const ox_mkn_enum_entry &e = entries_[index];
        if ((e.name != it.name || !is_identifier(it.name)) &&
            !in_directive(e.name_begin, e.name_end)) {
            if (is_identifier(it.name))
                add(at, it.name + " is named " + quoted_name(e.name) + " in the table");
            else
                add(at, (it.name.empty() ? "an enumerator without a name" : it.name) +
                            " is no C identifier (C refuses it); the table names it " +
                            quoted_name(e.name));
        }
        for (std::size_t n = 1; n < named[k].size(); ++n)
            add(entries_[named[k][n]].name_begin,
                "the table has " + entry_text(entries_[named[k][n]]) + ", which C does not have");

        std::string extras;  // the entries its initializer's text names
        for (const std::size_t i : by_initializer[k])
            extras += (extras.empty() ? "" : ", ") + entry_text(entries_[i]);
        const std::string value = std::to_string(e.value);
        std::string message;
        std::string tail;
        if (it.has_initializer) {
            const bool read_here =
                e.value_in_text == 1 && e.value_begin >= it.equals && e.value_begin < it.end;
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
                          ", so the table gives it " + value +
                          (extras.empty() ? "" : " and has " + extras);
                if (c_value) message += "; C gives it " + std::to_string(*c_value);
            }
            chain_warning = message.empty() ? none : drafts_.size();
            if (!message.empty()) {
                add(at, std::move(message), std::move(tail));
            } else {
                for (const std::size_t i : by_initializer[k])
                    add(entries_[i].name_begin,
                        "the table has " + entry_text(entries_[i]) + ", which C does not have");
            }
        } else if (c_value && *c_value != e.value) {
            if (chain_warning != none)
                ++drafts_[chain_warning].followers;
            else
                add(at,
                    it.name + " is " + value + " in the table; C gives it " +
                        std::to_string(*c_value),
                    shadowed(index));
        }
    }
    for (; next_unnamed < unnamed.size(); ++next_unnamed)
        add(declaration.close_brace, "the table has " +
                                         entry_text(entries_[unnamed[next_unnamed]]) +
                                         ", which C does not have");

    if (!lost.empty()) {
        const item &first_lost = items[lost.front()];
        const item &last_lost = items[lost.back()];
        const std::string which =
            lost.size() == 1 ? first_lost.name
                             : "the " + std::to_string(lost.size()) + " enumerators from " +
                                   first_lost.name + " to " + last_lost.name + " (line " +
                                   std::to_string(lines_.line(where(last_lost))) + ")";
        if (declaration.comma_count >= 256) {
            const std::size_t kept = declaration.comma_count % 256;
            add(where(first_lost), "the body has " + std::to_string(declaration.comma_count) +
                                       " commas, counted modulo 256: the table has " +
                                       (kept == 0   ? std::string("no entries")
                                        : kept == 1 ? std::string("1 entry")
                                                    : std::to_string(kept) + " entries") +
                                       ", and " + which + (lost.size() == 1 ? " is" : " are") +
                                       " not in it");
        } else {
            std::string cause;
            if (first_extra != none)
                cause = ", used up by text that is no enumerator (line " +
                        std::to_string(lines_.line(entries_[first_extra].name_begin)) + ")";
            add(where(first_lost), which + (lost.size() == 1 ? " has" : " have") +
                                       " no entry: the table's entries run out before " +
                                       (lost.size() == 1 ? "it" : "them") + cause);
        }
    }

    for (const directive &d : directives_) {
        std::string message = d.text + " is not preprocessed: the table reads it as ";
        const auto e =
            std::find_if(entries_.begin(), entries_.end(), [&](const ox_mkn_enum_entry &x) {
                return x.name_begin < d.end && d.begin < x.name_end;
            });
        if (e != entries_.end()) {
            message += "part of the name " + quoted_name(e->name);
            const std::size_t k = item_of[static_cast<std::size_t>(e - entries_.begin())];
            const std::size_t i = static_cast<std::size_t>(e - entries_.begin());
            if (!named[k].empty() && named[k].front() == i && !items[k].name.empty())
                message += ", the name of " + items[k].name;
        } else
            message += "text that names no entry";
        add(d.begin, std::move(message));
    }
}

}  // namespace

std::vector<name_warning> check_names(std::string_view text, const ox_mkn_enum_table *table,
                                      std::string_view enum_name) {
    return checker(text, table, enum_name).run();
}

}  // namespace mknt
