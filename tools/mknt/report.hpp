// What mknt prints on standard error, and the loop over several files.
//
// Every line on standard error comes from here, after standard output is
// flushed, so that the two streams interleave in the order things happened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io.hpp"

namespace mknt {

struct loaded_blob;

// The one place an error line is printed: "mknt: message", or with a
// command "mknt list: message".
void print_error(std::string_view message, std::string_view command = {}) noexcept;
// "mknt: where: warning: message".
void warn(std::string_view where, std::string_view message);
// "mknt: message": what is neither an error nor a warning.
void note(std::string_view message);

// A failed write to standard output: it ends the command, however many files
// are left, and is reported once.
class output_failure : public failure {
public:
    explicit output_failure(const std::string &message) : failure(status_bad_input, message) {}
};

// Flushes standard output; an output_failure when it cannot be written.
void flush_stdout();

// "1 record", "2 records".
std::string count_of(std::size_t n, std::string_view singular, std::string_view plural = {});

// A checksum rule (ox_mkn_checksum_*) as the library's enumeration names it,
// for JSON: "byte_sum", "word_sum", "both", or "none".
const char *checksum_rule_name(std::uint32_t rule);

// The checksum warning of list, dump and json: they show the records of a
// blob whose checksum does not hold, and say so.
void warn_checksum(const loaded_blob &blob);

// Runs each on every file in turn.  With several files and headers, each
// one's output starts with a "==> FILE <==" line (after an empty line but
// for the first); a failure is reported with the file's name and the others
// go on.  A usage error or a failed write to standard output ends the loop.
// Returns 1 when any failed, else 0.
int for_each_file(const std::vector<std::string> &files, bool headers,
                  const std::function<int(const std::string &)> &each);

}  // namespace mknt
