// The library beside a general-purpose serialiser (msgpack-c) on one job:
// 200 records of 16 floats each, half of them in a second group, built,
// serialised, parsed and read back in full.  The library keeps the groups as
// its two sections and reads each record by format and name, as a consumer
// of a blob does; msgpack-c packs the same content as nested arrays
// ([group][record][name, 16 floats]) and unpacks it into an object tree.
// `bytes` is the size of the serialised form.
#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <cstdint>
#include <cstring>

#include "ox_mkn.h"

namespace {

constexpr std::uint32_t groups = 2;
constexpr std::uint32_t per_group = 100;
constexpr std::uint32_t floats = 16;
constexpr std::uint32_t record_size = 8 + floats * 4;

struct content {
    content() {
        for (std::uint32_t r = 0; r < groups * per_group; ++r)
            for (std::uint32_t i = 0; i < floats; ++i)
                values[r][i] = static_cast<float>(r) * 0.25f + static_cast<float>(i) * 1.5f;
    }
    float values[groups * per_group][floats];
};

const content job;

// --- the library ------------------------------------------------------------

ox_mkn_context *library_build() {
    ox_mkn_context *context = ox_mkn_init(0, per_group * record_size, per_group * record_size);
    for (std::uint32_t r = 0; r < groups * per_group; ++r) {
        const std::uint32_t section = r < per_group ? ox_mkn_section_1 : ox_mkn_section_2;
        ox_mkn_add_record(context, ox_mkn_dfid_f32, (r + 1) | section, job.values[r], floats,
                          nullptr);
    }
    return context;
}

// Reads every record back as a consumer does: list the headers, then fetch
// each payload by format and name.  Returns the sum of the values read.
float library_read(const ox_mkn_buffer &blob) {
    if (ox_mkn_is_valid(&blob, OX_MKN_MAGIC) != 1) return -1;
    std::int32_t count = 0;
    ox_mkn_get_record_headers(&blob, &count, nullptr);
    ox_mkn_record_header headers[groups * per_group + 1];
    if (count > static_cast<std::int32_t>(groups * per_group + 1)) return -1;
    ox_mkn_get_record_headers(&blob, &count, headers);
    float sum = 0;
    float out[floats];
    for (std::int32_t i = 0; i < count; ++i) {
        if (headers[i].name_id == 0) continue;  // no filler here, but a reader skips it
        ox_mkn_record_header query{headers[i].size - 8, headers[i].data_format, 0,
                                   headers[i].name_id};
        if (ox_mkn_get_record(&blob, nullptr, &query, out) != ox_mkn_ok) return -1;
        for (float v : out) sum += v;
    }
    return sum;
}

void BM_library_build(benchmark::State &state) {
    std::uint32_t bytes = 0;
    for (auto _ : state) {
        ox_mkn_context *context = library_build();
        const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
        bytes = blob.length;
        benchmark::DoNotOptimize(blob.data);
        ox_mkn_uninit(context);
    }
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_library_build);

void BM_library_read(benchmark::State &state) {
    ox_mkn_context *context = library_build();
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    for (auto _ : state) benchmark::DoNotOptimize(library_read(blob));
    state.counters["bytes"] = blob.length;
    ox_mkn_uninit(context);
}
BENCHMARK(BM_library_read);

void BM_library_round_trip(benchmark::State &state) {
    for (auto _ : state) {
        ox_mkn_context *context = library_build();
        const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
        benchmark::DoNotOptimize(library_read(blob));
        ox_mkn_uninit(context);
    }
}
BENCHMARK(BM_library_round_trip);

// --- msgpack-c ---------------------------------------------------------------

void msgpack_build(msgpack_sbuffer *buffer) {
    msgpack_packer packer;
    msgpack_packer_init(&packer, buffer, msgpack_sbuffer_write);
    msgpack_pack_array(&packer, groups);
    for (std::uint32_t g = 0; g < groups; ++g) {
        msgpack_pack_array(&packer, per_group);
        for (std::uint32_t r = 0; r < per_group; ++r) {
            msgpack_pack_array(&packer, 2);
            msgpack_pack_uint16(&packer, static_cast<std::uint16_t>(g * per_group + r + 1));
            msgpack_pack_array(&packer, floats);
            for (float v : job.values[g * per_group + r]) msgpack_pack_float(&packer, v);
        }
    }
}

float msgpack_read(const char *data, std::size_t size) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    std::size_t offset = 0;
    float sum = 0;
    if (msgpack_unpack_next(&result, data, size, &offset) == MSGPACK_UNPACK_SUCCESS) {
        const msgpack_object &top = result.data;
        for (std::uint32_t g = 0; g < top.via.array.size; ++g) {
            const msgpack_object &group = top.via.array.ptr[g];
            for (std::uint32_t r = 0; r < group.via.array.size; ++r) {
                const msgpack_object &values = group.via.array.ptr[r].via.array.ptr[1];
                for (std::uint32_t i = 0; i < values.via.array.size; ++i)
                    sum += static_cast<float>(values.via.array.ptr[i].via.f64);
            }
        }
    } else {
        sum = -1;
    }
    msgpack_unpacked_destroy(&result);
    return sum;
}

void BM_msgpack_build(benchmark::State &state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        msgpack_sbuffer buffer;
        msgpack_sbuffer_init(&buffer);
        msgpack_build(&buffer);
        bytes = buffer.size;
        benchmark::DoNotOptimize(buffer.data);
        msgpack_sbuffer_destroy(&buffer);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_msgpack_build);

void BM_msgpack_read(benchmark::State &state) {
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_build(&buffer);
    for (auto _ : state) benchmark::DoNotOptimize(msgpack_read(buffer.data, buffer.size));
    state.counters["bytes"] = static_cast<double>(buffer.size);
    msgpack_sbuffer_destroy(&buffer);
}
BENCHMARK(BM_msgpack_read);

void BM_msgpack_round_trip(benchmark::State &state) {
    for (auto _ : state) {
        msgpack_sbuffer buffer;
        msgpack_sbuffer_init(&buffer);
        msgpack_build(&buffer);
        benchmark::DoNotOptimize(msgpack_read(buffer.data, buffer.size));
        msgpack_sbuffer_destroy(&buffer);
    }
}
BENCHMARK(BM_msgpack_round_trip);

// Both read back the same values.
void BM_check_same_sum(benchmark::State &state) {
    ox_mkn_context *context = library_build();
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_build(&buffer);
    const float a = library_read(blob);
    const float b = msgpack_read(buffer.data, buffer.size);
    for (auto _ : state) benchmark::DoNotOptimize(a);
    if (a != b || a < 0) state.SkipWithError("the two read back different values");
    msgpack_sbuffer_destroy(&buffer);
    ox_mkn_uninit(context);
}
BENCHMARK(BM_check_same_sum)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
