// Opened blobs on any bytes: ox_mkn_open_blob held to ox_mkn_inspect and
// the conversions (the verdict, the inspection, the host-order copy: the
// input's bytes, or the input converted with the key; the input never
// written, nothing written past the copy's capacity, a copy one byte short
// refused), the copy read back in host order with the same records and
// layout; ox_mkn_record_place on every record of the copy against the
// layout's offsets; ox_mkn_problem_message's text: its length as snprintf
// reports it, cut to any capacity with a NUL, the kind's text in it, and
// the same words for a header read alone with the bytes' count given.
// Input and copy are heap buffers of exactly their lengths, so
// AddressSanitizer reports any access past them.
//
// Input: key choice, then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

ox_mkn_inspection inspected(const std::uint8_t *data, std::uint32_t length) {
    ox_mkn_inspection out{};
    out.struct_size = sizeof out;
    const ox_mkn_buffer b{const_cast<std::uint8_t *>(data), length};
    FUZZ_CHECK(ox_mkn_inspect(&b, &out) == ox_mkn_ok, "inspect refused %u bytes", length);
    return out;
}

bool readable(const ox_mkn_inspection &in) {
    return in.problem == ox_mkn_problem_none || in.problem == ox_mkn_problem_checksum;
}

// The text ox_mkn_problem_message writes into capacity chars, checked to
// stop there with its NUL; length gets the length it reports.
std::string message(const std::uint8_t *data, std::uint32_t length, std::uint64_t available,
                    std::size_t capacity, std::size_t &reported) {
    const ox_mkn_buffer b{const_cast<std::uint8_t *>(data), length};
    std::vector<char> out(capacity + 1, '#');
    reported = ox_mkn_problem_message(&b, available, out.data(), capacity);
    FUZZ_CHECK(out[capacity] == '#', "written past a capacity of %zu", capacity);
    if (capacity == 0) return {};
    const std::size_t kept = reported < capacity ? reported : capacity - 1;
    FUZZ_CHECK(std::strlen(out.data()) == kept, "cut to %zu of %zu, not NUL-terminated there",
               capacity, reported);
    return std::string(out.data(), kept);
}

void check_message(const bytes &input, const ox_mkn_inspection &in) {
    const auto n = static_cast<std::uint32_t>(input.size());
    const ox_mkn_buffer b{const_cast<std::uint8_t *>(input.data()), n};
    const std::size_t length = ox_mkn_problem_message(&b, 0, nullptr, 0);
    std::size_t reported = 0;
    const std::string whole = message(input.data(), n, 0, length + 1, reported);
    FUZZ_CHECK(whole.size() == length && reported == length, "a length of %zu for a text of %zu",
               length, whole.size());
    FUZZ_CHECK(whole.find(ox_mkn_problem_text(in.problem)) != std::string::npos,
               "no text of kind %u in \"%s\"", in.problem, whole.c_str());
    for (const std::size_t capacity : {std::size_t{1}, length / 2, length}) {
        const std::string cut = message(input.data(), n, 0, capacity, reported);
        FUZZ_CHECK(reported == length && whole.compare(0, cut.size(), cut) == 0,
                   "cut to %zu: \"%s\"", capacity, cut.c_str());
    }
    // A header read alone from a file of n bytes is worded as the whole.
    if (n >= OX_MKN_BLOB_HEADER_SIZE && in.problem == ox_mkn_problem_size_beyond_bytes) {
        const std::string head =
            message(input.data(), OX_MKN_BLOB_HEADER_SIZE, n, length + 1, reported);
        FUZZ_CHECK(head == whole, "\"%s\" from the header, \"%s\" from the bytes", head.c_str(),
                   whole.c_str());
    }
}

void check_places(const std::uint8_t *copy, const ox_mkn_inspection &in) {
    const ox_mkn_buffer b{const_cast<std::uint8_t *>(copy), in.size};
    ox_mkn_walk walk;
    FUZZ_CHECK(ox_mkn_walk_begin(&walk, &b) == ox_mkn_ok, "the copy is not walked");
    ox_mkn_record_header h;
    const void *payload = nullptr;
    const bool known = in.layout == ox_mkn_layout_one_section ||
                       in.layout == ox_mkn_layout_filler || in.layout == ox_mkn_layout_two_sections;
    std::uint32_t fillers = 0;
    for (std::uint32_t offset = walk.offset; ox_mkn_walk_next(&walk, &h, &payload) == ox_mkn_ok;
         offset = walk.offset) {
        const std::uint32_t place = ox_mkn_record_place(&in, offset);
        std::uint32_t want = ox_mkn_place_unknown;
        if (known) {
            if (in.filler_size != 0 && offset == in.filler_offset)
                want = ox_mkn_place_filler;
            else
                want = offset < in.section1_end ? ox_mkn_place_section_1 : ox_mkn_place_section_2;
        }
        FUZZ_CHECK(place == want, "record at %u placed %u, the layout says %u", offset, place,
                   want);
        if (place == ox_mkn_place_filler) {
            ++fillers;
            FUZZ_CHECK((h.data_format | h.key_id | h.name_id) == 0 && h.size == in.filler_size,
                       "a filler at %u of format %u, name %u, size %u", offset, h.data_format,
                       h.name_id, h.size);
        }
        if (place == ox_mkn_place_section_2)
            FUZZ_CHECK(offset >= in.section2_offset, "section 2 at %u before %u", offset,
                       in.section2_offset);
    }
    FUZZ_CHECK(walk.stop == ox_mkn_walk_end, "the copy's walk stopped (%u)", walk.stop);
    FUZZ_CHECK(fillers == (in.filler_size != 0 ? 1u : 0u), "%u fillers", fillers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t *key = fuzz::key_for(in.u8());
    const bytes input = in.rest();
    if (input.size() > (1u << 16)) return 0;
    const auto n = static_cast<std::uint32_t>(input.size());
    const ox_mkn_inspection want = inspected(input.data(), n);
    check_message(input, want);

    fuzz::guarded_buffer given(input);
    const ox_mkn_buffer b = given.view();
    // The input's length always holds the blob; a readable blob's size less
    // one byte does not.
    const std::uint32_t short_by_one = readable(want) ? want.size - 1 : n;
    for (const std::uint32_t capacity : {n, short_by_one}) {
        fuzz::guarded_buffer copy(bytes(capacity, 0xC5));
        ox_mkn_inspection got{};
        got.struct_size = sizeof got;
        std::uint32_t others = 0xEEEEEEEE;
        const std::int32_t code = ox_mkn_open_blob(&b, key, copy.data(), capacity, &got, &others);
        FUZZ_CHECK(given.equals(input), "the input was written");
        FUZZ_CHECK(std::memcmp(&got, &want, sizeof got) == 0, "another inspection than inspect's");
        const bool fits = readable(want) && capacity >= want.size;
        const std::int32_t expected = !readable(want) ? ox_mkn_bad_data
                                      : fits          ? ox_mkn_ok
                                                      : ox_mkn_no_room;
        FUZZ_CHECK(code == expected, "open gave %d, not %d", code, expected);
        if (code != ox_mkn_ok) {
            FUZZ_CHECK(copy.equals(bytes(capacity, 0xC5)) && others == 0xEEEEEEEE,
                       "a refusal wrote the copy");
            continue;
        }
        bytes host(input.begin(), input.begin() + want.size);
        std::uint32_t want_others = 0;
        if (want.byte_order == ox_mkn_order_opposite) {
            const ox_mkn_buffer h{host.data(), want.size};
            FUZZ_CHECK(ox_mkn_change_endianness_with_key(&h, key, &want_others) == ox_mkn_ok,
                       "a readable blob that does not convert");
        }
        FUZZ_CHECK(std::memcmp(copy.data(), host.data(), want.size) == 0,
                   "the copy is not the blob converted once");
        for (std::uint32_t i = want.size; i < capacity; ++i)
            FUZZ_CHECK(copy.data()[i] == 0xC5, "byte %u past the blob written", i);
        FUZZ_CHECK(others == want_others, "%u other keys, not %u", others, want_others);
        const ox_mkn_inspection back = inspected(copy.data(), want.size);
        FUZZ_CHECK(back.byte_order == ox_mkn_order_host && back.record_count == want.record_count &&
                       back.layout == want.layout && back.filler_offset == want.filler_offset &&
                       back.section1_end == want.section1_end &&
                       back.section2_offset == want.section2_offset,
                   "the copy reads otherwise in host order");
        check_places(copy.data(), want);
    }
    return 0;
}
