// The library's C constant reader (read_c_constant, which the name checker
// compares the name table with) held to what C gives, and the name checker
// (ox_mkn_read_names) on any text.  A fuzzer
// cannot run the compiler on each input, so C's value comes two ways:
// constants the C compiler evaluated when this target was built
// (c_constants.c), and literals generated with their value known by C's
// rules (bases, digit and prefix case, suffixes, signs, character escapes,
// white space), as the name checker's generated headers are.  Where C gives
// a value the reader must give the same one; forms it does not evaluate
// must say so.  On any other text the reader holds its own rules: a value
// or a reason (one of its reasons), the same answer with white space around,
// and a decimal that reads as its digits say.
//
// Input: a mode byte (low three bits: 0 a compiled constant, 1 a generated
// integer literal, 2 a generated character literal, 3 an expression around
// a literal, 4 to 7 the rest of the input as text), then the mode's choices.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "c_constants.h"
#include "names/c_constant.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"

namespace {

// The reader's answer, in the shape the checks compare.
struct reading {
    std::optional<std::int64_t> value;
    std::string_view why_not;
};

reading read(std::string_view text) {
    const ox_mkn::c_constant c = ox_mkn::read_c_constant(text.data(), text.size());
    if (c.has_value) return {c.value, {}};
    return {std::nullopt, c.why_not};
}

// The input's bytes as choices, zeros once it runs out.
class choices {
public:
    choices(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned pick(unsigned n) { return byte() % n; }
    std::uint64_t word() {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = w << 8 | byte();
        return w;
    }
    std::string_view rest() const {
        return {reinterpret_cast<const char *>(data_ + at_), size_ - at_};
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string space(choices &in) {
    static constexpr std::string_view spaces = " \t\n\v\f\r";
    std::string s;
    for (unsigned n = in.pick(4); n > 0; --n) s += spaces[in.pick(spaces.size())];
    return s;
}

std::string quoted(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out += c;
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

void expect_value(const std::string &text, std::int64_t value) {
    const reading got = read(text);
    FUZZ_CHECK(got.value && *got.value == value, "\"%s\": C gives %lld, the reader %s%s",
               quoted(text).c_str(), static_cast<long long>(value),
               got.value ? std::to_string(*got.value).c_str() : "no value: ",
               std::string(got.why_not).c_str());
}

void expect_no_value(const std::string &text, std::string_view why_not) {
    const reading got = read(text);
    FUZZ_CHECK(!got.value && got.why_not == why_not, "\"%s\": expected no value (%s), got %s",
               quoted(text).c_str(), std::string(why_not).c_str(),
               got.value ? std::to_string(*got.value).c_str() : std::string(got.why_not).c_str());
}

constexpr std::uint64_t int64_max = std::numeric_limits<std::int64_t>::max();

// A literal of magnitude m in a base, case and suffix chosen by the input.
// signed_everywhere: C gives it a signed type on every platform (decimal
// without u, or a value an int holds), so a minus before it negates it.
struct literal {
    std::string text;
    bool signed_everywhere;
};

literal integer_literal(choices &in, std::uint64_t m) {
    static constexpr std::array<std::string_view, 11> suffixes = {"",   "",   "u",  "U",   "l", "L",
                                                                  "ll", "LL", "ul", "LLu", "lU"};
    const unsigned base_choice = in.pick(4);
    // A switch and a named table, not temporaries: GCC 12 at -O1 with the
    // sanitizers warns falsely about the indexed temporaries.
    std::uint64_t base = 10;
    switch (base_choice) {
    case 1:
        base = 16;
        break;
    case 2:
        base = 8;
        break;
    case 3:
        base = 2;
        break;
    default:
        break;
    }
    const bool upper = in.pick(2) != 0;
    const std::string_view table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    std::uint64_t rest = m;
    do {
        digits.insert(digits.begin(), table[static_cast<std::size_t>(rest % base)]);
        rest /= base;
    } while (rest != 0);
    const std::string_view prefix = base == 16  ? (upper ? "0X" : "0x")
                                    : base == 2 ? (upper ? "0B" : "0b")
                                    : base == 8 ? "0"
                                                : "";
    const std::string_view suffix = suffixes[in.pick(suffixes.size())];
    return {std::string(prefix) + digits + std::string(suffix),
            suffix.find_first_of("uU") == std::string_view::npos};
}

void generated_integer(choices &in) {
    // Magnitudes of every width, small ones often.
    const unsigned bits = in.pick(64) + 1;
    std::uint64_t m = in.word();
    if (bits < 64) m &= (std::uint64_t{1} << bits) - 1;
    literal l = integer_literal(in, m);
    const bool decimal = l.text[0] != '0' || l.text.size() == 1 ||
                         !(l.text[1] == 'x' || l.text[1] == 'X' || l.text[1] == 'b' ||
                           l.text[1] == 'B' || (l.text[1] >= '0' && l.text[1] <= '7'));
    l.signed_everywhere = l.signed_everywhere && (decimal || m <= 0x7fffffff);
    const unsigned sign = in.pick(3);  // none, plus, minus
    std::string text = space(in);
    if (sign == 1) text += "+" + space(in);
    if (sign == 2) text += "-" + space(in);
    text += l.text + space(in);
    if (m > int64_max) {
        // Minus 2^63 is the smallest int64_t (as C's unsigned wrap gives
        // it too); every larger magnitude has no value here.
        if (sign != 2 || m != int64_max + 1) expect_no_value(text, "a constant too large for mknt");
    } else if (sign == 2) {
        if (l.signed_everywhere) expect_value(text, -static_cast<std::int64_t>(m));
        // An unsigned constant negated wraps in its type, whose width
        // depends on the platform: no value C gives on every platform.
    } else {
        expect_value(text, static_cast<std::int64_t>(m));
    }
}

void generated_character(choices &in) {
    static constexpr std::array<std::pair<std::string_view, int>, 11> escapes = {{{"\\n", 10},
                                                                                  {"\\t", 9},
                                                                                  {"\\r", 13},
                                                                                  {"\\a", 7},
                                                                                  {"\\b", 8},
                                                                                  {"\\f", 12},
                                                                                  {"\\v", 11},
                                                                                  {"\\'", 39},
                                                                                  {"\\\"", 34},
                                                                                  {"\\?", 63},
                                                                                  {"\\\\", 92}}};
    std::string body;
    int value = 0;
    switch (in.pick(4)) {
    case 0: {
        value = 0x20 + static_cast<int>(in.pick(0x5f));  // printable
        if (value == '\'' || value == '\\') value = 'q';
        body = std::string(1, static_cast<char>(value));
        break;
    }
    case 1: {
        const auto &e = escapes[in.pick(escapes.size())];
        body = e.first;
        value = e.second;
        break;
    }
    case 2: {  // octal, one to three digits
        value = static_cast<int>(in.pick(0x80));
        const unsigned width = in.pick(3) + 1;
        std::string digits;
        for (int v = value; v != 0 || digits.empty(); v /= 8)
            digits.insert(digits.begin(), static_cast<char>('0' + v % 8));
        if (digits.size() < width && value < (1 << (3 * width)))
            digits.insert(0, width - digits.size(), '0');
        body = "\\" + digits;
        break;
    }
    default: {  // hexadecimal, with leading zeros
        value = static_cast<int>(in.pick(0x80));
        body = "\\x" + std::string(in.pick(3), '0');
        static constexpr char hex[] = "0123456789abcdef";
        if (value >= 16) body += hex[value >> 4];
        body += hex[value & 15];
        break;
    }
    }
    const unsigned sign = in.pick(3);
    std::string text = space(in);
    if (sign == 1) text += "+" + space(in);
    if (sign == 2) text += "-" + space(in);
    text += "'" + body + "'" + space(in);
    expect_value(text, sign == 2 ? -value : value);
}

void expression(choices &in) {
    const std::string a = integer_literal(in, in.pick(200)).text;
    const std::string b = integer_literal(in, in.pick(8)).text;
    static constexpr std::array<std::string_view, 6> operators = {"<<", "+", "|", "*", "-", ">>"};
    std::string text;
    switch (in.pick(5)) {
    case 0:
        text = "(" + a + ")";
        break;
    case 1:
        text = a + space(in) + std::string(operators[in.pick(operators.size())]) + space(in) + b;
        break;
    case 2:
        text = "-" + space(in) + "-" + space(in) + a;
        break;
    case 3:
        text = "+" + space(in) + "-" + a;
        break;
    default:
        text = "N" + a;  // an identifier
        break;
    }
    expect_no_value(space(in) + text + space(in), "an expression mknt does not evaluate");
}

void any_text(std::string_view text) {
    static constexpr std::array<std::string_view, 6> reasons = {
        "an expression mknt does not evaluate",
        "no C integer constant",
        "a constant too large for mknt",
        "a character constant whose value depends on the platform",
        "a multi-character constant, whose value depends on the compiler",
        "nothing at all"};
    const reading got = read(text);
    const std::string shown = quoted(text);
    if (got.value) {
        FUZZ_CHECK(got.why_not.empty(), "\"%s\": a value and a reason", shown.c_str());
    } else {
        bool known = false;
        for (const std::string_view r : reasons) known = known || got.why_not == r;
        FUZZ_CHECK(known, "\"%s\": no value, and the reason \"%s\"", shown.c_str(),
                   std::string(got.why_not).c_str());
    }
    const reading spaced = read(" \t" + std::string(text) + "\n ");
    FUZZ_CHECK(spaced.value == got.value && spaced.why_not == got.why_not,
               "\"%s\": white space around it changes the answer", shown.c_str());
    // A run of decimal digits (no leading zero) is the number they spell.
    if (!text.empty() && text[0] >= '1' && text[0] <= '9' &&
        text.find_first_not_of("0123456789") == std::string_view::npos) {
        std::uint64_t digits = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), digits);
        if (error == std::errc{} && digits <= int64_max) {
            FUZZ_CHECK(got.value && *got.value == static_cast<std::int64_t>(digits),
                       "\"%s\": the digits spell %llu", shown.c_str(),
                       static_cast<unsigned long long>(digits));
        } else {
            FUZZ_CHECK(!got.value && got.why_not == reasons[2], "\"%s\": too large", shown.c_str());
        }
    }
}

struct seen_warnings {
    std::size_t lines;
    std::size_t last_line = 0;
    bool in_order = true;
    bool within = true;
    bool whole = true;
};

int note_warning(void *context, const ox_mkn_name_warning *w) {
    auto *seen = static_cast<seen_warnings *>(context);
    seen->in_order = seen->in_order && w->line >= seen->last_line;
    seen->last_line = w->line;
    seen->within = seen->within && w->line <= seen->lines && w->related_line <= seen->lines &&
                   w->kind >= ox_mkn_name_warning_no_declaration &&
                   w->kind <= ox_mkn_name_warning_declared_twice;
    seen->whole = seen->whole && w->message != nullptr && w->message_length != 0 &&
                  std::string_view(w->message).size() == w->message_length;
    return 0;
}

void as_header(std::string_view text, const char *type_name) {
    const std::string_view c_text = text.substr(0, text.find('\0'));
    seen_warnings seen{1 +
                       static_cast<std::size_t>(std::count(c_text.begin(), c_text.end(), '\n'))};
    ox_mkn_enum_table *table = nullptr;
    std::size_t prefix_end = 0;
    const ox_mkn_result result = ox_mkn_read_names(text.data(), text.size(), type_name, &table,
                                                   &prefix_end, note_warning, &seen);
    FUZZ_CHECK(result == ox_mkn_ok, "read_names: result %d", static_cast<int>(result));
    FUZZ_CHECK(seen.in_order && seen.within && seen.whole,
               "warnings out of order, past the text, or cut");
    FUZZ_CHECK(prefix_end <= c_text.size(), "prefix end %zu past the text", prefix_end);
    const std::string prefix(c_text.substr(0, prefix_end));
    ox_mkn_enum_table *plain = ox_mkn_read_name_table(prefix.c_str(), type_name);
    const std::size_t count = ox_mkn_name_table_count(table);
    bool same = (table == nullptr) == (plain == nullptr) && count == ox_mkn_name_table_count(plain);
    for (std::size_t i = 0; same && i < count; ++i) {
        ox_mkn_enum_entry a{};
        ox_mkn_enum_entry b{};
        ox_mkn_name_table_entry(table, i, &a);
        ox_mkn_name_table_entry(plain, i, &b);
        same = a.value == b.value && std::string_view(a.name) == b.name &&
               a.name_begin == b.name_begin;
    }
    FUZZ_CHECK(same, "the table differs from the plain reader's of the prefix");
    FUZZ_CHECK((table == nullptr) == (prefix_end == 0), "a table with an empty prefix, or none");
    ox_mkn_free_name_table(plain);
    ox_mkn_free_name_table(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    choices in(data, size);
    switch (in.byte() & 7) {
    case 0: {
        const fuzz_c_constant &c = fuzz_c_constants[in.pick(256) % fuzz_c_constant_count];
        expect_value(space(in) + c.text + space(in), c.value);
        break;
    }
    case 1:
        generated_integer(in);
        break;
    case 2:
        generated_character(in);
        break;
    case 3:
        expression(in);
        break;
    default: {
        const std::string_view text = in.rest();
        any_text(text);
        as_header(text, nullptr);
        as_header(text, "T");
        break;
    }
    }
    return 0;
}
