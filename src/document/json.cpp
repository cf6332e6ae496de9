// The JSON document of a blob, written in one walk of its records after
// ox_mkn_inspect's description has told its sections.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "describe/inspect.hpp"
#include "document/document.hpp"
#include "document/format_names.hpp"
#include "document/payload.hpp"
#include "document/text.hpp"
#include "names/name_table.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"

namespace ox_mkn {

namespace {

using document::payload_reader;
using document::text_out;

using document::format_name;

// One element to a line, with the comma before every element but the first, so none trails after
// the last. With no elements it writes nothing; the brackets are put_values' work.
template <class T>
void put_integers(text_out &out, const payload_reader &p, const char *indent) {
    for (std::uint32_t i = 0; i < p.elements(); ++i) {
        out.put(i == 0 ? "\n" : ",\n");
        out.put(indent, std::strlen(indent));
        const T v = p.load<T>(i);
        // Tells signed from unsigned at compile time: -1 stays below 0 in a signed type, but wraps
        // to the maximum in an unsigned one, such as 255 for std::uint8_t.
        if constexpr (static_cast<T>(-1) < T{0})
            document::put_signed(out, v);
        else
            document::put_unsigned(out, v);
    }
}

// JSON has no number for NaN or infinity, so a single such element makes has_values refuse the
// whole record. An empty payload passes.
template <class T>
bool all_finite(const payload_reader &p) {
    for (std::uint32_t i = 0; i < p.elements(); ++i)
        if (!std::isfinite(p.load<T>(i))) return false;
    return true;
}

// Floats as doubles, fixed point as raw / scale (the format table's scale,
// exact in a double).
template <class T>
void put_reals(text_out &out, const payload_reader &p, double scale, const char *indent) {
    for (std::uint32_t i = 0; i < p.elements(); ++i) {
        out.put(i == 0 ? "\n" : ",\n");
        out.put(indent, std::strlen(indent));
        // The float formats come with a scale of 1.0, which leaves the value as it was; widening a
        // float to double is exact too.
        document::put_real(out, static_cast<double>(p.load<T>(i)) / scale);
    }
}

bool is_utf8(const payload_reader &p) {
    document::utf8_check check;
    for (std::uint32_t i = 0; i < p.length(); ++i) check.feed(p.byte(i));
    return check.valid();
}

// Whether the values can carry the payload's bytes exactly.
bool has_values(std::uint32_t format, const payload_reader &p) {
    // Bytes past the last whole element would be lost in a list of elements. With a width of 4, a
    // payload of 10 bytes leaves 2 over, so the record is written as stored bytes instead.
    if (p.length() % p.width() != 0) return false;
    switch (format) {
    case ox_mkn_dfid_char:
        return is_utf8(p);
    case ox_mkn_dfid_f32:
        return all_finite<float>(p);
    case ox_mkn_dfid_f64:
        return all_finite<double>(p);
    // Integers and fixed point have no bit pattern without a number, so nothing needs checking.
    default:
        return true;
    }
}

// "values": ... with its value; records' members are indented by 8.
void put_values(text_out &out, std::uint32_t format, const payload_reader &p) {
    // The leading comma relies on put_record having written earlier members of the same object.
    out.put(",\n        \"values\": ");
    // Handled before the test for no elements, so that an empty text becomes "" and not an empty
    // array.
    if (format == ox_mkn_dfid_char) {
        out.put('"');
        for (std::uint32_t i = 0; i < p.length(); ++i) document::put_string_byte(out, p.byte(i));
        out.put('"');
        return;
    }
    if (p.elements() == 0) {
        out.put("[]");
        return;
    }
    out.put('[');
    const char *indent = "          ";
    switch (format) {
    case ox_mkn_dfid_s8:
        put_integers<std::int8_t>(out, p, indent);
        break;
    case ox_mkn_dfid_s16:
        put_integers<std::int16_t>(out, p, indent);
        break;
    case ox_mkn_dfid_u16:
        put_integers<std::uint16_t>(out, p, indent);
        break;
    case ox_mkn_dfid_s32:
        put_integers<std::int32_t>(out, p, indent);
        break;
    case ox_mkn_dfid_u32:
        put_integers<std::uint32_t>(out, p, indent);
        break;
    case ox_mkn_dfid_s64:
        put_integers<std::int64_t>(out, p, indent);
        break;
    case ox_mkn_dfid_u64:
        put_integers<std::uint64_t>(out, p, indent);
        break;
    case ox_mkn_dfid_f32:
        put_reals<float>(out, p, 1.0, indent);
        break;
    case ox_mkn_dfid_f64:
        put_reals<double>(out, p, 1.0, indent);
        break;
    // The type loaded decides the sign of the raw value before it is scaled: the bytes of 0xFFFF
    // give 65535 as std::uint16_t and -1 as std::int16_t.
    case ox_mkn_dfid_u16q16:
        put_reals<std::uint32_t>(out, p, fixed_scale(format), indent);
        break;
    case ox_mkn_dfid_s16q16:
        put_reals<std::int32_t>(out, p, fixed_scale(format), indent);
        break;
    case ox_mkn_dfid_u8q8:
        put_reals<std::uint16_t>(out, p, fixed_scale(format), indent);
        break;
    case ox_mkn_dfid_s8q8:
        put_reals<std::int16_t>(out, p, fixed_scale(format), indent);
        break;
    default:  // u8, and every id without an element type of its own
        put_integers<std::uint8_t>(out, p, indent);
        break;
    }
    out.put("\n        ]");
}

void put_stored(text_out &out, const payload_reader &stored) {
    out.put(",\n        \"stored\": \"");
    for (std::uint32_t i = 0; i < stored.length(); ++i) {
        const std::uint8_t b = stored.byte(i);
        document::put_hex(out, &b, 1);
    }
    out.put('"');
}

// What stays the same for every record of both sections, filled once by write_json. The pointers
// are borrowed. key_id and word stay 0 without a key, so test key before using either.
struct record_context {
    const std::uint8_t *blob;
    bool reversed;
    const ox_mkn_enum_table *names;
    const std::uint8_t *key;  // null, or the key of key_id
    std::uint8_t key_id;
    std::uint32_t word;  // the key's transform word
};

// Offset, format and name_id are always written, which lets each optional member after them begin
// with its own comma.
void put_record(text_out &out, const record_context &c, const chain_record &r, bool first) {
    out.put(first ? "\n      {\n        \"offset\": " : ",\n      {\n        \"offset\": ");
    document::put_unsigned(out, r.offset);
    out.put(",\n        \"format\": ");
    if (const char *name = format_name(r.data_format))
        document::put_string(out, name);
    else
        document::put_unsigned(out, r.data_format);
    out.put(",\n        \"name_id\": ");
    document::put_unsigned(out, r.name_id);
    if (c.names != nullptr) {
        if (const char *name = find_record_name(c.names, r.name_id)) {
            out.put(",\n        \"name\": ");
            document::put_string(out, name);
        }
    }
    if (r.key_id != 0) {
        out.put(",\n        \"key_id\": ");
        document::put_unsigned(out, r.key_id);
    }
    const payload_reader stored(c.blob, r, c.reversed);
    bool values = false;
    if (r.key_id == 0) {
        values = has_values(r.data_format, stored);
        if (values) put_values(out, r.data_format, stored);
    } else if (c.key != nullptr && r.key_id == c.key_id) {
        // A separate reader is descrambled, so that stored still gives the scrambled bytes to
        // put_stored below.
        payload_reader plain(c.blob, r, c.reversed);
        plain.descramble(c.word);
        values = has_values(r.data_format, plain);
        if (values) put_values(out, r.data_format, plain);
    }
    // A record without a key id has either values or stored bytes, not both. One with a key id
    // always has its stored bytes, and its values as well when the key fits and they can carry the
    // payload.
    if (r.key_id != 0 || !values) put_stored(out, stored);
    out.put("\n      }");
}

// Section `number`'s records [begin, end) of the chain; chain stands at begin.
void put_records(text_out &out, const record_context &c, record_chain &chain, std::uint32_t count) {
    // The chain is taken by reference and left just after the last record read; write_json depends
    // on that to go on to the filler and section 2.
    out.put("\n    \"records\": [");
    chain_record r{};
    for (std::uint32_t i = 0; i < count && !out.stopped(); ++i) {
        if (chain.next(r) != chain_step::record) break;  // not reached: the chain was counted
        put_record(out, c, r, i == 0);
    }
    out.put(count == 0 ? "]" : "\n    ]");
}

}  // namespace

// Every refusal comes before the first put, so an error other than ox_mkn_stopped means that
// nothing of the document was written.
std::int32_t write_json(const ox_mkn_buffer *blob, const ox_mkn_enum_table *names,
                        const std::uint8_t *key, std::uint32_t flags, ox_mkn_write_fn write,
                        void *context) {
    // Null data with a length of 0 passes this test and is refused below as bad data, not as a bad
    // argument.
    if (blob == nullptr || write == nullptr || flags != 0 ||
        (blob->data == nullptr && blob->length != 0))
        return ox_mkn_bad_argument;
    const auto *bytes = static_cast<const std::uint8_t *>(blob->data);
    ox_mkn_inspection d{};
    d.struct_size = sizeof d;
    describe::describe_bytes(bytes, blob->length, d, true);
    // A checksum problem alone does not refuse the blob; any other problem does.
    if (bytes == nullptr || d.byte_order == ox_mkn_order_none ||
        (d.problem != ox_mkn_problem_none && d.problem != ox_mkn_problem_checksum))
        return ox_mkn_bad_data;
    if (d.layout == ox_mkn_layout_unknown) return ox_mkn_no_memory;
    if (d.layout == ox_mkn_layout_none) return ox_mkn_bad_data;

    record_context c{bytes, d.byte_order == ox_mkn_order_opposite, names, key, 0, 0};
    if (key != nullptr) {
        c.key_id = calculate_key_id(key);
        c.word = transform_key(key);
    }
    text_out out(write, context);
    out.put("{\n  \"mknt_json\": 1,\n  \"byte_order\": ");
    out.put(c.reversed ? "\"opposite\"" : "\"host\"");
    out.put(",\n  \"header\": {\n    \"magic\": \"MKNT\",\n    \"size\": ");
    document::put_unsigned(out, d.size);
    out.put(",\n    \"version1\": \"");
    document::put_hex32(out, d.version1);
    out.put("\",\n    \"version2\": \"");
    document::put_hex32(out, d.version2);
    out.put("\",\n    \"flags\": \"");
    document::put_hex32(out, d.flags);
    out.put("\",\n    \"checksum\": \"");
    document::put_hex32(out, d.checksum);
    out.put("\"\n  },\n  \"section1\": {\n    \"capacity\": ");
    // Section 1's capacity runs to where section 2 begins (to the end of
    // the blob without one), the filler's bytes included.
    document::put_unsigned(out, d.section2_offset - OX_MKN_BLOB_HEADER_SIZE);
    out.put(',');
    // One chain serves the whole document, so its reads must keep the blob's order: section 1, the
    // filler if there is one, then section 2.
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, d.size, c.reversed);
    put_records(out, c, chain, d.section1_records);
    // The filler is not among section1_records. It has to be read here even when its bytes are all
    // zero, or section 2 would start with it.
    if (d.layout == ox_mkn_layout_filler) {
        chain_record filler{};
        (void)chain.next(filler);
        const payload_reader tail(bytes, filler, c.reversed);
        bool zero = true;
        for (std::uint32_t i = 0; i < tail.length() && zero; ++i) zero = tail.byte(i) == 0;
        // An all-zero tail is left out; otherwise the whole tail is written, its zeros included.
        if (!zero) {
            out.put(",\n    \"free_tail\": \"");
            document::put_hex(out, bytes + filler.payload_offset(), tail.length());
            out.put('"');
        }
    }
    out.put("\n  }");
    // Without records the member is absent altogether. Its comma is written here, since the brace
    // closing section 1 has none.
    if (d.section2_records != 0) {
        out.put(",\n  \"section2\": {\n    \"capacity\": ");
        document::put_unsigned(out, d.size - d.section2_offset);
        out.put(',');
        put_records(out, c, chain, d.section2_records);
        out.put("\n  }");
    }
    out.put("\n}\n");
    // Flushed before stopped() is asked, because the write function may refuse only these last
    // bytes.
    out.flush();
    return out.stopped() ? ox_mkn_stopped : ox_mkn_ok;
}

}  // namespace ox_mkn
