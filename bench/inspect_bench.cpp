// Opening a blob: ox_mkn_inspect (the description with its layout) against
// ox_mkn_is_valid (the header and the byte sum, no records walked) and
// memcpy of the same bytes, on a store's blob of N records of 16 f32 each
// (N = 200, 2,000, 20,000; names 1 to N, so one data format and no repeats,
// a filler between two sections).  The counters give each time as a
// fraction of ox_mkn_is_valid's and of memcpy's, taken on the same bytes.
//
// Only the public interface is used, as a caller of the library uses it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/measure.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes store_blob(std::int64_t records) {
    const auto n = static_cast<std::uint32_t>(records);
    const std::uint32_t record = 8 + 16 * 4;
    ox_mkn_context *store = ox_mkn_init(0, n / 2 * record + 256, (n - n / 2) * record);
    if (store == nullptr) std::abort();
    float values[16];
    for (std::uint32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 16; ++k) values[k] = static_cast<float>(i + k);
        const std::uint32_t section = i < n / 2 ? 0u : std::uint32_t{ox_mkn_section_2};
        if (ox_mkn_add_record(store, ox_mkn_dfid_f32, (i + 1) | section, values, 16, nullptr) !=
            ox_mkn_ok)
            std::abort();
    }
    const ox_mkn_buffer view = ox_mkn_prepare(store, ox_mkn_section_2);
    const auto *p = static_cast<const std::uint8_t *>(view.data);
    bytes out(p, p + view.length);
    ox_mkn_uninit(store);
    return out;
}

ox_mkn_buffer view_of(bytes &b) {
    return ox_mkn_buffer{b.data(), static_cast<std::uint32_t>(b.size())};
}

void BM_inspect(benchmark::State &state) {
    bytes b = store_blob(state.range(0));
    const ox_mkn_buffer v = view_of(b);
    ox_mkn_inspection in{};
    const auto inspect = [&] {
        in.struct_size = sizeof in;
        benchmark::DoNotOptimize(ox_mkn_inspect(&v, &in));
        benchmark::DoNotOptimize(in.layout);
    };
    for (auto _ : state) inspect();
    if (in.layout != ox_mkn_layout_filler) state.SkipWithError("not the store's layout");
    const std::string key = std::to_string(state.range(0));
    const double valid = bench::cached_seconds(
        "is_valid/" + key, [&] { benchmark::DoNotOptimize(ox_mkn_is_valid(&v, OX_MKN_MAGIC)); });
    const bench::aligned_bytes from(b.size());
    const bench::aligned_bytes to(b.size());
    const double copy = bench::cached_seconds("memcpy/" + key, [&] {
        std::memcpy(to.data, from.data, from.size);
        benchmark::ClobberMemory();
    });
    const double seconds = bench::seconds_per_call(inspect);
    state.counters["us"] = seconds * 1e6;
    bench::ratio_counter(state, "x_is_valid", valid, seconds);  // inspect's speed / is_valid's
    bench::ratio_counter(state, "x_memcpy", copy, seconds);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_inspect)->Arg(200)->Arg(2000)->Arg(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
