// The oracles compiled with the vectoriser off and without loops turned into
// library calls (bench/CMakeLists.txt), each behind a function of its own.
#include "support/plain.hpp"

#include <cstdint>

#include "oracles/blob.hpp"
#include "oracles/byte_order.hpp"
#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#include "oracles/store.hpp"

namespace plain_scalar {

// Copies in ascending order, one byte per step, so an overlapping destination that starts above
// the source reads back bytes already written; n of 0 touches neither pointer.
void copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

// The plain:: qualifier selects the oracle; an unqualified call here would find this function
// itself and recurse without end.
std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) { return plain::byte_sum(p, n); }
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) { return plain::word_sum(p, n); }
void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n) {
    plain::transform(word, p, n);
}
std::uint8_t key_id(const std::uint8_t *key) { return plain::key_id(key); }
std::uint32_t transform_word(const std::uint8_t *key) { return plain::transform_word(key); }

std::int32_t change_endianness(const ox_mkn_buffer *blob) {
    // The oracle takes a bare pointer and length, so the descriptor is dereferenced here and must
    // be checked first; a null data pointer is passed on to the oracle.
    if (blob == nullptr) return ox_mkn_bad_argument;
    return plain::change_endianness(static_cast<std::uint8_t *>(blob->data), blob->length);
}

std::int32_t get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                        ox_mkn_record_header *header, void *destination) {
    // Both values are derived before the blob is looked at, so a lookup that fails still pays for
    // them.
    const plain::key_values keyed{plain::key_id(key), plain::transform_word(key)};
    return plain::get_record(blob, keyed, header, destination);
}

ox_mkn_buffer prepare(ox_mkn_context *context, std::uint32_t section) {
    return plain::prepare(context, section);
}
ox_mkn_context *to_context(const ox_mkn_buffer *blob) { return plain::to_context(blob); }
int is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    return plain::is_valid(blob, expected_magic);
}
// Only destination is open to writing; source stays const, so one source can serve repeated
// merges.
std::int32_t merge_in_place(ox_mkn_context *destination, const ox_mkn_context *source) {
    return plain::merge_in_place(destination, source);
}

}  // namespace plain_scalar
