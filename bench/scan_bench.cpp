// mknt scan over a buffer in memory, in bytes per second: random bytes with
// no blob in them, the same with a few blobs planted, and a worst case for
// the candidate filter (every byte the first byte of the magic).  The file
// layer maps a file and runs this same scan over the mapping.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ox_mkn.hpp"
#include "scan.hpp"

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

std::vector<std::byte> random_bytes(std::size_t size) {
    std::vector<std::byte> out(size);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

std::vector<std::byte> sample_blob(std::size_t payload) {
    auto created = ox::mkn::store::create(static_cast<std::uint32_t>(payload + 64), 0);
    if (!created) std::abort();
    ox::mkn::store store = std::move(*created);
    std::vector<std::int16_t> values(payload / 2, 7);
    if (store.add(1, values) != ox::mkn::errc::ok) std::abort();
    const ox::mkn::blob_view b = store.prepare(ox::mkn::blob_scope::first_section);
    return {b.bytes().begin(), b.bytes().end()};
}

void run(benchmark::State &state, const std::vector<std::byte> &data) {
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<mknt::found_blob> blobs = mknt::scan_bytes(data);
        found = blobs.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["blobs"] = static_cast<double>(found);
}

void BM_scan_random(benchmark::State &state) {
    const auto data = random_bytes(static_cast<std::size_t>(state.range(0)) * mib);
    run(state, data);
}

void BM_scan_random_with_blobs(benchmark::State &state) {
    auto data = random_bytes(static_cast<std::size_t>(state.range(0)) * mib);
    const std::vector<std::byte> blob = sample_blob(4096);
    for (std::size_t i = 1; i <= 8; ++i) {  // eight blobs of 4 KiB, at odd offsets
        const std::size_t at = i * data.size() / 10 + 3;
        std::memcpy(data.data() + at, blob.data(), blob.size());
    }
    run(state, data);
}

// Every byte is a possible first byte of a blob, every fourth word the magic
// with a size past the end: the filter passes everything to the word compare.
void BM_scan_magic_everywhere(benchmark::State &state) {
    std::vector<std::byte> data(static_cast<std::size_t>(state.range(0)) * mib, std::byte{'M'});
    for (std::size_t i = 0; i + 8 <= data.size(); i += 16) {
        const std::uint32_t words[2] = {ox::mkn::magic, 0xFFFFFFF0u};
        std::memcpy(data.data() + i, words, sizeof words);
    }
    run(state, data);
}

}  // namespace

BENCHMARK(BM_scan_random)->Arg(1)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan_random_with_blobs)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan_magic_everywhere)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
