/*
 * Runs the diff command: loads two blobs, compares them record by record and prints the result.
 * diff reads both files and the key, and diff_blobs pairs the records by format, name id and
 * occurrence, leaving the contents of each pair to compare, which descrambles payloads where the
 * key fits. What differs collects in a diff_result, and diff_text or diff_json turns it into one
 * string before anything is printed. The exit status is 0 for equal blobs and 1 for different
 * ones, so failures are rethrown with status_usage to stay distinct.
 */
#include "diff.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include <fmt/core.h>

#include "blob.hpp"
#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

// The value of the element at p in format f (element_size(f) bytes).
element_value decode(mkn::format f, const std::byte *p) {
    switch (f) {
    case mkn::format::s8:
        return std::int64_t{load<std::int8_t>(p)};
    case mkn::format::s16:
        return std::int64_t{load<std::int16_t>(p)};
    case mkn::format::u16:
        // The explicit type picks the variant's alternative; a bare uint16_t would fit both
        // integer alternatives and not compile.
        return std::uint64_t{load<std::uint16_t>(p)};
    case mkn::format::s32:
        return std::int64_t{load<std::int32_t>(p)};
    case mkn::format::u32:
        return std::uint64_t{load<std::uint32_t>(p)};
    case mkn::format::s64:
        return load<std::int64_t>(p);
    case mkn::format::u64:
        return load<std::uint64_t>(p);
    case mkn::format::f32:
        return double{load<float>(p)};
    case mkn::format::f64:
        return load<double>(p);
    case mkn::format::u16q16:
        // The low 16 bits are the fraction: a stored 98304 is 98304 / 65536 = 1.5. A double holds
        // every 32-bit integer exactly and the division is by a power of two, so nothing is
        // rounded.
        return static_cast<double>(load<std::uint32_t>(p)) / 65536.0;
    case mkn::format::s16q16:
        return static_cast<double>(load<std::int32_t>(p)) / 65536.0;
    case mkn::format::u8q8:
        return static_cast<double>(load<std::uint16_t>(p)) / 256.0;
    case mkn::format::s8q8:
        // Here the fraction has 8 bits, and the sign comes from the signed 16-bit load: -384 / 256
        // is -1.5.
        return static_cast<double>(load<std::int16_t>(p)) / 256.0;
    default:  // u8, and every id without an element type of its own
        return std::uint64_t{load<std::uint8_t>(p)};
    }
}

std::string format_label(mkn::format f) {
    const std::string_view name = mkn::format_name(f);
    return name.empty() ? std::to_string(static_cast<unsigned>(f)) : std::string(name);
}

// A record's contents as compared: plain when it is plain or the key
// descrambles it, else nullopt.
std::optional<std::vector<std::byte>> plain_payload(const mkn::record &r, const mkn::key *key) {
    // The copy also gives read an output of the payload's full length to write the descrambled
    // bytes into.
    std::vector<std::byte> out(r.payload.begin(), r.payload.end());
    if (!r.scrambled()) return out;
    // The key id has to match before the key is tried; a record under another key returns nullopt,
    // and compare then turns to stored bytes.
    if (key == nullptr || mkn::key_id(*key) != r.key_id) return std::nullopt;
    if (r.read(out, *key) != mkn::errc::ok) return std::nullopt;
    return out;
}

record_side side_of(const mkn::record &r) {
    return record_side{r.offset, r.size, r.key_id, r.element_count()};
}

// Compares two records of one format and name; nullopt when they are equal.
std::optional<record_difference> compare(const mkn::record &a, const mkn::record &b,
                                         std::uint32_t occurrence, bool filler, const mkn::key *key,
                                         std::size_t cap) {
    record_difference d;
    d.filler = filler;
    d.change = record_change::changed;
    d.format = a.data_format;
    d.name_id = a.name_id;
    d.occurrence = occurrence;
    d.before = side_of(a);
    d.after = side_of(b);
    // Size and key id count on their own, so two records with equal contents under different keys
    // are still reported, with no element lines below.
    bool differs = a.size != b.size || a.key_id != b.key_id;

    std::optional<std::vector<std::byte>> pa = plain_payload(a, key);
    std::optional<std::vector<std::byte>> pb = plain_payload(b, key);
    std::size_t element = mkn::element_size(a.data_format);
    // One unreadable side is enough to compare both as stored, since descrambled bytes against
    // scrambled ones would show nothing but noise. With element at 1 each byte is its own element
    // and no tail can be left over.
    if (!pa || !pb) {
        d.compared = compared_as::stored_bytes;
        pa.emplace(a.payload.begin(), a.payload.end());
        pb.emplace(b.payload.begin(), b.payload.end());
        element = 1;
    } else if (a.data_format == mkn::format::character) {
        d.compared = compared_as::text;
        // The two texts are compared whole and set together, as the printers test old_text and
        // then read new_text too. A character record returns from this branch, so it has neither
        // element differences nor a tail.
        if (*pa != *pb) {
            differs = true;
            d.old_text.emplace(reinterpret_cast<const char *>(pa->data()), pa->size());
            d.new_text.emplace(reinterpret_cast<const char *>(pb->data()), pb->size());
        }
        if (!differs) return std::nullopt;
        return d;
    }
    // Stored bytes are decoded as unsigned whatever the record's format, which value_text needs to
    // print them in hex.
    const mkn::format f = d.compared == compared_as::stored_bytes ? mkn::format::u8 : a.data_format;
    // Rounded down to whole elements: 10 bytes of a 4-byte format count as 2 elements, and the
    // other 2 bytes are left to the tail check.
    const std::size_t count_a = pa->size() / element;
    const std::size_t count_b = pb->size() / element;
    // Runs to the longer side. With 3 old and 5 new elements, indexes 3 and 4 have a null ea and
    // so an empty old_value.
    for (std::size_t i = 0; i < std::max(count_a, count_b); ++i) {
        const std::byte *ea = i < count_a ? pa->data() + i * element : nullptr;
        const std::byte *eb = i < count_b ? pb->data() + i * element : nullptr;
        // Bitwise: -0.0 differs from 0.0, and a NaN equals the same NaN.
        if (ea != nullptr && eb != nullptr && std::memcmp(ea, eb, element) == 0) continue;
        // The filler's length follows the free room of section 1; its bytes
        // matter only when they are not the zeros a store keeps there.
        if (filler && (ea == nullptr || *ea == std::byte{0}) &&
            (eb == nullptr || *eb == std::byte{0})) {
            // Marked as different but neither listed nor counted in more: a filler that only grew
            // by zeros yields one changed line with its sizes.
            differs = true;
            continue;
        }
        differs = true;
        // The loop goes on past the cap to keep the count right: 11 differences under a cap of 8
        // give 8 entries and more at 3.
        if (d.elements.size() >= cap) {
            ++d.more;
            continue;
        }
        element_difference e;
        e.index = static_cast<std::uint32_t>(i);
        if (ea != nullptr) e.old_value = decode(f, ea);
        if (eb != nullptr) e.new_value = decode(f, eb);
        d.elements.push_back(e);
    }
    const std::span<const std::byte> tail_a = std::span(*pa).subspan(count_a * element);
    const std::span<const std::byte> tail_b = std::span(*pb).subspan(count_b * element);
    // The form with both ends also takes spans of unequal length as different, so a tail of 1 byte
    // against one of 3 counts.
    if (!std::equal(tail_a.begin(), tail_a.end(), tail_b.begin(), tail_b.end())) {
        d.tail_differs = true;
        differs = true;
    }
    if (!differs) return std::nullopt;
    return d;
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
    // Shortest form that reads back as the same double; the 32 bytes exceed the 24 characters it
    // can need, and as to_chars adds no zero byte the string ends at end.ptr.
    const auto end = std::to_chars(text, text + sizeof text, d);
    return std::string(text, end.ptr);
}

// null tells a missing element from one of value 0, and integers are stored as such, so large
// 64-bit values keep all their digits.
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
        // Tested before the byte is added and counted in source bytes: 64 bytes are shown in full,
        // while of 70 the first 64 appear, followed by (70 bytes).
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
    // Which record is each blob's filler is the library's reading of its
    // sections.
    const auto filler_of = [](const mkn::blob_view &blob) -> std::optional<std::uint32_t> {
        // A filler size of 0 means the blob has none; the empty optional then equals no record
        // offset in the tests below.
        const ox_mkn_inspection in = inspect(blob.bytes());
        if (in.filler_size == 0) return std::nullopt;
        return in.filler_offset;
    };
    const std::optional<std::uint32_t> filler_before = filler_of(before);
    const std::optional<std::uint32_t> filler_after = filler_of(after);
    // A view that yields no header is compared as a default one instead of being dereferenced.
    const ox_mknt_header ha = before.header().value_or(ox_mknt_header{});
    const ox_mknt_header hb = after.header().value_or(ox_mknt_header{});
    const std::pair<const char *, std::uint32_t ox_mknt_header::*> fields[] = {
        {"size", &ox_mknt_header::size},         {"version1", &ox_mknt_header::version1},
        {"version2", &ox_mknt_header::version2}, {"flags", &ox_mknt_header::flags},
        {"checksum", &ox_mknt_header::checksum},
    };
    for (const auto &[field, member] : fields) {
        if (ha.*member != hb.*member) result.header.push_back({field, ha.*member, hb.*member});
    }

    // The records of the new blob by format and name, in chain order, and
    // whether each has been matched.
    using pair_key = std::pair<std::uint8_t, std::uint16_t>;
    // Holds positions in new_records, not pointers, because that vector still grows and may move
    // its elements.
    std::map<pair_key, std::vector<std::size_t>> new_by_pair;
    std::vector<mkn::record> new_records;
    for (const mkn::record &r : after.all_records()) {
        // The current size is the position the record is about to take, so this must come before
        // the push_back on new_records.
        new_by_pair[{static_cast<std::uint8_t>(r.data_format), r.name_id}].push_back(
            new_records.size());
        new_records.push_back(r);
    }
    std::vector<bool> matched(new_records.size(), false);
    std::map<pair_key, std::uint32_t> seen;
    for (const mkn::record &r : before.all_records()) {
        const pair_key k{static_cast<std::uint8_t>(r.data_format), r.name_id};
        const std::uint32_t occurrence = ++seen[k];
        const auto found = new_by_pair.find(k);
        // If the old blob has three records of a pair and the new one two, the third has no
        // partner and counts as removed.
        if (found == new_by_pair.end() || found->second.size() < occurrence) {
            record_difference d;
            d.change = record_change::removed;
            d.format = r.data_format;
            d.name_id = r.name_id;
            d.occurrence = occurrence;
            d.before = side_of(r);
            d.filler = filler_before == r.offset;
            result.records.push_back(std::move(d));
            continue;
        }
        const std::size_t partner = found->second[occurrence - 1];
        matched[partner] = true;
        // The record has to be the filler on both sides; when it is so on one only, compare lists
        // its zero bytes like any others.
        const bool filler =
            filler_before == r.offset && filler_after == new_records[partner].offset;
        // Equal pairs return nullopt and leave no entry, which is what lets equal() be true for
        // identical blobs.
        if (auto d = compare(r, new_records[partner], occurrence, filler, key, cap))
            result.records.push_back(std::move(*d));
    }
    std::map<pair_key, std::uint32_t> seen_new;
    for (std::size_t i = 0; i < new_records.size(); ++i) {
        const mkn::record &r = new_records[i];
        // Counted for matched records too, ahead of the skip, so the number is the place in the
        // new chain: one old record against three new ones reports #2 and #3 as added.
        const std::uint32_t occurrence =
            ++seen_new[{static_cast<std::uint8_t>(r.data_format), r.name_id}];
        if (matched[i]) continue;
        record_difference d;
        d.change = record_change::added;
        d.format = r.data_format;
        d.name_id = r.name_id;
        d.occurrence = occurrence;
        d.after = side_of(r);
        d.filler = filler_after == r.offset;
        result.records.push_back(std::move(d));
    }
    return result;
}

std::string diff_text(const diff_result &result) {
    std::string out;
    for (const header_difference &h : result.header) {
        const bool hex = shown_in_hex(h.field);
        out += "header " + h.field + ": " +
               (hex ? hex32(h.old_value) : std::to_string(h.old_value)) + " -> " +
               (hex ? hex32(h.new_value) : std::to_string(h.new_value)) + "\n";
    }
    for (const record_difference &d : result.records) {
        out += std::string(change_name(d.change)) + ": " + record_label(d);
        if (d.change == record_change::removed) {
            out += " (" + side_text(*d.before) + ")\n";
            continue;
        }
        if (d.change == record_change::added) {
            out += " (" + side_text(*d.after) + ")\n";
            continue;
        }
        const record_side &a = *d.before;
        const record_side &b = *d.after;
        std::vector<std::string> notes;
        if (a.elements != b.elements)
            notes.push_back(elements_text(a.elements) + " -> " + std::to_string(b.elements));
        if (a.size != b.size)
            notes.push_back(std::to_string(a.size) + " -> " + std::to_string(b.size) + " bytes");
        if (a.key_id != b.key_id)
            notes.push_back("key id " + std::to_string(a.key_id) + " -> " +
                            std::to_string(b.key_id));
        if (d.compared == compared_as::stored_bytes) notes.emplace_back("stored bytes compared");
        if (!notes.empty()) {
            out += " (";
            for (std::size_t i = 0; i < notes.size(); ++i) out += (i == 0 ? "" : ", ") + notes[i];
            out += ")";
        }
        out += "\n";
        if (d.old_text)
            out += "  " + quoted_text(*d.old_text) + " -> " + quoted_text(*d.new_text) + "\n";
        // An element absent on one side shows a dash there, as in [3] - -> 12.
        for (const element_difference &e : d.elements) {
            out += "  [" + std::to_string(e.index) + "] " +
                   (e.old_value ? value_text(*e.old_value, d.compared) : "-") + " -> " +
                   (e.new_value ? value_text(*e.new_value, d.compared) : "-") + "\n";
        }
        if (d.more != 0) out += "  and " + std::to_string(d.more) + " more\n";
        if (d.tail_differs) out += "  the bytes after the last whole element differ\n";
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
        x["occurrence"] = d.occurrence;
        if (d.before) x["old"] = side_json(*d.before);
        if (d.after) x["new"] = side_json(*d.after);
        if (d.change == record_change::changed) {
            x["compared"] = compared_name(d.compared);
            if (d.old_text) {
                x["text"] = {{"old", *d.old_text}, {"new", *d.new_text}};
            } else {
                // Also reached by a character record with unchanged text, which then has an empty
                // list and more at 0.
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

int diff(const diff_options &options) {
    std::string text;
    bool equal = false;
    // The whole text is built in here, so a failure while loading or comparing leaves standard
    // output empty.
    try {
        loaded_blob before = load_blob(options.before, options.range);
        loaded_blob after = load_blob(options.after, options.range);
        const std::optional<mkn::key> key = load_key(options.key_file);
        // Both conversions come before the views are taken, so that diff_blobs sees the converted
        // bytes.
        if (key) {
            convert_with_key(before, *key);
            convert_with_key(after, *key);
        }
        const diff_result result = diff_blobs(before.view(), after.view(), key ? &*key : nullptr);
        equal = result.equal();
        // Text that is not UTF-8 is shown with replacement characters.
        text = options.as_json
                   ? diff_json(result).dump(2, ' ', false,
                                            nlohmann::ordered_json::error_handler_t::replace) +
                         "\n"
                   : diff_text(result);
    } catch (const failure &f) {
        // Status 1 already says that the blobs differ, so whatever status the failure carried is
        // replaced and the message kept.
        throw failure(status_usage, f.what());
    } catch (const std::bad_alloc &) {
        throw failure(status_usage, "out of memory");
    }
    fmt::print(stdout, "{}", text);
    // Output is buffered, so a full disk may show up only at the flush; ferror catches an error
    // from the earlier print. Without the check a truncated report could still exit with 0 or 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw failure(status_usage,
                      std::string("standard output: cannot write: ") + std::strerror(errno));
    return equal ? 0 : 1;
}

}  // namespace mknt
