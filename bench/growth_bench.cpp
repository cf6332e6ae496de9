// How the record chains scale: adding N distinct small records to a context
// sized to fit them, in name order and shuffled, replacing each of N records
// by one of the same size, and reading the last record of an N-record blob.
// Every add first looks for a record of the same format and name in its
// section; per_record is the cost of one add, which stays flat as N grows
// only while that lookup does not depend on N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "ox_mkn.h"

namespace {

const float values[4] = {0.5f, 1.5f, 2.5f, 3.5f};  // 16 bytes: records of 24
constexpr std::uint32_t record_size = 24;

std::uint8_t format_of(std::uint32_t i) {
    return static_cast<std::uint8_t>((i & 0x10000u) != 0 ? ox_mkn_dfid_u32 : ox_mkn_dfid_f32);
}

// Names run over 16 bits and formats over f32 and u32, so N records up to
// 131072 are all distinct.
void add_distinct(ox_mkn_context *context, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        ox_mkn_add_record(context, format_of(i), i & 0xFFFFu, values, 4, nullptr);
    }
}

// The context that add_distinct(n) fills, with `spare` free bytes after the
// records, made in one pass: a blob of the n records converted back into a
// context.  The fill itself takes seconds at the largest N, too long to
// repeat for every run of the benchmarks that start from it.
ox_mkn_context *filled_context(std::uint32_t n, std::uint32_t spare) {
    const std::uint32_t length = 24 + n * record_size + spare;
    std::vector<std::uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), "MKNT", 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t *at = bytes.data() + 24 + i * record_size;
        const ox_mkn_record_header header{record_size, format_of(i), 0,
                                          static_cast<std::uint16_t>(i)};
        std::memcpy(at, &header, sizeof header);
        std::memcpy(at + sizeof header, values, sizeof values);
    }
    const ox_mkn_buffer blob{bytes.data(), length};
    return ox_mknt_to_mkn(&blob);
}

void growth_args(benchmark::internal::Benchmark *b) {
    for (std::int64_t n : {100, 1000, 10000, 100000}) b->Arg(n);
    b->ArgName("N")->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// 0 .. n-1 in an order fixed by a seeded generator, the same in every run.
std::vector<std::uint32_t> shuffled(std::uint32_t n) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937 generator(12345u);
    std::shuffle(order.begin(), order.end(), generator);
    return order;
}

void per_record(benchmark::State &state, std::uint32_t n) {
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The whole fill, context creation and release included; per_record is the
// time per added record.
void BM_add_distinct(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        ox_mkn_context *context = ox_mkn_init(0, n * record_size, 0);
        add_distinct(context, n);
        benchmark::DoNotOptimize(context->section1_count);
        ox_mkn_uninit(context);
    }
    per_record(state, n);
}
BENCHMARK(BM_add_distinct)->Apply(growth_args);

// The same records arriving in a shuffled order.
void BM_add_shuffled(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint32_t> order = shuffled(n);
    for (auto _ : state) {
        ox_mkn_context *context = ox_mkn_init(0, n * record_size, 0);
        for (const std::uint32_t i : order)
            ox_mkn_add_record(context, format_of(i), i & 0xFFFFu, values, 4, nullptr);
        benchmark::DoNotOptimize(context->section1_count);
        ox_mkn_uninit(context);
    }
    per_record(state, n);
}
BENCHMARK(BM_add_shuffled)->Apply(growth_args);

// Every record of a full N-record context replaced by one of the same size,
// each add rewriting its record in place: in the order they are stored
// (name order) and shuffled.
void replace_all(benchmark::State &state, const std::vector<std::uint32_t> &order) {
    const auto n = static_cast<std::uint32_t>(order.size());
    ox_mkn_context *context = filled_context(n, 0);
    const float other[4] = {4.5f, 5.5f, 6.5f, 7.5f};
    for (auto _ : state) {
        for (const std::uint32_t i : order)
            ox_mkn_add_record(context, format_of(i), i & 0xFFFFu, other, 4, nullptr);
        benchmark::DoNotOptimize(context->section1_count);
    }
    per_record(state, n);
    ox_mkn_uninit(context);
}

void BM_replace_in_order(benchmark::State &state) {
    std::vector<std::uint32_t> order(static_cast<std::size_t>(state.range(0)));
    std::iota(order.begin(), order.end(), 0u);
    replace_all(state, order);
}
BENCHMARK(BM_replace_in_order)->Apply(growth_args);

void BM_replace_shuffled(benchmark::State &state) {
    replace_all(state, shuffled(static_cast<std::uint32_t>(state.range(0))));
}
BENCHMARK(BM_replace_shuffled)->Apply(growth_args);

// One more add into a context that already holds N records: the cost of the
// N-th add on its own.
void BM_add_one_more(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    ox_mkn_context *context = filled_context(n, record_size);
    for (auto _ : state) {
        ox_mkn_add_record(context, ox_mkn_dfid_s32, 1, values, 4, nullptr);
        ox_mkn_delete_record(context, ox_mkn_dfid_s32, 1);
    }
    ox_mkn_uninit(context);
}
BENCHMARK(BM_add_one_more)->Apply(growth_args);

// Reading the last record of an N-record blob walks the whole chain.
void BM_get_last_record(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    ox_mkn_context *context = filled_context(n, 0);
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_1);
    const std::uint32_t last = n - 1;
    float out[4];
    for (auto _ : state) {
        ox_mkn_record_header query{
            16,
            static_cast<std::uint8_t>((last & 0x10000u) != 0 ? ox_mkn_dfid_u32 : ox_mkn_dfid_f32),
            0, static_cast<std::uint16_t>(last)};
        benchmark::DoNotOptimize(ox_mkn_get_record(&blob, nullptr, &query, out));
    }
    per_record(state, n);
    ox_mkn_uninit(context);
}
BENCHMARK(BM_get_last_record)->Apply(growth_args);

}  // namespace

BENCHMARK_MAIN();
