// ox_mkn_find_blob over bytes in memory, in bytes per second: random bytes
// with a few blobs at 1, 64 and 512 MiB, and the families on which judging
// every candidate's chain by itself costs the square of the bytes, at 1, 4,
// 16 and 64 MiB.  Each input is scanned whole (one window, ox_mkn_find_last)
// and as a stream of 1 MiB windows grown as the header says.  After the run
// the program prints a table of the throughputs and, for each family, the
// cost per byte at 64 MiB relative to that at 1 MiB.
//
// Only the public interface is used, as a caller of the library uses it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/kept_runs.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::uint32_t opposite_magic = __builtin_bswap32(OX_MKN_MAGIC);

void put32(bytes &b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }

bytes random_bytes(std::size_t size) {
    bytes out(size);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// A store's blob of about 4 KiB: a few records in both sections.
bytes sample_blob() {
    ox_mkn_context *store = ox_mkn_init(0, 3072, 1024);
    if (store == nullptr) std::abort();
    std::vector<std::int16_t> values(600, 7);
    for (std::uint32_t name = 1; name <= 4; ++name)
        (void)ox_mkn_add_record(store, ox_mkn_dfid_s16, name, values.data(), 300, nullptr);
    (void)ox_mkn_add_record(store, ox_mkn_dfid_s16, 5 | ox_mkn_section_2, values.data(), 400,
                            nullptr);
    const ox_mkn_buffer view = ox_mkn_prepare(store, ox_mkn_section_2);
    const auto *p = static_cast<const std::uint8_t *>(view.data);
    bytes out(p, p + view.length);
    ox_mkn_uninit(store);
    return out;
}

// Random bytes with eight blobs at odd offsets, every other one in the
// opposite byte order.
bytes random_with_blobs(std::size_t size) {
    bytes data = random_bytes(size);
    const bytes host = sample_blob();
    bytes opposite = host;
    const ox_mkn_buffer view{opposite.data(), static_cast<std::uint32_t>(opposite.size())};
    if (ox_mkn_change_endianness(&view) != ox_mkn_ok) std::abort();
    for (std::size_t i = 1; i <= 8; ++i) {
        const bytes &blob = i % 2 != 0 ? host : opposite;
        std::copy(blob.begin(), blob.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(i * size / 10 + 3));
    }
    return data;
}

// The magic every 16 bytes, one in four in the opposite order, and the
// 16-byte records that each candidate's chain runs through: the record
// after unit u's header starts at unit u + 1's offset 8.  end(at) gives each
// candidate's claimed end.  Each checksum word is the next unit's size word.
template <class End>
bytes every_16(std::size_t size, End end) {
    bytes data(size, 0);
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        put32(data, at + 8, 16);
        put32(data, at + 12, 0);
    }
    for (std::size_t at = 0; at + 8 <= size; at += 16) {
        const bool opposite = at / 16 % 4 == 3;
        const auto claim = static_cast<std::uint32_t>(end(at) - at);
        put32(data, at, opposite ? opposite_magic : OX_MKN_MAGIC);
        put32(data, at + 4, opposite ? __builtin_bswap32(claim) : claim);
    }
    return data;
}

// The claims reach the end of the bytes, less 0 to 2 bytes: every chain
// runs to the end before it fails.
bytes to_the_end(std::size_t size) {
    return every_16(size, [size](std::size_t at) { return size - at / 16 % 3; });
}

// The claims end exactly on the chain's last record boundary: every
// (host-order) chain holds, and each checksum is to be judged.
bytes exact_ends(std::size_t size) {
    return every_16(size, [size](std::size_t) { return size - 8; });
}

// The claimed ends all differ: candidate u ends at half the bytes plus 8u
// + 8 bytes, on a record boundary for every other one.
bytes differing_ends(std::size_t size) {
    return every_16(size,
                    [size](std::size_t at) { return std::max(size / 2 + at / 2 + 8, at + 24); });
}

// A valid blob every 32 bytes, all ending on the last boundary of one chain
// of 32-byte records, each holding the ones after it: every candidate is
// reported.  The byte sums are made from the last blob back, as a running
// sum of the bytes from each one's records to the common end.
bytes nested_valid(std::size_t size) {
    bytes data(size, 0);
    const std::size_t end = (size - 24) / 32 * 32 + 24;
    for (std::size_t at = 24; at + 32 <= end; at += 32) {
        put32(data, at, 32);
        data[at + 4] = ox_mkn_dfid_u8;
        data[at + 6] = static_cast<std::uint8_t>(at / 32);
    }
    std::uint32_t sum = 0;
    std::size_t summed_from = end;
    for (std::size_t at = (end - 24) / 32 * 32;; at -= 32) {
        put32(data, at, OX_MKN_MAGIC);
        put32(data, at + 4, static_cast<std::uint32_t>(end - at));
        for (; summed_from > at + 24; --summed_from) sum += data[summed_from - 1];
        put32(data, at + 20, sum);
        if (at == 0) break;
    }
    return data;
}

struct family {
    const char *name;
    bytes (*make)(std::size_t);
};
constexpr family families[] = {
    {"random bytes with 8 blobs", random_with_blobs},
    {"magic every 16 B, claims to the end", to_the_end},
    {"magic every 16 B, ends on a record boundary", exact_ends},
    {"magic every 16 B, claimed ends all differ", differing_ends},
    {"a valid blob every 32 B, nested", nested_valid},
};

// The input of a family at a size, made once.
const bytes &input(std::size_t f, std::size_t mebibytes) {
    static std::map<std::pair<std::size_t, std::size_t>, bytes> made;
    auto &b = made[{f, mebibytes}];
    if (b.empty()) b = families[f].make(mebibytes * mib);
    return b;
}

// One scan: every window given whole from the stream's offset resume, the
// next window reaching need_end and at least twice the bytes from resume to
// the last window's end (window bytes past 1 MiB only for a long candidate).
std::size_t scan(ox_mkn_finder *finder, const bytes &data, std::size_t window_size) {
    static ox_mkn_found_blob found[256];
    std::size_t blobs = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = std::min<std::uint64_t>(data.size(), window_size);
    std::uint64_t from = 0;
    for (;;) {
        const ox_mkn_buffer window{const_cast<std::uint8_t *>(data.data()) + begin,
                                   static_cast<std::uint32_t>(end - begin)};
        const std::uint32_t flags = end == data.size() ? ox_mkn_find_last : 0;
        ox_mkn_find_status status{};
        if (ox_mkn_find_blob(finder, &window, begin, from, flags, found, 256, &status) != ox_mkn_ok)
            std::abort();
        blobs += status.count;
        from = status.resume;
        if (status.state == ox_mkn_find_done) return blobs;
        if (status.state == ox_mkn_find_more) continue;
        const std::uint64_t grown = std::max(from + window_size, from + 2 * (end - from));
        begin = from;
        end = std::min<std::uint64_t>(data.size(), std::max(status.need_end, grown));
    }
}

void BM_find(benchmark::State &state) {
    const auto f = static_cast<std::size_t>(state.range(0));
    const auto mebibytes = static_cast<std::size_t>(state.range(1));
    const bool stream = state.range(2) != 0;
    const bytes &data = input(f, mebibytes);
    ox_mkn_finder *finder = ox_mkn_finder_create();
    std::size_t blobs = 0;
    for (auto _ : state) {
        blobs = scan(finder, data, stream ? mib : data.size());
        benchmark::DoNotOptimize(blobs);
    }
    ox_mkn_finder_free(finder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["blobs"] = static_cast<double>(blobs);
    state.counters["bytes"] = static_cast<double>(data.size());
    state.SetLabel(families[f].name);
}

void arguments(benchmark::internal::Benchmark *b) {
    b->ArgNames({"family", "MiB", "stream"});
    for (std::int64_t stream : {0, 1}) {
        for (std::int64_t size : {1, 64, 512}) b->Args({0, size, stream});
        for (std::int64_t f = 1; f < static_cast<std::int64_t>(std::size(families)); ++f)
            for (std::int64_t size : {1, 4, 16, 64}) b->Args({f, size, stream});
    }
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_find)->Apply(arguments);

// --- the table ---------------------------------------------------------------

// Seconds per scan of a run, by the process's CPU time (the machine may be
// shared; the console shows the wall-clock time too), or 0 when the run was
// filtered out.
double seconds(const bench::keeping_reporter &r, std::size_t f, std::int64_t size, bool stream) {
    const std::string name = "BM_find/family:" + std::to_string(f) +
                             "/MiB:" + std::to_string(size) + "/stream:" + (stream ? "1" : "0");
    const auto found = r.runs.find(name);
    return found == r.runs.end() ? 0 : found->second.cpu_seconds;
}

void print_table(const bench::keeping_reporter &r) {
    std::printf(
        "\nGB/s (10^9 bytes per second of the process's CPU time), whole / in 1 MiB windows; "
        "the last column: the cost per byte at 64 MiB over that at 1 MiB, whole / in "
        "windows\n\n"
        "| input | 1 MiB | 4 MiB | 16 MiB | 64 MiB | 512 MiB | cost per byte, 64 / 1 MiB |\n"
        "|---|---|---|---|---|---|---|\n");
    for (std::size_t f = 0; f < std::size(families); ++f) {
        std::printf("| %s |", families[f].name);
        for (std::int64_t size : {1, 4, 16, 64, 512}) {
            const double whole = seconds(r, f, size, false);
            const double stream = seconds(r, f, size, true);
            if (whole == 0 && stream == 0) {
                std::printf(" |");
                continue;
            }
            const double b = static_cast<double>(size) * mib;
            std::printf(" %.2f / %.2f |", whole == 0 ? 0 : b / whole / 1e9,
                        stream == 0 ? 0 : b / stream / 1e9);
        }
        const auto growth = [&](bool stream) {
            const double small = seconds(r, f, 1, stream);
            const double large = seconds(r, f, 64, stream);
            return small == 0 || large == 0 ? 0 : large / 64 / small;
        };
        const double whole = growth(false);
        const double stream = growth(true);
        if (whole == 0 && stream == 0)
            std::printf(" |\n");
        else
            std::printf(" %.2f / %.2f |\n", whole, stream);
    }
}

}  // namespace

int main(int argc, char **argv) { return bench::run_then_print(argc, argv, print_table); }
