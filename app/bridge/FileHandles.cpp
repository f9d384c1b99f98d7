/*
 * Gives each chosen path one handle and keeps its folder held open. The handle map is replaced
 * under the mutex and never changed in place, so readers holding an earlier map from current()
 * keep it unchanged.
 */
#include "app/bridge/FileHandles.hpp"

#include "core/PathNames.hpp"

std::string FileHandles::handle(const std::string& path) {
    // Opened before the lock: a slow disk holds up only this choice.
    auto folder = Files::HeldFolder::chosen(PathNames::folderOf(path));
    std::lock_guard lock(mutex_);
    // A path already known keeps its name, but its held folder is swapped for the one just opened.
    for (const auto& [name, known] : *handles_) {
        if (known != path) continue;
        folders_[name] = std::move(folder);
        return name;
    }
    // Handles are never removed here, so size + 1 is always new: with "f1" and "f2" known, the
    // next is "f3".
    std::string name = "f" + std::to_string(handles_->size() + 1);
    auto next = std::make_shared<Map>(*handles_);
    (*next)[name] = path;
    handles_ = std::move(next);
    folders_[name] = std::move(folder);
    return name;
}

std::shared_ptr<const Files::HeldFolder> FileHandles::folderOf(const std::string& handle) const {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(handle);
    return found == folders_.end() ? nullptr : found->second;
}

std::shared_ptr<const FileHandles::Map> FileHandles::current() const {
    std::lock_guard lock(mutex_);
    return handles_;
}

nlohmann::json FileHandles::chosenFile(const std::string& path) {
    return {{"file", handle(path)}, {"location", path}, {"name", PathNames::lastComponent(path)}};
}
