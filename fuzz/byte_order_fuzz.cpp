// ox_mkn_change_endianness on any bytes and descriptor lengths around the
// header's size: the result and every byte of the buffer equal the plain
// conversion's, nothing outside the descriptor is touched (the buffer is
// exactly that long), and whenever a call returns ox_mkn_ok a second call
// returns ox_mkn_ok and restores the bytes exactly.
//
// Input: length choice, padding byte, then the blob bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oracles/byte_order.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/guarded.hpp"
#include "support/input.hpp"

namespace {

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

    std::vector<std::uint32_t> lengths = {0, n, 23, 24, n + 1 + length_choice % 16};
    if (n >= 8) {
        // The total size in either byte order, and one byte either side.
        for (std::uint32_t total : {plain::le32(blob.data() + 4), plain::be32(blob.data() + 4)}) {
            for (std::int64_t delta : {-1, 0, 1}) {
                const std::int64_t length = std::int64_t{total} + delta;
                if (length >= 0 && length <= std::int64_t{n} + 64)
                    lengths.push_back(static_cast<std::uint32_t>(length));
            }
        }
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (std::uint32_t length : lengths) check_descriptor(blob, length, pad);

    const ox_mkn_buffer null_data{nullptr, 64};
    FUZZ_CHECK(ox_mkn_change_endianness(nullptr) == ox_mkn_bad_argument, "null descriptor");
    FUZZ_CHECK(ox_mkn_change_endianness(&null_data) == ox_mkn_bad_argument, "null data");
    return 0;
}
