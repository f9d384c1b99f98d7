/*
 * Lets a plugin, named by the "plugin" query item, use one folder the user allowed: show its
 * state, choose it by panel, forget it, or create a file in it, all through one prefix route
 * started on io. The store keeps each plugin's path and bookmark across runs; `pluginAccess_` maps
 * a plugin to the folder reached in this run, and letGo leaves that folder's scope and drops it
 * from the map. reach serves every route that needs the folder and holds it anew on each call, so
 * a folder gone since is looked up again from the store.
 */
#include "app/bridge/PluginFolderRoutes.hpp"

#include "app/bridge/PanelRunner.hpp"
#include "app/bridge/ProgramName.hpp"
#include "core/BridgeError.hpp"
#include "core/Characters.hpp"
#include "core/PathNames.hpp"
#include "core/Pattern.hpp"
#include "core/PluginFolder.hpp"
#include "core/UTF8.hpp"

namespace {

constexpr const char* prefix = "/api/plugin-folder";
// The longest plugin label the panel's message shows, in user-perceived characters.
constexpr std::size_t labelMax = 60;

std::string queryText(const ApiRequest& request, const char* name) {
    const std::string* given = request.item(name);
    return given ? *given : std::string();
}

// The label as one line the panel can show.
std::string panelLabel(const std::string& given) {
    // Removes line feed through carriage return, NEL and the line and paragraph separators before
    // the cut, so the cut counts only what the panel shows.
    static const Pattern lineBreaks(R"([\x{0A}-\x{0D}\x{85}\x{2028}\x{2029}])");
    return Characters::prefix(lineBreaks.replaceAll(given, ""), labelMax);
}

}  // namespace

PluginFolderRoutes::PluginFolderRoutes(Responder& responder, Queue& io, Panels& panels, Bookmarks& bookmarks,
                                       PluginFolderStore& store)
    : responder_(responder), io_(io), panels_(panels), bookmarks_(bookmarks), store_(store) {}

void PluginFolderRoutes::addRoutes(RouteTable& table) {
    table.addPrefix(anyMethod, prefix, StartOn::io, [this](ApiRequest& request) { route(request); });
}

void PluginFolderRoutes::route(const ApiRequest& request) {
    const std::string id = queryText(request, "plugin");
    // Checked before the path, so even a 404 needs a valid plugin id; a missing item is empty
    // text.
    if (!PluginFolder::validID(id)) throw BridgeError(400, "unknown plugin");
    const std::string base = prefix;
    if (request.method == "GET" && request.path == base) {
        return responder_.sendJSON(request.task, 200, state(id));
    }
    if (request.method == "POST" && request.path == base + "/choose") return choose(request, id);
    if (request.method == "POST" && request.path == base + "/forget") {
        // The scope is left before the stored entry goes, so forgetting leaves nothing reached for
        // the plugin.
        letGo(id);
        store_.forget(id);
        return responder_.sendJSON(request.task, 200, state(id));
    }
    if (request.method == "POST" && request.path == base + "/create") return create(request, id);
    throw BridgeError(404, "not found");
}

void PluginFolderRoutes::choose(const ApiRequest& request, const std::string& id) {
    std::string label = panelLabel(queryText(request, "label"));
    PanelOptions options;
    options.files = false;
    options.folders = true;
    options.multiple = false;
    options.message = "Allow " + appName() + " to use this folder for " + (label.empty() ? "a plugin" : label);
    options.acceptLabel = "Allow";
    runPanel(responder_, io_, panels_, request.task, options, [this, id](const PanelResult& result) {
        // A cancel answers the plugin's present state, so the folder allowed before is kept.
        if (!result.chosen || result.paths.empty()) {
            nlohmann::json answer = state(id);
            answer["cancelled"] = true;
            return answer;
        }
        const std::string& folder = result.paths.front();
        // Its name is answered to the page and its path stored as text.
        UTF8::checkFolderName(folder);
        // Only after the name check: a refusal keeps the earlier folder and its scope.
        letGo(id);
        bookmarks_.enterScope(folder);
        store_.set(id, folder, bookmarkOrNone(bookmarks_.make(folder)));
        pluginAccess_[id] = folder;
        nlohmann::json answer = state(id);
        answer["cancelled"] = false;
        return answer;
    });
}

void PluginFolderRoutes::create(const ApiRequest& request, const std::string& id) {
    auto reached = reach(id);
    // 409 when no folder was ever allowed or the stored one cannot be held now.
    if (!reached) throw BridgeError(409, "choose the folder first");
    // Creates through the held folder rather than the path, from the "name" item and the request
    // body; the name answered is the one PluginFolder::create returns.
    std::string name = PluginFolder::create(reached->folder, queryText(request, "name"), request.body);
    responder_.sendJSON(request.task, 200, {{"name", name}});
}

std::optional<PluginFolderRoutes::Reached> PluginFolderRoutes::reach(const std::string& id) {
    if (auto reached = pluginAccess_.find(id); reached != pluginAccess_.end()) {
        // A folder deleted or replaced since is not answered as present: the
        // remembered entry is tried again below, as in a new run.
        if (auto held = PluginFolder::hold(reached->second); held.isOpen()) {
            return Reached{reached->second, std::move(held)};
        }
        letGo(id);
    }
    auto entry = store_.entries().find(id);
    if (entry == store_.entries().end()) return std::nullopt;
    std::string folder = entry->second.path;
    bool scoped = false;
    if (entry->second.bookmark) {
        // A bookmark that does not resolve, or resolves to a path that is not UTF-8, leaves the
        // stored path in use with no scope entered.
        if (auto resolved = bookmarks_.resolve(*entry->second.bookmark); resolved && UTF8::isValid(*resolved)) {
            folder = *resolved;
            scoped = bookmarks_.enterScope(folder);
        }
    }
    auto held = PluginFolder::hold(folder);
    // On failure the scope just entered is left again and nothing is remembered, so the next call
    // retries from the store.
    if (!held.isOpen()) {
        if (scoped) bookmarks_.leaveScope(folder);
        return std::nullopt;
    }
    // Remembered only once held, so the next call tries this path first.
    pluginAccess_[id] = folder;
    return Reached{folder, std::move(held)};
}

void PluginFolderRoutes::letGo(const std::string& id) {
    auto reached = pluginAccess_.find(id);
    if (reached == pluginAccess_.end()) return;
    bookmarks_.leaveScope(reached->second);
    pluginAccess_.erase(reached);
}

nlohmann::json PluginFolderRoutes::state(const std::string& id) {
    if (auto reached = reach(id)) {
        return {{"folder", PathNames::lastComponent(reached->path)}, {"files", PluginFolder::listing(reached->folder)},
                {"missing", false}};
    }
    // "missing" is true when the store has an entry that could not be reached now, and false when
    // it has none.
    return {{"folder", nullptr}, {"files", nlohmann::json::array()}, {"missing", store_.entries().contains(id)}};
}
