#include "core/HeldFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/DocumentPlace.hpp"

namespace {

// A folder to name files in; needs no right to list it.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether every name of a relative path is one: not empty, "." or "..".
bool namesOnly(const std::string& relative) {
    std::size_t start = 0;
    while (true) {
        std::size_t slash = relative.find('/', start);
        std::string_view name = std::string_view(relative).substr(start, slash == std::string::npos ? std::string_view::npos : slash - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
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
    // Checked here: the folder walk would take "." and a ".." that stays inside.
    if (!namesOnly(relative)) {
        errno = ENOENT;
        return -1;
    }
    std::size_t slash = relative.rfind('/');
    int folder = fd_;
    if (slash != std::string::npos) {
        folder = openFolderBeneath(fd_, relative.substr(0, slash), O_PATH);
        if (folder < 0) {
            // A non-folder on the way stands where a folder was, as a link does.
            if (errno == ENOTDIR || errno == EXDEV) errno = ELOOP;
            return -1;
        }
    }
    std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    if (folder != fd_) ::close(folder);
    errno = error;
    return fd;
}

}  // namespace Files
