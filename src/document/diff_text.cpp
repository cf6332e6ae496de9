// The text of a comparison, written as ox_mkn_diff reports its entries: one
// line a header word or record, the contents of a changed record indented
// under it.  Nothing is kept between entries but the changed record in
// progress (its texts' lengths, its count past the cap, its tail), so the
// writer needs the stack of its buffer and no memory of its own.
#include <cstddef>
#include <cstdint>

#include "document/document.hpp"
#include "document/format_names.hpp"
#include "document/text.hpp"
#include "names/name_table.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

namespace {

using document::text_out;

// The most bytes of a text shown; a longer one is cut, with its length.
constexpr std::uint32_t text_shown = 64;

// One byte of a quoted text: the quote and the backslash escaped, every
// byte outside printable ASCII as \xNN; so the whole text is ASCII.
void put_text_byte(text_out &out, std::uint8_t c) {
    static constexpr char hex[] = "0123456789abcdef";
    if (c == '"' || c == '\\') {
        out.put('\\');
        out.put(static_cast<char>(c));
    } else if (c < 0x20 || c > 0x7E) {
        out.put("\\x");
        out.put(hex[c >> 4]);
        out.put(hex[c & 0xFu]);
    } else {
        out.put(static_cast<char>(c));
    }
}

// The end of a quoted text of total bytes, after its first bytes.
void close_text(text_out &out, std::uint32_t total) {
    out.put('"');
    if (total <= text_shown) return;
    out.put("... (");
    document::put_unsigned(out, total);
    out.put(" bytes)");
}

void put_quoted(text_out &out, const char *text) {
    std::uint32_t n = 0;
    out.put('"');
    for (; text[n] != '\0'; ++n)
        if (n < text_shown) put_text_byte(out, static_cast<std::uint8_t>(text[n]));
    close_text(out, n);
}

void put_elements(text_out &out, std::uint32_t n) {
    document::put_unsigned(out, n);
    out.put(n == 1 ? " element" : " elements");
}

struct writer {
    text_out out;
    const ox_mkn_enum_table *names;
    // The changed record in progress, whose last lines follow its entries.
    bool open = false;
    bool stored_bytes = false;
    std::uint32_t more = 0;
    bool tail_differs = false;
    // Its text line: 0 none, 1 the old text's pieces, 2 the new text's.
    int text_side = 0;
    std::uint32_t text_total[2] = {};
    std::uint32_t text_seen = 0;  // bytes of the current side's text so far

    writer(ox_mkn_write_fn write, void *context, const ox_mkn_enum_table *table)
        : out(write, context), names(table) {}

    void end_line() {
        out.put('\n');
        out.flush();
    }

    // The text line of the record in progress moves to its new text.
    void to_new_text() {
        close_text(out, text_total[0]);
        out.put(" -> \"");
        text_side = 2;
        text_seen = 0;
    }

    // The last lines of the record in progress.
    void finish() {
        if (!open) return;
        if (text_side == 1) to_new_text();
        if (text_side == 2) {
            close_text(out, text_total[1]);
            end_line();
        }
        if (more != 0) {
            out.put("  and ");
            document::put_unsigned(out, more);
            out.put(" more");
            end_line();
        }
        if (tail_differs) {
            out.put("  the bytes after the last whole element differ");
            end_line();
        }
        open = false;
        text_side = 0;
    }

    void label(const ox_mkn_diff_entry &e) {
        if (e.filler != 0) {
            out.put("filler");
        } else {
            if (const char *name = document::format_name(e.format))
                out.put(name);
            else
                document::put_unsigned(out, e.format);
            out.put(" name ");
            document::put_unsigned(out, e.name_id);
            if (names != nullptr) {
                if (const char *name =
                        find_record_name(names, static_cast<std::uint16_t>(e.name_id))) {
                    out.put(' ');
                    put_quoted(out, name);
                }
            }
        }
        if (e.occurrence > 1) {
            out.put(" #");
            document::put_unsigned(out, e.occurrence);
        }
    }

    void header(const ox_mkn_diff_entry &e) {
        static constexpr const char *fields[] = {"size", "version1", "version2", "flags",
                                                 "checksum"};
        out.put("header ");
        out.put(e.field < 5 ? fields[e.field] : "?");
        out.put(": ");
        const auto word = [&](std::uint64_t v) {
            if (e.field == ox_mkn_diff_size)
                document::put_unsigned(out, v);
            else
                document::put_hex32(out, static_cast<std::uint32_t>(v));
        };
        word(e.before_value.u);
        out.put(" -> ");
        word(e.after_value.u);
        end_line();
    }

    // "removed: LABEL (N elements, S bytes, key id K)", and the same for added.
    void unpaired(const ox_mkn_diff_entry &e) {
        const ox_mkn_diff_side &s = e.kind == ox_mkn_diff_removed ? e.before : e.after;
        out.put(e.kind == ox_mkn_diff_removed ? "removed: " : "added: ");
        label(e);
        out.put(" (");
        put_elements(out, s.elements);
        out.put(", ");
        document::put_unsigned(out, s.size);
        out.put(" bytes");
        if (s.key_id != 0) {
            out.put(", key id ");
            document::put_unsigned(out, s.key_id);
        }
        out.put(')');
        end_line();
    }

    // "changed: LABEL (what differs besides the contents)", and the start
    // of its text line when its texts differ.
    void changed(const ox_mkn_diff_entry &e) {
        out.put("changed: ");
        label(e);
        bool first = true;
        const auto note = [&] {
            out.put(first ? " (" : ", ");
            first = false;
        };
        if (e.before.elements != e.after.elements) {
            note();
            put_elements(out, e.before.elements);
            out.put(" -> ");
            document::put_unsigned(out, e.after.elements);
        }
        if (e.before.size != e.after.size) {
            note();
            document::put_unsigned(out, e.before.size);
            out.put(" -> ");
            document::put_unsigned(out, e.after.size);
            out.put(" bytes");
        }
        if (e.before.key_id != e.after.key_id) {
            note();
            out.put("key id ");
            document::put_unsigned(out, e.before.key_id);
            out.put(" -> ");
            document::put_unsigned(out, e.after.key_id);
        }
        stored_bytes = e.compared == ox_mkn_compared_stored_bytes;
        if (stored_bytes) {
            note();
            out.put("stored bytes compared");
        }
        if (!first) out.put(')');
        end_line();
        open = true;
        more = e.more;
        tail_differs = e.tail_differs != 0;
        if (e.compared == ox_mkn_compared_text && e.text_differs != 0) {
            // A character record: its elements are its bytes.
            text_total[0] = e.before.elements;
            text_total[1] = e.after.elements;
            text_side = 1;
            text_seen = 0;
            out.put("  \"");
        }
    }

    void text_piece(const ox_mkn_diff_entry &e) {
        if (e.kind == ox_mkn_diff_new_text && text_side == 1) to_new_text();
        for (std::uint32_t i = 0; i < e.text_length && text_seen < text_shown; ++i, ++text_seen)
            put_text_byte(out, static_cast<std::uint8_t>(e.text[i]));
    }

    void value(const ox_mkn_value &v, std::uint32_t kind) {
        if (kind == ox_mkn_value_signed) {
            document::put_signed(out, v.s);
        } else if (kind == ox_mkn_value_real) {
            document::put_shortest(out, v.f);
        } else if (stored_bytes) {
            static constexpr char hex[] = "0123456789abcdef";
            out.put("0x");
            out.put(hex[(v.u >> 4) & 0xFu]);
            out.put(hex[v.u & 0xFu]);
        } else {
            document::put_unsigned(out, v.u);
        }
    }

    // "  [i] old -> new", "-" for a side past its record's end.
    void element(const ox_mkn_diff_entry &e) {
        out.put("  [");
        document::put_unsigned(out, e.index);
        out.put("] ");
        if ((e.present & 1) != 0)
            value(e.before_value, e.value_kind);
        else
            out.put('-');
        out.put(" -> ");
        if ((e.present & 2) != 0)
            value(e.after_value, e.value_kind);
        else
            out.put('-');
        end_line();
    }

    void entry(const ox_mkn_diff_entry &e) {
        switch (e.kind) {
        case ox_mkn_diff_header:
            finish();
            header(e);
            return;
        case ox_mkn_diff_removed:
        case ox_mkn_diff_added:
            finish();
            unpaired(e);
            return;
        case ox_mkn_diff_changed:
            finish();
            changed(e);
            return;
        case ox_mkn_diff_element:
            element(e);
            return;
        case ox_mkn_diff_old_text:
        case ox_mkn_diff_new_text:
            text_piece(e);
            return;
        default:
            return;
        }
    }
};

int write_entry(void *context, const ox_mkn_diff_entry *e) {
    auto &w = *static_cast<writer *>(context);
    w.entry(*e);
    return w.out.stopped() ? 1 : 0;
}

}  // namespace

std::int32_t write_diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after,
                        const ox_mkn_enum_table *names, const std::uint8_t *key, std::uint32_t cap,
                        std::uint32_t flags, ox_mkn_write_fn write, void *context) {
    if (write == nullptr || flags != 0) return ox_mkn_bad_argument;
    writer w(write, context, names);
    const std::int32_t code = diff(before, after, key, cap, write_entry, &w);
    if (code != ox_mkn_ok) return code;
    w.finish();
    w.out.flush();
    return w.out.stopped() ? ox_mkn_stopped : ox_mkn_ok;
}

}  // namespace ox_mkn
