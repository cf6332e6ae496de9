// Captures what the library writes to the C library's standard output.
//
// The stream is flushed and its descriptor pointed at a temporary file for
// the capture's lifetime; finish() flushes again, restores the descriptor and
// returns every byte written in between, zero bytes included.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace testing_support {

class stdout_capture {
public:
    stdout_capture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        if (file_ != nullptr && saved_ >= 0) dup2(fileno(file_), STDOUT_FILENO);
    }

    ~stdout_capture() { finish(); }
    stdout_capture(const stdout_capture &) = delete;
    stdout_capture &operator=(const stdout_capture &) = delete;

    std::string finish() {
        std::string out;
        if (file_ == nullptr) return out;
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
        std::rewind(file_);
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, got);
        std::fclose(file_);
        file_ = nullptr;
        return out;
    }

private:
    std::FILE *file_ = nullptr;
    int saved_ = -1;
};

// Runs f and returns what it wrote to standard output.
template <typename F>
std::string captured_stdout(F &&f) {
    stdout_capture capture;
    std::forward<F>(f)();
    return capture.finish();
}

}  // namespace testing_support
