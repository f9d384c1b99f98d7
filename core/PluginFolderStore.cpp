/*
 * Keeps the folder the user chose for each plugin id, loaded once from a JSON file and rewritten
 * whole through JSONFile on each change. The parse helper turns the file's object into entries,
 * and the constructor and every write go through it, so both see the same rules. set and forget
 * pass an edit to change, which first reloads entries another copy has written, then applies the
 * edit and serializes the map.
 */
#include "core/PluginFolderStore.hpp"

#include "core/PluginId.hpp"
#include "core/StoredJSON.hpp"

namespace {

using StoredJSON::isBase64;

// Any value that is not an object made only of strings empties the whole map, so
// {"a":{"path":"/x","n":3}} gives no entries. An entry with a bad id, no "path" or a path that is
// not usable is skipped on its own, and the others are kept.
std::map<std::string, PluginFolderStore::Entry> parse(const std::optional<nlohmann::json>& loaded) {
    std::map<std::string, PluginFolderStore::Entry> entries;
    if (!loaded || !loaded->is_object()) return entries;
    // One value of another shape means the file was not written by us: trust none of it.
    for (const auto& [id, value] : loaded->items()) {
        if (!value.is_object()) return {};
        for (const auto& member : value) {
            if (!member.is_string()) return {};
        }
    }
    for (const auto& [id, value] : loaded->items()) {
        auto path = value.find("path");
        if (!PluginId::isValid(id) || path == value.end()) continue;
        const auto& text = path->get_ref<const std::string&>();
        // An absolute path, and one the system can be given whole.
        if (!text.starts_with("/") || text.find('\0') != std::string::npos) continue;
        PluginFolderStore::Entry entry{text, std::nullopt};
        if (auto bookmark = value.find("bookmark"); bookmark != value.end()) {
            const auto& base64 = bookmark->get_ref<const std::string&>();
            // A bookmark that is not Base64 is dropped, but the entry is still kept with its path.
            if (isBase64(base64)) entry.bookmark = base64;
        }
        entries.emplace(id, std::move(entry));
    }
    return entries;
}

}  // namespace

PluginFolderStore::PluginFolderStore(std::string path)
    : file_(std::move(path)), entries_(parse(file_.loadTracked())) {}

void PluginFolderStore::set(const std::string& id, const std::string& folder, std::optional<std::string> bookmark) {
    change([&](std::map<std::string, Entry>& entries) {
        // operator[] inserts or replaces, and the edit always reports a change, so the file is
        // rewritten even when the folder is the same.
        entries[id] = Entry{folder, std::move(bookmark)};
        return true;
    });
}

void PluginFolderStore::forget(const std::string& id) {
    // This skips a write when this copy has no entry for the id.
    if (!entries_.contains(id)) return;
    // If the newer file no longer holds the id, erase returns 0 and change writes nothing.
    change([&](std::map<std::string, Entry>& entries) { return entries.erase(id) != 0; });
}

void PluginFolderStore::change(const std::function<bool(std::map<std::string, Entry>&)>& edit) {
    // Returning nullopt from this callback leaves the file untouched.
    file_.update([&](const std::optional<nlohmann::json>& newer) -> std::optional<nlohmann::json> {
        // Another copy wrote the file: its entries, as a fresh start would load them.
        if (newer) entries_ = parse(newer);
        if (!edit(entries_)) return std::nullopt;
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [id, entry] : entries_) {
            // An absent bookmark is written as empty text.
            object[id] = {{"path", entry.path}, {"bookmark", entry.bookmark.value_or("")}};
        }
        return object;
    });
}
