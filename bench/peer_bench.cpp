// The library beside four serialisers, FlatBuffers, Cap'n Proto, protobuf
// and msgpack-c, on one job at N = 200, 2000 and 20000 records of 16 floats,
// half of them in a second group: build the serialised form, read every
// value back from it, and both.  Each does the job as its users write it:
//  - the library keeps the groups as its two sections (records named 1 to N),
//    prepares the blob, and reads it with ox_mkn_is_valid and the record walk:
//    in batches (ox_mkn_walk_many, the plain values read in place), through
//    the C++ layer's blob_view (explicitly and by range-for), and one record
//    a call (ox_mkn_walk_next and ox_mkn_read_payload);
//  - FlatBuffers builds the schema of schema/peer_records.fbs and reads it in
//    place through its generated accessors after its Verifier;
//  - Cap'n Proto builds schema/peer_records.capnp in one first segment sized
//    for the whole message and reads that segment in place through its
//    generated readers, which bound-check every pointer as they follow it;
//  - protobuf fills the messages of schema/peer_records.proto (values as a
//    packed repeated float), serialises them to a string and parses it back;
//  - msgpack-c packs [group][record][name, 16 floats] into a growing buffer
//    and unpacks it into an object tree.
// Cap'n Proto and protobuf take part when the build found them.  Every read
// starts with the check its users make on untrusted bytes (the library's
// validation, the Verifier, Cap'n Proto's checked readers, the parse, the
// unpack), checks each record's type and length as it goes, and adds every
// value into one accumulator per element position, so all read back exactly
// the same sums (BM_check_same_values fails the run otherwise).  The floor
// of a read is BM_memcpy, a copy of as many bytes as the library's blob
// has, plus BM_plain_sum, the same sums taken over the values as one plain
// array.
//
// bench/peer_table.py turns the JSON of one or more runs into the table of
// ratios (the median of the runs and their range); bench/peer_runs.sh runs
// the program several times on pinned cores and prints that table.
#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>
#include <msgpack.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "ox_mkn.hpp"
#include "peer_records_generated.h"
#include "support/measure.hpp"
#if OX_MKN_PEER_CAPNP
#include <capnp/message.h>
#include <capnp/serialize.h>

#include "peer_records.capnp.h"
#endif
#if OX_MKN_PEER_PROTOBUF
#include "peer_records.pb.h"
#endif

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
    // The values stored at p, at any alignment.
    void add_stored(const std::uint8_t *p) {
        for (std::uint32_t i = 0; i < floats; ++i) {
            float v;
            std::memcpy(&v, p + i * sizeof v, sizeof v);
            at[i] += v;
        }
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

// The batched walk: the plain values read in place at each record's
// offset, a scrambled record (none here) through ox_mkn_read_payload.
sums library_read(const ox_mkn_buffer &blob) {
    if (ox_mkn_is_valid(&blob, OX_MKN_MAGIC) != 1) return refused();
    ox_mkn_walk walk;
    if (ox_mkn_walk_begin(&walk, &blob) != ox_mkn_ok) return refused();
    accumulator s;
    ox_mkn_record_ref refs[64];
    std::uint32_t count = 0;
    constexpr std::uint32_t bytes = floats * sizeof(float);
    while (ox_mkn_walk_many(&walk, refs, 64, &count) == ox_mkn_ok) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const ox_mkn_record_ref &r = refs[i];
            if (r.header.name_id == 0) continue;  // the filler between the sections
            if (r.header.data_format != ox_mkn_dfid_f32 || r.payload_length != bytes)
                return refused();
            const std::uint8_t *payload = walk.data + r.payload_offset;
            if (r.header.key_id == 0) {
                s.add_stored(payload);
            } else {
                float copied[floats];
                if (ox_mkn_read_payload(&r.header, payload, nullptr, copied, bytes) != ox_mkn_ok)
                    return refused();
                s.add(copied);
            }
        }
    }
    return walk.stop == ox_mkn_walk_end ? s.result() : refused();
}

// One record a call: ox_mkn_walk_next, then ox_mkn_read_payload.
sums library_read_steps(const ox_mkn_buffer &blob) {
    if (ox_mkn_is_valid(&blob, OX_MKN_MAGIC) != 1) return refused();
    ox_mkn_walk walk;
    if (ox_mkn_walk_begin(&walk, &blob) != ox_mkn_ok) return refused();
    accumulator s;
    ox_mkn_record_header header;
    const void *payload = nullptr;
    float values[floats];
    std::int32_t code = ox_mkn_ok;
    while ((code = ox_mkn_walk_next(&walk, &header, &payload)) == ox_mkn_ok) {
        if (header.name_id == 0) continue;
        if (header.data_format != ox_mkn_dfid_f32 || header.size != record_size ||
            ox_mkn_read_payload(&header, payload, nullptr, values, sizeof values) != ox_mkn_ok)
            return refused();
        s.add(values);
    }
    return code == ox_mkn_end ? s.result() : refused();
}

// The C++ layer, explicit iterator: the walk's end tells whether it was whole.
sums view_read(const ox_mkn_buffer &buffer) {
    namespace mkn = ox::mkn;
    const mkn::blob_view blob(buffer);
    if (!blob.is_valid()) return refused();
    accumulator s;
    float values[floats];
    auto it = blob.all_records().begin();
    for (; it != std::default_sentinel; ++it) {
        const mkn::record r = *it;
        if (r.name_id == 0) continue;
        if (r.data_format != mkn::format::f32 || r.payload.size() != sizeof values || r.scrambled())
            return refused();
        std::memcpy(values, r.payload.data(), sizeof values);
        s.add(values);
    }
    return it.stop() == mkn::chain_end::complete ? s.result() : refused();
}

// The C++ layer by range-for: the walk was whole when the last record ends
// at the blob's size.
sums view_read_range_for(const ox_mkn_buffer &buffer) {
    namespace mkn = ox::mkn;
    const mkn::blob_view blob(buffer);
    if (!blob.is_valid()) return refused();
    accumulator s;
    float values[floats];
    std::uint32_t end = mkn::blob_header_size;
    for (const mkn::record r : blob.all_records()) {
        end = r.offset + r.size;
        if (r.name_id == 0) continue;
        if (r.data_format != mkn::format::f32 || r.payload.size() != sizeof values || r.scrambled())
            return refused();
        std::memcpy(values, r.payload.data(), sizeof values);
        s.add(values);
    }
    return end == blob.header()->size ? s.result() : refused();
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

template <sums (*read)(const ox_mkn_buffer &)>
void library_read_bench(benchmark::State &state) {
    ox_mkn_context *context = library_build(job(state.range(0)));
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    for (auto _ : state) benchmark::DoNotOptimize(read(blob));
    state.counters["bytes"] = blob.length;
    ox_mkn_uninit(context);
}

void BM_library_read(benchmark::State &state) { library_read_bench<library_read>(state); }
void BM_library_read_steps(benchmark::State &state) {
    library_read_bench<library_read_steps>(state);
}
void BM_view_read(benchmark::State &state) { library_read_bench<view_read>(state); }
void BM_view_read_range_for(benchmark::State &state) {
    library_read_bench<view_read_range_for>(state);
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

#if OX_MKN_PEER_CAPNP
// --- Cap'n Proto -------------------------------------------------------------

// Words a record takes: its struct (one data word, one pointer) and its list
// of 16 floats; the first segment holds the whole message.
constexpr std::size_t capnp_words_per_record = 2 + floats / 2;

void capnp_fill(const content &c, capnp::MessageBuilder &builder) {
    auto store = builder.initRoot<peer_capnp::Store>();
    for (std::uint32_t g = 0; g < 2; ++g) {
        auto group = g == 0 ? store.initFirst(c.half()) : store.initSecond(c.half());
        for (std::uint32_t k = 0; k < c.half(); ++k) {
            const std::uint32_t r = g * c.half() + k;
            auto record = group[k];
            record.setName(static_cast<std::uint16_t>(r + 1));
            auto values = record.initValues(floats);
            for (std::uint32_t i = 0; i < floats; ++i) values.set(i, c.record(r)[i]);
        }
    }
}

std::size_t capnp_first_segment(const content &c) {
    return std::size_t{c.records} * capnp_words_per_record + 16;
}

bool capnp_add_group(capnp::List<peer_capnp::Record>::Reader group, accumulator &s) {
    float values[floats];
    for (const peer_capnp::Record::Reader record : group) {
        if (!record.hasValues()) return false;
        const auto list = record.getValues();
        if (list.size() != floats) return false;
        for (std::uint32_t i = 0; i < floats; ++i) values[i] = list[i];
        s.add(values);
    }
    return true;
}

// The message's one segment, read in place.  The checked readers throw on a
// pointer that leaves the segment; that is their refusal.
sums capnp_read(kj::ArrayPtr<const capnp::word> segment) {
    const kj::ArrayPtr<const capnp::word> segments[1] = {segment};
    accumulator s;
    try {
        capnp::SegmentArrayMessageReader reader(kj::arrayPtr(segments, 1));
        const auto store = reader.getRoot<peer_capnp::Store>();
        if (!capnp_add_group(store.getFirst(), s) || !capnp_add_group(store.getSecond(), s))
            return refused();
    } catch (const kj::Exception &) {
        return refused();
    }
    return s.result();
}

kj::ArrayPtr<const capnp::word> only_segment(capnp::MallocMessageBuilder &builder) {
    const auto segments = builder.getSegmentsForOutput();
    return segments.size() == 1 ? segments[0] : kj::ArrayPtr<const capnp::word>();
}

void BM_capnp_build(benchmark::State &state) {
    const content &c = job(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        capnp::MallocMessageBuilder builder(static_cast<unsigned>(capnp_first_segment(c)));
        capnp_fill(c, builder);
        const auto segment = only_segment(builder);
        bytes = segment.size() * sizeof(capnp::word);
        benchmark::DoNotOptimize(segment.begin());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_capnp_read(benchmark::State &state) {
    const content &c = job(state.range(0));
    capnp::MallocMessageBuilder builder(static_cast<unsigned>(capnp_first_segment(c)));
    capnp_fill(c, builder);
    const auto segment = only_segment(builder);
    for (auto _ : state) benchmark::DoNotOptimize(capnp_read(segment));
    state.counters["bytes"] = static_cast<double>(segment.size() * sizeof(capnp::word));
}

void BM_capnp_round_trip(benchmark::State &state) {
    const content &c = job(state.range(0));
    for (auto _ : state) {
        capnp::MallocMessageBuilder builder(static_cast<unsigned>(capnp_first_segment(c)));
        capnp_fill(c, builder);
        benchmark::DoNotOptimize(capnp_read(only_segment(builder)));
    }
}

sums capnp_values(const content &c) {
    capnp::MallocMessageBuilder builder(static_cast<unsigned>(capnp_first_segment(c)));
    capnp_fill(c, builder);
    return capnp_read(only_segment(builder));
}
#endif

#if OX_MKN_PEER_PROTOBUF
// --- protobuf ----------------------------------------------------------------

std::string protobuf_build(const content &c) {
    peer_pb::Store store;
    for (std::uint32_t g = 0; g < 2; ++g) {
        auto *group = g == 0 ? store.mutable_first() : store.mutable_second();
        group->Reserve(static_cast<int>(c.half()));
        for (std::uint32_t r = g * c.half(); r < (g + 1) * c.half(); ++r) {
            peer_pb::Record *record = group->Add();
            record->set_name(r + 1);
            record->mutable_values()->Add(c.record(r), c.record(r) + floats);
        }
    }
    std::string out;
    store.SerializeToString(&out);
    return out;
}

bool protobuf_add_group(const google::protobuf::RepeatedPtrField<peer_pb::Record> &group,
                        accumulator &s) {
    for (const peer_pb::Record &record : group) {
        if (record.values_size() != static_cast<int>(floats)) return false;
        s.add(record.values().data());
    }
    return true;
}

sums protobuf_read(const std::string &bytes) {
    peer_pb::Store store;
    if (!store.ParseFromString(bytes)) return refused();
    accumulator s;
    if (!protobuf_add_group(store.first(), s) || !protobuf_add_group(store.second(), s))
        return refused();
    return s.result();
}

void BM_protobuf_build(benchmark::State &state) {
    const content &c = job(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = protobuf_build(c);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_protobuf_read(benchmark::State &state) {
    const std::string bytes = protobuf_build(job(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(protobuf_read(bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_protobuf_round_trip(benchmark::State &state) {
    const content &c = job(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(protobuf_read(protobuf_build(c)));
}
#endif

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

// The same sums over the job's values as one plain array: with the memcpy,
// the floor of a read.
void BM_plain_sum(benchmark::State &state) {
    const content &c = job(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.values.data());
        accumulator s;
        for (std::uint32_t r = 0; r < c.records; ++r) s.add(c.record(r));
        benchmark::DoNotOptimize(s.result());
    }
}

// Every reader reads back the same values, every record of the job.
void BM_check_same_values(benchmark::State &state) {
    const content &c = job(state.range(0));
    ox_mkn_context *context = library_build(c);
    const ox_mkn_buffer blob = ox_mkn_prepare(context, ox_mkn_section_2);
    const sums a = library_read(blob);
    std::vector<sums> others = {library_read_steps(blob), view_read(blob),
                                view_read_range_for(blob)};
    ox_mkn_uninit(context);
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_build(c, &buffer);
    others.push_back(msgpack_read(buffer.data, buffer.size));
    msgpack_sbuffer_destroy(&buffer);
    const flatbuffers::DetachedBuffer flat = flatbuffers_build(c);
    others.push_back(flatbuffers_read(flat.data(), flat.size()));
#if OX_MKN_PEER_CAPNP
    others.push_back(capnp_values(c));
#endif
#if OX_MKN_PEER_PROTOBUF
    others.push_back(protobuf_read(protobuf_build(c)));
#endif
    for (auto _ : state) benchmark::DoNotOptimize(a);
    bool same = a.ok && a.records == c.records;
    for (const sums &o : others) same = same && o == a;
    if (!same) state.SkipWithError("the readers read back different values");
}

void job_sizes(benchmark::internal::Benchmark *b) {
    for (std::int64_t n : record_counts) b->Arg(n);
    b->ArgName("N")->Unit(benchmark::kMicrosecond)->UseRealTime();
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_check_same_values)->Arg(200)->Arg(2000)->Arg(20000)->ArgName("N")->Iterations(1);
BENCHMARK(BM_memcpy)->Apply(job_sizes);
BENCHMARK(BM_plain_sum)->Apply(job_sizes);
BENCHMARK(BM_library_build)->Apply(job_sizes);
BENCHMARK(BM_library_read)->Apply(job_sizes);
BENCHMARK(BM_library_read_steps)->Apply(job_sizes);
BENCHMARK(BM_view_read)->Apply(job_sizes);
BENCHMARK(BM_view_read_range_for)->Apply(job_sizes);
BENCHMARK(BM_library_round_trip)->Apply(job_sizes);
BENCHMARK(BM_flatbuffers_build)->Apply(job_sizes);
BENCHMARK(BM_flatbuffers_read)->Apply(job_sizes);
BENCHMARK(BM_flatbuffers_round_trip)->Apply(job_sizes);
#if OX_MKN_PEER_CAPNP
BENCHMARK(BM_capnp_build)->Apply(job_sizes);
BENCHMARK(BM_capnp_read)->Apply(job_sizes);
BENCHMARK(BM_capnp_round_trip)->Apply(job_sizes);
#endif
#if OX_MKN_PEER_PROTOBUF
BENCHMARK(BM_protobuf_build)->Apply(job_sizes);
BENCHMARK(BM_protobuf_read)->Apply(job_sizes);
BENCHMARK(BM_protobuf_round_trip)->Apply(job_sizes);
#endif
BENCHMARK(BM_msgpack_build)->Apply(job_sizes);
BENCHMARK(BM_msgpack_read)->Apply(job_sizes);
BENCHMARK(BM_msgpack_round_trip)->Apply(job_sizes);

}  // namespace

BENCHMARK_MAIN();
