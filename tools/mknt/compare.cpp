/*
 * Turns the library's comparison of two blobs into either a structured result or finished text.
 * For the structured result the library reports one entry at a time to a callback, which starts a
 * record on a removed, added or changed entry and hangs the element and text entries that follow
 * on the last record started. The order of entries therefore carries meaning. The JSON writer
 * works from that gathered result alone, while the text form bypasses it and collects what the
 * library writes. Both comparisons borrow the blobs' bytes for the length of the call and turn a
 * library error code into an exception.
 */
#include "compare.hpp"

#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

#include "blob.hpp"
#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

std::string format_label(mkn::format f) { return std::string(mkn::format_name(f)); }

record_side side_of(const ox_mkn_diff_side &s) {
    return record_side{s.offset, s.size, static_cast<std::uint8_t>(s.key_id), s.elements};
}

// The kind picks both the member read and the variant's alternative, which value_json later tests
// for; a kind that is neither signed nor real is taken as unsigned.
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

// Meant for removed, added and changed entries only: any other kind would come out as changed, so
// gather sorts the entries first.
record_difference record_of(const ox_mkn_diff_entry *e) {
    record_difference d;
    d.change = e->kind == ox_mkn_diff_removed ? record_change::removed
               : e->kind == ox_mkn_diff_added ? record_change::added
                                              : record_change::changed;
    d.format = static_cast<mkn::format>(e->format);
    d.name_id = static_cast<std::uint16_t>(e->name_id);
    d.occurrence = e->occurrence;
    // The side a record lacks stays nullopt, and diff_json then leaves out its "old" or "new" key.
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
    // Both strings are created together, still empty. add_detail appends only to a string that
    // exists, and diff_json tests old_text alone before it reads both.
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
        // Bit 0 marks an old value, bit 1 a new one. With present == 1 the new value stays nullopt
        // and becomes null in the JSON.
        if ((e->present & 1) != 0) x.old_value = value_of(e->before_value, e->value_kind);
        if ((e->present & 2) != 0) x.new_value = value_of(e->after_value, e->value_kind);
        d.elements.push_back(x);
    } else if (e->kind == ox_mkn_diff_old_text && d.old_text) {
        // Appended, not assigned, so a text that arrives in several entries is joined in order;
        // the explicit length keeps any zero bytes.
        d.old_text->append(e->text, e->text_length);
    } else if (e->kind == ox_mkn_diff_new_text && d.new_text) {
        d.new_text->append(e->text, e->text_length);
    }
}

// The library's report (ox_mkn_diff) gathered into a diff_result: each
// changed pair's element and text entries under it.
int gather(void *context, const ox_mkn_diff_entry *e) {
    // Indexed by the entry's field number, so the order here has to follow the library's
    // numbering.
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
    // Calling back() on an empty vector would be undefined behaviour.
    if (result.records.empty()) return 1;  // no entry but a record's comes before these
    add_detail(result.records.back(), e);
    return 0;
}
// Integers keep their signedness: an unsigned 18446744073709551615 is written as that number, not
// as -1.
nlohmann::ordered_json value_json(const std::optional<element_value> &v) {
    if (!v) return nullptr;
    if (const auto *i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto *u = std::get_if<std::uint64_t>(&*v)) return *u;
    const double d = std::get<double>(*v);
    // The JSON library would write a non-finite number as null, which here already means that the
    // side has no such element.
    if (std::isfinite(d)) return d;
    if (std::isnan(d)) return "nan";  // JSON has no NaN or infinity
    return d < 0 ? "-inf" : "inf";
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

// A blob's descriptor for the library's comparison, which only reads the bytes.
ox_mkn_buffer buffer_of(const mkn::blob_view &blob) {
    // The descriptor points into the blob without copying, so the blob must outlive its use. The
    // cast is there because the descriptor's pointer is not const.
    const std::span<const std::byte> bytes = blob.bytes();
    return ox_mkn_buffer{const_cast<std::byte *>(bytes.data()),
                         static_cast<std::uint32_t>(bytes.size())};
}

}  // namespace

// The records' name stays unset here, since the comparison is given no name table; a caller that
// wants names in the JSON fills it in.
diff_result diff_blobs(const mkn::blob_view &before, const mkn::blob_view &after,
                       const mkn::key *key, std::size_t cap) {
    diff_result result;
    const ox_mkn_buffer a = buffer_of(before);
    const ox_mkn_buffer b = buffer_of(after);
    // Clamped because a plain cast would wrap: a cap of 4294967297 would turn into 1.
    const std::uint32_t c = cap > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(cap);
    const ox_mkn_result code =
        ox_mkn_diff(&a, &b, key != nullptr ? key->data() : nullptr, c, gather, &result);
    // Running out of memory keeps its own exception type, apart from a refused blob. Either throw
    // discards what was gathered so far.
    if (code == ox_mkn_no_memory) throw std::bad_alloc();
    if (code != ox_mkn_ok)
        throw failure(status_usage,
                      std::string("cannot compare the blobs: ") + ox_mkn_result_name(code));
    return result;
}
namespace {

int append(void *context, const char *text, std::size_t length) {
    static_cast<std::string *>(context)->append(text, length);
    return 0;
}

}  // namespace

// Labels come from names inside the library, so no diff_result is built; append collects the
// pieces in the order they are written.
std::string diff_text(const mkn::blob_view &before, const mkn::blob_view &after,
                      const ox_mkn_enum_table *names, const mkn::key *key, std::size_t cap) {
    std::string text;
    const ox_mkn_buffer a = buffer_of(before);
    const ox_mkn_buffer b = buffer_of(after);
    const std::uint32_t c = cap > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(cap);
    const ox_mkn_result code = ox_mkn_write_diff(
        &a, &b, names, key != nullptr ? key->data() : nullptr, c, 0, append, &text);
    if (code == ox_mkn_no_memory) throw std::bad_alloc();
    if (code != ox_mkn_ok)
        throw failure(status_usage,
                      std::string("cannot compare the blobs: ") + ox_mkn_result_name(code));
    return text;
}

// Keys appear in the order they are set, because ordered_json keeps insertion order.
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
            // A character record whose text does not differ has no old_text, so it takes the other
            // branch and gets "differences" and "more" instead of "text".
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
                // With a cap of 8 and 11 differing elements, 8 are listed above and this is 3.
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
