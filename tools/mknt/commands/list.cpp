/*
 * Lists the records of each blob, either as an aligned table or as one JSON array for all files.
 * The name table is loaded once; each file is then loaded and turned by rows_of into rows that
 * both forms of output share. Tables are printed as the files are reached, while JSON objects
 * collect in one array that is printed after the last file.
 */
#include "list.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>

#include <fmt/core.h>

#include "blob_json.hpp"
#include "numbers.hpp"
#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

void declare_list(CLI::App &command, list_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required()->type_name("FILE");
    add_range(command, o.range);
    add_names(command, o.names);
    command.add_flag("--json", o.as_json,
                     "A JSON array with one object per file, {\"file\", \"byte_order\", "
                     "\"size\", \"checksum\", \"records\"}, however many files there are");
}

// One record with what the output needs beside it. The name is "-" when there is no table or the
// table lacks the id, and rows_json relies on that mark to tell a missing name.
struct row {
    mkn::record record;
    std::uint64_t offset;  // from the file's start
    std::string name;
};

// The rows of a blob that starts `start` bytes into its file: offsets are
// the file's, so that with --offset they point into the file given.
std::vector<row> rows_of(const loaded_blob &blob, std::uint64_t start,
                         const std::optional<name_table> &table) {
    std::vector<row> rows;
    for (const mkn::record &r : blob.view().all_records()) {
        std::string name = "-";
        if (table) {
            if (auto found = table->find(r.name_id)) name = *found;
        }
        // With --offset 4096, a record 32 bytes into the blob is listed at 4128.
        rows.push_back({r, start + r.offset, std::move(name)});
    }
    return rows;
}

json rows_json(const std::vector<row> &rows, bool named) {
    json out = json::array();
    for (const row &x : rows) {
        json j;
        j["offset"] = x.offset;
        j["size"] = x.record.size;
        j["format"] = format_text(x.record.data_format);
        j["key_id"] = x.record.key_id;
        j["name_id"] = x.record.name_id;
        // An id the table does not know leaves the "name" member out, so a script tests for its
        // presence; the printed table shows "-" in that place.
        if (named && x.name != "-") j["name"] = x.name;
        j["elements"] = x.record.element_count();
        out.push_back(std::move(j));
    }
    return out;
}

void print_rows(const std::vector<row> &rows) {
    // A name with control characters in it is shown escaped, on its row.
    std::vector<std::string> names;
    names.reserve(rows.size());
    // Names are escaped before they are measured, because escaping can lengthen them and the
    // column must fit what is printed.
    for (const row &x : rows) names.push_back(escaped(x.name));
    // Four is the length of the heading "name", so the column never gets narrower than its
    // heading. Names "-" and "position" widen it to 8.
    std::size_t name_width = 4;
    for (const std::string &name : names) name_width = std::max(name_width, name.size());
    // The heading and the rows repeat the same widths, so a change to one format string needs the
    // same change in the other. The inner braces take name_width, the argument after the name.
    fmt::print(stdout, "{:>8} {:>8}  {:<6} {:>3} {:>7}  {:<{}} {:>8}\n", "offset", "size", "format",
               "key", "name_id", "name", name_width, "elements");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const mkn::record &r = rows[i].record;
        // These widths are minimums: an offset of nine digits is printed whole and pushes the rest
        // of its row to the right.
        fmt::print(stdout, "{:>8} {:>8}  {:<6} {:>3} {:>7}  {:<{}} {:>8}\n", rows[i].offset, r.size,
                   format_text(r.data_format), r.key_id, r.name_id, names[i], name_width,
                   r.element_count());
    }
}

}  // namespace

int list(const list_options &options) {
    read_standard_input_once("list", {{"--names", options.names.header}}, options.files);
    const std::optional<name_table> table = load_names(options.names);
    // With --json: one array of {"file", "records"}, one file or many, so
    // that a script reads any number of files alike.
    json documents = json::array();
    // The line naming each file is turned off for JSON, where it would break the document; each
    // object carries its file name instead.
    const int status = for_each_file(options.files, !options.as_json, [&](const std::string &path) {
        const loaded_blob blob = load_blob(path, options.range);
        warn_checksum(blob);
        const std::vector<row> rows = rows_of(blob, options.range.offset, table);
        if (options.as_json)
            documents.push_back({{"file", blob.name},
                                 {"byte_order", blob.opposite_order ? "opposite" : "host"},
                                 {"size", blob.size()},
                                 {"checksum", checksum_rule_name(blob.inspection.checksum_rule)},
                                 {"records", rows_json(rows, table.has_value())}});
        else
            print_rows(rows);
        // A file that could be loaded counts as a success, even after a checksum warning or with
        // no records to show.
        return 0;
    });
    // This runs whatever the status is, so the objects gathered are printed before a failure is
    // returned.
    if (options.as_json) {
        fmt::print(stdout, "{}\n", documents.dump(2));
        flush_stdout();
    }
    return status;
}

const command list_command = {"list", "One row per record of a blob",
                              declare<list_options, declare_list, list>};

}  // namespace mknt
