// Runs a fuzz target over files without libFuzzer, so that every target's
// seed corpus and regression inputs also run in the ordinary test builds
// (native, cross builds, sanitizers).  Arguments are files or directories (every
// regular file in them, in name order).  Each input gets a generous time
// limit: a target that hangs, or whose work grows far faster than its input,
// fails the run instead of stalling it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

constexpr unsigned seconds_per_input = 60;

const char *current_input = "";

void on_alarm(int) {
    const char prefix[] = "replay: time limit exceeded on ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, current_input, std::char_traits<char>::length(current_input));
    (void)!write(2, "\n", 1);
    _exit(70);
}

bool run_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    current_input = path.c_str();
    alarm(seconds_per_input);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    alarm(0);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    signal(SIGALRM, on_alarm);
    std::size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> paths;
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto &entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) paths.push_back(entry.path().string());
            std::sort(paths.begin(), paths.end());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const std::string &path : paths) {
            if (!run_file(path)) return 1;
            ++inputs;
        }
    }
    if (inputs == 0) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    // Standard error: a target may have sent standard output elsewhere.
    std::fprintf(stderr, "replay: %zu inputs passed\n", inputs);
    return 0;
}
