/*
 * Converts a whole blob in place between host and reversed byte order, taking the direction from
 * its magic. The header is swapped first, then the chain is walked and each record is swapped
 * right after the walker has decoded it. The walker reads sizes in the blob's incoming order, so
 * no record may be swapped before it is reached.
 */
#include <cstdint>

#include "bytes.hpp"
#include "kernels/kernels.hpp"
#include "ox_mkn.h"
#include "record_chain.hpp"

namespace {

using namespace ox_mkn;

constexpr std::uint32_t magic_host = 0x544E4B4Du;      // "MKNT" as stored in host order
constexpr std::uint32_t magic_reversed = 0x4D4B4E54u;  // "TNKM"

void reverse_record(std::uint8_t *p, const chain_record &record) {
    store_u32(p, reverse_u32(load_u32(p)));
    // Bytes 4 and 5 are single-byte fields and stay as they are.
    store_u16(p + 6, reverse_u16(load_u16(p + 6)));
    kernels::reverse_elements(p + record_header_size, record.payload_length(),
                              get_data_size(record.data_format));
}

}  // namespace

extern "C" OX_MKN_API std::int32_t ox_mkn_change_endianness(const ox_mkn_buffer *blob) {
    if (blob == nullptr || blob->data == nullptr || blob->length < blob_header_size) {
        return ox_mkn_bad_argument;
    }
    auto *bytes = static_cast<std::uint8_t *>(blob->data);
    const std::uint32_t magic = load_u32(bytes);
    if (magic != magic_host && magic != magic_reversed) return ox_mkn_bad_data;
    const bool to_host = magic == magic_reversed;

    // Read before the header swap below, which would leave it in the other order.
    std::uint32_t total = load_u32(bytes + 4);
    if (to_host) total = reverse_u32(total);
    kernels::reverse_elements(bytes, blob_header_size, 4);

    // A size word of 100 in an 80-byte buffer ends the walk at 80.
    const std::uint32_t walk_end = total < blob->length ? total : blob->length;
    record_chain chain(bytes, blob_header_size, walk_end, to_host);
    chain_record record{};
    for (;;) {
        const std::uint32_t offset = chain.offset();
        switch (chain.next(record)) {
        case chain_step::record:
            reverse_record(bytes + offset, record);
            break;
        case chain_step::end:
        case chain_step::zero_size:
            return ox_mkn_ok;
        default:
            return ox_mkn_bad_data;
        }
    }
}
