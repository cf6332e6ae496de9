// Time to read the name table out of header text, per MiB of text, for a
// realistic generated header and for texts built to defeat a naive scan.
// Linear behaviour shows as the same time per MiB at 1, 4 and 16 MiB.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "names/name_table.hpp"

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// prefix, then unit repeated until the text holds at least size characters,
// then suffix.
std::string repeat_to(const std::string &unit, std::size_t size, const char *prefix = "",
                      const char *suffix = "") {
    std::string out = prefix;
    out.reserve(size + unit.size() + 64);
    while (out.size() < size) out += unit;
    out += suffix;
    return out;
}

// A generated header: modules of comments, macros, enumerations, structures
// and prototypes, with the record-name enumeration (200 names) a tenth of
// the way in, so that the scan crosses most of the text before finding it.
std::string realistic_header(std::size_t size) {
    std::string names = "/* Record names. */\ntypedef enum {\n";
    for (int i = 1; i <= 200; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "    REC_%03d_VALUE = %d, /* record %d */\n", i, i * 3, i);
        names += line;
    }
    names += "} ox_mkn_dnid;\n\n";

    std::string out = "#ifndef GENERATED_H\n#define GENERATED_H\n#include <stdint.h>\n\n";
    bool names_written = false;
    for (int module = 0; out.size() < size; ++module) {
        if (!names_written && out.size() >= size / 10) {
            out += names;
            names_written = true;
        }
        char block[1024];
        std::snprintf(block, sizeof block,
                      "/*\n * Module %d: state machine and settings.\n */\n"
                      "#define MODULE_%d_FLAGS 0x%04Xu\n"
                      "typedef enum {\n    M%d_IDLE = 0, // waiting\n    M%d_RUN,\n"
                      "    M%d_STOP = 7,\n} module_%d_state_t;\n"
                      "typedef struct {\n    uint32_t id;\n    float gain[4];\n"
                      "    module_%d_state_t state;\n} module_%d_t;\n"
                      "int module_%d_apply(module_%d_t *m, const char *name);\n\n",
                      module, module, module & 0xFFFF, module, module, module, module, module,
                      module, module, module);
        out += block;
    }
    out += "#endif\n";
    return out;
}

std::string brace_flood(std::size_t size) { return repeat_to("}ox_mkn_dnid", size, "{"); }

std::string name_flood(std::size_t size) {
    return repeat_to("ox_mkn_dnid T3A_MknDataName_ID ", size);
}

std::string near_misses(std::size_t size) {
    return repeat_to("ox_mkn_dni}T3A_MknDataName_I}ox_mkn_d}T3A_MknDataFormat_I}", size);
}

// One "{", then long white-space runs between braces and names.
std::string space_runs(std::size_t size) {
    std::string unit = "}";
    unit.append(4096, ' ');
    unit += "ox_mkn_dnid";
    unit.append(4096, '\n');
    return repeat_to(unit, size, "{ A = 1,");
}

std::string unclosed_comment(std::size_t size) {
    return repeat_to("* / , = * ", size, "{ A, /*", "} ox_mkn_dnid");
}

std::string comma_flood(std::size_t size) {
    return repeat_to("A = 1,", size, "{", "} ox_mkn_dnid");
}

// The caller's name overlaps itself everywhere in a text made of its prefix.
std::string periodic_text(std::size_t size) { return repeat_to("aaaaaaaa", size, "{A,}"); }
const char *const periodic_name =
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab";

void run(benchmark::State &state, const std::string &text, const char *enum_name) {
    for (auto _ : state) {
        ox_mkn_enum_table *table = ox_mkn::read_name_table(text.c_str(), enum_name);
        benchmark::DoNotOptimize(table);
        ox_mkn::free_name_table(table);
    }
    const double mebibytes = static_cast<double>(text.size()) / static_cast<double>(mib);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["time_per_MiB"] = benchmark::Counter(
        mebibytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <std::string (*Make)(std::size_t)>
void shape(benchmark::State &state) {
    const std::string text = Make(static_cast<std::size_t>(state.range(0)) * mib);
    run(state, text, nullptr);
}

void periodic_caller_name(benchmark::State &state) {
    const std::string text = periodic_text(static_cast<std::size_t>(state.range(0)) * mib);
    run(state, text, periodic_name);
}

void realistic(benchmark::State &state) {
    const std::string text = realistic_header(static_cast<std::size_t>(state.range(0)) * mib);
    run(state, text, nullptr);
}

}  // namespace

BENCHMARK(realistic)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(shape<brace_flood>)
    ->Name("brace_flood")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(shape<name_flood>)
    ->Name("name_flood")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(shape<near_misses>)
    ->Name("near_misses")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(shape<space_runs>)
    ->Name("space_runs")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(shape<unclosed_comment>)
    ->Name("unclosed_comment")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(shape<comma_flood>)
    ->Name("comma_flood")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(periodic_caller_name)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
