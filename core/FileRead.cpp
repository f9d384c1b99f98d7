#include "core/FileRead.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileRead {

namespace {

// The regular file at `path`, opened for reading; -1 otherwise. O_NONBLOCK
// keeps the open of a pipe from waiting for a writer; O_NOFOLLOW refuses a
// link; the type is then judged on the descriptor, so nothing swapped in
// after the look is read.
int openRegular(const std::string& path, struct stat& status) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Up to `count` bytes from `fd`'s start; nothing on a read error.
std::optional<std::string> readUpTo(int fd, std::size_t count, std::size_t expected) {
    std::string bytes;
    bytes.reserve(std::min(count, expected));
    char buffer[65536];
    while (bytes.size() < count) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> all(const std::string& path, std::size_t maxBytes) {
    struct stat status;
    int fd = openRegular(path, status);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    if (static_cast<std::uint64_t>(status.st_size) <= maxBytes) {
        // One byte past the bound tells a file that grew since the look from one that fits.
        bytes = readUpTo(fd, maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1, static_cast<std::size_t>(status.st_size));
        if (bytes && bytes->size() > maxBytes) bytes.reset();
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> prefix(const std::string& path, std::size_t count) {
    struct stat status;
    int fd = openRegular(path, status);
    if (fd < 0) return std::nullopt;
    auto bytes = readUpTo(fd, count, static_cast<std::size_t>(status.st_size));
    ::close(fd);
    return bytes;
}

}  // namespace FileRead
