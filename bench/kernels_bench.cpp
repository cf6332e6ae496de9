// The byte kernels and the operations built on them, at 4 KiB, 64 KiB,
// 1 MiB and 16 MiB.  Each result is in bytes per second, with counters that
// compare it, on the same buffers and in the same run, with
//   x_memcpy    the C library's memcpy of as many bytes,
//   x_copyloop  a plain byte-by-byte copy loop of as many bytes,
//   x_plain     the plain byte-at-a-time version of the same operation;
// each counter is how many times faster than that baseline the benchmarked
// code runs (1.0: as fast).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "kernels/kernels.hpp"
#include "ox_mkn.h"
#include "support/measure.hpp"
#include "support/plain.hpp"

namespace {

// Fixed key bytes, so each run derives the same transform word from them. BM_transform_data turns
// them into that word once, and BM_get_record_key hands them to the get itself.
const std::uint8_t bench_key[16] = {0x3C, 0x91, 0x0E, 0x57, 0xA2, 0x6B, 0xF4, 0x18,
                                    0xD9, 0x25, 0x7E, 0xC0, 0x43, 0x8A, 0x1F, 0xB6};

using bench::aligned_bytes;

// Times fast in the benchmark loop, then, for the ratio counters, fast and
// the baselines once more with one method.  The copy baselines copy `bytes`
// bytes from `source` to a destination at the same offset from a 64-byte
// boundary as the source.  `vectorised`, unless it is nullptr, is the plain
// version built with the vectoriser on (counter x_plain_vec).
template <typename Fast, typename Plain, typename Vectorised = std::nullptr_t>
void measure(benchmark::State &state, const std::string &name, std::uint32_t bytes,
             const std::uint8_t *source, Fast &&fast, Plain &&slow,
             Vectorised &&vectorised = nullptr) {
    // This loop yields the reported time and the bytes per second. Its timing is not reused for
    // the ratio counters, which time fast again below in the same way as the baselines.
    for (auto _ : state) {
        fast();
        // Makes the compiler assume that all memory may be read here, so stores into buffers that
        // the benchmark never looks at cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    // Names one operation at one size, for example "BM_transform_data/4096", and each timing adds
    // a suffix such as "/plain". Two benchmarks passing the same name and byte count would produce
    // the same keys, so a name has to carry whatever else sets a run apart, such as the element
    // width or the path.
    const std::string key = name + "/" + std::to_string(bytes);
    const auto time = [&key](const char *what, auto &&fn) {
        return bench::cached_seconds(key + what, [&] {
            fn();
            benchmark::ClobberMemory();
        });
    };
    // The empty suffix marks the benchmarked code itself. This one figure is the divisor of each
    // ratio below.
    const double seconds = time("", fast);
    // The 64 spare bytes leave room for the shift on the next line. A source 32 bytes past a
    // boundary moves the destination by 32, and the largest shift, 63, still leaves space for all
    // the bytes copied.
    aligned_bytes scratch(bytes + 64, 9);
    std::uint8_t *to = scratch.data + reinterpret_cast<std::uintptr_t>(source) % 64;
    // The baseline's seconds go first and the benchmarked code's second: a memcpy of 2 ms against
    // 1 ms for fast gives 2.0.
    bench::ratio_counter(state, "x_memcpy",
                         time("/memcpy", [&] { std::memcpy(to, source, bytes); }), seconds);
    bench::ratio_counter(state, "x_copyloop",
                         time("/copyloop", [&] { plain_scalar::copy(to, source, bytes); }),
                         seconds);
    bench::ratio_counter(state, "x_plain", time("/plain", slow), seconds);
    // The type has to be tested at compile time, since a nullptr cannot be called and the branch
    // would not compile for callers that pass no vectorised version. Decay removes the reference
    // that a forwarded argument adds to its type.
    if constexpr (!std::is_null_pointer_v<std::decay_t<Vectorised>>) {
        bench::ratio_counter(state, "x_plain_vec", time("/vectorised", vectorised), seconds);
    }
}

// Valid only where the first benchmark argument is a byte count. The path benchmarks keep a path
// number there and use a fixed size instead.
std::uint32_t size_of(const benchmark::State &state) {
    return static_cast<std::uint32_t>(state.range(0));
}

// --- the copy baselines on their own ------------------------------------------

void BM_memcpy(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    aligned_bytes a(n);
    aligned_bytes b(n, 9);
    for (auto _ : state) {
        std::memcpy(b.data, a.data, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_memcpy)->Apply(bench::add_sizes);

// Runs the same plain_scalar::copy that measure uses for x_copyloop, so the absolute speed behind
// that counter can be read here.
void BM_copy_loop(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    aligned_bytes a(n);
    aligned_bytes b(n, 9);
    for (auto _ : state) {
        plain_scalar::copy(b.data, a.data, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_copy_loop)->Apply(bench::add_sizes);

// --- the exported kernels --------------------------------------------------------

void BM_get_8bit_checksum(benchmark::State &state) {
    // The lambdas capture a and n by reference, which holds because measure finishes with them
    // before it returns. DoNotOptimize keeps each sum alive, as nothing else uses the result.
    const std::uint32_t n = size_of(state);
    aligned_bytes a(n);
    measure(
        state, "BM_get_8bit_checksum", n, a.data,
        [&] { benchmark::DoNotOptimize(ox_mkn_get_8bit_checksum(a.data, n)); },
        [&] { benchmark::DoNotOptimize(plain_scalar::byte_sum(a.data, n)); },
        [&] { benchmark::DoNotOptimize(plain_vectorised::byte_sum(a.data, n)); });
}
BENCHMARK(BM_get_8bit_checksum)->Apply(bench::add_sizes);

void BM_get_32bit_checksum(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    aligned_bytes a(n);
    measure(
        state, "BM_get_32bit_checksum", n, a.data,
        [&] { benchmark::DoNotOptimize(ox_mkn_get_32bit_checksum(a.data, n)); },
        [&] { benchmark::DoNotOptimize(plain_scalar::word_sum(a.data, n)); },
        [&] { benchmark::DoNotOptimize(plain_vectorised::word_sum(a.data, n)); });
}
BENCHMARK(BM_get_32bit_checksum)->Apply(bench::add_sizes);

void BM_transform_data(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    aligned_bytes a(n);
    // Derived once, outside the timed code, so the figures cover the pass over the data and not
    // the key setup.
    const std::uint32_t word = ox_mkn_transform_key(bench_key);
    // The three versions work on the same buffer, one after the other, so its contents change
    // between calls while the amount of work stays the same.
    measure(
        state, "BM_transform_data", n, a.data, [&] { ox_mkn_transform_data(word, a.data, n); },
        [&] { plain_scalar::transform(word, a.data, n); },
        [&] { plain_vectorised::transform(word, a.data, n); });
}
BENCHMARK(BM_transform_data)->Apply(bench::add_sizes);

// --- whole operations on blobs and contexts ----------------------------------------

// A blob of at most n bytes holding one record of the format, as large as
// fits.
std::unique_ptr<aligned_bytes> one_record_blob(std::uint32_t n, std::uint32_t format) {
    const std::uint32_t element = ox_mkn_get_data_size(format);
    // 32 is the 24-byte blob header plus the 8-byte record header. For n = 4096 and 8-byte
    // elements this gives 4064 / 8 = 508 elements. The subtraction is unsigned, so n must be at
    // least 32.
    const std::uint32_t count = (n - 32) / element;
    const aligned_bytes values(std::size_t{count} * element, 2);
    // The section gets what remains after the blob header, which is exactly enough for the record
    // header and the largest payload: 4072 bytes for n = 4096.
    ox_mkn_context *context = ox_mkn_init(0, n - 24, 0);
    ox_mkn_add_record(context, format, 7, values.data, count, nullptr);
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_1);
    const auto *p = static_cast<const std::uint8_t *>(blob.data);
    // The blob is copied out before the context is released, so the caller owns bytes that do not
    // depend on the context. The copy has the blob's real length, which can be below n when the
    // element size does not divide the space evenly.
    auto out = std::make_unique<aligned_bytes>(blob.length);
    std::memcpy(out->data, p, blob.length);
    ox_mkn_uninit(context);
    return out;
}

void BM_change_endianness(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    const auto width = static_cast<std::uint32_t>(state.range(1));
    // A width other than 1, 2 or 4 falls through to the 8-byte format, so a new width in the
    // argument list needs its own case here.
    const std::uint32_t format = width == 1   ? ox_mkn_dfid_u8
                                 : width == 2 ? ox_mkn_dfid_u16
                                 : width == 4 ? ox_mkn_dfid_f32
                                              : ox_mkn_dfid_f64;
    const auto blob_bytes = one_record_blob(n, format);
    aligned_bytes &bytes = *blob_bytes;
    const ox_mkn_buffer blob{bytes.data, static_cast<std::uint32_t>(bytes.size)};
    // The width is part of the name because the blob length alone does not tell the runs apart: at
    // n = 4096 all four widths give a blob of 4096 bytes.
    measure(
        state, "change_endianness/" + std::to_string(width), blob.length, bytes.data,
        [&] { benchmark::DoNotOptimize(ox_mkn_change_endianness(&blob)); },
        [&] { benchmark::DoNotOptimize(plain_scalar::change_endianness(&blob)); });
}
// Four sizes times four widths give 16 runs. The size comes first, where size_of reads it, and the
// width second, as range(1).
BENCHMARK(BM_change_endianness)
    ->ArgsProduct({{4 << 10, 64 << 10, 1 << 20, 16 << 20}, {1, 2, 4, 8}})
    ->ArgNames({"", "width"})
    ->UseRealTime();

// Both callers read the same kind of blob, whose record was added without a key; they differ only
// in the key passed to the get and in the name of the result.
void get_record_bench(benchmark::State &state, const std::uint8_t *key) {
    const std::uint32_t n = size_of(state);
    const auto blob_bytes = one_record_blob(n, ox_mkn_dfid_u8);
    aligned_bytes &bytes = *blob_bytes;
    const ox_mkn_buffer blob{bytes.data, static_cast<std::uint32_t>(bytes.size)};
    // Rate and copy baselines count the payload alone, 4064 bytes for a 4096-byte blob. The source
    // passed to measure starts 32 bytes in, past both headers, so the copies start from the same
    // alignment as the record's data.
    const std::uint32_t payload = blob.length - 32;
    aligned_bytes out(payload, 9);
    measure(
        state, key ? "get_record_key" : "get_record", payload, bytes.data + 32,
        [&] {
            // Built anew for each call, since the get receives its address and no call should
            // depend on what the last one left there. The size here is that of the payload without
            // a header, and 7 is the name that one_record_blob gave the record.
            ox_mkn_record_header query{payload, ox_mkn_dfid_u8, 0, 7};
            benchmark::DoNotOptimize(ox_mkn_get_record(&blob, key, &query, out.data));
        },
        [&] {
            ox_mkn_record_header query{payload, ox_mkn_dfid_u8, 0, 7};
            benchmark::DoNotOptimize(plain_scalar::get_record(&blob, key, &query, out.data));
        });
}

void BM_get_record(benchmark::State &state) { get_record_bench(state, nullptr); }
BENCHMARK(BM_get_record)->Apply(bench::add_sizes);

void BM_get_record_key(benchmark::State &state) { get_record_bench(state, bench_key); }
BENCHMARK(BM_get_record_key)->Apply(bench::add_sizes);

// A context of n data bytes whose two sections are each filled by one record.
ox_mkn_context *full_context(std::uint32_t n) {
    // The second section takes n - half, so the two always add up to n, even when n is odd.
    const std::uint32_t half = n / 2;
    ox_mkn_context *context = ox_mkn_init(0, half, n - half);
    const aligned_bytes values(n, 3);
    // Eight bytes of each section go to the record header. For n = 4096 each section has 2048
    // bytes and its record carries 2040 values of one byte.
    ox_mkn_add_record(context, ox_mkn_dfid_u8, 1, values.data, half - 8, nullptr);
    // The section is chosen by a flag combined with the name, so this is record 2 of the second
    // section.
    ox_mkn_add_record(context, ox_mkn_dfid_u8, 2 | ox_mkn_section_2, values.data, n - half - 8,
                      nullptr);
    return context;
}

void BM_prepare(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    ox_mkn_context *context = full_context(n);
    // The record data starts directly behind the context structure. The copy baselines read their
    // n bytes from there.
    const auto *data = reinterpret_cast<const std::uint8_t *>(context + 1);
    measure(
        state, "BM_prepare", n, data,
        [&] { benchmark::DoNotOptimize(ox_mkn_prepare(context, ox_mkn_section_2)); },
        [&] { benchmark::DoNotOptimize(plain_scalar::prepare(context, ox_mkn_section_2)); });
    // Released only after measure returns, because both lambdas keep using this context through
    // all the timings.
    ox_mkn_uninit(context);
}
BENCHMARK(BM_prepare)->Apply(bench::add_sizes);

void BM_mknt_to_mkn(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    const auto blob_bytes = one_record_blob(n, ox_mkn_dfid_u8);
    aligned_bytes &bytes = *blob_bytes;
    const ox_mkn_buffer blob{bytes.data, static_cast<std::uint32_t>(bytes.size)};
    measure(
        state, "BM_mknt_to_mkn", blob.length, bytes.data,
        [&] {
            // Each call makes a context and releases it, so the time includes both, and memory
            // does not grow with the number of iterations. The plain version does the same, but
            // its context is released with std::free.
            ox_mkn_context *context = ox_mknt_to_mkn(&blob);
            benchmark::DoNotOptimize(context);
            ox_mkn_uninit(context);
        },
        [&] {
            ox_mkn_context *context = plain_scalar::to_context(&blob);
            benchmark::DoNotOptimize(context);
            std::free(context);
        });
}
BENCHMARK(BM_mknt_to_mkn)->Apply(bench::add_sizes);

void BM_merge(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    const aligned_bytes values(n, 4);
    ox_mkn_context *source = ox_mkn_init(0, n, 0);
    ox_mkn_context *destination = ox_mkn_init(0, n, 0);
    // The payload of n - 8 bytes and its 8-byte header fill the source completely. The destination
    // has the same capacity, just enough for this one record.
    ox_mkn_add_record(source, ox_mkn_dfid_u8, 5, values.data, n - 8, nullptr);
    ox_mkn_merge(destination, source);  // from here on each merge replaces in place
    const auto *data = reinterpret_cast<const std::uint8_t *>(source + 1);
    // Only the payload is counted, so the source for the copy baselines skips the 8-byte record
    // header.
    measure(
        state, "BM_merge", n - 8, data + 8,
        [&] { benchmark::DoNotOptimize(ox_mkn_merge(destination, source)); },
        [&] { benchmark::DoNotOptimize(plain_scalar::merge_in_place(destination, source)); });
    ox_mkn_uninit(destination);
    ox_mkn_uninit(source);
}
BENCHMARK(BM_merge)->Apply(bench::add_sizes);

void BM_is_valid(benchmark::State &state) {
    const std::uint32_t n = size_of(state);
    const auto blob_bytes = one_record_blob(n, ox_mkn_dfid_u8);
    aligned_bytes &bytes = *blob_bytes;
    const ox_mkn_buffer blob{bytes.data, static_cast<std::uint32_t>(bytes.size)};
    // Checked before timing, because a rejected blob could return early and the result would then
    // not show the cost of a full check.
    if (ox_mkn_is_valid(&blob, OX_MKN_MAGIC) != 1) state.SkipWithError("blob is not valid");
    measure(
        state, "BM_is_valid", blob.length, bytes.data,
        [&] { benchmark::DoNotOptimize(ox_mkn_is_valid(&blob, OX_MKN_MAGIC)); },
        [&] { benchmark::DoNotOptimize(plain_scalar::is_valid(&blob, 0x544E4B4D)); });
}
BENCHMARK(BM_is_valid)->Apply(bench::add_sizes);

// --- each instruction-set path of the raw kernels, at 64 KiB -------------------------

namespace kernels = ox_mkn::kernels;

// The text serves both as the run's label and as part of the timing key, so each path needs a name
// of its own. With no default label, compilers can warn when a new path has no case.
const char *path_name(kernels::path p) {
    switch (p) {
    case kernels::path::portable:
        return "portable";
    case kernels::path::sse2:
        return "sse2";
    case kernels::path::avx2:
        return "avx2";
    case kernels::path::neon:
        return "neon";
    }
    return "?";
}

// Runs one kernel on the path whose number is the benchmark argument. The plain version takes no
// path and is timed again under each path's key. No vectorised version is passed, so these results
// have no x_plain_vec counter.
template <typename Fast, typename Plain>
void path_bench(benchmark::State &state, const std::string &name, Fast &&fast, Plain &&slow) {
    const auto via = static_cast<kernels::path>(state.range(0));
    state.SetLabel(path_name(via));
    if (!kernels::path_available(via)) {
        state.SkipWithError("the CPU lacks this path");
        // SkipWithError only marks the run and does not leave the function. Without the return,
        // measure would still call the kernel for the ratio counters, with instructions the CPU
        // does not have.
        return;
    }
    constexpr std::uint32_t n = 64 << 10;
    aligned_bytes a(n);
    measure(
        state, name + "/" + path_name(via), n, a.data, [&] { fast(via, a.data, n); },
        [&] { slow(a.data, n); });
}

// Registers a run for each listed path, whether or not the CPU supports it; path_bench sorts out
// the missing ones when the run starts.
void paths(benchmark::internal::Benchmark *b) {
    for (kernels::path p : kernels::all_paths) b->Arg(static_cast<std::int64_t>(p));
    b->ArgName("path")->UseRealTime();
}

// Arbitrary stream contents for the xor kernel. They need not match the word given to the plain
// transform, because only times are compared, not results.
std::uint8_t stream_bytes[kernels::keystream_period] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                        23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void BM_path_byte_sum(benchmark::State &state) {
    path_bench(
        state, "byte_sum",
        [](kernels::path via, std::uint8_t *p, std::uint32_t n) {
            benchmark::DoNotOptimize(kernels::byte_sum(via, p, n));
        },
        [](std::uint8_t *p, std::uint32_t n) {
            benchmark::DoNotOptimize(plain_scalar::byte_sum(p, n));
        });
}
BENCHMARK(BM_path_byte_sum)->Apply(paths);

void BM_path_word_sum(benchmark::State &state) {
    path_bench(
        state, "word_sum",
        [](kernels::path via, std::uint8_t *p, std::uint32_t n) {
            benchmark::DoNotOptimize(kernels::word_sum(via, p, n));
        },
        [](std::uint8_t *p, std::uint32_t n) {
            benchmark::DoNotOptimize(plain_scalar::word_sum(p, n));
        });
}
BENCHMARK(BM_path_word_sum)->Apply(paths);

void BM_path_xor_stream(benchmark::State &state) {
    path_bench(
        state, "xor_stream",
        [](kernels::path via, std::uint8_t *p, std::uint32_t n) {
            kernels::xor_stream(via, p, n, stream_bytes);
        },
        [](std::uint8_t *p, std::uint32_t n) { plain_scalar::transform(0x12345678, p, n); });
}
BENCHMARK(BM_path_xor_stream)->Apply(paths);

// The width is captured by value and also goes into the name, giving timing keys such as
// "reverse_4/sse2/65536". The 65536 bytes divide evenly by 2, 4 and 8, so no element is cut off at
// the end.
void reverse_path_bench(benchmark::State &state, std::uint32_t width) {
    path_bench(
        state, "reverse_" + std::to_string(width),
        [width](kernels::path via, std::uint8_t *p, std::uint32_t n) {
            kernels::reverse_elements(via, p, n, width);
        },
        [width](std::uint8_t *p, std::uint32_t n) {
            // The plain conversion's payload step, alone.
            for (std::uint32_t i = 0; i + width <= n; i += width)
                for (std::uint32_t a = i, b = i + width - 1; a < b; ++a, --b) {
                    // Swaps from both ends towards the middle. With width 4 and i = 0 it exchanges
                    // bytes 0 and 3, then 1 and 2, and stops once a is no longer below b.
                    const std::uint8_t t = p[a];
                    p[a] = p[b];
                    p[b] = t;
                }
        });
}

// The one benchmark argument already holds the path, so each width gets a function of its own.
void BM_path_reverse_2(benchmark::State &state) { reverse_path_bench(state, 2); }
void BM_path_reverse_4(benchmark::State &state) { reverse_path_bench(state, 4); }
void BM_path_reverse_8(benchmark::State &state) { reverse_path_bench(state, 8); }
BENCHMARK(BM_path_reverse_2)->Apply(paths);
BENCHMARK(BM_path_reverse_4)->Apply(paths);
BENCHMARK(BM_path_reverse_8)->Apply(paths);

}  // namespace

// Has to stand outside the unnamed namespace, since it defines the program's main function.
BENCHMARK_MAIN();
