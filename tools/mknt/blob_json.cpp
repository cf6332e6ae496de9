#include "blob_json.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

// A value of the document in a message: as JSON, cut to a readable length.
std::string shown(const json &value) {
    return cut_text(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A key in a JSON path (defined with the document's reader below).
std::string path_key(const std::string &key);

// --- values: numbers to payload bytes, through the library ------------------

// A value stored as the nearest one its format holds: its index and the
// value as stored, from the library's report.
struct rounded_value {
    std::size_t index;
    double stored;
};

// One JSON number into an element of f through the library's encoders (an
// integer as the exact integer it is, any other number as a double), with
// the library's report.  Returns the library's result.
std::int32_t encode_number(mkn::format f, const json &v, std::byte *out, ox_mkn_value_report &r) {
    r = ox_mkn_value_report{};
    r.struct_size = sizeof r;
    const auto id = static_cast<std::uint32_t>(f);
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return ox_mkn_encode_uint64s(id, &u, 1, out, 8, &r);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return ox_mkn_encode_int64s(id, &i, 1, out, 8, &r);
    }
    const double d = v.get<double>();
    return ox_mkn_encode_doubles(id, &d, 1, out, 8, &r);
}

// The payload of a record's "values", each number encoded by the library;
// the fixed-point values it rounds go to rounded.  An integer format takes
// integers only (a number such as 2.5 is refused, not rounded), so for the
// integer formats only the range is the library's to refuse.
std::vector<std::byte> encode_values(mkn::format f, const json &values, const std::string &where,
                                     std::vector<rounded_value> &rounded) {
    std::vector<std::byte> out;
    ox_mkn_format_info info{};
    info.struct_size = sizeof info;
    (void)ox_mkn_format_info_of(static_cast<std::uint32_t>(f), &info);
    if (info.kind == ox_mkn_kind_chars) {
        if (!values.is_string())
            fail(where + ".values", "the values of a char record are a string");
        const auto &text = values.get_ref<const std::string &>();
        out.resize(text.size());
        ox_mkn_value_report r{};
        r.struct_size = sizeof r;
        if (ox_mkn_encode_chars(static_cast<std::uint32_t>(f), text.data(),
                                static_cast<std::uint32_t>(text.size()), out.data(),
                                static_cast<std::uint32_t>(out.size()), &r) != ox_mkn_ok)
            fail(where + ".values", "the library refused the characters");
        return out;
    }
    if (!values.is_array()) fail(where + ".values", "must be an array of numbers");
    const bool integers = info.kind != ox_mkn_kind_float && info.kind != ox_mkn_kind_fixed;
    out.resize(values.size() * info.element_size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const json &v = values[i];
        const std::string at = where + ".values[" + std::to_string(i) + "]";
        if (!v.is_number())
            fail(at, "value " + shown(v) + (integers ? " is not an integer" : " is not a number"));
        ox_mkn_value_report r;
        const std::int32_t code = encode_number(f, v, out.data() + i * info.element_size, r);
        if (integers && r.status == ox_mkn_values_rounded)
            fail(at, "value " + shown(v) + " is not an integer");
        if (code != ox_mkn_ok)
            fail(at, "value " + shown(v) + " is out of range for " +
                         ox_mkn_format_name(static_cast<std::uint32_t>(f)));
        if (info.kind == ox_mkn_kind_fixed && r.status == ox_mkn_values_rounded)
            rounded.push_back({i, r.stored.f});
    }
    return out;
}

// --- scrambled payloads in the opposite byte order ----------------------------

// The transform of a key over bytes (its own inverse).
std::vector<std::byte> transformed(std::vector<std::byte> bytes, const mkn::key &key) {
    if (!bytes.empty())
        (void)ox_mkn_transform_data(ox_mkn_transform_key(key.data()), bytes.data(),
                                    static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// A blob read in the opposite byte order is described as the plain
// conversion leaves it in host order, which reverses each whole element of a
// scrambled payload as stored, under the keystream its producer laid over
// the other order.  The record's values are then its bytes here reversed
// back, descrambled and reversed again; the same steps give the bytes here
// of values scrambled in the other order (they are their own inverse).
std::vector<std::byte> across_orders(mkn::format f, std::vector<std::byte> bytes,
                                     const mkn::key &key) {
    const std::size_t width = mkn::element_size(f);
    const auto reverse_elements = [&] {
        for (std::size_t at = 0; at + width <= bytes.size(); at += width)
            std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + width));
    };
    reverse_elements();
    bytes = transformed(std::move(bytes), key);
    reverse_elements();
    return bytes;
}

// The bytes a record scrambled under key holds in a blob described in host
// order (opposite: converted from the opposite order) for these plain bytes,
// and back.
std::vector<std::byte> scrambled_here(mkn::format f, std::vector<std::byte> bytes,
                                      const mkn::key &key, bool opposite) {
    return opposite ? across_orders(f, std::move(bytes), key) : transformed(std::move(bytes), key);
}

// --- building -------------------------------------------------------------------

// Refuses a field the document format does not have: a misspelt one would
// otherwise be ignored, and the blob built without what it asked for.
void known_fields(const json &object, std::initializer_list<std::string_view> fields,
                  const std::string &where) {
    for (const auto &item : object.items()) {
        bool known = false;
        for (std::string_view f : fields) known = known || item.key() == f;
        if (known) continue;
        std::string list;
        for (std::string_view f : fields) list += (list.empty() ? "" : ", ") + std::string(f);
        fail(where + path_key(item.key()), "unknown field (the fields here are " + list + ")");
    }
}

struct record_plan {
    mkn::format format;
    std::uint16_t name;
    std::uint8_t key_id;             // 0: stored plain
    bool with_key;                   // payload holds plain values to scramble with the key
    std::vector<std::byte> payload;  // plain values, or the stored bytes
    // The store takes whole elements only.  A payload that is not (from a
    // blob made elsewhere) is added under a format of 1-byte elements that
    // the section does not use with this name, and the record's format byte
    // is set to its own afterwards.
    std::optional<mkn::format> stand_in;
    bool from_values = false;            // the payload is the encoded "values"
    std::vector<rounded_value> rounded;  // fixed-point values stored as the nearest held
    // A scrambled record with "values" built from its "stored" bytes, for
    // want of its key: the key id its values would need, and the given key's.
    std::optional<std::uint8_t> values_unread;
    std::optional<std::uint8_t> given_key_id;
    std::optional<std::uint32_t> offset;  // the document's "offset"
    mkn::format stored_format() const { return stand_in.value_or(format); }
    std::uint64_t size() const { return payload.size() + mkn::record_header_size; }
};

std::uint32_t word(const json &v, const std::string &where, const char *field) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu)
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        if (s.size() > 2 && s.size() <= 10 && (s[0] == '0') && (s[1] == 'x' || s[1] == 'X')) {
            std::string digits = s.substr(2);
            if (digits.size() % 2 != 0) digits.insert(0, "0");
            if (const auto bytes = from_hex(digits)) {
                std::uint32_t value = 0;
                for (std::byte b : *bytes) value = value << 8 | static_cast<std::uint32_t>(b);
                return value;
            }
        }
    }
    fail(where, std::string("\"") + field +
                    "\" must be a number from 0 to 4294967295 or a hex string such as "
                    "\"0x0000001f\"");
}

template <class T>
T small_integer(const json &v, std::uint64_t most, const std::string &where, const char *field) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > most)
        fail(where,
             std::string("\"") + field + "\" must be an integer from 0 to " + std::to_string(most));
    return static_cast<T>(v.get<std::uint64_t>());
}

mkn::format format_field(const json &format, const std::string &where) {
    if (!format.is_string())
        return static_cast<mkn::format>(small_integer<std::uint8_t>(format, 255, where, "format"));
    const auto f = mkn::format_from_name(format.get_ref<const std::string &>());
    if (!f) fail(where, "unknown format " + shown(format));
    return *f;
}

std::vector<std::byte> stored_field(const json &r, const std::string &where) {
    const json &s = r["stored"];
    std::optional<std::vector<std::byte>> bytes;
    if (s.is_string()) bytes = from_hex(s.get_ref<const std::string &>());
    if (!bytes) fail(where + ".stored", "must be a string of hex digit pairs");
    return std::move(*bytes);
}

// Both "values" and "stored": they must say the same, so that an edit of one
// that forgot the other is not built silently.
void check_agree(const json &r, const std::string &where,
                 const std::vector<std::byte> &from_values) {
    if (!r.contains("stored")) return;
    const std::vector<std::byte> stored_bytes = stored_field(r, where);
    if (stored_bytes != from_values)
        fail(where, "\"values\" and \"stored\" disagree: the values are the bytes " +
                        cut_text(to_hex(from_values)) + ", the stored bytes " +
                        cut_text(to_hex(stored_bytes)) +
                        " (after an edit, drop the one not edited)");
}

// The payload of a record scrambled under plan.key_id (or to be scrambled).
void scrambled_payload(record_plan &plan, const json &r, const std::string &where,
                       const std::optional<mkn::key> &key, bool opposite) {
    const bool has_values = r.contains("values");
    // Stored bytes keep the key id they were scrambled under, which
    // "scramble": true alone does not say.
    if (!has_values && plan.key_id == 0 && r.contains("stored"))
        fail(where,
             "\"scramble\": true with only \"stored\": stored bytes are built under the key id "
             "they were scrambled under, so give it as \"key_id\" (or give \"values\" to "
             "scramble with the key)");
    const bool key_fits = key && (plan.key_id == 0 || mkn::key_id(*key) == plan.key_id);
    if (has_values && key_fits) {
        plan.key_id = mkn::key_id(*key);
        std::vector<std::byte> values =
            encode_values(plan.format, r["values"], where, plan.rounded);
        plan.from_values = true;
        std::vector<std::byte> scrambled = scrambled_here(plan.format, values, *key, opposite);
        check_agree(r, where, scrambled);
        // In host order the store scrambles the values with the key.  For the
        // opposite order it takes the bytes scrambled there, as stored bytes.
        plan.with_key = !opposite;
        plan.payload = opposite ? std::move(scrambled) : std::move(values);
    } else if (r.contains("stored") && plan.key_id != 0) {
        plan.payload = stored_field(r, where);
        if (has_values) {
            plan.values_unread = plan.key_id;
            if (key) plan.given_key_id = mkn::key_id(*key);
        }
    } else if (!key) {
        fail(where,
             "scrambled, so it needs the key (--key-file or MKNT_KEY) or its \"stored\" bytes");
    } else if (!has_values) {
        fail(where, "scrambled, with neither \"values\" nor \"stored\"");
    } else {
        fail(where, "the key's id is " + std::to_string(mkn::key_id(*key)) +
                        ", but the record was scrambled under key id " +
                        std::to_string(plan.key_id));
    }
}

record_plan parse_record(const json &r, const std::string &where,
                         const std::optional<mkn::key> &key, bool opposite) {
    if (!r.is_object()) fail(where, "a record must be a JSON object");
    known_fields(r,
                 {"offset", "format", "name_id", "name", "key_id", "scramble", "values", "stored"},
                 where);
    if (!r.contains("format")) fail(where, "\"format\" is missing");
    if (!r.contains("name_id")) fail(where, "\"name_id\" is missing");
    record_plan plan{};
    plan.format = format_field(r["format"], where);
    plan.name = small_integer<std::uint16_t>(r["name_id"], 0xFFFF, where, "name_id");
    if (r.contains("key_id"))
        plan.key_id = small_integer<std::uint8_t>(r["key_id"], 255, where, "key_id");
    if (r.contains("offset"))
        plan.offset = small_integer<std::uint32_t>(r["offset"], 0xFFFFFFFFu, where, "offset");
    bool scramble = false;
    if (r.contains("scramble")) {
        if (!r["scramble"].is_boolean()) fail(where, "\"scramble\" must be true or false");
        scramble = r["scramble"].get<bool>();
    }
    if (plan.key_id != 0 || scramble) {
        scrambled_payload(plan, r, where, key, opposite);
    } else if (r.contains("values")) {
        plan.payload = encode_values(plan.format, r["values"], where, plan.rounded);
        plan.from_values = true;
        check_agree(r, where, plan.payload);
    } else if (r.contains("stored")) {
        plan.payload = stored_field(r, where);
    } else {
        fail(where, "a record needs \"values\" or \"stored\"");
    }
    if (plan.size() > 0xFFFFFFFFu - mkn::blob_header_size) fail(where, "too large for a blob");
    return plan;
}

struct section_plan {
    std::vector<record_plan> records;
    std::optional<std::uint64_t> capacity;
    std::vector<std::byte> free_tail;
    std::uint64_t used() const {
        std::uint64_t sum = 0;
        for (const record_plan &r : records) sum += r.size();
        return sum;
    }
};

// A record whose payload is not whole elements of its format is added under a
// one-byte format that no record of its name id in the section has, and gets
// its own format byte afterwards.
void assign_stand_ins(section_plan &section, std::set<std::pair<mkn::format, std::uint16_t>> &seen,
                      const std::string &where) {
    for (record_plan &r : section.records) {
        if (r.payload.size() % mkn::element_size(r.format) == 0) continue;
        for (unsigned id = 255; id > 0 && !r.stand_in; --id) {
            const auto f = static_cast<mkn::format>(id);
            if (mkn::element_size(f) == 1 && seen.emplace(f, r.name).second) r.stand_in = f;
        }
        if (!r.stand_in) fail(where, "no format is left to build a part-element payload under");
    }
}

// A fixed-point value the format cannot hold is stored as the nearest one it
// can (the library's rule and report): said with both values, or refused
// under checks.exact.  Every value that json writes is held exactly.
void check_exact(const record_plan &plan, const json &r, const std::string &where,
                 const build_checks &checks) {
    if (!plan.from_values) return;
    const json &values = r["values"];
    for (const rounded_value &v : plan.rounded) {
        const std::string at = fmt::format("{}.values[{}]", where, v.index);
        const std::string what = fmt::format("{} cannot be held exactly by {}",
                                             shown(values[v.index]), mkn::format_name(plan.format));
        if (checks.exact)
            fail(at, fmt::format("{} (the nearest it holds is {}); --exact refuses it", what,
                                 v.stored));
        if (checks.warnings != nullptr)
            checks.warnings->push_back(
                fmt::format("{}: warning: {}: it is stored as {}", at, what, v.stored));
    }
}

// A scrambled record's "values" that build could not read for want of the
// key are not stored, and cannot be compared with the stored bytes it
// builds instead: an edit of them would be lost without a word.  Said, or
// refused under checks.exact.
void check_values_read(const record_plan &plan, const std::string &where,
                       const build_checks &checks) {
    if (!plan.values_unread) return;
    const std::string why =
        plan.given_key_id ? fmt::format("the key given has key id {}", unsigned{*plan.given_key_id})
                          : std::string("no key was given");
    const std::string what = fmt::format(
        "not stored: the record is scrambled under key id {} and {}, so build keeps its "
        "\"stored\" bytes and cannot tell whether the values were edited (give its key "
        "with --key-file or MKNT_KEY, or drop \"values\")",
        unsigned{*plan.values_unread}, why);
    if (checks.exact) fail(where + ".values", what + "; --exact refuses it");
    if (checks.warnings != nullptr) checks.warnings->push_back(where + ".values: warning: " + what);
}

void parse_records(section_plan &out, const json &records, const std::string &where,
                   const std::optional<mkn::key> &key, bool opposite, const build_checks &checks) {
    if (!records.is_array()) fail(where + ".records", "must be an array");
    std::set<std::pair<mkn::format, std::uint16_t>> seen;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string at = where + ".records[" + std::to_string(i) + "]";
        out.records.push_back(parse_record(records[i], at, key, opposite));
        const record_plan &r = out.records.back();
        check_exact(r, records[i], at, checks);
        check_values_read(r, at, checks);
        if (!seen.emplace(r.format, r.name).second)
            fail(at,
                 "a section holds one record per format and name id, and this one "
                 "repeats an earlier record's");
    }
    assign_stand_ins(out, seen, where);
}

section_plan parse_section(const json &document, const char *field, const std::string &name,
                           const std::optional<mkn::key> &key, bool opposite,
                           const build_checks &checks) {
    section_plan out;
    if (!document.contains(field)) return out;
    const json &s = document[field];
    const std::string where = name + ": ." + field;
    if (!s.is_object()) fail(where, "must be a JSON object");
    known_fields(s, {"capacity", "records", "free_tail"}, where);
    if (s.contains("capacity"))
        out.capacity = small_integer<std::uint64_t>(s["capacity"], 0xFFFFFFFFu, where, "capacity");
    if (s.contains("free_tail")) {
        const json &t = s["free_tail"];
        std::optional<std::vector<std::byte>> bytes;
        if (t.is_string()) bytes = from_hex(t.get_ref<const std::string &>());
        if (!bytes) fail(where + ".free_tail", "must be a string of hex digit pairs");
        out.free_tail = std::move(*bytes);
    }
    if (s.contains("records")) parse_records(out, s["records"], where, key, opposite, checks);
    return out;
}

void add_all(mkn::store &store, const section_plan &section, mkn::section where,
             const std::string &name, const std::optional<mkn::key> &key) {
    const char *field = where == mkn::section::first ? "section1" : "section2";
    for (std::size_t i = 0; i < section.records.size(); ++i) {
        const record_plan &r = section.records[i];
        const std::string at = name + ": ." + field + ".records[" + std::to_string(i) + "]";
        mkn::errc e;
        if (r.with_key) {
            e = store.add_raw(r.stored_format(), r.name, r.payload, where, *key);
        } else if (r.key_id != 0) {
            // Stored bytes S of a record scrambled under some key of this key
            // id: the store scrambles T(S) under a stand-in key of the same
            // id into T(T(S)) = S, header and bytes as they were.
            const mkn::key stand_in = key_with_id(r.key_id);
            std::vector<std::byte> plain = r.payload;
            if (!plain.empty())
                (void)ox_mkn_transform_data(ox_mkn_transform_key(stand_in.data()), plain.data(),
                                            static_cast<std::uint32_t>(plain.size()));
            e = store.add_raw(r.stored_format(), r.name, plain, where, stand_in);
        } else {
            e = store.add_raw(r.stored_format(), r.name, r.payload, where);
        }
        if (e == mkn::errc::no_room) fail(at, "does not fit in the section's capacity");
        if (e != mkn::errc::ok) fail(at, "the store refused it: " + make_error_code(e).message());
    }
}

std::uint32_t header_word(const json &header, const char *field, std::uint32_t fallback,
                          const std::string &where) {
    return header.contains(field) ? word(header[field], where, field) : fallback;
}

// The header the document gives against the blob built, as it is written
// (in either byte order; the library reads the header and the sums in the
// blob's own): a blob the store cannot make again (a word-sum checksum) is
// refused, and so is a size the sections do not add up to; a checksum that
// edited records no longer match is the store's new one, with a warning.
void compare_header(const std::vector<std::byte> &built, const json &header,
                    const std::string &where, const std::string &uncapped,
                    std::vector<std::string> *warnings) {
    const ox_mkn_inspection h = inspect(built);
    if (header.contains("size")) {
        const std::uint32_t size = word(header["size"], where, "size");
        // A section without "capacity" is as large as its records: said, as
        // the likely cause, when the size is not what the sections make.
        const std::string fix =
            uncapped.empty() ? " (after editing a capacity, edit or drop the size)"
                             : ": " + uncapped +
                                   " has no \"capacity\", so it holds only its records (give "
                                   "its \"capacity\", or drop the size)";
        if (size != h.size)
            fail(where + ".size", "the document gives " + std::to_string(size) +
                                      " bytes, but its sections make a blob of " +
                                      std::to_string(h.size) + fix);
    }
    if (!header.contains("checksum")) return;
    const std::uint32_t checksum = word(header["checksum"], where, "checksum");
    if (checksum == h.checksum) return;
    if (checksum == h.word_sum)
        fail(where + ".checksum",
             hex32(checksum) +
                 " is the word sum of the blob, and the store writes the byte sum of "
                 "its records, " +
                 hex32(h.checksum) +
                 ": it cannot make this blob again (drop \"checksum\" to build it with the byte "
                 "sum)");
    if (warnings != nullptr)
        warnings->push_back(where + ".checksum: warning: " + hex32(checksum) +
                            " does not hold for these records; the blob has the store's " +
                            hex32(h.checksum));
}

}  // namespace

mkn::key key_with_id(std::uint8_t id) {
    mkn::key k{};
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            k[0] = static_cast<std::uint8_t>(a);
            k[1] = static_cast<std::uint8_t>(b);
            if (mkn::key_id(k) == id) return k;
        }
    }
    return k;  // not reached for ids 1 to 255: the first byte alone reaches every id
}

std::string blob_json_text(const loaded_blob &blob, const name_table *names,
                           const std::optional<mkn::key> &key) {
    // The library describes the blob in its own byte order: the file's bytes.
    const std::span<const std::byte> bytes = blob.own_order_bytes();
    const ox_mkn_buffer view{const_cast<std::byte *>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size())};
    std::string text;
    const auto append = [](void *context, const char *piece, std::size_t length) {
        static_cast<std::string *>(context)->append(piece, length);
        return 0;
    };
    const std::int32_t code = ox_mkn_write_json(&view, names != nullptr ? names->table() : nullptr,
                                                key ? key->data() : nullptr, 0, append, &text);
    if (code == ox_mkn_no_memory) fail(blob.name, "out of memory");
    if (code == ox_mkn_bad_data && blob.inspection.layout == ox_mkn_layout_none)
        fail(blob.name,
             "its records cannot be split into two sections that each hold every "
             "format and name id once");
    if (code != ox_mkn_ok)
        fail(blob.name, std::string("the library cannot describe it: ") + ox_mkn_result_name(code));
    return text;
}

json blob_to_json(const loaded_blob &blob, const name_table *names,
                  const std::optional<mkn::key> &key) {
    return json::parse(blob_json_text(blob, names, key));
}

namespace {

// The document's "mknt_json", its fields and its byte order (true: opposite).
bool read_preamble(const json &document, const std::string &name) {
    if (!document.is_object()) fail(name, "the document must be a JSON object");
    if (!document.contains("mknt_json"))
        fail(name,
             "\"mknt_json\" is missing: a document of mknt json starts with "
             "\"mknt_json\": " +
                 std::to_string(json_version));
    if (document["mknt_json"] != json_version)
        fail(name + ": .mknt_json", "this mknt reads version " + std::to_string(json_version) +
                                        " of the document, not " + shown(document["mknt_json"]));
    known_fields(document, {"mknt_json", "byte_order", "header", "section1", "section2"},
                 name + ": ");
    if (!document.contains("byte_order")) return false;
    const json &order = document["byte_order"];
    if (order == "opposite") return true;
    if (order != "host") fail(name + ": .byte_order", "must be \"host\" or \"opposite\"");
    return false;
}

struct header_plan {
    json fields = json::object();
    std::string where;  // ".header" in messages
    std::uint32_t version1 = mkn::blob_version1;
    std::uint32_t version2 = mkn::blob_version2;
    std::uint32_t flags = 0;
};

header_plan read_header(const json &document, const std::string &name) {
    header_plan h;
    if (document.contains("header")) h.fields = document["header"];
    h.where = name + ": .header";
    if (!h.fields.is_object()) fail(h.where, "must be a JSON object");
    known_fields(h.fields, {"magic", "size", "version1", "version2", "flags", "checksum"}, h.where);
    if (h.fields.contains("magic") && h.fields["magic"] != "MKNT")
        fail(h.where + ".magic", "the magic of a blob the store builds is \"MKNT\"");
    h.version1 = header_word(h.fields, "version1", mkn::blob_version1, h.where);
    h.version2 = header_word(h.fields, "version2", mkn::blob_version2, h.where);
    h.flags = header_word(h.fields, "flags", 0, h.where);
    return h;
}

// The sections' capacities, and the size of the filler record that covers
// section 1's free tail (0: none).
struct layout_plan {
    std::uint64_t capacity1 = 0;
    std::uint64_t capacity2 = 0;
    std::uint64_t filler = 0;
    bool both = false;  // section 2 has records
};

layout_plan plan_layout(const section_plan &section1, const section_plan &section2,
                        const std::string &name) {
    layout_plan l;
    l.both = !section2.records.empty();
    const std::uint64_t used1 = section1.used();
    const std::uint64_t used2 = section2.used();
    if (!section1.free_tail.empty()) {
        if (!l.both) fail(name + ": .section1.free_tail", "needs records in section 2");
        l.filler = mkn::record_header_size + section1.free_tail.size();
    }
    l.capacity1 = section1.capacity.value_or(used1 + l.filler);
    l.capacity2 = section2.capacity.value_or(used2);
    if (l.capacity1 < used1)
        fail(name + ": .section1",
             "its records take " + std::to_string(used1) + " bytes, more than its capacity");
    if (l.capacity2 < used2)
        fail(name + ": .section2",
             "its records take " + std::to_string(used2) + " bytes, more than its capacity");
    if (l.capacity1 + l.capacity2 > 0xFFFFFFFFu - mkn::blob_header_size)
        fail(name, "the capacities add up to more than a blob can hold");
    const std::uint64_t free1 = l.capacity1 - used1;
    if (l.filler != 0 && free1 != l.filler)
        fail(name + ": .section1", "\"free_tail\" holds " +
                                       std::to_string(section1.free_tail.size()) +
                                       " bytes, but the filler's payload is " +
                                       std::to_string(free1 < 8 ? 0 : free1 - 8) + " bytes");
    if (l.both && free1 > 0 && free1 < mkn::record_header_size)
        fail(name + ": .section1", "its free tail of " + std::to_string(free1) +
                                       " bytes is too short for the filler record that leads "
                                       "to section 2 (0 or at least 8 bytes)");
    return l;
}

mkn::store make_store(const header_plan &h, const layout_plan &l, const std::string &name) {
    if (h.version1 == mkn::blob_version1 && h.version2 == mkn::blob_version2) {
        auto created = mkn::store::create(static_cast<std::uint32_t>(l.capacity1),
                                          static_cast<std::uint32_t>(l.capacity2), h.flags);
        if (!created) fail(name, "cannot create the store: " + created.error_code().message());
        return std::move(*created);
    }
    // Only a store made from a blob keeps other version words, and it has no
    // second section.
    if (l.both)
        fail(h.where,
             "version words other than the store's own can only be built without section 2");
    std::vector<std::byte> empty(mkn::blob_header_size + l.capacity1);
    const ox_mknt_header words{mkn::magic, mkn::blob_header_size, h.version1, h.version2, h.flags,
                               0};
    std::memcpy(empty.data(), &words, sizeof words);
    auto converted = mkn::store::from_blob(mkn::blob_view(empty.data(), empty.size()));
    if (!converted) fail(name, "cannot create the store: " + converted.error_code().message());
    return std::move(*converted);
}

// The store keeps section 1's free tail zeroed, so the filler it writes has a
// zero payload; a blob from elsewhere may carry other bytes there.  They go
// into the copy, in the filler the store says it wrote (a record of format
// none and name 0 that the document puts at the end of section 1 is not it).
void put_free_tail(std::vector<std::byte> &out, const mkn::blob_view &built,
                   const section_plan &section1, const std::string &name) {
    const std::uint32_t filler = built.known_filler().value_or(0);
    std::uint32_t size = 0;
    for (const mkn::record &r : built.all_records())
        if (filler != 0 && r.offset == filler) size = r.size;
    if (size != mkn::record_header_size + section1.free_tail.size())
        fail(name + ": .section1.free_tail", "the store wrote no filler record to hold it");
    const std::size_t at = filler + mkn::record_header_size;
    std::copy(section1.free_tail.begin(), section1.free_tail.end(),
              out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The records added under a stand-in format get their own format byte.
// Returns whether any did.
bool put_formats(std::vector<std::byte> &out, const section_plan &section1,
                 const section_plan &section2) {
    std::vector<std::uint32_t> offsets;
    for (const mkn::record &r : mkn::blob_view(out.data(), out.size()).all_records())
        offsets.push_back(r.offset);
    bool patched = false;
    const auto patch = [&](const record_plan &r, std::size_t index) {
        if (!r.stand_in) return;
        out[offsets[index] + 4] = static_cast<std::byte>(r.format);
        patched = true;
    };
    for (std::size_t i = 0; i < section1.records.size(); ++i) patch(section1.records[i], i);
    for (std::size_t i = 0; i < section2.records.size(); ++i)
        patch(section2.records[i], offsets.size() - section2.records.size() + i);
    return patched;
}

// A record's "offset" is where json found it; build puts each record where
// the records before it end, so an offset that disagrees (after an edit that
// resized a record, say) is ignored, with a warning at the first such record.
void check_offsets(const std::vector<std::byte> &out, const section_plan &section1,
                   const section_plan &section2, const std::string &name,
                   std::vector<std::string> *warnings) {
    if (warnings == nullptr) return;
    std::vector<std::uint32_t> offsets;
    for (const mkn::record &r : mkn::blob_view(out.data(), out.size()).all_records())
        offsets.push_back(r.offset);
    std::string first;
    std::size_t count = 0;
    const auto check = [&](const record_plan &r, const char *field, std::size_t index,
                           std::uint32_t at) {
        if (!r.offset || *r.offset == at) return;
        if (count++ == 0)
            first = name + ": ." + field + ".records[" + std::to_string(index) +
                    "].offset: warning: " + std::to_string(*r.offset) +
                    " is ignored: the record is built at " + std::to_string(at) +
                    ", where the records before it end";
    };
    for (std::size_t i = 0; i < section1.records.size(); ++i)
        check(section1.records[i], "section1", i, offsets[i]);
    for (std::size_t i = 0; i < section2.records.size(); ++i)
        check(section2.records[i], "section2", i,
              offsets[offsets.size() - section2.records.size() + i]);
    if (count == 0) return;
    if (count > 1)
        first += " (and " + std::to_string(count - 1) + " more " +
                 (count == 2 ? "record's offset" : "records' offsets") + " likewise)";
    warnings->push_back(first);
}

}  // namespace

std::vector<std::byte> json_to_blob(const json &document, const std::string &name,
                                    const std::optional<mkn::key> &key,
                                    const build_checks &checks) {
    const bool opposite = read_preamble(document, name);
    const header_plan header = read_header(document, name);
    const section_plan section1 = parse_section(document, "section1", name, key, opposite, checks);
    const section_plan section2 = parse_section(document, "section2", name, key, opposite, checks);
    const layout_plan layout = plan_layout(section1, section2, name);

    mkn::store store = make_store(header, layout, name);
    add_all(store, section1, mkn::section::first, name, key);
    add_all(store, section2, mkn::section::second, name, key);
    const mkn::blob_view blob = store.prepare(layout.both ? mkn::blob_scope::both_sections
                                                          : mkn::blob_scope::first_section);
    std::vector<std::byte> out(blob.bytes().begin(), blob.bytes().end());
    if (layout.filler != 0) put_free_tail(out, blob, section1, name);
    if (put_formats(out, section1, section2) || layout.filler != 0) {
        // The bytes changed: the checksum the store writes, the byte sum of
        // the records as the library sums them, follows them.
        const std::uint32_t checksum = inspect(out).byte_sum;
        std::memcpy(out.data() + 20, &checksum, sizeof checksum);
    }
    check_offsets(out, section1, section2, name, checks.warnings);
    if (opposite && mkn::change_byte_order(out) != mkn::errc::ok)
        fail(name, "cannot convert the blob to the opposite byte order");
    std::string uncapped;
    if (!section1.capacity) uncapped = ".section1";
    if (!section2.capacity && !section2.records.empty())
        uncapped += uncapped.empty() ? ".section2" : " (and .section2)";
    compare_header(out, header.fields, header.where, uncapped, checks.warnings);
    return out;
}

// --- reading the document's text -------------------------------------------------

namespace {

std::string line_and_column(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

// Where the nesting of arrays and objects first goes deeper than depth, by
// the brackets outside strings: the parser is never given such a document.
std::optional<std::size_t> too_deep(std::string_view text, std::size_t depth) {
    std::size_t level = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++level > depth) return i;
        } else if ((c == ']' || c == '}') && level > 0) {
            --level;
        }
    }
    return std::nullopt;
}

// A key in a JSON path: ".name", or ["..."] for one that is no plain word.
std::string path_key(const std::string &key) {
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (plain && key.size() <= 64) return "." + key;
    return "[" + cut_text(json(key).dump(-1, ' ', false, json::error_handler_t::replace)) + "]";
}

// Where the parser is, from its events: the key being read in each open
// object, the index of the element being read in each open array; and the
// keys each open object has had, so that one given twice is refused.
class document_walk {
public:
    explicit document_walk(const std::string &name) : name_(name) {}

    // The path of the value being read, or with `levels` of the open
    // containers only, that of the container.
    std::string path(std::size_t levels) const {
        std::string out;
        for (std::size_t i = 0; i < levels && i < open_.size(); ++i)
            out += open_[i].object ? path_key(open_[i].key)
                                   : "[" + std::to_string(open_[i].index) + "]";
        return out;
    }
    std::string path() const { return path(open_.size()); }

    bool event(json::parse_event_t event, const json &parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open_.push_back({true, {}, 0, {}});
            break;
        case json::parse_event_t::array_start:
            open_.push_back({false, {}, 0, {}});
            break;
        case json::parse_event_t::key: {
            level &top = open_.back();
            top.key = parsed.get<std::string>();
            if (!top.keys.insert(top.key).second) {
                const std::string where = path(open_.size() - 1);
                fail(where.empty() ? name_ : name_ + ": " + where,
                     cut_text(json(top.key).dump(-1, ' ', false, json::error_handler_t::replace)) +
                         " is given twice in one object (a document gives each field once)");
            }
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            open_.pop_back();
            next_element();
            break;
        case json::parse_event_t::value:
            next_element();
            break;
        }
        return true;
    }

private:
    struct level {
        bool object;
        std::string key;
        std::size_t index;
        std::set<std::string> keys;
    };

    void next_element() {
        if (!open_.empty() && !open_.back().object) ++open_.back().index;
    }

    const std::string &name_;
    std::vector<level> open_;
};

// The parser's message without its prefix, and with the token it last read
// cut to a readable length.
std::string parser_message(const char *what) {
    std::string message = what;
    if (const auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    const std::string last = "last read: '";
    const auto from = message.find(last);
    const auto to = message.rfind('\'');
    if (from != std::string::npos && to != std::string::npos && to > from + last.size())
        message = message.substr(0, from + last.size()) +
                  cut_text(std::string_view(message).substr(from + last.size(),
                                                            to - from - last.size())) +
                  message.substr(to);
    return message;
}

}  // namespace

json parse_document(std::string_view text, const std::string &name, const input_limit &limit,
                    std::size_t depth) {
    if (text.size() > limit.most)
        fail(name, size_refusal(limit, std::to_string(text.size()) + " bytes"));
    // The parser takes a NUL for the end of the text, and would ignore what
    // follows it.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        fail(name, "not JSON: a NUL byte at " + line_and_column(text, nul) +
                       " (a document is text, and nothing follows its end)");
    if (const auto deep = too_deep(text, depth))
        fail(name, fmt::format("nested deeper than {} levels of arrays and objects at {}: "
                               "mknt reads documents up to {} deep (one of mknt json has 5)",
                               depth, line_and_column(text, *deep), depth));
    document_walk walk(name);
    try {
        return json::parse(text.begin(), text.end(),
                           [&walk](int, json::parse_event_t event, json &parsed) {
                               return walk.event(event, parsed);
                           });
    } catch (const json::parse_error &e) {
        fail(name, "not JSON: " + parser_message(e.what()));
    } catch (const std::bad_alloc &) {
        fail(name, "out of memory while parsing it");
    } catch (const json::out_of_range &e) {
        // The one the parser throws: a number beyond a double's range.
        std::string number = e.what();
        const auto open = number.find('\'');
        const auto close = number.rfind('\'');
        number = open != std::string::npos && close > open
                     ? cut_text(std::string_view(number).substr(open + 1, close - open - 1))
                     : std::string("a number");
        const std::string where = walk.path();
        fail(where.empty() ? name : name + ": " + where,
             number + " is too large for a JSON number (a double, at most about 1.8e308)");
    }
}

}  // namespace mknt
