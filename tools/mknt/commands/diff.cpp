#include "diff.hpp"

#include <CLI/CLI.hpp>

#include "../diff.hpp"

namespace mknt {

namespace {

void declare_diff(CLI::App &command, diff_options &o) {
    command.add_option("A", o.before, "The old blob")->required()->type_name("FILE");
    command.add_option("B", o.after, "The new blob")->required()->type_name("FILE");
    add_range(command, o.range);
    command.add_flag("--json", o.as_json, "The differences as JSON");
    add_key_file(command, o.key_file);
    command.footer(
        "Exit status, as diff(1) has it: 0 the blobs are equal, 1 they differ, 2 trouble (a "
        "file that cannot be read or is no blob, a usage error).");
}

}  // namespace

const command diff_command = {"diff", "Compare two blobs record by record",
                              declare<diff_options, declare_diff, diff>};

}  // namespace mknt
