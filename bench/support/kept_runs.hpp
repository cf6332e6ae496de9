// A console reporter that also keeps what each benchmark measured, for the
// tables a program prints after its run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

struct kept_run {
    double real_seconds;  // wall-clock time per iteration
    double cpu_seconds;   // the process's CPU time per iteration
    std::map<std::string, double> counters;
};

// The console output as usual; runs keeps each benchmark's single run, or
// the median of its repetitions, under "function/arguments" (BM_copy/N:200).
class keeping_reporter : public benchmark::ConsoleReporter {
public:
    keeping_reporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override {
        for (const Run &run : reports) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) continue;
            const auto iterations = static_cast<double>(run.iterations);
            kept_run &kept = runs[run.run_name.function_name + "/" + run.run_name.args];
            kept.real_seconds = run.real_accumulated_time / iterations;
            kept.cpu_seconds = run.cpu_accumulated_time / iterations;
            for (const auto &[name, counter] : run.counters) kept.counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(reports);
    }

    std::map<std::string, kept_run> runs;
};

// The main() of a program that prints a table after its run: runs the
// benchmarks the command line selects, then print(reporter).
template <class Print>
int run_then_print(int argc, char **argv, Print &&print) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    keeping_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
