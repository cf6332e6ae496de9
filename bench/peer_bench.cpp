// The library beside two serialisers, msgpack-c and FlatBuffers, on one job at
// N = 200, 2000 and 20000 records of 16 floats, half of them in a second
// group: build the serialised form, read every value back from it, and both.
// Each does the job as its users write it:
//  - the library keeps the groups as its two sections (records named 1 to N),
//    prepares the blob, and reads it with ox_mkn_is_valid, the record walk and
//    ox_mkn_read_payload;
//  - msgpack-c packs [group][record][name, 16 floats] into a growing buffer
//    and unpacks it into an object tree;
//  - FlatBuffers builds the schema of schema/peer_records.fbs and reads it in
//    place through its generated accessors after its Verifier.
// Every read starts with the check its users make on untrusted bytes (the
// library's validation, msgpack-c's unpack, the Verifier), checks each
// record's type and length as it goes, and adds every value into one
// accumulator per element position, so all three read back exactly the same
// sums (BM_check_same_values fails the run otherwise).  BM_memcpy copies as
// many bytes as the library's blob has, the floor for reading them.
//
// After the run the program prints the ratios of this one run as a table:
// the library against each peer, its read against the memcpy, and its cost
// per record at the largest N against the smallest.
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>
#include <msgpack.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "peer_records_generated.h"
#include "support/measure.hpp"

namespace {

constexpr std::uint32_t floats = 16;
constexpr std::uint32_t record_size = OX_MKN_RECORD_HEADER_SIZE + floats * 4;
constexpr std::int64_t record_counts[] = {200, 2000, 20000};

// The values of record r (0-based) at position i: distinct, exact in float.
float value_of(std::uint32_t r, std::uint32_t i) {
    return static_cast<float>(r) * 0.25f + static_cast<float>(i) * 1.5f;
}

struct content {
    explicit content(std::uint32_t n) : records(n), values(std::size_t{n} * floats) {
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t i = 0; i < floats; ++i) values[r * floats + i] = value_of(r, i);
    }
    std::uint32_t half() const { return records / 2; }
    const float *record(std::uint32_t r) const { return values.data() + std::size_t{r} * floats; }

    std::uint32_t records;
    std::vector<float> values;
};

const content &job(std::int64_t n) {
    static std::map<std::int64_t, content> jobs;
    auto found = jobs.find(n);
    if (found == jobs.end()) found = jobs.emplace(n, content(static_cast<std::uint32_t>(n))).first;
    return found->second;
}

// What a read gives back: the sum of the values at each element position and
// the number of records, or ok false when the bytes were refused.
struct sums {
    std::array<float, floats> at{};
    std::uint32_t records = 0;
    bool ok = true;

    bool operator==(const sums &) const = default;
};

sums refused() {
    sums s;
    s.ok = false;
    return s;
}

// The running sums of a read, kept apart from the result so that the
// compiler can hold them in registers for the whole walk.
struct accumulator {
    std::array<float, floats> at{};
    std::uint32_t records = 0;

    void add(const float *values) {
        for (std::uint32_t i = 0; i < floats; ++i) at[i] += values[i];
        ++records;
    }
    sums result() const { return sums{at, records, true}; }
};

// --- the library ------------------------------------------------------------

ox_mkn_context *library_build(const content &c) {
    ox_mkn_context *context = ox_mkn_init(0, c.half() * record_size, c.half() * record_size);
    if (context == nullptr) return nullptr;
    for (std::uint32_t r = 0; r < c.records; ++r) {
        const std::uint32_t section = r < c.half() ? ox_mkn_section_1 : ox_mkn_section_2;
        ox_mkn_add_record(context, ox_mkn_dfid_f32, (r + 1) | section, c.record(r), floats,
                          nullptr);
    }
    return context;
}

sums library_read(const ox_mkn_buffer &blob) {
    if (ox_mkn_is_valid(&blob, OX_MKN_MAGIC) != 1) return refused();
    ox_mkn_walk walk;
    if (ox_mkn_walk_begin(&walk, &blob) != ox_mkn_ok) return refused();
    accumulator s;
    ox_mkn_record_header header;
    const void *payload = nullptr;
    float values[floats];
    std::int32_t code = ox_mkn_ok;
    while ((code = ox_mkn_walk_next(&walk, &header, &payload)) == ox_mkn_ok) {
        if (header.name_id == 0) continue;  // the filler between the sections
        if (header.data_format != ox_mkn_dfid_f32 || header.size != record_size ||
            ox_mkn_read_payload(&header, payload, nullptr, values, sizeof values) != ox_mkn_ok)
            return refused();
        s.add(values);
    }
    return code == ox_mkn_end ? s.result() : refused();
}

void BM_library_build(benchmark::State &state) {
    const content &c = job(state.range(0));
    std::uint32_t bytes = 0;
    for (auto _ : state) {
        ox_mkn_context *context = library_build(c);
        const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
        bytes = blob.length;
        benchmark::DoNotOptimize(blob.data);
        benchmark::ClobberMemory();
        ox_mkn_uninit(context);
    }
    state.counters["bytes"] = bytes;
}

void BM_library_read(benchmark::State &state) {
    ox_mkn_context *context = library_build(job(state.range(0)));
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    for (auto _ : state) benchmark::DoNotOptimize(library_read(blob));
    state.counters["bytes"] = blob.length;
    ox_mkn_uninit(context);
}

void BM_library_round_trip(benchmark::State &state) {
    const content &c = job(state.range(0));
    for (auto _ : state) {
        ox_mkn_context *context = library_build(c);
        const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
        benchmark::DoNotOptimize(library_read(blob));
        ox_mkn_uninit(context);
    }
}

// --- msgpack-c ---------------------------------------------------------------

void msgpack_build(const content &c, msgpack_sbuffer *buffer) {
    msgpack_packer packer;
    msgpack_packer_init(&packer, buffer, msgpack_sbuffer_write);
    msgpack_pack_array(&packer, 2);
    for (std::uint32_t g = 0; g < 2; ++g) {
        msgpack_pack_array(&packer, c.half());
        for (std::uint32_t r = g * c.half(); r < (g + 1) * c.half(); ++r) {
            msgpack_pack_array(&packer, 2);
            msgpack_pack_uint16(&packer, static_cast<std::uint16_t>(r + 1));
            msgpack_pack_array(&packer, floats);
            for (std::uint32_t i = 0; i < floats; ++i) msgpack_pack_float(&packer, c.record(r)[i]);
        }
    }
}

bool is_array(const msgpack_object &o) { return o.type == MSGPACK_OBJECT_ARRAY; }

sums msgpack_read_tree(const msgpack_object &top) {
    if (!is_array(top) || top.via.array.size != 2) return refused();
    accumulator s;
    float values[floats];
    for (std::uint32_t g = 0; g < 2; ++g) {
        const msgpack_object &group = top.via.array.ptr[g];
        if (!is_array(group)) return refused();
        for (std::uint32_t r = 0; r < group.via.array.size; ++r) {
            const msgpack_object &record = group.via.array.ptr[r];
            if (!is_array(record) || record.via.array.size != 2) return refused();
            const msgpack_object &list = record.via.array.ptr[1];
            if (!is_array(list) || list.via.array.size != floats) return refused();
            for (std::uint32_t i = 0; i < floats; ++i) {
                const msgpack_object &v = list.via.array.ptr[i];
                if (v.type != MSGPACK_OBJECT_FLOAT32 && v.type != MSGPACK_OBJECT_FLOAT64)
                    return refused();
                values[i] = static_cast<float>(v.via.f64);
            }
            s.add(values);
        }
    }
    return s.result();
}

sums msgpack_read(const char *data, std::size_t size) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    std::size_t offset = 0;
    sums s = msgpack_unpack_next(&result, data, size, &offset) == MSGPACK_UNPACK_SUCCESS
                 ? msgpack_read_tree(result.data)
                 : refused();
    msgpack_unpacked_destroy(&result);
    return s;
}

void BM_msgpack_build(benchmark::State &state) {
    const content &c = job(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        msgpack_sbuffer buffer;
        msgpack_sbuffer_init(&buffer);
        msgpack_build(c, &buffer);
        bytes = buffer.size;
        benchmark::DoNotOptimize(buffer.data);
        benchmark::ClobberMemory();
        msgpack_sbuffer_destroy(&buffer);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_msgpack_read(benchmark::State &state) {
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_build(job(state.range(0)), &buffer);
    for (auto _ : state) benchmark::DoNotOptimize(msgpack_read(buffer.data, buffer.size));
    state.counters["bytes"] = static_cast<double>(buffer.size);
    msgpack_sbuffer_destroy(&buffer);
}

void BM_msgpack_round_trip(benchmark::State &state) {
    const content &c = job(state.range(0));
    for (auto _ : state) {
        msgpack_sbuffer buffer;
        msgpack_sbuffer_init(&buffer);
        msgpack_build(c, &buffer);
        benchmark::DoNotOptimize(msgpack_read(buffer.data, buffer.size));
        msgpack_sbuffer_destroy(&buffer);
    }
}

// --- FlatBuffers -------------------------------------------------------------

// The builder starts with room for the whole buffer, as the library's
// context does, so neither grows while it builds.
flatbuffers::DetachedBuffer flatbuffers_build(const content &c) {
    flatbuffers::FlatBufferBuilder builder(std::size_t{c.records} * (record_size + 16) + 64);
    std::vector<flatbuffers::Offset<peer::Record>> records;
    records.reserve(c.half());
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<peer::Record>>> groups[2];
    for (std::uint32_t g = 0; g < 2; ++g) {
        records.clear();
        for (std::uint32_t r = g * c.half(); r < (g + 1) * c.half(); ++r) {
            const auto values = builder.CreateVector(c.record(r), floats);
            records.push_back(
                peer::CreateRecord(builder, static_cast<std::uint16_t>(r + 1), values));
        }
        groups[g] = builder.CreateVector(records);
    }
    builder.Finish(peer::CreateStore(builder, groups[0], groups[1]));
    return builder.Release();
}

bool add_group(const flatbuffers::Vector<flatbuffers::Offset<peer::Record>> *group,
               accumulator &s) {
    if (group == nullptr) return false;
    for (const peer::Record *record : *group) {
        const flatbuffers::Vector<float> *values = record->values();
        if (values == nullptr || values->size() != floats) return false;
        s.add(values->data());
    }
    return true;
}

sums flatbuffers_read(const std::uint8_t *data, std::size_t size) {
    flatbuffers::Verifier verifier(data, size);
    if (!peer::VerifyStoreBuffer(verifier)) return refused();
    const peer::Store *store = peer::GetStore(data);
    accumulator s;
    if (!add_group(store->first(), s) || !add_group(store->second(), s)) return refused();
    return s.result();
}

void BM_flatbuffers_build(benchmark::State &state) {
    const content &c = job(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const flatbuffers::DetachedBuffer buffer = flatbuffers_build(c);
        bytes = buffer.size();
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_flatbuffers_read(benchmark::State &state) {
    const flatbuffers::DetachedBuffer buffer = flatbuffers_build(job(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(flatbuffers_read(buffer.data(), buffer.size()));
    state.counters["bytes"] = static_cast<double>(buffer.size());
}

void BM_flatbuffers_round_trip(benchmark::State &state) {
    const content &c = job(state.range(0));
    for (auto _ : state) {
        const flatbuffers::DetachedBuffer buffer = flatbuffers_build(c);
        benchmark::DoNotOptimize(flatbuffers_read(buffer.data(), buffer.size()));
    }
}

// --- the floor ---------------------------------------------------------------

// The C library's memcpy of as many bytes as the library's blob holds,
// between buffers at 64-byte boundaries (see bench::aligned_bytes).
void BM_memcpy(benchmark::State &state) {
    ox_mkn_context *context = library_build(job(state.range(0)));
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    bench::aligned_bytes from(blob.length);
    bench::aligned_bytes to(blob.length);
    std::memcpy(from.data, blob.data, blob.length);
    ox_mkn_uninit(context);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data);
        std::memcpy(to.data, from.data, from.size);
        benchmark::DoNotOptimize(to.data);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(from.size);
}

// All three read back the same values, every record of the job.
void BM_check_same_values(benchmark::State &state) {
    const content &c = job(state.range(0));
    ox_mkn_context *context = library_build(c);
    const sums a = library_read(ox_mkn_prepare(context, ox_mkn_section_2));
    ox_mkn_uninit(context);
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_build(c, &buffer);
    const sums b = msgpack_read(buffer.data, buffer.size);
    msgpack_sbuffer_destroy(&buffer);
    const flatbuffers::DetachedBuffer flat = flatbuffers_build(c);
    const sums f = flatbuffers_read(flat.data(), flat.size());
    for (auto _ : state) benchmark::DoNotOptimize(a);
    if (!a.ok || a.records != c.records || !(a == b) || !(a == f))
        state.SkipWithError("the three read back different values");
}

void job_sizes(benchmark::internal::Benchmark *b) {
    for (std::int64_t n : record_counts) b->Arg(n);
    b->ArgName("N")->Unit(benchmark::kMicrosecond)->UseRealTime();
    b->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_check_same_values)->Arg(200)->Arg(2000)->Arg(20000)->ArgName("N")->Iterations(1);
BENCHMARK(BM_memcpy)->Apply(job_sizes);
BENCHMARK(BM_library_build)->Apply(job_sizes);
BENCHMARK(BM_library_read)->Apply(job_sizes);
BENCHMARK(BM_library_round_trip)->Apply(job_sizes);
BENCHMARK(BM_msgpack_build)->Apply(job_sizes);
BENCHMARK(BM_msgpack_read)->Apply(job_sizes);
BENCHMARK(BM_msgpack_round_trip)->Apply(job_sizes);
BENCHMARK(BM_flatbuffers_build)->Apply(job_sizes);
BENCHMARK(BM_flatbuffers_read)->Apply(job_sizes);
BENCHMARK(BM_flatbuffers_round_trip)->Apply(job_sizes);

// --- the table of ratios -----------------------------------------------------

// The console output as usual, keeping each benchmark's median wall-clock
// time (seconds) and its counters for the table printed after the run.
class table_reporter : public benchmark::ConsoleReporter {
public:
    table_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override {
        for (const Run &run : reports) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            times[name] = seconds;
            const auto bytes = run.counters.find("bytes");
            if (bytes != run.counters.end()) sizes[name] = bytes->second.value;
        }
        ConsoleReporter::ReportRuns(reports);
    }

    std::map<std::string, double> times;
    std::map<std::string, double> sizes;
};

std::string key(const char *function, std::int64_t n) {
    return std::string("BM_") + function + "/N:" + std::to_string(n);
}

// The ratio a / b, or 0 when either is missing (a filtered run).
double ratio(const std::map<std::string, double> &m, const std::string &a, const std::string &b) {
    const auto x = m.find(a);
    const auto y = m.find(b);
    return x == m.end() || y == m.end() || y->second == 0 ? 0 : x->second / y->second;
}

const char *verdict(double value, double limit, bool at_least) {
    if (value == 0) return "-";
    return (at_least ? value >= limit : value <= limit) ? "met" : "MISSED";
}

void print_table(const table_reporter &r) {
    const auto &t = r.times;
    const char *jobs[] = {"build", "read", "round_trip"};
    const char *titles[] = {"build and prepare", "read every value", "round trip"};
    std::printf("\nRatios of this run (median wall-clock time of 3 repetitions):\n\n");
    std::printf(
        "| N | job | library | msgpack-c | FlatBuffers | x msgpack-c (>= 5) |"
        " x FlatBuffers (> 1) |\n|---|---|---|---|---|---|---|\n");
    for (std::int64_t n : record_counts) {
        for (int j = 0; j < 3; ++j) {
            const std::string lib = key((std::string("library_") + jobs[j]).c_str(), n);
            const std::string mp = key((std::string("msgpack_") + jobs[j]).c_str(), n);
            const std::string fb = key((std::string("flatbuffers_") + jobs[j]).c_str(), n);
            const auto us = [&](const std::string &k) {
                const auto found = t.find(k);
                return found == t.end() ? 0.0 : found->second * 1e6;
            };
            const double x_mp = ratio(t, mp, lib);
            const double x_fb = ratio(t, fb, lib);
            std::printf("| %lld | %s | %.1f us | %.1f us | %.1f us | %.1f (%s) | %.2f (%s) |\n",
                        static_cast<long long>(n), titles[j], us(lib), us(mp), us(fb), x_mp,
                        verdict(x_mp, 5, true), x_fb,
                        x_fb == 0 ? "-" : (x_fb > 1 ? "met" : "MISSED"));
        }
    }

    std::printf(
        "\n| N | blob bytes | memcpy | library read / memcpy (<= 8) |"
        " msgpack-c bytes | FlatBuffers bytes |\n|---|---|---|---|---|---|\n");
    for (std::int64_t n : record_counts) {
        const auto size = [&](const char *function) {
            const auto found = r.sizes.find(key(function, n));
            return found == r.sizes.end() ? 0.0 : found->second;
        };
        const auto copy = t.find(key("memcpy", n));
        const double x_copy = ratio(t, key("library_read", n), key("memcpy", n));
        std::printf("| %lld | %.0f | %.2f us | %.1f (%s) | %.0f | %.0f |\n",
                    static_cast<long long>(n), size("library_read"),
                    copy == t.end() ? 0.0 : copy->second * 1e6, x_copy, verdict(x_copy, 8, false),
                    size("msgpack_read"), size("flatbuffers_read"));
    }

    const std::int64_t small = record_counts[0];
    const std::int64_t large = record_counts[std::size(record_counts) - 1];
    std::printf("\n| job | per record at %lld / at %lld (<= 1.5) |\n|---|---|\n",
                static_cast<long long>(large), static_cast<long long>(small));
    for (int j = 0; j < 3; ++j) {
        const std::string function = std::string("library_") + jobs[j];
        const double growth = ratio(t, key(function.c_str(), large), key(function.c_str(), small)) *
                              static_cast<double>(small) / static_cast<double>(large);
        std::printf("| %s | %.2f (%s) |\n", titles[j], growth, verdict(growth, 1.5, false));
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    table_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter);
    benchmark::Shutdown();
    return 0;
}
