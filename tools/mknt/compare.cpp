#include "compare.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/core.h>

#include "blob.hpp"
#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

std::string format_label(mkn::format f) { return std::string(mkn::format_name(f)); }

record_side side_of(const ox_mkn_diff_side &s) {
    return record_side{s.offset, s.size, static_cast<std::uint8_t>(s.key_id), s.elements};
}

element_value value_of(const ox_mkn_value &v, std::uint32_t kind) {
    switch (kind) {
    case ox_mkn_value_signed:
        return v.s;
    case ox_mkn_value_real:
        return v.f;
    default:
        return v.u;
    }
}

record_difference record_of(const ox_mkn_diff_entry *e) {
    record_difference d;
    d.change = e->kind == ox_mkn_diff_removed ? record_change::removed
               : e->kind == ox_mkn_diff_added ? record_change::added
                                              : record_change::changed;
    d.format = static_cast<mkn::format>(e->format);
    d.name_id = static_cast<std::uint16_t>(e->name_id);
    d.occurrence = e->occurrence;
    if (e->kind != ox_mkn_diff_added) d.before = side_of(e->before);
    if (e->kind != ox_mkn_diff_removed) d.after = side_of(e->after);
    // The filler is the library's: the record its layout names, not any
    // record of format 0 and name 0.
    d.filler = e->filler != 0;
    d.compared = e->compared == ox_mkn_compared_text           ? compared_as::text
                 : e->compared == ox_mkn_compared_stored_bytes ? compared_as::stored_bytes
                                                               : compared_as::values;
    d.more = e->more;
    d.tail_differs = e->tail_differs != 0;
    if (e->text_differs != 0) {
        d.old_text.emplace();
        d.new_text.emplace();
    }
    return d;
}

// An element or a piece of text of the changed record before it.
void add_detail(record_difference &d, const ox_mkn_diff_entry *e) {
    if (e->kind == ox_mkn_diff_element) {
        element_difference x;
        x.index = e->index;
        if ((e->present & 1) != 0) x.old_value = value_of(e->before_value, e->value_kind);
        if ((e->present & 2) != 0) x.new_value = value_of(e->after_value, e->value_kind);
        d.elements.push_back(x);
    } else if (e->kind == ox_mkn_diff_old_text && d.old_text) {
        d.old_text->append(e->text, e->text_length);
    } else if (e->kind == ox_mkn_diff_new_text && d.new_text) {
        d.new_text->append(e->text, e->text_length);
    }
}

// The library's report (ox_mkn_diff) gathered into a diff_result: each
// changed pair's element and text entries under it.
int gather(void *context, const ox_mkn_diff_entry *e) {
    static const char *const fields[] = {"size", "version1", "version2", "flags", "checksum"};
    diff_result &result = *static_cast<diff_result *>(context);
    if (e->kind == ox_mkn_diff_header) {
        result.header.push_back({fields[e->field], static_cast<std::uint32_t>(e->before_value.u),
                                 static_cast<std::uint32_t>(e->after_value.u)});
        return 0;
    }
    if (e->kind == ox_mkn_diff_removed || e->kind == ox_mkn_diff_added ||
        e->kind == ox_mkn_diff_changed) {
        result.records.push_back(record_of(e));
        return 0;
    }
    if (result.records.empty()) return 1;  // no entry but a record's comes before these
    add_detail(result.records.back(), e);
    return 0;
}
std::string value_text(const element_value &v, compared_as how) {
    if (const auto *i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto *u = std::get_if<std::uint64_t>(&v)) {
        if (how != compared_as::stored_bytes) return std::to_string(*u);
        return fmt::format("0x{:02x}", *u);
    }
    const double d = std::get<double>(v);
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, d);
    return std::string(text, end.ptr);
}

nlohmann::ordered_json value_json(const std::optional<element_value> &v) {
    if (!v) return nullptr;
    if (const auto *i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto *u = std::get_if<std::uint64_t>(&*v)) return *u;
    const double d = std::get<double>(*v);
    if (std::isfinite(d)) return d;
    return value_text(*v, compared_as::values);  // JSON has no NaN or infinity
}

// Text in double quotes, with quotes, backslashes and bytes outside
// printable ASCII escaped, cut after 64 bytes.
std::string quoted_text(const std::string &text) {
    std::string out = "\"";
    std::size_t shown = 0;
    for (const char c : text) {
        if (shown++ == 64) {
            out += "\"... (" + std::to_string(text.size()) + " bytes)";
            return out;
        }
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u > 0x7E) {
            out += fmt::format("\\x{:02x}", u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string record_label(const record_difference &d) {
    std::string label = d.filler ? std::string("filler")
                                 : format_label(d.format) + " name " + std::to_string(d.name_id);
    if (d.name && !d.filler) label += " " + quoted_text(*d.name);
    if (d.occurrence > 1) label += " #" + std::to_string(d.occurrence);
    return label;
}

std::string elements_text(std::uint32_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string side_text(const record_side &s) {
    std::string text = elements_text(s.elements) + ", " + std::to_string(s.size) + " bytes";
    if (s.key_id != 0) text += ", key id " + std::to_string(s.key_id);
    return text;
}

const char *change_name(record_change c) {
    switch (c) {
    case record_change::added:
        return "added";
    case record_change::removed:
        return "removed";
    case record_change::changed:
        return "changed";
    }
    return "changed";
}

const char *compared_name(compared_as c) {
    switch (c) {
    case compared_as::values:
        return "values";
    case compared_as::text:
        return "text";
    case compared_as::stored_bytes:
        return "stored bytes";
    }
    return "values";
}

nlohmann::ordered_json side_json(const record_side &s) {
    nlohmann::ordered_json j;
    j["offset"] = s.offset;
    j["size"] = s.size;
    j["key_id"] = s.key_id;
    j["elements"] = s.elements;
    return j;
}

bool shown_in_hex(const std::string &field) { return field != "size"; }

}  // namespace

diff_result diff_blobs(const mkn::blob_view &before, const mkn::blob_view &after,
                       const mkn::key *key, std::size_t cap) {
    diff_result result;
    const auto buffer = [](const mkn::blob_view &blob) {
        const std::span<const std::byte> bytes = blob.bytes();
        // ox_mkn_diff only reads the bytes.
        return ox_mkn_buffer{const_cast<std::byte *>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size())};
    };
    const ox_mkn_buffer a = buffer(before);
    const ox_mkn_buffer b = buffer(after);
    const std::uint32_t c = cap > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(cap);
    const ox_mkn_result code =
        ox_mkn_diff(&a, &b, key != nullptr ? key->data() : nullptr, c, gather, &result);
    if (code == ox_mkn_no_memory) throw std::bad_alloc();
    if (code != ox_mkn_ok)
        throw failure(status_usage,
                      std::string("cannot compare the blobs: ") + ox_mkn_result_name(code));
    return result;
}
namespace {

// A changed record's line: its label and what changed beside its contents.
std::string changed_line(const record_difference &d) {
    const record_side &a = *d.before;
    const record_side &b = *d.after;
    std::vector<std::string> notes;
    if (a.elements != b.elements)
        notes.push_back(elements_text(a.elements) + " -> " + std::to_string(b.elements));
    if (a.size != b.size)
        notes.push_back(std::to_string(a.size) + " -> " + std::to_string(b.size) + " bytes");
    if (a.key_id != b.key_id)
        notes.push_back("key id " + std::to_string(a.key_id) + " -> " + std::to_string(b.key_id));
    if (d.compared == compared_as::stored_bytes) notes.emplace_back("stored bytes compared");
    std::string out = std::string(change_name(d.change)) + ": " + record_label(d);
    if (!notes.empty()) {
        out += " (";
        for (std::size_t i = 0; i < notes.size(); ++i) out += (i == 0 ? "" : ", ") + notes[i];
        out += ")";
    }
    return out + "\n";
}

// The lines indented under a changed record: its texts or elements.
std::string changed_contents(const record_difference &d) {
    std::string out;
    if (d.old_text)
        out += "  " + quoted_text(*d.old_text) + " -> " + quoted_text(*d.new_text) + "\n";
    for (const element_difference &e : d.elements) {
        out += "  [" + std::to_string(e.index) + "] " +
               (e.old_value ? value_text(*e.old_value, d.compared) : "-") + " -> " +
               (e.new_value ? value_text(*e.new_value, d.compared) : "-") + "\n";
    }
    if (d.more != 0) out += "  and " + std::to_string(d.more) + " more\n";
    if (d.tail_differs) out += "  the bytes after the last whole element differ\n";
    return out;
}

}  // namespace

std::string diff_text(const diff_result &result) {
    std::string out;
    for (const header_difference &h : result.header) {
        const bool hex = shown_in_hex(h.field);
        out += "header " + h.field + ": " +
               (hex ? hex32(h.old_value) : std::to_string(h.old_value)) + " -> " +
               (hex ? hex32(h.new_value) : std::to_string(h.new_value)) + "\n";
    }
    for (const record_difference &d : result.records) {
        if (d.change == record_change::changed) {
            out += changed_line(d) + changed_contents(d);
            continue;
        }
        const record_side &side = d.change == record_change::removed ? *d.before : *d.after;
        out += std::string(change_name(d.change)) + ": " + record_label(d) + " (" +
               side_text(side) + ")\n";
    }
    return out;
}

nlohmann::ordered_json diff_json(const diff_result &result) {
    nlohmann::ordered_json j;
    j["equal"] = result.equal();
    nlohmann::ordered_json header = nlohmann::ordered_json::array();
    for (const header_difference &h : result.header) {
        nlohmann::ordered_json x;
        x["field"] = h.field;
        x["old"] = h.old_value;
        x["new"] = h.new_value;
        header.push_back(std::move(x));
    }
    j["header"] = std::move(header);
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const record_difference &d : result.records) {
        nlohmann::ordered_json x;
        x["change"] = change_name(d.change);
        x["format"] = format_label(d.format);
        x["name_id"] = d.name_id;
        if (d.name) x["name"] = *d.name;
        x["occurrence"] = d.occurrence;
        if (d.before) x["old"] = side_json(*d.before);
        if (d.after) x["new"] = side_json(*d.after);
        if (d.change == record_change::changed) {
            x["compared"] = compared_name(d.compared);
            if (d.old_text) {
                x["text"] = {{"old", *d.old_text}, {"new", *d.new_text}};
            } else {
                nlohmann::ordered_json differences = nlohmann::ordered_json::array();
                for (const element_difference &e : d.elements) {
                    nlohmann::ordered_json y;
                    y["index"] = e.index;
                    y["old"] = value_json(e.old_value);
                    y["new"] = value_json(e.new_value);
                    differences.push_back(std::move(y));
                }
                x["differences"] = std::move(differences);
                x["more"] = d.more;
            }
            x["tail_differs"] = d.tail_differs;
        }
        records.push_back(std::move(x));
    }
    j["records"] = std::move(records);
    return j;
}

}  // namespace mknt
