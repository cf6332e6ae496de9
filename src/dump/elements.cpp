#include "dump/elements.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "blob/format.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {
namespace {

// The value rounded to single precision.  Where float arithmetic runs in
// wider registers (x87), a conversion to float is not rounded until the value
// is stored; the fixed-point printers promise a single-precision conversion,
// so the store is forced.
float as_single(float value) {
    volatile float stored = value;
    return stored;
}

// Fixed point: the raw value converted to single precision, times 2^-bits
// (exact, being a power of two), printed widened to double.
void print_fixed(float converted, float scale) {
    const float value = as_single(converted) * scale;
    std::printf(" %f", static_cast<double>(value));
}

template <typename Print>
void for_each_element(const std::uint8_t *payload, std::uint32_t length, std::uint32_t size,
                      Print print) {
    const std::uint32_t count = length / size;
    for (std::uint32_t i = 0; i < count; ++i) print(payload + std::size_t{i} * size);
}

}  // namespace

void print_elements(std::uint8_t data_format, const std::uint8_t *payload, std::uint32_t length) {
    // The format table's 2^-fraction_bits, exact in a float.
    const auto step = static_cast<float>(1.0 / fixed_scale(data_format));
    const std::uint32_t size = get_data_size(data_format);
    switch (data_format) {
    case ox_mkn_dfid_u8:
        for_each_element(payload, length, size,
                         [](const std::uint8_t *p) { std::printf(" %u", unsigned{*p}); });
        break;
    case ox_mkn_dfid_s16:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %d", static_cast<int>(static_cast<std::int16_t>(load_u16(p))));
        });
        break;
    case ox_mkn_dfid_u16:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %u", static_cast<unsigned>(load_u16(p)));
        });
        break;
    case ox_mkn_dfid_s32:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %d", static_cast<int>(static_cast<std::int32_t>(load_u32(p))));
        });
        break;
    case ox_mkn_dfid_u32:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %u", static_cast<unsigned>(load_u32(p)));
        });
        break;
    case ox_mkn_dfid_s64:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %lld", static_cast<long long>(static_cast<std::int64_t>(load_u64(p))));
        });
        break;
    case ox_mkn_dfid_u64:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %llu", static_cast<unsigned long long>(load_u64(p)));
        });
        break;
    case ox_mkn_dfid_char:
        // The characters go out unchanged, a zero byte included, after one space.
        if (length > 0) std::putchar(' ');
        for (std::uint32_t i = 0; i < length; ++i) std::putchar(payload[i]);
        break;
    case ox_mkn_dfid_f32:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            float value;
            std::memcpy(&value, p, sizeof value);
            std::printf(" %f", static_cast<double>(value));
        });
        break;
    case ox_mkn_dfid_f64:
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            double value;
            std::memcpy(&value, p, sizeof value);
            std::printf(" %f", value);
        });
        break;
    case ox_mkn_dfid_u16q16:
        for_each_element(payload, length, size, [step](const std::uint8_t *p) {
            print_fixed(static_cast<float>(load_u32(p)), step);
        });
        break;
    case ox_mkn_dfid_s16q16:
        for_each_element(payload, length, size, [step](const std::uint8_t *p) {
            print_fixed(static_cast<float>(static_cast<std::int32_t>(load_u32(p))), step);
        });
        break;
    case ox_mkn_dfid_u8q8:
        for_each_element(payload, length, size, [step](const std::uint8_t *p) {
            print_fixed(static_cast<float>(load_u16(p)), step);
        });
        break;
    case ox_mkn_dfid_s8q8:
        for_each_element(payload, length, size, [step](const std::uint8_t *p) {
            print_fixed(static_cast<float>(static_cast<std::int16_t>(load_u16(p))), step);
        });
        break;
    case ox_mkn_dfid_s8:
    default:  // no element type of its own: each byte as a signed number
        for_each_element(payload, length, size, [](const std::uint8_t *p) {
            std::printf(" %d", static_cast<int>(static_cast<std::int8_t>(*p)));
        });
        break;
    }
}

}  // namespace ox_mkn
