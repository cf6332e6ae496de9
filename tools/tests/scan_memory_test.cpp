// `mknt scan` of a 64 MiB file whose first bytes are a false candidate
// claiming 3 GiB, its first record claiming 2 GiB: the file's size refutes
// the claim, so the scan holds its 1 MiB window and not the file.  The tool
// runs as a child of this small program and its peak resident memory is
// the child's rusage (which also counts this program's memory at the fork:
// a few MB).  Usage: mknt_scan_memory_test MKNT DIRECTORY; exit 0 when the
// peak is under the bound, 1 otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ox_mkn.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// The documented bound of the man page, 16 MiB; a sanitizer's runtime holds
// tens of MB of its own.
constexpr long bound_kib = (sanitized ? 96L : 16L) << 10;

bool write_file(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::uint8_t head[28] = {};
    const std::uint32_t magic = OX_MKN_MAGIC;
    const std::uint32_t claim = 3u << 30;
    const std::uint32_t record = 1u << 31;
    std::memcpy(head, &magic, 4);
    std::memcpy(head + 4, &claim, 4);
    std::memcpy(head + 24, &record, 4);
    // Zeros after the header, without writing them.
    const bool ok = ::ftruncate(fd, off_t{64} << 20) == 0 &&
                    ::pwrite(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MKNT DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[2]) + "/mknt-false-claim.bin";
    if (!write_file(path)) {
        std::perror(path.c_str());
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(argv[1], "mknt", "scan", path.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    const bool waited = ::wait4(child, &status, 0, &usage) == child;
    ::unlink(path.c_str());
    if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 1) {  // 1: no blob found
        std::fprintf(stderr, "mknt scan did not end with status 1 (status word %d)\n", status);
        return 1;
    }
    std::printf("mknt scan of 64 MiB with a 3 GiB claim first: peak %ld KiB (bound %ld KiB)\n",
                usage.ru_maxrss, bound_kib);
    return usage.ru_maxrss < bound_kib ? 0 : 1;
}
