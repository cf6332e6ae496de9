// Fixed costs per call for small records, in nanoseconds: the key setup
// (key id and transform word of one key), and an add or a get of a 16-byte
// record with a key.  A host adds and reads many small records, so these
// matter as much as bandwidth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "ox_mkn.h"
#include "support/plain.hpp"

namespace {

// Sixteen different keys, taken in turn, so that no call sees the key of the
// call before.
struct keys {
    keys() {
        std::uint32_t x = 0x9E3779B9u;
        for (auto &key : bytes)
            for (auto &b : key) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                b = static_cast<std::uint8_t>(x);
            }
    }
    const std::uint8_t *operator[](std::size_t i) const { return bytes[i % 16]; }
    std::uint8_t bytes[16][16];
};

const keys test_keys;

void BM_key_setup(benchmark::State &state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint8_t *key = test_keys[i++];
        benchmark::DoNotOptimize(ox_mkn_calculate_key_id(key));
        benchmark::DoNotOptimize(ox_mkn_transform_key(key));
    }
}
BENCHMARK(BM_key_setup);

void BM_calculate_key_id(benchmark::State &state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ox_mkn_calculate_key_id(test_keys[i++]));
}
BENCHMARK(BM_calculate_key_id);

void BM_transform_key(benchmark::State &state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ox_mkn_transform_key(test_keys[i++]));
}
BENCHMARK(BM_transform_key);

// The same pair written plainly, testing the id table before each hash.
void BM_key_setup_plain(benchmark::State &state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint8_t *key = test_keys[i++];
        benchmark::DoNotOptimize(plain_scalar::key_id(key));
        benchmark::DoNotOptimize(plain_scalar::transform_word(key));
    }
}
BENCHMARK(BM_key_setup_plain);

constexpr std::uint32_t name = 42;
const float values[4] = {1.5f, -2.25f, 3.0f, 1e-3f};  // 16 bytes

// A context holding a few other records besides the one added or read, as a
// host's would.
ox_mkn_context *small_context() {
    ox_mkn_context *context = ox_mkn_init(0, 4096, 1024);
    for (std::uint32_t other = 1; other <= 8; ++other)
        ox_mkn_add_record(context, ox_mkn_dfid_f32, other, values, 4, nullptr);
    return context;
}

void add_bench(benchmark::State &state, const std::uint8_t *fixed_key) {
    ox_mkn_context *context = small_context();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint8_t *key = fixed_key != nullptr ? test_keys[i++] : nullptr;
        benchmark::DoNotOptimize(ox_mkn_add_record(context, ox_mkn_dfid_f32, name, values, 4, key));
        benchmark::ClobberMemory();
    }
    ox_mkn_uninit(context);
}

// Each add replaces the record in place: the same format, name and size.
void BM_add_record_16B_key(benchmark::State &state) { add_bench(state, test_keys[0]); }
void BM_add_record_16B(benchmark::State &state) { add_bench(state, nullptr); }
BENCHMARK(BM_add_record_16B_key);
BENCHMARK(BM_add_record_16B);

void get_bench(benchmark::State &state, bool with_key) {
    ox_mkn_context *context = small_context();
    ox_mkn_add_record(context, ox_mkn_dfid_f32, name, values, 4, test_keys[0]);
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    float out[4];
    for (auto _ : state) {
        ox_mkn_record_header query{16, ox_mkn_dfid_f32, 0, name};
        benchmark::DoNotOptimize(
            ox_mkn_get_record(&blob, with_key ? test_keys[0] : nullptr, &query, out));
        benchmark::ClobberMemory();
    }
    if (with_key && std::memcmp(out, values, sizeof out) != 0)
        state.SkipWithError("read back other values");
    ox_mkn_uninit(context);
}

void BM_get_record_16B_key(benchmark::State &state) { get_bench(state, true); }
void BM_get_record_16B(benchmark::State &state) { get_bench(state, false); }
BENCHMARK(BM_get_record_16B_key);
BENCHMARK(BM_get_record_16B);

// An add then a get of the record, with the key: the round trip of one value
// set through a context and its blob.
void BM_add_then_get_16B_key(benchmark::State &state) {
    ox_mkn_context *context = small_context();
    const std::uint8_t *key = test_keys[3];
    float out[4];
    for (auto _ : state) {
        ox_mkn_add_record(context, ox_mkn_dfid_f32, name, values, 4, key);
        const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_1);
        ox_mkn_record_header query{16, ox_mkn_dfid_f32, 0, name};
        benchmark::DoNotOptimize(ox_mkn_get_record(&blob, key, &query, out));
        benchmark::ClobberMemory();
    }
    ox_mkn_uninit(context);
}
BENCHMARK(BM_add_then_get_16B_key);

}  // namespace

BENCHMARK_MAIN();
