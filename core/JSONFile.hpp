#pragma once
// One small JSON document on disk holding a piece of remembered state. It never
// reports a failure: remembered state is a convenience, and losing it must
// never stop the editor. A missing or damaged file loads as nothing (the store
// then starts from its defaults); a failed save leaves the earlier file whole.
//
// Two copies of the program can share one support folder (each started
// without a session bus, so neither can hand over to the other), and each
// store keeps its own copy of its state. A store whose copies must not drop
// each other's changes therefore loads with loadTracked and changes with
// update: under a lock beside the file, the change is made on what the file
// holds now, read again whenever another process wrote it since. Stores that
// are one whole snapshot (the session, the update check's state) use plain
// save, and the last writer wins.
//
// One object is used from one thread at a time (the bridge's io queue); load
// and save, which keep nothing, may be called from anywhere.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "core/FileRead.hpp"

class JSONFile final {
public:
    // How long update waits for another process's write to end. Its holder
    // holds the lock for one small write; a lock held longer is a copy that
    // hangs, and the write then goes ahead without it rather than hang too.
    static constexpr std::chrono::milliseconds lockWaitDefault{5000};

    // Touches no file. A file larger than `maxBytes` counts as damaged.
    explicit JSONFile(std::string path, std::size_t maxBytes = FileRead::storeMax,
                      std::chrono::milliseconds lockWait = lockWaitDefault)
        : path_(std::move(path)), maxBytes_(maxBytes), lockWait_(lockWait) {}

    const std::string& path() const { return path_; }
    // The lock file beside the store: its path with ".lock" added. It is
    // never a temporary name, so no sweep of stale temporaries takes it.
    std::string lockPath() const { return path_ + ".lock"; }

    // The file's value when it can be read and parsed and its top level is an
    // object or an array; nothing otherwise. Read as FileRead reads: a link,
    // a pipe, a device or an oversized file is a damaged store, which is
    // logged, and which the next save replaces.
    std::optional<nlohmann::json> load() const;

    // Replaces the file with the value, indented and with sorted keys, private to
    // the user (0600, set on the new file before its first byte). Whatever was
    // at the path, a link included, is replaced, never written through or
    // changed. Makes the folder first if needed. Never throws.
    void save(const nlohmann::json& value) const noexcept;

    // load, remembering which file was read, so that update can tell
    // whether another process has written the store since.
    std::optional<nlohmann::json> loadTracked();

    // Makes `change` its change to the store, given what another process
    // wrote since this object last read or wrote the file: that value, or
    // nothing when the file is as this object left it (or is missing or
    // damaged: the caller's own copy then stands, and replaces it). The
    // change answers the value to save, or nothing to leave the file as it
    // is. All of it happens under an exclusive advisory lock (flock) on
    // lockPath(), made private to the user and never through a link, so the
    // other process's write is never made over. When the lock cannot be had
    // (the lock file is a link, a pipe or anything but a regular file, or a
    // process held it for longer than the wait) the change is made and saved
    // all the same, as before there was a lock, and the log says so. Never
    // throws: a change that throws saves nothing.
    using Change = std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>& newer)>;
    void update(const Change& change) noexcept;

private:
    // What tells one file at the path from another: all our writers replace
    // the file whole, so each write leaves a new file there.
    struct Look {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Look& other) const;
    };
    // The file at the path now, a link not followed; none when it cannot be told.
    static std::optional<Look> lookAt(const std::string& path);

    const std::string path_;
    const std::size_t maxBytes_;
    const std::chrono::milliseconds lockWait_;
    // The file as this object last read or wrote it; none when that is not
    // known, and the next update reads the file again.
    std::optional<Look> seen_;
};
