#include "core/JSONFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/FileRead.hpp"
#include "core/FileWrite.hpp"
#include "core/JSONParse.hpp"
#include "core/LogFile.hpp"
#include "core/SysCalls.hpp"

namespace {

// Something is at the path (a link too): a read that then fails found a damaged store.
bool somethingAt(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

void lockLost(const std::string& why) { appLog().add("store: changed without its lock: " + why); }

// The exclusive lock on a store's lock file, for as long as it lives. Any
// process can open the file, so nothing in it is trusted: the open neither
// follows a link nor waits on a pipe, only a regular file is locked, and the
// lock is waited for only so long. An advisory lock of the kernel's, so a
// copy that is killed holding it leaves none behind.
class StoreLock {
public:
    StoreLock(const std::string& path, std::chrono::milliseconds wait) {
        auto& sys = sysCalls();
        int fd = sys.open(AT_FDCWD, path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0600);
        if (fd < 0) {
            lockLost(std::string("its lock file cannot be opened (") + std::strerror(errno) + ")");
            return;
        }
        struct stat status;
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            lockLost("its lock file is not a regular file");
            return;
        }
        // Holding it says nothing, but one left readable by others would let
        // anyone hold up every save.
        if ((status.st_mode & 07777) != 0600) sys.fchmod(fd, 0600);
        // The other holder is another copy of the program in the middle of
        // one small write: a short pause, growing, until it is done.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (sys.flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                return;
            }
            if (errno == EINTR) continue;
            const int error = errno;
            const auto now = std::chrono::steady_clock::now();
            if (error != EWOULDBLOCK || now >= deadline) {
                ::close(fd);
                lockLost(error == EWOULDBLOCK ? "another process held it for longer than the wait"
                                              : std::string("it cannot be taken (") + std::strerror(error) + ")");
                return;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
    // Closing the only descriptor of its open file description gives the lock up.
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

bool JSONFile::Look::operator==(const Look& other) const {
    if (exists != other.exists) return false;
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<JSONFile::Look> JSONFile::lookAt(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return Look{};
        return std::nullopt;
    }
    return Look{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

std::optional<nlohmann::json> JSONFile::load() const {
    auto bytes = FileRead::all(path_, maxBytes_);
    if (!bytes) {
        if (somethingAt(path_)) appLog().add("damaged store (not a readable file of ours): " + path_);
        return std::nullopt;
    }
    auto value = JSONParse::lenient(*bytes);
    if (!value.is_object() && !value.is_array()) {  // discarded parses included
        appLog().add("damaged store (not a JSON object or array): " + path_);
        return std::nullopt;
    }
    return value;
}

void JSONFile::save(const nlohmann::json& value) const noexcept {
    try {
        // A folder that cannot be made makes the write below fail as well.
        FileWrite::makeFolders(FileWrite::parentFolder(path_));
        // Indented; nlohmann's default object keeps its keys sorted. Text that is
        // not valid UTF-8 throws here, before the disk is touched.
        std::string text = value.dump(2) + "\n";
        FileWrite::atomicReplace(path_, text, 0600);
        // Also when the write failed: the earlier file is then made private,
        // which it should have been all along. Through a descriptor opened
        // without following a link, so that a link put at the store's place
        // never lends the mode to a file elsewhere.
        FileWrite::makePrivate(path_);
    } catch (...) {
        // Out of memory or a value that cannot be written as JSON: the file on
        // disk stays as it was.
    }
}

std::optional<nlohmann::json> JSONFile::loadTracked() {
    // Looked at on both sides of the read: a file replaced meanwhile may
    // have been read either way, and is read again at the next update.
    auto before = lookAt(path_);
    auto value = load();
    auto after = lookAt(path_);
    seen_ = before && after && *before == *after ? before : std::nullopt;
    return value;
}

void JSONFile::update(const Change& change) noexcept {
    try {
        // The lock file's folder is the store's: a folder that cannot be made
        // fails the lock and the save alike.
        FileWrite::makeFolders(FileWrite::parentFolder(path_));
        StoreLock lock(lockPath(), lockWait_);
        std::optional<nlohmann::json> newer;
        auto now = lookAt(path_);
        // The file this object last read or wrote holds nothing its own copy
        // lacks, and that copy may hold more: a change whose write failed.
        if (!seen_ || !now || !(*now == *seen_)) newer = loadTracked();
        if (auto value = change(newer)) save(*value);
        // Still under the lock: the file now is the one this object wrote,
        // or, when the write failed, the one its copy was just made from.
        seen_ = lookAt(path_);
    } catch (...) {
        // Out of memory, or a store's change that threw: nothing was saved,
        // and the file is read again next time.
        seen_.reset();
    }
}
