// What the benchmark programs share: the buffer sizes, and the baselines
// timed on a benchmark's own buffers so that each result carries its ratios
// as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::int64_t sizes[] = {4 << 10, 64 << 10, 1 << 20, 16 << 20};

inline void add_sizes(benchmark::internal::Benchmark *b) {
    for (std::int64_t s : sizes) b->Arg(s);
    b->UseRealTime();
}

// Wall-clock seconds per call of fn: the median of five batches, each long
// enough (at least 5 ms) for the clock's resolution not to matter.
template <typename Fn>
double seconds_per_call(Fn &&fn) {
    using clock = std::chrono::steady_clock;
    std::int64_t calls = 1;
    for (;;) {
        const auto start = clock::now();
        for (std::int64_t i = 0; i < calls; ++i) fn();
        const double took = std::chrono::duration<double>(clock::now() - start).count();
        if (took >= 0.005) break;
        calls *= took > 0.0005 ? 2 : 10;
    }
    std::vector<double> batches;
    for (int b = 0; b < 5; ++b) {
        const auto start = clock::now();
        for (std::int64_t i = 0; i < calls; ++i) fn();
        batches.push_back(std::chrono::duration<double>(clock::now() - start).count() /
                          static_cast<double>(calls));
    }
    std::sort(batches.begin(), batches.end());
    return batches[2];
}

// Google Benchmark calls a benchmark function several times while it sizes
// the run; the baselines are timed on its first call only.
inline std::map<std::string, double> &baseline_cache() {
    static std::map<std::string, double> cache;
    return cache;
}

template <typename Fn>
double cached_seconds(const std::string &key, Fn &&fn) {
    auto &cache = baseline_cache();
    const auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    const double seconds = seconds_per_call(fn);
    cache.emplace(key, seconds);
    return seconds;
}

// Bytes at a 64-byte boundary.  The copy baselines run on such buffers: the
// C library's memcpy on this machine slows down more than tenfold for some
// relative misalignments of source and destination (16 bytes apart modulo
// 64, as two heap blocks can lie), which would flatter every ratio to it.
struct aligned_bytes {
    explicit aligned_bytes(std::size_t n, std::uint32_t seed = 1)
        : size(n), data(static_cast<std::uint8_t *>(std::aligned_alloc(64, (n + 63) / 64 * 64))) {
        std::mt19937 rng(seed);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(rng());
    }
    aligned_bytes(const aligned_bytes &) = delete;
    aligned_bytes &operator=(const aligned_bytes &) = delete;
    ~aligned_bytes() { std::free(data); }

    std::size_t size;
    std::uint8_t *data;
};

// A counter holding the ratio of two times per call: how many times faster
// the benchmarked code ran than the baseline.
inline void ratio_counter(benchmark::State &state, const char *name, double baseline_seconds,
                          double seconds) {
    state.counters[name] = benchmark::Counter(baseline_seconds / seconds);
}

}  // namespace bench
