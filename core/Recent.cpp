#include "core/Recent.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "core/PathNames.hpp"
#include "core/UTF8.hpp"
#include "core/StoredJSON.hpp"

namespace {

using StoredJSON::isBase64;
using StoredJSON::stringMember;

std::vector<Recent::Item> parse(const std::optional<nlohmann::json>& loaded) {
    std::vector<Recent::Item> items;
    if (!loaded || !loaded->is_array()) return items;
    // One stray element means the file was not written by us: trust none of it.
    for (const auto& element : *loaded) {
        if (!element.is_object()) return {};
    }
    for (const auto& element : *loaded) {
        const std::string* kind = stringMember(element, "kind");
        const std::string* path = stringMember(element, "path");
        if (!kind || (*kind != "file" && *kind != "folder")) continue;
        if (!path || path->empty() || path->front() != '/' || !UTF8::isValid(*path)) continue;
        Recent::Item item{*kind, *path, std::nullopt};
        if (const std::string* bookmark = stringMember(element, "bookmark"); bookmark && isBase64(*bookmark)) {
            item.bookmark = *bookmark;
        }
        items.push_back(std::move(item));
        if (items.size() == Recent::max) break;
    }
    return items;
}

bool isMissing(const Recent::Item& item) {
    struct stat status {};
    if (::stat(item.path.c_str(), &status) != 0) return true;
    bool folder = S_ISDIR(status.st_mode);
    return item.kind == "folder" ? !folder : folder;
}

}  // namespace

Recent::Recent(std::string path) : file_(std::move(path)), items_(parse(file_.loadTracked())) {}

void Recent::add(const std::string& kind, const std::string& path, std::optional<std::string> bookmark) {
    // Such a path could not be written to the file, so it would stop every
    // later save of the list, nor listed for the page. Openers refuse these
    // names first; this keeps the list whole should one slip through.
    if (!UTF8::isValid(path)) return;
    change([&](std::vector<Item>& items) {
        std::erase_if(items, [&](const Item& item) { return item.kind == kind && item.path == path; });
        items.insert(items.begin(), Item{kind, path, std::move(bookmark)});
        if (items.size() > max) items.resize(max);
        return true;
    });
}

void Recent::remove(std::size_t index) {
    if (index >= items_.size()) return;
    // The page names the item by its place in the list it was shown, which
    // another copy's change may since have moved.
    const Item shown = items_[index];
    change([&](std::vector<Item>& items) {
        auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) {
            return item.kind == shown.kind && item.path == shown.path;
        });
        if (found == items.end()) return false;
        items.erase(found);
        return true;
    });
}

void Recent::clear() {
    change([](std::vector<Item>& items) {
        items.clear();
        return true;
    });
}

nlohmann::json Recent::listing() const {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const Item& item = items_[index];
        list.push_back({{"index", index},
                        {"kind", item.kind},
                        {"path", item.path},
                        {"name", PathNames::lastComponent(item.path)},
                        {"missing", isMissing(item)}});
    }
    return list;
}

void Recent::change(const std::function<bool(std::vector<Item>&)>& edit) {
    file_.update([&](const std::optional<nlohmann::json>& newer) -> std::optional<nlohmann::json> {
        // Another copy wrote the file: its list, as a fresh start would load it.
        if (newer) items_ = parse(newer);
        if (!edit(items_)) return std::nullopt;
        nlohmann::json list = nlohmann::json::array();
        for (const Item& item : items_) {
            list.push_back({{"kind", item.kind}, {"path", item.path}, {"bookmark", item.bookmark.value_or("")}});
        }
        return list;
    });
}
