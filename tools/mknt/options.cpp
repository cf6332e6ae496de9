/*
 * Registers the options that commands share on a CLI11 command. Each option writes straight into
 * an object passed by reference, so that object must outlive the parse. Numbers and formats arrive
 * as strings and are converted in callbacks by the readers in numbers.hpp, whose problem text
 * becomes a CLI::ValidationError under the option's name. read_standard_input_once works on the
 * finished paths, so it belongs after parsing.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "blob.hpp"
#include "io.hpp"
#include "names.hpp"
#include "numbers.hpp"

namespace mknt {

namespace {

// A numeric option, read by read_number.  option: its long name, for the
// message.
template <class T>
CLI::Option *add_number(CLI::App &command, const std::string &names, T &target,
                        const std::string &help,
                        std::uint64_t most = std::numeric_limits<T>::max()) {
    // For "-n,--count" this gives "--count". Without a comma rfind returns npos, and adding 1
    // wraps to 0, so the whole string is kept.
    const std::string option = names.substr(names.rfind(',') + 1);
    return command
        .add_option_function<std::string>(
            names,
            [&target, option, most](const std::string &text) {
                const option_value<std::uint64_t> read = read_number(text, most);
                if (!read.value) throw CLI::ValidationError(option, read.problem);
                // The cast loses nothing as long as most is no larger than T can hold, which the
                // default ensures; a caller passing its own most must keep to that. On a bad value
                // the target is left untouched.
                target = static_cast<T>(*read.value);
            },
            help)
        ->type_name("N");
}

// An option that sets the most bytes read of one kind of input.
void add_limit(CLI::App &command, const std::string &name, input_limit &limit,
               const std::string &help) {
    // The callback runs during the parse, after this function has returned, so name is captured by
    // copy and only limit by reference.
    command
        .add_option_function<std::string>(
            name,
            [&limit, name](const std::string &text) {
                const option_value<std::uint64_t> read = read_number(text, UINT64_MAX);
                if (!read.value) throw CLI::ValidationError(name, read.problem);
                limit.most = *read.value;
            },
            help)
        ->type_name("N");
}

bool is_identifier(const std::string &text) {
    return !text.empty() &&
           (std::isalpha(static_cast<unsigned char>(text[0])) != 0 || text[0] == '_') &&
           std::all_of(text.begin(), text.end(), [](char c) {
               // The cast matters because isalnum is undefined for negative values other than EOF,
               // which a plain char can hold for bytes above 127.
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
           });
}

}  // namespace

void add_range(CLI::App &command, input_range &range) {
    add_number(command, "--offset", range.offset,
               "Where the blob starts in the file, in bytes (default 0)");
    command
        .add_option_function<std::string>(
            "--length",
            [&range](const std::string &text) {
                const option_value<std::uint64_t> read = read_number(text, UINT64_MAX);
                if (!read.value) throw CLI::ValidationError("--length", read.problem);
                // Assigned only when the option is given; otherwise range.length keeps the state
                // the caller set up, which the help text describes as reading to the end.
                range.length = *read.value;
            },
            "The most bytes from the offset that belong to the blob (default: to the end)")
        ->type_name("N");
}

void add_names(CLI::App &command, names_option &names) {
    command
        .add_option("--names", names.header, "C header whose name enumeration names the records")
        ->type_name("HEADER");
    command
        .add_option("--enum", names.enum_name,
                    "The enumeration's own type name: its last declaration gives the names")
        ->type_name("NAME");
    command.add_flag("--strict-names", names.strict,
                     "Exit 1, before any output, when the header's names draw a warning");
    add_limit(command, "--max-header", header_limit(),
              "The most bytes read of HEADER (default " + std::to_string(default_header_limit) +
                  ", 16 MiB)");
}

void add_json_limit(CLI::App &command) {
    add_limit(command, "--max-json", json_limit(),
              "The most bytes read of the document (default " + std::to_string(default_json_limit) +
                  ", 64 MiB)");
}

// One option takes both spellings. An identifier cannot start with a digit, so no number is
// mistaken for a name: x10 is a name, 0x10 is id 16. Anything else, such as 7up or empty text,
// goes to read_number and gets its message. Whether a name exists is not checked here but in
// resolve, once the header has been read.
void add_record_name(CLI::App &command, record_name &name, const std::string &help, bool required) {
    CLI::Option *option = command
                              .add_option_function<std::string>(
                                  "--name",
                                  [&name](const std::string &text) {
                                      if (is_identifier(text)) {
                                          name.name = text;
                                          return;
                                      }
                                      const option_value<std::uint64_t> read =
                                          read_number(text, 65535);
                                      if (!read.value)
                                          throw CLI::ValidationError("--name", read.problem);
                                      name.id = static_cast<std::uint16_t>(*read.value);
                                  },
                                  help)
                              ->type_name("ID|NAME");
    if (required) option->required();
}

// The option is required, so a successful parse always sets format and its initial value does not
// matter.
void add_format(CLI::App &command, ox::mkn::format &format) {
    command
        .add_option_function<std::string>(
            "--format",
            [&format](const std::string &text) {
                const option_value<ox::mkn::format> read = read_format(text);
                if (!read.value) throw CLI::ValidationError("--format", read.problem);
                format = *read.value;
            },
            "Format name (s16, f32, ...) or id")
        ->type_name("F")
        ->required();
}

void add_key_file(CLI::App &command, std::string &key_file) {
    command.add_option("--key-file", key_file, "The key of scrambled records (see mknt --help)")
        ->type_name("KEYFILE");
}

// Collects one phrase for each input given as "-", the plain files first, and stops the command
// when there are two or more, since the first reader would leave nothing for the next.
void read_standard_input_once(const char *command, std::initializer_list<named_input> inputs,
                              const std::vector<std::string> &files, const char *files_as) {
    std::vector<std::string> as;
    for (const std::string &file : files)
        if (file == "-") as.emplace_back(files_as);
    for (const named_input &input : inputs)
        if (input.path == "-") as.push_back(std::string("as ") + input.as);
    if (as.size() < 2) return;
    std::string list;
    for (std::size_t i = 0; i < as.size(); ++i) {
        // rfind with position 0 can match only at the start, so this is a prefix test. Named
        // inputs already begin with "as "; files_as may come without it.
        const std::string one = as[i].rfind("as ", 0) == 0 ? as[i] : "as " + as[i];
        // The last item is joined with "and", the ones between with commas: three uses read "as A,
        // as B and as C", and the message says "3 times" instead of "twice".
        list += (i == 0 ? "" : i + 1 == as.size() ? " and " : ", ") + one;
    }
    usage_error(std::string(command) + ": standard input (-) is named " +
                (as.size() == 2 ? "twice" : std::to_string(as.size()) + " times") + ", " + list +
                ", and can be read only once");
}

// Returns the option so that the caller can add further conditions to it.
CLI::Option *add_output(CLI::App &command, std::string &output, const std::string &help) {
    return command.add_option("-o,--output", output, help)->type_name("OUT");
}

}  // namespace mknt
