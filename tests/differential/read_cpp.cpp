// The differential test's reader of the C++ layer (ox_mkn.hpp): one document
// per case of CORPUS/cases.tsv, as README.md describes, into OUT.jsonl.
//
//     read_cpp CORPUS OUT.jsonl
//
// It reads as a C++ user of the layer does: the layer's inspect() for the
// verdict, the byte order and the layout; a blob of the opposite byte order
// converted in a copy (with the key, when one is given); all_records() for
// the records and records() for which of them the layer passes over as the
// filler; record::values<T>() and read() for the values, with their key
// checks; names from the C name-table functions, which the layer leaves to
// the C header; a store case filled with store::add_raw and read from
// prepare().  The layer has no diff: a pair's document has the case only.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace {

// One row of cases.tsv, its members in the order of the columns, which is the order main reads
// them in. file2 is read but not used here.
struct test_case {
    std::string id, kind, file, file2, key, names, enum_name;  // "-" where none
};

// The bytes pass through a string because a std::byte cannot be built from a char by the vector's
// iterator constructor. Binary mode keeps newlines as they are. A file that cannot be opened gives
// an empty vector.
std::vector<std::byte> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "-" gives no key, and callers then choose the overloads that take none. Otherwise the file must
// start with 32 hex digits, as stoul or substr throws on fewer; what follows them, such as a
// newline, is ignored.
std::optional<mkn::key> key_of(const std::string &corpus, const std::string &which) {
    if (which == "-") return std::nullopt;
    const std::string hex = file_text(corpus + "/" + which + ".key");
    std::array<std::byte, 16> bytes{};
    // Two digits a byte, the first pair into byte 0: "0a1b" starts the key with 10 and 27.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return mkn::key::from_bytes(bytes);
}

// JSON text of a string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (const char c : s) {
        // A quote or a backslash only needs a backslash before it. Bytes from 0x80 up pass through
        // unchanged, so UTF-8 text stays as it was.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The normal form of a record's whole elements (README.md), from the bytes of
// the values the layer decoded.
std::string normal_values(std::uint8_t format, const std::vector<std::byte> &bytes) {
    std::string out = "[";
    // Text is one hex string for the whole record, not one per character: "ab" gives ["6162"], and
    // an empty text gives [""].
    if (format == ox_mkn_dfid_char) {
        out += "\"";
        for (const std::byte b : bytes) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(b));
            out += buf;
        }
        return out + "\"]";
    }
    const std::uint32_t size = ox_mkn_get_data_size(format);
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        if (at != 0) out += ", ";
        std::uint64_t u = 0;
        std::int64_t s = 0;
        // Both readings are filled in below and the format picks one: a byte 0xff is 255 as u and
        // -1 as s. Fixed-point formats have no case of their own, so their raw integers are
        // written, 65536 for a 16.16 value of 1.
        const bool is_signed = ox_mkn_is_data_signed(format) != 0;
        switch (size) {
        case 1: {
            std::uint8_t v;
            // Copied out with memcpy, since the byte vector promises no alignment for the wider
            // types and reading them through a cast pointer would break the aliasing rules.
            std::memcpy(&v, &bytes[at], 1);
            u = v;
            s = static_cast<std::int8_t>(v);
            break;
        }
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, &bytes[at], 2);
            u = v;
            s = static_cast<std::int16_t>(v);
            break;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, &bytes[at], 4);
            u = v;
            s = static_cast<std::int32_t>(v);
            break;
        }
        // Takes any size other than 1, 2 and 4 as eight bytes.
        default: {
            std::memcpy(&u, &bytes[at], 8);
            s = static_cast<std::int64_t>(u);
            break;
        }
        }
        char buf[32];
        // Reals are written as their bits, 1.0f as "0x3f800000", so that -0 and the different NaNs
        // stay apart and no decimal rounding enters the comparison. These two tests must come
        // before is_signed, or a real could be printed as an integer.
        if (format == ox_mkn_dfid_f32)
            std::snprintf(buf, sizeof buf, "\"0x%08llx\"", static_cast<unsigned long long>(u));
        else if (format == ox_mkn_dfid_f64)
            std::snprintf(buf, sizeof buf, "\"0x%016llx\"", static_cast<unsigned long long>(u));
        else if (is_signed)
            std::snprintf(buf, sizeof buf, "\"%lld\"", static_cast<long long>(s));
        else
            std::snprintf(buf, sizeof buf, "\"%llu\"", static_cast<unsigned long long>(u));
        out += buf;
    }
    return out + "]";
}

// The error of a read's result.
template <class T>
mkn::errc error_of(const mkn::result<T> &r) {
    // Folds success into errc::ok, for callers that need the outcome and not the value.
    return r ? mkn::errc::ok : r.error();
}

// Reads the record as elements of T, with the key if there is one, and flattens them back to bytes
// in host order. That way normal_values needs no template. A failed read passes its error on
// unchanged.
template <class T>
mkn::result<std::vector<std::byte>> typed(const mkn::record &r, const std::optional<mkn::key> &k) {
    auto values = k ? r.values<T>(*k) : r.values<T>();
    if (!values) return values.error();
    std::vector<std::byte> out(values->size() * sizeof(T));
    std::memcpy(out.data(), values->data(), out.size());
    return out;
}

// Picks the element type that goes with the record's format, so that the layer's typed read is
// what gets exercised for each of them.
mkn::result<std::vector<std::byte>> decoded(const mkn::record &r,
                                            const std::optional<mkn::key> &k) {
    switch (r.data_format) {
    case mkn::format::s8:
        return typed<std::int8_t>(r, k);
    case mkn::format::u8:
        return typed<std::uint8_t>(r, k);
    case mkn::format::s16:
        return typed<std::int16_t>(r, k);
    case mkn::format::u16:
        return typed<std::uint16_t>(r, k);
    case mkn::format::s32:
        return typed<std::int32_t>(r, k);
    case mkn::format::u32:
        return typed<std::uint32_t>(r, k);
    case mkn::format::s64:
        return typed<std::int64_t>(r, k);
    case mkn::format::u64:
        return typed<std::uint64_t>(r, k);
    case mkn::format::f32:
        return typed<float>(r, k);
    case mkn::format::f64:
        return typed<double>(r, k);
    case mkn::format::u16q16:
        return typed<mkn::uq16_16>(r, k);
    case mkn::format::s16q16:
        return typed<mkn::q16_16>(r, k);
    case mkn::format::u8q8:
        return typed<mkn::uq8_8>(r, k);
    case mkn::format::s8q8:
        return typed<mkn::q8_8>(r, k);
    default: {
        // char and the formats without an element type: bytes.
        std::vector<std::byte> out(r.payload.size());
        // read() fills a buffer supplied by the caller, sized to the payload above. Its result is
        // wanted here for the error alone.
        const mkn::errc e = error_of(k ? r.read(out, *k) : r.read(out));
        if (e != mkn::errc::ok) return e;
        return out;
    }
    }
}

// The name warnings ox_mkn_read_names passes on, as JSON: {line, text} and
// the kinds by the names of the header's ox_mkn_name_warning_* constants.
struct warnings {
    std::string lines, kinds;
    static int take(void *context, const ox_mkn_name_warning *w) {
        // Indexed by the warning's kind, so the order must follow the constants: kind 3 is
        // "replaced". The empty first entry stands for kind 0, which has no name.
        static constexpr const char *names[] = {
            "",           "no_declaration", "type_name_unused", "replaced",      "hidden",
            "branch",     "directive",      "read_otherwise",   "not_evaluated", "dropped",
            "wrapped",    "run_out",        "no_entry",         "renamed",       "extra_entry",
            "no_name_id", "declared_twice"};
        auto &self = *static_cast<warnings *>(context);
        // A kind outside 1 to 16 is written as a bare number instead of a name, which keeps the
        // index within the table.
        const bool known = w->kind > 0 && static_cast<std::size_t>(w->kind) < std::size(names);
        if (!self.lines.empty()) {
            self.lines += ", ";
            self.kinds += ", ";
        }
        // The text is taken by its length, without relying on a terminator.
        self.lines += "{\"line\": " + std::to_string(w->line) +
                      ", \"text\": " + quoted(std::string(w->message, w->message_length)) + "}";
        self.kinds += known ? quoted(names[w->kind]) : std::to_string(w->kind);
        return 0;
    }
};

// The records of a host-order blob as the layer reads them.
std::string records_doc(const mkn::blob_view &view, const ox_mkn_enum_table *table,
                        const std::optional<mkn::key> &k) {
    // Offsets identify records. One that all_records() gives and records() does not is a record
    // the layer passed over, and is marked as filler below.
    std::set<std::uint32_t> kept;
    for (const mkn::record &r : view.records()) kept.insert(r.offset);
    std::string doc = "[";
    bool first = true;
    for (const mkn::record &r : view.all_records()) {
        const bool filler = kept.count(r.offset) == 0;
        // Without a table, or where the lookup finds nothing, the name is written as JSON null and
        // not as an empty string.
        const char *name = table ? ox_mkn_find_record_name(table, r.name_id) : nullptr;
        doc += first ? "{" : ", {";
        first = false;
        doc += "\"offset\": " + std::to_string(r.offset) + ", \"size\": " + std::to_string(r.size) +
               ", \"format\": " + std::to_string(static_cast<unsigned>(r.data_format)) +
               ", \"format_name\": " + quoted(mkn::to_string(r.data_format)) +
               ", \"key_id\": " + std::to_string(r.key_id) +
               ", \"name_id\": " + std::to_string(r.name_id) +
               ", \"filler\": " + (filler ? "true" : "false") +
               ", \"name\": " + (name ? quoted(name) : "null");
        // The layer tells a record's section through find() in a section
        // (where a store prepared the view, by the store's own sections).
        if (filler) {
            doc += ", \"section\": 1";
        } else {
            for (const mkn::section where : {mkn::section::first, mkn::section::second}) {
                const mkn::result<mkn::record> in = view.find(r.data_format, r.name_id, where);
                // find() gives a single record for a format, name and section, so the offset tells
                // whether it is this one or another of the same format and name. A record that
                // neither section's lookup returns gets no "section" field at all.
                if (in && in->offset == r.offset)
                    doc += where == mkn::section::first ? ", \"section\": 1" : ", \"section\": 2";
            }
        }
        const mkn::result<std::vector<std::byte>> values = decoded(r, k);
        // A record that cannot be read gets its error and null values, and the loop goes on to the
        // next one.
        if (values) {
            doc += ", \"read\": \"ok\", \"values\": " +
                   normal_values(static_cast<std::uint8_t>(r.data_format), *values);
        } else {
            const mkn::errc e = values.error();
            // Two key errors have fixed words in the document; the others use the layer's own
            // text.
            doc += std::string(", \"read\": ") +
                   (e == mkn::errc::key_required ? "\"needs_key\""
                    : e == mkn::errc::wrong_key  ? "\"wrong_key\""
                                                 : quoted(mkn::to_string(e))) +
                   ", \"values\": null";
        }
        doc += "}";
    }
    return doc + "]";
}

std::string blob_doc(const std::string &corpus, const test_case &c) {
    std::string doc = "{\"case\": " + quoted(c.id);
    std::vector<std::byte> bytes = file_bytes(corpus + "/" + c.file);
    const mkn::result<mkn::inspection> found = mkn::inspect(bytes);
    // Both a failed call and a problem found in the blob give the invalid verdict. Returning here
    // means the key and name files of such a case are not opened.
    if (!found || found->problem != ox_mkn_problem_none)
        return doc +
               ", \"verdict\": \"invalid\", \"problem\": " + quoted(mkn::problem_message(bytes)) +
               "}";
    const std::optional<mkn::key> k = key_of(corpus, c.key);
    const bool opposite = found->byte_order == ox_mkn_order_opposite;
    if (opposite) {
        // Converts this function's own copy in place. It has to come before the view is made
        // below, because records_doc expects host order.
        const mkn::errc e = k ? mkn::change_byte_order(bytes, *k) : mkn::change_byte_order(bytes);
        if (e != mkn::errc::ok) return doc + ", \"verdict\": \"invalid\", \"problem\": null}";
    }
    doc += ", \"verdict\": \"valid\", \"problem\": null, \"byte_order\": ";
    doc += opposite ? "\"opposite\"" : "\"host\"";
    ox_mkn_enum_table *table = nullptr;
    // With "-" the document has no warning fields at all, as opposed to two empty lists for names
    // read without a warning.
    if (c.names != "-") {
        // The layer leaves names to the C header: ox_mkn_read_names chooses
        // the declaration and passes each warning on.
        const std::string text = file_text(corpus + "/" + c.names);
        warnings said;
        // If reading fails, the names come out as null, but the warnings gathered up to then are
        // still written.
        if (ox_mkn_read_names(text.data(), text.size(),
                              c.enum_name == "-" ? nullptr : c.enum_name.c_str(), &table, nullptr,
                              &warnings::take, &said) != ox_mkn_ok)
            table = nullptr;
        doc += ", \"warnings\": [" + said.lines + "], \"warning_kinds\": [" + said.kinds + "]";
    }
    doc += ", \"records\": " + records_doc(mkn::blob_view(bytes), table, k);
    // Released only after records_doc has copied the names into the document, since its lookups go
    // through the table.
    ox_mkn_free_name_table(table);
    return doc + "}";
}

// A store filled by the layer's store and read from its prepare().
std::string store_doc(const std::string &corpus, const test_case &c) {
    std::istringstream recipe(file_text(corpus + "/" + c.file));
    std::uint32_t capacity1 = 0, capacity2 = 0, prepared = 0;
    recipe >> capacity1 >> capacity2 >> prepared;
    auto created = mkn::store::create(capacity1, capacity2);
    if (!created) return "{\"case\": " + quoted(c.id) + ", \"verdict\": \"invalid\"}";
    mkn::store store = std::move(*created);
    unsigned section = 0, format = 0, name = 0;
    std::string which, hex;
    // Ends at the first row that does not yield all five fields, which is also how the end of the
    // file is met.
    while (recipe >> section >> format >> name >> which >> hex) {
        std::vector<std::byte> payload;
        // "-" is an empty payload and "0a1b" the bytes 10 and 27. An odd last digit is left out by
        // the i + 1 test.
        for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            payload.push_back(static_cast<std::byte>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        const mkn::section where = section == 2 ? mkn::section::second : mkn::section::first;
        const std::optional<mkn::key> k = key_of(corpus, which);
        const auto f = static_cast<mkn::format>(format);
        const auto id = static_cast<std::uint16_t>(name);
        // Each row names its own key, so one store can mix plain records and records under
        // different keys. The first refusal ends the case, with the error's name as its verdict.
        const mkn::errc e =
            k ? store.add_raw(f, id, payload, where, *k) : store.add_raw(f, id, payload, where);
        if (e != mkn::errc::ok)
            return "{\"case\": " + quoted(c.id) + ", \"verdict\": " + quoted(mkn::to_string(e)) +
                   "}";
    }
    const mkn::blob_view view = store.prepare(prepared == 2 ? mkn::blob_scope::both_sections
                                                            : mkn::blob_scope::first_section);
    // Whatever keys the rows used, reading back is done with the one named "right", so the key
    // check of a record stored under another key shows in its "read" field. The view refers to the
    // store, which lives until the return is done.
    return "{\"case\": " + quoted(c.id) +
           ", \"verdict\": \"valid\", \"problem\": null, \"byte_order\": \"host\", \"records\": " +
           records_doc(view, nullptr, key_of(corpus, "right")) + "}";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_cpp CORPUS OUT.jsonl\n");
        return 2;
    }
    const std::string corpus = argv[1];
    std::ifstream cases(corpus + "/cases.tsv");
    std::ofstream out(argv[2]);
    std::string line;
    while (std::getline(cases, line)) {
        // Blank lines and lines starting with # are not cases and give no output.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        test_case c;
        // The columns are read in the order of the header row's fields. Each row needs all seven,
        // with "-" for an unused one: a field that is missing stays empty, and the "-" tests do
        // not match that.
        std::getline(fields, c.id, '\t');
        std::getline(fields, c.kind, '\t');
        std::getline(fields, c.file, '\t');
        std::getline(fields, c.file2, '\t');
        std::getline(fields, c.key, '\t');
        std::getline(fields, c.names, '\t');
        std::getline(fields, c.enum_name, '\t');
        // Each document stays on one line, as the format needs, because quoted() escapes newlines.
        // A kind other than blob and store gives its id alone.
        out << (c.kind == "blob"    ? blob_doc(corpus, c)
                : c.kind == "store" ? store_doc(corpus, c)
                                    : "{\"case\": " + quoted(c.id) + "}")
            << '\n';
    }
    // A write that failed at any point leaves the stream in a failed state, so one test at the end
    // covers the whole loop.
    return out ? 0 : 1;
}
