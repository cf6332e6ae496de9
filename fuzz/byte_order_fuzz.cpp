// ox_mkn_change_endianness on any bytes and descriptor lengths around the
// header's size: the result and every byte of the buffer equal the plain
// conversion's, nothing outside the descriptor is touched (the buffer is
// exactly that long), and whenever a call returns ox_mkn_ok a second call
// returns ox_mkn_ok and restores the bytes exactly.
// ox_mkn_change_endianness_with_key on the same descriptors, with no key and
// each of the fuzz keys: result, count and bytes equal the plain keyed
// conversion's; when no record is under the key, the bytes are the unkeyed
// conversion's; after ox_mkn_ok a second call with the key returns ox_mkn_ok
// and restores the bytes (the checksum word too, unless the input's checksum
// was not its byte sum but equals the converted bytes' sum, which the second
// call then recomputes).
//
// Input: length choice, padding byte, then the blob bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oracles/byte_order.hpp"
#include "oracles/checksums.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"
#include "support/lengths.hpp"

namespace {

// Whether the checksum word, read in the blob's order as its magic tells it,
// is the byte sum of a record area within length.
bool byte_sum_holds(const std::vector<std::uint8_t> &b, std::uint32_t length) {
    const bool reversed = plain::host32(b.data()) != OX_MKN_MAGIC;
    const std::uint32_t total =
        reversed ? plain::swapped32(b.data() + 4) : plain::host32(b.data() + 4);
    const std::uint32_t checksum =
        reversed ? plain::swapped32(b.data() + 20) : plain::host32(b.data() + 20);
    return total >= 24 && total <= length && checksum == plain::byte_sum(b.data() + 24, total - 24);
}

void check_keyed(const std::vector<std::uint8_t> &original, std::uint32_t length,
                 const std::vector<std::uint8_t> &unkeyed, std::int32_t unkeyed_result,
                 std::uint32_t choice) {
    const std::uint8_t *key = fuzz::key_for(choice);
    fuzz::guarded_buffer buffer(original);
    const ox_mkn_buffer descriptor = buffer.view();

    std::vector<std::uint8_t> expected = original;
    std::uint32_t want_others = 0;
    std::uint32_t matched = 0;
    const std::int32_t want =
        plain::change_endianness_with_key(expected.data(), length, key, want_others, &matched);
    std::uint32_t others = ~0u;
    const std::int32_t got = ox_mkn_change_endianness_with_key(&descriptor, key, &others);
    FUZZ_CHECK(got == want, "length %u, key %u: result %d, want %d", length, choice, got, want);
    FUZZ_CHECK(others == want_others, "length %u, key %u: %u records under other keys, want %u",
               length, choice, others, want_others);
    FUZZ_CHECK(buffer.equals(expected),
               "length %u, key %u: converted bytes differ from the plain keyed conversion", length,
               choice);
    FUZZ_CHECK(got == unkeyed_result, "length %u, key %u: result %d, unkeyed %d", length, choice,
               got, unkeyed_result);
    if (matched == 0) {
        FUZZ_CHECK(buffer.equals(unkeyed),
                   "length %u, key %u: no record under the key, yet the bytes differ from the "
                   "unkeyed conversion",
                   length, choice);
    }
    if (got != ox_mkn_ok) return;
    const bool coincidence =
        !byte_sum_holds(original, length) && byte_sum_holds(buffer.copy(), length);
    const std::int32_t again = ox_mkn_change_endianness_with_key(&descriptor, key, nullptr);
    FUZZ_CHECK(again == ox_mkn_ok, "length %u, key %u: second keyed conversion returned %d", length,
               choice, again);
    std::vector<std::uint8_t> restored = buffer.copy();
    if (coincidence) std::copy(original.begin() + 20, original.begin() + 24, restored.begin() + 20);
    FUZZ_CHECK(restored == original,
               "length %u, key %u: two keyed conversions did not restore the bytes", length,
               choice);
}

void check_descriptor(const std::vector<std::uint8_t> &blob, std::uint32_t length,
                      std::uint8_t pad) {
    std::vector<std::uint8_t> original(length);
    for (std::uint32_t i = 0; i < length; ++i)
        original[i] = i < blob.size() ? blob[i] : static_cast<std::uint8_t>(pad + i);
    fuzz::guarded_buffer buffer(original);
    const ox_mkn_buffer descriptor = buffer.view();

    std::vector<std::uint8_t> expected = original;
    const std::int32_t want = plain::change_endianness(expected.data(), length);
    const std::int32_t got = ox_mkn_change_endianness(&descriptor);
    FUZZ_CHECK(got == want, "length %u: result %d, want %d", length, got, want);
    FUZZ_CHECK(buffer.equals(expected),
               "length %u: converted bytes differ from the plain conversion", length);
    for (std::uint32_t choice = 0; choice < 4; ++choice)
        check_keyed(original, length, expected, want, choice);
    // A refused or partly converted blob need not convert back; its bytes
    // were checked above.
    if (got != ox_mkn_ok) return;
    const std::int32_t again = ox_mkn_change_endianness(&descriptor);
    FUZZ_CHECK(again == ox_mkn_ok, "length %u: second conversion returned %d", length, again);
    FUZZ_CHECK(buffer.equals(original), "length %u: two conversions did not restore the bytes",
               length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    const std::uint8_t length_choice = in.u8();
    const std::uint8_t pad = in.u8();
    const std::vector<std::uint8_t> blob = in.rest();
    if (blob.size() > (1u << 16)) return 0;
    const auto n = static_cast<std::uint32_t>(blob.size());

    // The total size in either byte order, and one byte either side.
    const std::vector<std::uint32_t> lengths =
        n >= 8 ? fuzz::descriptor_lengths(
                     n, length_choice % 16u,
                     {plain::host32(blob.data() + 4), plain::swapped32(blob.data() + 4)})
               : fuzz::descriptor_lengths(n, length_choice % 16u, {});
    for (std::uint32_t length : lengths) check_descriptor(blob, length, pad);

    const ox_mkn_buffer null_data{nullptr, 64};
    FUZZ_CHECK(ox_mkn_change_endianness(nullptr) == ox_mkn_bad_argument, "null descriptor");
    FUZZ_CHECK(ox_mkn_change_endianness(&null_data) == ox_mkn_bad_argument, "null data");
    std::uint32_t others = ~0u;
    FUZZ_CHECK(
        ox_mkn_change_endianness_with_key(nullptr, fuzz::keys[0], &others) == ox_mkn_bad_argument &&
            others == 0,
        "keyed: null descriptor");
    FUZZ_CHECK(
        ox_mkn_change_endianness_with_key(&null_data, nullptr, nullptr) == ox_mkn_bad_argument,
        "keyed: null data");
    return 0;
}
