/*
 * Judges each file in turn and reports the verdict either as one line of text at once or as an
 * object gathered into a single JSON array printed at the end. Both forms work from the same
 * verdict, which joins what read_blob found with the result of the checksum test, and both give
 * the same exit status.
 */
#include "check.hpp"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "report.hpp"

namespace mknt {

namespace {

void declare_check(CLI::App &command, check_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required()->type_name("FILE");
    add_range(command, o.range);
    command.add_flag("--json", o.as_json,
                     "A JSON array with one object per file read: {\"file\", \"valid\", and "
                     "\"problem\" or \"byte_order\", \"size\", \"records\", \"checksum\", "
                     "\"bytes_after\"}");
}

// The object check --json gives a file it read.
nlohmann::ordered_json verdict_json(const blob_input &input,
                                    const std::optional<std::string> &problem) {
    const loaded_blob &blob = input.verdict.blob;
    nlohmann::ordered_json j;
    j["file"] = blob.name;
    j["valid"] = !problem;
    if (problem) {
        j["problem"] = *problem;
        return j;
    }
    j["byte_order"] = blob.opposite_order ? "opposite" : "host";
    j["size"] = blob.size();
    j["records"] = blob.inspection.record_count;
    j["checksum"] = checksum_rule_name(blob.inspection.checksum_rule);
    // null where it cannot be counted without waiting.
    if (input.after) {
        j["bytes_after"] = input.after->bytes;
        // True means that "bytes_after" is a lower bound and not an exact count. The field is
        // absent when "bytes_after" is null.
        j["bytes_after_at_least"] = input.after->at_least;
    } else {
        j["bytes_after"] = nullptr;
    }
    return j;
}

}  // namespace

int check(const check_options &options) {
    read_standard_input_once("check", {}, options.files);
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    // Every line of check names its file, so no "==>" lines are needed.
    const int status = for_each_file(options.files, false, [&](const std::string &path) {
        blob_input input = read_blob(path, options.range);
        blob_verdict &verdict = input.verdict;
        const loaded_blob &blob = verdict.blob;
        // The checksum is tested only when reading found no problem, so the first problem is the
        // one reported. Storing the result in the verdict lets the JSON and text branches below
        // share it.
        if (!verdict.problem) verdict.problem = checksum_problem(blob);
        if (options.as_json) {
            files.push_back(verdict_json(input, verdict.problem));
            return verdict.problem ? status_bad_input : 0;
        }
        if (verdict.problem) {
            fmt::print(stdout, "{}: invalid: {}\n", blob.name, *verdict.problem);
            return status_bad_input;
        }
        std::string extra;
        // Nothing is added when the count is unknown or zero. A count of 1 gives ", 1 byte after
        // it ignored"; 12 with at_least set gives ", at least 12 bytes after it ignored".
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
    // Printed once after the loop so that standard output holds one JSON document; it is [] when
    // no file could be read. The library's default error handler would throw on a name that is not
    // UTF-8.
    if (options.as_json) {
        // Names that are not UTF-8 are shown with replacement characters.
        fmt::print(stdout, "{}\n",
                   files.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        flush_stdout();
    }
    return status;
}

const command check_command = {"check", "Tell whether each file is a valid blob",
                               declare<check_options, declare_check, check>};

}  // namespace mknt
