/*
 * Turns a request's query into what reads and saves need: the document's path, its place with the
 * folder held open, the key its file lock is found by, and the key that shared reads are grouped
 * under. A non-empty "file" always wins over "path", and reads take the file lock before
 * Files::ready.
 */
#include "app/bridge/DocumentAddress.hpp"

#include "app/bridge/ApiRequest.hpp"
#include "core/BridgeError.hpp"
#include "core/DocumentPlace.hpp"

namespace DocumentAddress {

const std::string* handleOf(const Query& query) {
    const std::string* file = queryItem(query, "file");
    return file && !file->empty() ? file : nullptr;
}

// An unknown handle is refused outright rather than falling back to "path", so a stale handle
// never reads some other document.
std::string path(const Query& query, const std::optional<std::string>& folder, const FileHandles::Map& handles) {
    if (const std::string* file = handleOf(query)) {
        auto found = handles.find(*file);
        // What lies there now is judged where it is opened (see place).
        if (found != handles.end()) return found->second;
        throw BridgeError(403, "unknown file handle (use Open File again)");
    }
    const std::string* relative = queryItem(query, "path");
    return Files::resolve(relative ? *relative : std::string(), folder);
}

Files::Place place(const Query& query, const std::optional<std::string>& folder, const FileHandles::Map& handles) {
    // The handle goes through path first, so an unknown handle throws the same 403 here.
    if (handleOf(query)) return Files::placeOutside(path(query, folder, handles));
    const std::string* relative = queryItem(query, "path");
    return Files::locate(relative ? *relative : std::string(), folder);
}

std::string lockKey(const Files::Place& place) {
    // A place without a name stands for itself; otherwise folder and name are joined, and the root
    // gives "/a.md" rather than "//a.md".
    if (place.name.empty()) return place.path;
    return place.folderPath == "/" ? "/" + place.name : place.folderPath + "/" + place.name;
}

std::string readKey(const Query& query) {
    // The prefixes keep a handle and a path with the same text from sharing a read.
    if (const std::string* file = handleOf(query)) return "f:" + *file;
    const std::string* relative = queryItem(query, "path");
    return "p:" + (relative ? *relative : std::string());
}

Files::Read readUnderLock(FileLocks& locks, const Files::Place& place) {
    // A save writing the document in place holds this lock: no read sees
    // half a document.
    auto lock = locks.of(lockKey(place));
    // The lock is held through the whole of Files::ready and released when the result is returned.
    std::lock_guard held(*lock);
    return Files::ready(place);
}

}  // namespace DocumentAddress
