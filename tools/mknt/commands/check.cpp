#include "check.hpp"

#include <CLI/CLI.hpp>

#include <fmt/core.h>

#include "report.hpp"

namespace mknt {

namespace {

void declare_check(CLI::App &command, check_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required()->type_name("FILE");
    add_range(command, o.range);
}

}  // namespace

int check(const check_options &options) {
    read_standard_input_once("check", {}, options.files);
    // Every line of check names its file, so no "==>" lines are needed.
    return for_each_file(options.files, false, [&](const std::string &path) {
        blob_input input = read_blob(path, options.range);
        blob_verdict &verdict = input.verdict;
        const loaded_blob &blob = verdict.blob;
        if (!verdict.problem) verdict.problem = checksum_problem(blob);
        if (verdict.problem) {
            fmt::print(stdout, "{}: invalid: {}\n", blob.name, *verdict.problem);
            return status_bad_input;
        }
        std::string extra;
        if (input.after && input.after->bytes != 0)
            extra = fmt::format(", {}{} byte{} after it ignored",
                                input.after->at_least ? "at least " : "", input.after->bytes,
                                input.after->bytes == 1 ? "" : "s");
        fmt::print(stdout, "{}: valid: {} byte order, {} bytes, {}, {}{}\n", blob.name,
                   blob.opposite_order ? "opposite" : "host", blob.size(),
                   count_of(blob.inspection.record_count, "record"),
                   checksum_rule_text(blob.inspection.checksum_rule), extra);
        return 0;
    });
}

const command check_command = {"check", "Tell whether each file is a valid blob",
                               declare<check_options, declare_check, check>};

}  // namespace mknt
