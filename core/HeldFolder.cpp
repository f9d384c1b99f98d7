#include "core/HeldFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A folder to name files in; needs no right to list it.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens `name` in the folder `at` without following a link there; only a
// folder is kept (O_PATH with O_NOFOLLOW would otherwise open a link itself).
int openFolderIn(int at, const std::string& name) {
    int fd = ::openat(at, name.c_str(), folderFlags | O_NOFOLLOW);
    if (fd < 0) {
        // A link asked to be a folder without being followed answers "not a
        // folder"; say what it is.
        if (errno == ENOTDIR) errno = ELOOP;
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

}  // namespace

namespace Files {

std::shared_ptr<const HeldFolder> HeldFolder::hold(int fd) {
    if (fd < 0) return nullptr;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const HeldFolder>(new HeldFolder(fd, status.st_dev, status.st_ino));
}

std::shared_ptr<const HeldFolder> HeldFolder::chosen(const std::string& path) {
    if (path.empty()) return nullptr;
    return hold(::open(path.c_str(), folderFlags));
}

std::shared_ptr<const HeldFolder> HeldFolder::atReal(const std::string& real) {
    if (real.empty() || real.front() != '/') return nullptr;
    auto root = hold(::open("/", folderFlags));
    if (!root || real == "/") return root;
    return hold(root->openBelow(real.substr(1), folderFlags));
}

HeldFolder::~HeldFolder() { ::close(fd_); }

bool HeldFolder::is(const struct stat& found) const { return found.st_dev == device_ && found.st_ino == inode_; }

int HeldFolder::openBelow(const std::string& relative, int flags) const {
    int current = fd_;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = relative.find('/', start);
        bool last = slash == std::string::npos;
        std::string name = relative.substr(start, last ? std::string::npos : slash - start);
        int next = -1;
        if (name.empty() || name == "." || name == "..") {
            errno = ENOENT;
        } else if (last) {
            next = ::openat(current, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        } else {
            next = openFolderIn(current, name);
        }
        int error = errno;
        if (current != fd_) ::close(current);
        if (next < 0 || last) {
            errno = error;
            return next;
        }
        current = next;
        start = slash + 1;
    }
}

}  // namespace Files
