// Name tables from header text, written out plainly from their description:
// every position of the text is visited in order, the recognised names are
// tried there one by one, and each declaration's brace and body are looked
// for by stepping backwards and forwards a character at a time.  It is the
// oracle of the header-text target; it is slow on purpose (a backward search
// per declaration) and only runs on short texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plain {

struct name_entry {
    std::string name;
    std::int32_t value;
};
using name_table = std::vector<name_entry>;

inline bool white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal digits of a token, saturated to the largest signed
// 32-bit value.
inline std::int32_t leading_value(const std::string &token) {
    std::int64_t v = 0;
    for (char c : token) {
        if (!digit(c)) break;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return INT32_MAX;
    }
    return static_cast<std::int32_t>(v);
}

// Step 1 of reading a body: comments become spaces.
inline std::string blank_comments(std::string b) {
    std::size_t i = 0;
    while (i < b.size()) {
        if (b[i] == '/' && i + 1 < b.size() && b[i + 1] == '/') {
            while (i < b.size() && b[i] != '\n') b[i++] = ' ';
            if (i < b.size()) b[i++] = ' ';
        } else if (b[i] == '/' && i + 1 < b.size() && b[i + 1] == '*') {
            while (i < b.size() && !(b[i] == '*' && i + 1 < b.size() && b[i + 1] == '/'))
                b[i++] = ' ';
            if (i < b.size()) {
                b[i] = b[i + 1] = ' ';
                i += 2;
            }
        } else {
            ++i;
        }
    }
    return b;
}

inline name_table parse_body(std::string body) {
    // 1. Comments become spaces.
    const std::string b = blank_comments(std::move(body));
    // 2. Compaction and the 8-bit entry count.
    std::string compact;
    std::uint8_t count = 0;
    for (char c : b) {
        if (white_space(c)) continue;
        if (c == ',') {
            compact += ' ';
            ++count;
        } else if (c == '=') {
            compact += ' ';
        } else {
            compact += c;
        }
    }
    // 3. Tokens.
    std::vector<std::string> tokens;
    std::string token;
    for (char c : compact + ' ') {
        if (c != ' ') {
            token += c;
        } else if (!token.empty()) {
            tokens.push_back(token);
            token.clear();
        }
    }
    // 4. Entries.
    name_table table;
    std::size_t current = 0;
    for (unsigned e = 0; e < count; ++e) {
        name_entry entry{current < tokens.size() ? tokens[current] : std::string(), 0};
        const std::size_t next = current + 1;
        if (next < tokens.size() && digit(tokens[next][0])) {
            entry.value = leading_value(tokens[next]);
            current = next + 1;
        } else {
            entry.value =
                e == 0
                    ? 0
                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(table.back().value) + 1);
            current = next;
        }
        table.push_back(entry);
    }
    return table;
}

inline bool never_short(std::size_t) { return false; }

// The table of the last data-name declaration, or none.  Every declaration
// replaces the one before; only the last one counts, so its body is the only
// one parsed.  copy_fails(length) models memory running short: a
// declaration whose body of that length cannot be copied is passed over.
template <typename CopyFails = bool (*)(std::size_t)>
std::optional<name_table> read_table(const char *text, const char *enum_name,
                                     CopyFails copy_fails = never_short) {
    if (text == nullptr || text[0] == '\0') return std::nullopt;
    const std::string t = text;
    struct name {
        std::string text;
        bool data_name;
    };
    std::vector<name> names = {{"ox_mkn_dfid", false}, {"T3A_MknDataFormat_ID", false}};
    if (enum_name != nullptr && enum_name[0] != '\0') names.push_back({enum_name, true});
    names.push_back({"ox_mkn_dnid", true});
    names.push_back({"T3A_MknDataName_ID", true});

    std::optional<std::string> last_body;
    for (std::size_t p = 0; p < t.size(); ++p) {
        const name *match = nullptr;
        for (const name &n : names) {
            if (t.size() - p >= n.text.size() && t.compare(p, n.text.size(), n.text) == 0) {
                match = &n;
                break;
            }
        }
        if (match == nullptr || !match->data_name) continue;
        std::size_t k = p;
        while (k > 0 && white_space(t[k - 1])) --k;
        if (k == 0 || t[k - 1] != '}') continue;
        const std::size_t close = k - 1;
        std::size_t open = close;
        while (open > 0 && t[open - 1] != '{') --open;
        if (open == 0) continue;
        std::size_t start = open;  // just after the "{"
        while (start < close && white_space(t[start])) ++start;
        if (copy_fails(close - start)) continue;
        last_body = t.substr(start, close - start);
    }
    if (!last_body) return std::nullopt;
    return parse_body(*last_body);
}

inline const std::string *find_name(const name_table &table, std::uint16_t id) {
    for (const name_entry &e : table)
        if (e.value == std::int32_t{id}) return &e.name;
    return nullptr;
}

// Every data-name declaration of the text, in the order of the positions
// that declare them (one "}" is declared again by every later match of a
// name that begins with white space): where its type name matched, how long
// and which that name is (1 the caller's, 2 ox_mkn_dnid, 3
// "T3A_MknDataName_ID"), its "{", the start of its body and its "}".
struct declaration {
    std::size_t type_name, type_name_length;
    int kind;
    std::size_t open, body_begin, close;
};

inline std::vector<declaration> declarations(const char *text, const char *enum_name) {
    std::vector<declaration> out;
    if (text == nullptr) return out;
    const std::string t = text;
    struct name {
        std::string text;
        int kind;
    };
    std::vector<name> names = {{"ox_mkn_dfid", 0}, {"T3A_MknDataFormat_ID", 0}};
    if (enum_name != nullptr && enum_name[0] != '\0') names.push_back({enum_name, 1});
    names.push_back({"ox_mkn_dnid", 2});
    names.push_back({"T3A_MknDataName_ID", 3});
    for (std::size_t p = 0; p < t.size(); ++p) {
        const name *match = nullptr;
        for (const name &n : names) {
            if (t.size() - p >= n.text.size() && t.compare(p, n.text.size(), n.text) == 0) {
                match = &n;
                break;
            }
        }
        if (match == nullptr || match->kind == 0) continue;
        std::size_t k = p;
        while (k > 0 && white_space(t[k - 1])) --k;
        if (k == 0 || t[k - 1] != '}') continue;
        const std::size_t close = k - 1;
        std::size_t open = close;
        while (open > 0 && t[open - 1] != '{') --open;
        if (open == 0) continue;
        std::size_t start = open;
        while (start < close && white_space(t[start])) ++start;
        out.push_back({p, match->text.size(), match->kind, open - 1, start, close});
    }
    return out;
}

}  // namespace plain
