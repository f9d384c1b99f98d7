#pragma once
// File handles ("f1", "f2", ...) of documents the user chose outside the open
// folder. The page names such a document only by its handle, never by path.
// Handles are added on io and never removed; any thread may read them.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/HeldFolder.hpp"

class FileHandles {
public:
    using Map = std::map<std::string, std::string>;

    // The handle of a path, registered when the path is new. The document's
    // folder is held as the path leads now, each time the user chooses it. On io.
    std::string handle(const std::string& path);
    // The folder of the handle's document as it was when last chosen, held
    // open; none for an unknown handle or a folder that could not be held.
    // Any thread.
    std::shared_ptr<const Files::HeldFolder> folderOf(const std::string& handle) const;
    // The handles as they are now. The map is replaced, never changed, when a
    // handle is added, so work moved to another queue shares it as it was
    // instead of copying it for every request. Any thread.
    std::shared_ptr<const Map> current() const;
    // {"file": handle, "location": path, "name": last component}. On io.
    nlohmann::json chosenFile(const std::string& path);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Map> handles_ = std::make_shared<const Map>();
    std::map<std::string, std::shared_ptr<const Files::HeldFolder>> folders_;
};
