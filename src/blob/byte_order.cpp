// ox_mkn_change_endianness: a blob rewritten in the other byte order.
#include <cstdint>

#include "blob/blob.hpp"
#include "blob/byte_order.hpp"
#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "kernels/kernels.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// Nothing is written until the magic has been recognised, so a refusal there leaves the blob
// untouched. A bad record met later leaves the header and the records before it already converted.
std::int32_t change_endianness(const ox_mkn_buffer *blob) {
    byte_order_blob b{};
    const std::int32_t told = tell_byte_order(blob, b);
    if (told != ox_mkn_ok) return told;
    return reverse_blob(b, [](std::uint8_t *payload, const chain_record &record) {
        kernels::reverse_elements(payload, record.payload_length(),
                                  get_data_size(record.data_format));
    });
}

}  // namespace ox_mkn
