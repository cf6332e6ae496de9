// Captures what a call writes to the C library's standard output.  The
// process's real standard output is sent to /dev/null once, so that nothing
// a target prints floods the fuzzer's terminal; each capture points stdout
// at a memory stream for the length of one call.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

template <typename Call>
std::string capture_stdout(Call call) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    char *buffer = nullptr;
    std::size_t length = 0;
    FILE *memory = open_memstream(&buffer, &length);
    if (memory == nullptr) std::abort();
    std::fflush(stdout);
    FILE *saved = stdout;
    stdout = memory;
    call();
    stdout = saved;
    std::fclose(memory);
    std::string out(buffer, length);
    std::free(buffer);
    return out;
}

}  // namespace fuzz
