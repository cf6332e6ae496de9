// The JSON document and the comparison on any bytes.  ox_mkn_write_json
// writes nothing unless it returns ox_mkn_ok or ox_mkn_stopped; a whole
// document is one JSON value (checked by a small parser) followed by a
// newline, at most a fixed number of bytes per byte of the blob; a writer
// that stops is never called again.  ox_mkn_diff reports nothing but
// ox_mkn_ok, and nothing at all for a blob against itself; against another
// (a copy with a few bytes changed, or other bytes) each changed pair is
// followed by exactly its element entries, at most the cap, and its two
// texts whole; the entries are at most linear in the two blobs; a report
// function that stops is never called again.  ox_mkn_write_diff answers as
// ox_mkn_diff does, in ASCII lines of the text's kinds, one a write, empty
// exactly when the report is, cut where its writer stops.  Under AddressSanitizer each
// blob lies in a buffer of exactly the descriptor's length.
//
// Input: key choice, cap, how the second blob is made (0 to 127: the first
// with that many bytes changed by the decisions that follow, mod 8; else its
// length from the next two bytes), whether names are given, then the bytes.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"

namespace {

// A JSON value at text[at...] (RFC 8259, nesting at most depth levels);
// advances at past it, false when there is none.
class json_checker {
public:
    explicit json_checker(const std::string &text) : t_(text) {}

    bool document() {
        space();
        if (!value(16)) return false;
        space();
        return at_ == t_.size();
    }

private:
    const std::string &t_;
    std::size_t at_ = 0;

    char peek() const { return at_ < t_.size() ? t_[at_] : '\0'; }
    bool eat(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    void space() {
        while (peek() == ' ' || peek() == '\n' || peek() == '\t' || peek() == '\r') ++at_;
    }
    bool word(const char *w) {
        for (; *w != '\0'; ++w)
            if (!eat(*w)) return false;
        return true;
    }
    bool digits() {
        const std::size_t from = at_;
        while (peek() >= '0' && peek() <= '9') ++at_;
        return at_ > from;
    }
    bool number() {
        eat('-');
        if (!eat('0') && !digits()) return false;
        if (eat('.') && !digits()) return false;
        if (eat('e') || eat('E')) {
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!eat('"')) return false;
        for (;;) {
            const char c = peek();
            if (at_ >= t_.size() || static_cast<unsigned char>(c) < 0x20) return false;
            ++at_;
            if (c == '"') return true;
            if (c != '\\') continue;
            const char e = peek();
            ++at_;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++at_) {
                    const char h = peek();
                    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                          (h >= 'A' && h <= 'F')))
                        return false;
                }
            } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos || e == '\0') {
                return false;
            }
        }
    }
    template <typename Member>
    bool sequence(char close, Member member) {
        space();
        if (eat(close)) return true;
        for (;;) {
            space();
            if (!member()) return false;
            space();
            if (eat(close)) return true;
            if (!eat(',')) return false;
        }
    }
    bool value(int depth) {
        if (depth == 0) return false;
        switch (peek()) {
        case '{':
            ++at_;
            return sequence('}', [&] {
                if (!string()) return false;
                space();
                if (!eat(':')) return false;
                space();
                return value(depth - 1);
            });
        case '[':
            ++at_;
            return sequence(']', [&] { return value(depth - 1); });
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }
};

struct writer {
    std::string text;
    std::uint32_t calls = 0;
    std::uint32_t stop_after = 0;  // 0: never
    bool called_after_stop = false;
};

int write_text(void *context, const char *text, std::size_t length) {
    auto &w = *static_cast<writer *>(context);
    if (w.stop_after != 0 && w.calls >= w.stop_after) w.called_after_stop = true;
    ++w.calls;
    w.text.append(text, length);
    return w.stop_after != 0 && w.calls >= w.stop_after ? 1 : 0;
}

// The document's bytes per blob byte at most: a byte of s8 values is a
// line of an element ("-128,\n" indented ten spaces) and, scrambled, two
// hex digits more, 18 bytes; a record of 8 bytes and no payload is about 200
// bytes of members (offset, format, name_id, name, key_id, values, stored).
constexpr std::size_t document_bytes_per_byte = 32;
constexpr std::size_t document_fixed_bytes = 1024;

void check_document(fuzz::guarded_buffer &blob, const ox_mkn_enum_table *names,
                    const std::uint8_t *key, std::uint32_t stop_after) {
    const ox_mkn_buffer view = blob.view();
    writer whole;
    const std::int32_t code = ox_mkn_write_json(&view, names, key, 0, write_text, &whole);
    if (code != ox_mkn_ok) {
        FUZZ_CHECK(code == ox_mkn_bad_data || code == ox_mkn_no_memory, "write_json returns %d",
                   code);
        FUZZ_CHECK(whole.calls == 0, "write_json failed with %d after %" PRIu32 " writes", code,
                   whole.calls);
        return;
    }
    FUZZ_CHECK(!whole.text.empty() && whole.text.back() == '\n',
               "the document ends without a newline");
    FUZZ_CHECK(json_checker(whole.text).document(), "the document is no JSON value:\n%s",
               whole.text.c_str());
    FUZZ_CHECK(whole.text.size() <=
                   document_fixed_bytes + document_bytes_per_byte * std::size_t{blob.length()},
               "a document of %zu bytes for a blob of %" PRIu32, whole.text.size(), blob.length());

    // A writer that stops: the call stops there, the text is the document's start.
    if (stop_after == 0 || stop_after >= whole.calls) return;
    writer cut;
    cut.stop_after = stop_after;
    FUZZ_CHECK(ox_mkn_write_json(&view, names, key, 0, write_text, &cut) == ox_mkn_stopped,
               "a stopped write does not return ox_mkn_stopped");
    FUZZ_CHECK(!cut.called_after_stop && cut.calls == stop_after,
               "write called %" PRIu32 " times after stopping at %" PRIu32, cut.calls, stop_after);
    FUZZ_CHECK(whole.text.compare(0, cut.text.size(), cut.text) == 0,
               "a stopped document is not the start of the whole one");
}

struct report {
    std::uint32_t entries = 0;
    std::uint32_t stop_after = 0;  // 0: never
    bool called_after_stop = false;
    // The changed pair whose entries follow, and what it still owes.
    std::uint32_t cap = 0;
    std::uint32_t elements_owed = 0;
    std::uint64_t old_text_owed = 0;
    std::uint64_t new_text_owed = 0;
    std::uint32_t last_kind = 0;
    bool broken = false;
    std::string problem;
};

int take_entry(void *context, const ox_mkn_diff_entry *e) {
    auto &r = *static_cast<report *>(context);
    if (r.stop_after != 0 && r.entries >= r.stop_after) r.called_after_stop = true;
    ++r.entries;
    const auto fail = [&](const char *what) {
        if (!r.broken) r.problem = what;
        r.broken = true;
    };
    const bool pieces_owed = r.elements_owed != 0 || r.old_text_owed != 0 || r.new_text_owed != 0;
    switch (e->kind) {
    case ox_mkn_diff_header:
        if (r.last_kind > ox_mkn_diff_header) fail("a header entry after a record's");
        if (e->field > ox_mkn_diff_checksum) fail("a header entry of no field");
        break;
    case ox_mkn_diff_removed:
    case ox_mkn_diff_added:
    case ox_mkn_diff_changed:
        if (pieces_owed) fail("a record entry before the last one's pieces");
        if (e->kind == ox_mkn_diff_changed) {
            if (e->differences > r.cap) fail("more element entries than the cap");
            r.elements_owed = e->differences;
            if (e->compared == ox_mkn_compared_text && e->text_differs != 0) {
                r.old_text_owed = e->before.elements;
                r.new_text_owed = e->after.elements;
            }
        }
        break;
    case ox_mkn_diff_element:
        if (r.elements_owed == 0)
            fail("an element entry no changed pair announced");
        else
            --r.elements_owed;
        if ((e->present & 3) == 0) fail("an element with neither value");
        break;
    case ox_mkn_diff_old_text:
    case ox_mkn_diff_new_text: {
        std::uint64_t &owed = e->kind == ox_mkn_diff_old_text ? r.old_text_owed : r.new_text_owed;
        if (e->kind == ox_mkn_diff_new_text && r.old_text_owed != 0)
            fail("new text before the old is whole");
        if (e->text_length > owed || (e->text_length != 0 && e->text == nullptr))
            fail("more text than the record holds");
        else
            owed -= e->text_length;
        break;
    }
    default:
        fail("an entry of no kind");
    }
    r.last_kind = e->kind;
    return r.stop_after != 0 && r.entries >= r.stop_after ? 1 : 0;
}

std::uint32_t record_count(const ox_mkn_buffer &view) {
    std::int32_t count = 0;
    return ox_mkn_get_record_headers(&view, &count, nullptr) == ox_mkn_ok
               ? static_cast<std::uint32_t>(count)
               : 0;
}

void check_diff(fuzz::guarded_buffer &a, fuzz::guarded_buffer &b, const std::uint8_t *key,
                std::uint32_t cap, std::uint32_t stop_after) {
    const ox_mkn_buffer va = a.view();
    const ox_mkn_buffer vb = b.view();
    report self;
    self.cap = cap;
    const std::int32_t self_code = ox_mkn_diff(&va, &va, key, cap, take_entry, &self);
    FUZZ_CHECK(
        self_code == ox_mkn_ok || self_code == ox_mkn_bad_data || self_code == ox_mkn_no_memory,
        "diff of a blob with itself returns %d", self_code);
    FUZZ_CHECK(self.entries == 0, "a blob differs from itself in %" PRIu32 " entries",
               self.entries);

    report whole;
    whole.cap = cap;
    const std::int32_t code = ox_mkn_diff(&va, &vb, key, cap, take_entry, &whole);
    if (code != ox_mkn_ok) {
        FUZZ_CHECK(code == ox_mkn_bad_data || code == ox_mkn_no_memory, "diff returns %d", code);
        FUZZ_CHECK(whole.entries == 0, "diff failed with %d after %" PRIu32 " entries", code,
                   whole.entries);
        return;
    }
    FUZZ_CHECK(self_code == ox_mkn_ok, "the old blob is refused alone and accepted beside another");
    FUZZ_CHECK(!whole.broken, "%s", whole.problem.c_str());
    FUZZ_CHECK(whole.elements_owed == 0 && whole.old_text_owed == 0 && whole.new_text_owed == 0,
               "the report ends before the last changed pair's pieces");
    // Linear: the header words, a record entry per record of either blob, at
    // most the cap in element entries for each, and a text piece per 64
    // bytes of either blob at the least (a piece per record at the most).
    const std::uint64_t records = std::uint64_t{record_count(va)} + record_count(vb);
    const std::uint64_t bound = 5 + records * (2 + std::uint64_t{cap}) + (a.length() + b.length());
    FUZZ_CHECK(whole.entries <= bound, "%" PRIu32 " entries for %" PRIu64 " records", whole.entries,
               records);

    if (stop_after == 0 || stop_after >= whole.entries) return;
    report cut;
    cut.cap = cap;
    cut.stop_after = stop_after;
    FUZZ_CHECK(ox_mkn_diff(&va, &vb, key, cap, take_entry, &cut) == ox_mkn_stopped,
               "a stopped comparison does not return ox_mkn_stopped");
    FUZZ_CHECK(!cut.called_after_stop && cut.entries == stop_after,
               "report called %" PRIu32 " times after stopping at %" PRIu32, cut.entries,
               stop_after);
}

// The comparison's text: refused exactly when the comparison is, empty
// exactly when it reports nothing; ASCII lines, one a write, each a header
// word's, a record's or indented under a changed one, at most three an
// entry; cut after the line its writer stopped at.
void check_diff_text(fuzz::guarded_buffer &a, fuzz::guarded_buffer &b,
                     const ox_mkn_enum_table *names, const std::uint8_t *key, std::uint32_t cap,
                     std::uint32_t stop_after) {
    const ox_mkn_buffer va = a.view();
    const ox_mkn_buffer vb = b.view();
    report entries;
    entries.cap = cap;
    const std::int32_t diff_code = ox_mkn_diff(&va, &vb, key, cap, take_entry, &entries);
    writer whole;
    const std::int32_t code = ox_mkn_write_diff(&va, &vb, names, key, cap, 0, write_text, &whole);
    FUZZ_CHECK(code == diff_code, "write_diff returns %d where diff returns %d", code, diff_code);
    if (code != ox_mkn_ok) {
        FUZZ_CHECK(whole.calls == 0, "write_diff failed with %d after %" PRIu32 " writes", code,
                   whole.calls);
        return;
    }
    FUZZ_CHECK(whole.text.empty() == (entries.entries == 0),
               "%zu bytes of text for %" PRIu32 " entries", whole.text.size(), entries.entries);
    std::uint32_t lines = 0;
    for (std::size_t at = 0; at < whole.text.size(); ++lines) {
        const std::size_t end = whole.text.find('\n', at);
        FUZZ_CHECK(end != std::string::npos, "the text ends without a newline");
        const std::string line = whole.text.substr(at, end - at);
        for (const char c : line)
            FUZZ_CHECK(c >= 0x20 && c <= 0x7E, "a byte 0x%02x in the text", c & 0xFF);
        const bool known = line.rfind("header ", 0) == 0 || line.rfind("removed: ", 0) == 0 ||
                           line.rfind("added: ", 0) == 0 || line.rfind("changed: ", 0) == 0 ||
                           line.rfind("  ", 0) == 0;
        FUZZ_CHECK(known, "a line of no kind: %s", line.c_str());
        at = end + 1;
    }
    FUZZ_CHECK(whole.calls == lines, "%" PRIu32 " writes for %" PRIu32 " lines", whole.calls,
               lines);
    // A line an entry, and under a changed pair at most two of its own (the
    // elements past the cap, the tail).
    FUZZ_CHECK(lines <= 3 * std::uint64_t{entries.entries},
               "%" PRIu32 " lines for %" PRIu32 " entries", lines, entries.entries);

    if (stop_after == 0 || stop_after >= whole.calls) return;
    writer cut;
    cut.stop_after = stop_after;
    FUZZ_CHECK(ox_mkn_write_diff(&va, &vb, names, key, cap, 0, write_text, &cut) == ox_mkn_stopped,
               "a stopped text does not return ox_mkn_stopped");
    FUZZ_CHECK(!cut.called_after_stop && cut.calls == stop_after,
               "write called %" PRIu32 " times after stopping at %" PRIu32, cut.calls, stop_after);
    FUZZ_CHECK(whole.text.compare(0, cut.text.size(), cut.text) == 0,
               "a stopped text is not the start of the whole one");
}

constexpr char names_text[] =
    "typedef enum { NONE = 0, FIRST = 1, SECOND, TENTH = 10, LAST = 0xFFFF } ox_mkn_dnid;";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t *key = fuzz::key_for(in.u8());
    const std::uint32_t cap = in.u8() % 17;
    const std::uint8_t how = in.u8();
    const bool with_names = (in.u8() & 1) != 0;
    const std::uint32_t stop_after = in.u8() % 8;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    if (how < 128) {
        std::vector<std::uint8_t> changes = in.bytes(3u * (how % 8));
        first = in.rest();
        second = first;
        for (std::size_t i = 0; i + 2 < changes.size() && !second.empty(); i += 3) {
            const std::size_t at = (changes[i] | changes[i + 1] << 8) % second.size();
            second[at] = changes[i + 2];
        }
    } else {
        const std::uint32_t length = in.u16();
        first = in.bytes(length < in.remaining() ? length : in.remaining());
        second = in.rest();
    }
    if (first.size() > 0xFFFFFFFFu || second.size() > 0xFFFFFFFFu) return 0;
    fuzz::guarded_buffer a(first);
    fuzz::guarded_buffer b(second);

    ox_mkn_enum_table *names = with_names ? ox_mkn_read_name_table(names_text, nullptr) : nullptr;
    FUZZ_CHECK(!with_names || names != nullptr, "the fixed name table does not read");
    check_document(a, names, key, stop_after);
    check_document(b, names, key, 0);
    check_diff_text(a, b, names, key, cap, stop_after);
    ox_mkn_free_name_table(names);
    check_diff(a, b, key, cap, stop_after);
    return 0;
}
