/*
 * Formats the tool's messages and runs an action over a list of files, turning exceptions into
 * printed errors and one status. The printers flush standard output but ignore the result;
 * flush_stdout checks it and throws. for_each_file ends with that check, so a failed write
 * replaces the status gathered so far.
 */
#include "report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/core.h>

#include "blob.hpp"

namespace mknt {

// Both views are printed with an explicit length, since a string_view need not end in a null byte.
void print_error(std::string_view message, std::string_view command) noexcept {
    std::fflush(stdout);
    // The C library's printing, which throws nothing, so that main may report
    // anything that escapes a command with it.
    std::fprintf(stderr, "mknt%s%.*s: %.*s\n", command.empty() ? "" : " ",
                 static_cast<int>(command.size()), command.data(), static_cast<int>(message.size()),
                 message.data());
}

void warn(std::string_view where, std::string_view message) {
    std::fflush(stdout);
    fmt::print(stderr, "mknt: {}: warning: {}\n", where, message);
}

void note(std::string_view message) {
    std::fflush(stdout);
    fmt::print(stderr, "mknt: {}\n", message);
}

void flush_stdout() {
    // The stream's error flag stays set, so a write that failed earlier is caught even when this
    // flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw output_failure(std::string("standard output: cannot write: ") + std::strerror(errno));
}

// Only 1 is singular: 0 gives "0 records". Pass plural where adding "s" would be wrong.
std::string count_of(std::size_t n, std::string_view singular, std::string_view plural) {
    if (n == 1) return "1 " + std::string(singular);
    return std::to_string(n) + " " +
           (plural.empty() ? std::string(singular) + "s" : std::string(plural));
}

const char *checksum_rule_name(std::uint32_t rule) {
    switch (rule) {
    case ox_mkn_checksum_byte_sum:
        return "byte_sum";
    case ox_mkn_checksum_word_sum:
        return "word_sum";
    case ox_mkn_checksum_both:
        return "both";
    default:
        return "none";
    }
}

void warn_checksum(const loaded_blob &blob) {
    if (auto problem = checksum_problem(blob)) warn(blob.name, *problem);
}

int for_each_file(const std::vector<std::string> &files, bool headers,
                  const std::function<int(const std::string &)> &each) {
    int status = 0;
    bool first = true;
    for (const std::string &path : files) {
        if (headers && files.size() > 1) {
            fmt::print(stdout, "{}==> {} <==\n", first ? "" : "\n", display_name(path));
            first = false;
        }
        // output_failure derives from failure and carries status_bad_input, so its handler must
        // come first; otherwise the loop would report it as this file's error and go on.
        try {
            if (each(path) != 0) status = status_bad_input;
        } catch (const output_failure &) {
            throw;
        } catch (const failure &f) {
            if (f.status() == status_usage) throw;
            print_error(f.what());
            status = status_bad_input;
        } catch (const std::bad_alloc &) {
            print_error(display_name(path) + ": out of memory");
            status = status_bad_input;
        }
    }
    flush_stdout();
    return status;
}

}  // namespace mknt
