// Blob readers on any bytes: ox_mkn_is_valid, ox_mkn_get_record_headers in
// both modes, ox_mkn_get_record (length queries and copies, with and without
// a key) and ox_mkn_print_record (text and raw), each held to its plain
// version, on one input seen through descriptors shorter and longer than the
// header's size.  The buffer is exactly as long as the descriptor says, and
// under AddressSanitizer the bytes at and beyond the header's size are
// poisoned: no reader may touch them.  The dump's output is captured and
// compared byte for byte; the real standard output goes to /dev/null.
//
// Input: key choice, length choice, padding byte, extra query (format, name
// low byte, name high byte), dump choice (header text, filter), then the
// blob bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "oracles/blob.hpp"
#include "oracles/dump.hpp"
#include "oracles/names.hpp"
#include "ox_mkn.h"
#include "support/capture.hpp"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"
#include "support/lengths.hpp"
#include "support/reader_checks.hpp"

namespace {

struct decisions {
    const std::uint8_t *key;
    std::uint8_t length_choice;
    std::uint8_t pad;
    std::uint8_t extra_format;
    std::uint16_t extra_name;
    std::uint8_t dump_choice;
};

// Header texts for the dump: none, empty, one that names some ids (one of
// them twice, one with an empty name), one with an empty table, and one
// under the caller's own enumeration name.
struct header_text {
    const char *text;
    const char *enum_name;
};
constexpr header_text header_texts[] = {
    {nullptr, nullptr},
    {"", nullptr},
    {"typedef enum { FIRST = 1, SECOND, DOUBLE = 3, AGAIN = 3, , SEVEN = 7, WIDE = 65535, }"
     " ox_mkn_dnid;",
     nullptr},
    {"typedef enum {} ox_mkn_dnid;", nullptr},
    {"enum { ONE = 1, TWO, }\nMyIds;", "MyIds"},
};
constexpr std::size_t header_text_count = sizeof header_texts / sizeof header_texts[0];

// The plain reading of each header text, made once.
const std::optional<plain::name_table> &plain_table(std::size_t i) {
    static std::optional<plain::name_table> tables[header_text_count];
    static bool read[header_text_count] = {};
    if (!read[i]) {
        tables[i] = plain::read_table(header_texts[i].text, header_texts[i].enum_name);
        read[i] = true;
    }
    return tables[i];
}

void check_dump(const ox_mkn_buffer &blob, const decisions &d, std::uint32_t filter, bool raw) {
    const std::size_t which = d.dump_choice % header_text_count;
    const header_text &h = header_texts[which];
    std::int32_t got = -1;
    const std::string out = fuzz::capture_stdout(
        [&] { got = ox_mkn_print_record(&blob, h.text, h.enum_name, filter, raw ? 1 : 0, d.key); });
    const plain::dump_result want =
        plain::print_record(&blob, plain_table(which), filter, raw, d.key);
    FUZZ_CHECK(got == want.code, "print_record(filter %u, raw %d, text %zu): %d, want %d", filter,
               raw, which, got, want.code);
    FUZZ_CHECK(
        out == want.out,
        "print_record(filter %u, raw %d, text %zu) printed %zu bytes, want %zu:\n%s\nwant:\n%s",
        filter, raw, which, out.size(), want.out.size(), out.c_str(), want.out.c_str());
}

void check_descriptor(const std::vector<std::uint8_t> &blob, std::uint32_t length,
                      const decisions &d) {
    // The descriptor's bytes: the input, then padding for lengths past it.
    std::vector<std::uint8_t> content(length);
    for (std::uint32_t i = 0; i < length; ++i)
        content[i] = i < blob.size() ? blob[i] : static_cast<std::uint8_t>(d.pad ^ i);
    fuzz::guarded_buffer buffer(content);
    const std::uint32_t total = length >= 8 ? plain::host32(content.data() + 4) : 0;
    // Below 24 bytes nothing may be read; otherwise nothing at or beyond the
    // total size (the first 8 bytes are read to learn it).
    buffer.poison_from(length < 24 ? 0 : std::max<std::uint32_t>(total, 8));

    const ox_mkn_buffer blob_view = buffer.view();
    ox_mkn_buffer descriptor = blob_view;
    fuzz::check_is_valid(descriptor);
    fuzz::check_record_headers(descriptor);
    // Every record is looked up through the input's own descriptor; the
    // others differ at their ends, so the first few records are enough there.
    const std::size_t most = length == blob.size() ? 12 : 3;
    fuzz::check_record_lookup(descriptor, d.key, d.extra_format, d.extra_name, most);
    static constexpr std::uint32_t section_bit = 0x10000;
    const std::uint32_t filters[4] = {0, d.extra_name, section_bit | d.extra_name, 0xFFFFFFFFu};
    check_dump(descriptor, d, filters[(d.dump_choice >> 4) % 4], false);
    check_dump(descriptor, d, (d.dump_choice & 8) ? d.extra_name : 0, true);

    FUZZ_CHECK(descriptor.data == blob_view.data && descriptor.length == blob_view.length,
               "a reader changed the descriptor");
    buffer.unpoison();
    FUZZ_CHECK(buffer.equals(content), "a reader changed the blob");
}

void check_null_descriptors(const decisions &d) {
    ox_mkn_buffer null_data{nullptr, 64};
    for (const ox_mkn_buffer *blob : {static_cast<const ox_mkn_buffer *>(nullptr),
                                      static_cast<const ox_mkn_buffer *>(&null_data)}) {
        FUZZ_CHECK(ox_mkn_is_valid(blob, 0) == 0, "a null blob is valid");
        std::int32_t count = 5;
        FUZZ_CHECK(
            ox_mkn_get_record_headers(blob, &count, nullptr) == ox_mkn_bad_data && count == 5,
            "a null blob gave headers");
        ox_mkn_record_header query{0, d.extra_format, 0, d.extra_name};
        FUZZ_CHECK(
            ox_mkn_get_record(blob, d.key, &query, nullptr) == ox_mkn_bad_data && query.size == 0,
            "a null blob gave a record");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    decisions d{};
    d.key = fuzz::key_for(in.u8());
    d.length_choice = in.u8();
    d.pad = in.u8();
    d.extra_format = in.u8();
    d.extra_name = in.u16();
    d.dump_choice = in.u8();
    const std::vector<std::uint8_t> blob = in.rest();
    if (blob.size() > (1u << 16)) return 0;
    const auto n = static_cast<std::uint32_t>(blob.size());

    const std::uint32_t extra = d.length_choice % 32u;
    const std::vector<std::uint32_t> lengths =
        n >= 8 ? fuzz::descriptor_lengths(n, extra, {plain::host32(blob.data() + 4)})
               : fuzz::descriptor_lengths(n, extra, {});
    for (std::uint32_t length : lengths) check_descriptor(blob, length, d);
    check_null_descriptors(d);
    return 0;
}
