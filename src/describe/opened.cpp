#include "describe/opened.hpp"

#include <cstdint>
#include <cstring>

#include "blob/blob.hpp"
#include "common/bytes.hpp"
#include "describe/inspect.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

namespace {

bool readable(const ox_mkn_inspection &inspection) {
    return inspection.problem == ox_mkn_problem_none ||
           inspection.problem == ox_mkn_problem_checksum;
}

bool overlap(const void *a, std::uint32_t a_length, const void *b, std::uint32_t b_length) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return a_length != 0 && b_length != 0 && x < y + b_length && y < x + a_length;
}

}  // namespace

std::int32_t open_blob(const ox_mkn_buffer *bytes, const std::uint8_t *key, void *copy,
                       std::uint32_t capacity, ox_mkn_inspection *out, std::uint32_t *other_keys) {
    if (bytes == nullptr || out == nullptr) return ox_mkn_bad_argument;
    if (bytes->data == nullptr && bytes->length != 0) return ox_mkn_bad_argument;
    if (out->struct_size < OX_MKN_INSPECTION_SIZE_V1) return ox_mkn_bad_argument;
    if (copy == nullptr && capacity != 0) return ox_mkn_bad_argument;
    if (overlap(bytes->data, bytes->length, copy, capacity)) return ox_mkn_bad_argument;

    ox_mkn_inspection full;
    describe::describe_bytes(static_cast<const std::uint8_t *>(bytes->data), bytes->length, full,
                             true);
    const std::uint32_t known = out->struct_size;
    full.struct_size = known < sizeof full ? known : static_cast<std::uint32_t>(sizeof full);
    std::memcpy(out, &full, full.struct_size);
    if (!readable(full)) return ox_mkn_bad_data;
    if (capacity < full.size) return ox_mkn_no_room;
    // A readable blob has at least a header's bytes, and copy room for them.
    if (copy == nullptr || bytes->data == nullptr) return ox_mkn_bad_argument;

    std::memcpy(copy, bytes->data, full.size);
    std::uint32_t others = 0;
    if (full.byte_order == ox_mkn_order_opposite) {
        const ox_mkn_buffer host{copy, full.size};
        // Records that tile the blob always convert: the conversion walks
        // the chain the inspection has just found whole.
        change_endianness_with_key(&host, key, &others);
    }
    if (other_keys != nullptr) *other_keys = others;
    return ox_mkn_ok;
}

std::uint32_t record_place(const ox_mkn_inspection *inspection, std::uint32_t offset) {
    if (inspection == nullptr) return ox_mkn_place_unknown;
    const ox_mkn_inspection &l = *inspection;
    if (l.layout != ox_mkn_layout_one_section && l.layout != ox_mkn_layout_filler &&
        l.layout != ox_mkn_layout_two_sections)
        return ox_mkn_place_unknown;
    if (l.filler_size != 0 && offset == l.filler_offset) return ox_mkn_place_filler;
    if (offset < OX_MKN_BLOB_HEADER_SIZE || offset >= l.size) return ox_mkn_place_unknown;
    if (offset < l.section1_end) return ox_mkn_place_section_1;
    if (offset >= l.section2_offset) return ox_mkn_place_section_2;
    return ox_mkn_place_unknown;
}

namespace {

// The message as it is written: into the caller's chars as far as they go,
// counted in full.
class message {
public:
    message(char *text, std::size_t capacity) : text_(text), capacity_(capacity) {}

    message &operator<<(const char *s) {
        put(s, std::strlen(s));
        return *this;
    }
    message &operator<<(std::uint64_t value) {
        char digits[20];
        std::size_t n = 0;
        do {
            digits[sizeof digits - ++n] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        put(digits + sizeof digits - n, n);
        return *this;
    }
    // 0x and eight hex digits.
    message &hex32(std::uint32_t value) {
        char digits[10] = {'0', 'x'};
        for (int i = 0; i < 8; ++i) digits[2 + i] = hex_digit(value >> (28 - 4 * i));
        put(digits, sizeof digits);
        return *this;
    }
    message &hex_bytes(const std::uint8_t *bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char pair[2] = {hex_digit(bytes[i] >> 4u), hex_digit(bytes[i])};
            put(pair, 2);
        }
        return *this;
    }
    void put(const char *s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++length_)
            if (length_ + 1 < capacity_) text_[length_] = s[i];
    }
    std::size_t finish() {
        if (capacity_ != 0) text_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
        return length_;
    }

private:
    static char hex_digit(std::uint32_t v) { return "0123456789abcdef"[v & 15u]; }

    char *text_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

bool printable(const std::uint8_t *bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    return true;
}

// The size word of the record the problem lies at, in the blob's order.
// The inspection has found its 8-byte header whole before the size.
std::uint32_t record_size_at(const std::uint8_t *bytes, const ox_mkn_inspection &inspection) {
    const std::uint32_t word = load_u32(bytes + inspection.problem_offset);
    return inspection.byte_order == ox_mkn_order_opposite ? reverse_u32(word) : word;
}

}  // namespace

std::size_t problem_message(const ox_mkn_buffer *bytes, std::uint64_t available, char *text,
                            std::size_t capacity) {
    if (bytes == nullptr || (bytes->data == nullptr && bytes->length != 0)) return 0;
    if (text == nullptr) capacity = 0;
    // No bytes (length 0) may come without a pointer; every reading of the
    // bytes below is of at least a header's worth.
    static constexpr std::uint8_t no_bytes[OX_MKN_BLOB_HEADER_SIZE] = {};
    const auto *data =
        bytes->data != nullptr ? static_cast<const std::uint8_t *>(bytes->data) : no_bytes;
    ox_mkn_inspection in;
    describe::describe_bytes(data, bytes->length, in, false);
    const std::uint64_t there = available != 0 ? available : in.length;
    const char *kind = problem_text(in.problem);
    message m(text, capacity);
    const auto record = [&] {
        m << "record " << std::uint64_t{in.record_count} + 1 << " at offset "
          << std::uint64_t{in.problem_offset} << ": " << kind;
    };
    switch (in.problem) {
    case ox_mkn_problem_empty:
        m << "not an MKNT blob: " << kind;
        break;
    case ox_mkn_problem_short_header:
        m << "not an MKNT blob: " << kind << ": " << there << " bytes";
        break;
    case ox_mkn_problem_no_magic:
        // Either order is read on either host, so the message names both.
        m << "not an MKNT blob: " << kind << ": ";
        if (printable(data, 4)) {
            m << "it starts with \"";
            m.put(reinterpret_cast<const char *>(data), 4);
            m << "\", and an MKNT blob with \"MKNT\" (little-endian) or \"TNKM\" (big-endian)";
        } else {
            m << "it starts with the bytes ";
            m.hex_bytes(data, 4) << ", not \"MKNT\" or \"TNKM\"";
        }
        break;
    case ox_mkn_problem_size_below_header:
        m << kind << ": " << std::uint64_t{in.size} << " bytes";
        break;
    case ox_mkn_problem_size_beyond_bytes:
        m << "truncated: " << kind << ": " << std::uint64_t{in.size} << ", and there are only "
          << there;
        break;
    case ox_mkn_problem_short_tail:
        record();
        m << ": " << std::uint64_t{in.size - in.problem_offset} << " before the blob's end at "
          << std::uint64_t{in.size};
        break;
    case ox_mkn_problem_zero_size:
        record();
        break;
    case ox_mkn_problem_undersized:
        record();
        m << ": size " << std::uint64_t{record_size_at(data, in)};
        break;
    case ox_mkn_problem_overrun:
        record();
        m << ": size " << std::uint64_t{record_size_at(data, in)} << ", and the blob ends at "
          << std::uint64_t{in.size};
        break;
    case ox_mkn_problem_checksum:
        m << kind << ": it is ";
        m.hex32(in.checksum) << ", the byte sum ";
        m.hex32(in.byte_sum) << ", the word sum ";
        m.hex32(in.word_sum);
        break;
    default:
        m << kind;
        break;
    }
    return m.finish();
}

}  // namespace ox_mkn
