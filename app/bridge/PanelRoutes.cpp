/*
 * Runs the open and save panels for the page and turns what the user picked into answers: a chosen
 * folder becomes the open folder; chosen documents get a scope, an Open Recent entry and a file
 * handle. Each request builds PanelOptions on io and passes a completion to runPanel; the
 * completion runs on io once the panel closes, and anything it throws becomes the error answer.
 * Checks that can refuse run before scopes, Open Recent or handles change.
 */
#include "app/bridge/PanelRoutes.hpp"

#include <sys/stat.h>

#include "core/PathNames.hpp"
#include "app/bridge/PanelRunner.hpp"
#include "app/bridge/ProgramName.hpp"
#include "core/BridgeError.hpp"
#include "core/Characters.hpp"
#include "core/Files.hpp"
#include "core/UTF8.hpp"

namespace {

// The longest name the save panel is given at first, in user-perceived characters.
constexpr std::size_t suggestedNameMax = 200;

}  // namespace

PanelRoutes::PanelRoutes(Responder& responder, Queue& io, Panels& panels, Bookmarks& bookmarks, OpenFolder& folder,
                         FileHandles& handles, Recent& recent)
    : responder_(responder),
      io_(io),
      panels_(panels),
      bookmarks_(bookmarks),
      folder_(folder),
      handles_(handles),
      recent_(recent) {}

void PanelRoutes::addRoutes(RouteTable& table) {
    table.add("POST", "/api/choose-folder", StartOn::io, [this](ApiRequest& request) { chooseFolder(request); });
    table.add("POST", "/api/choose-files", StartOn::io, [this](ApiRequest& request) { chooseFiles(request); });
    table.add("POST", "/api/choose-file", StartOn::io, [this](ApiRequest& request) { chooseFile(request); });
    table.add("POST", "/api/choose-save", StartOn::io, [this](ApiRequest& request) { chooseSave(request); });
}

void PanelRoutes::runPanel(const std::shared_ptr<SchemeTask>& task, PanelOptions options,
                           std::function<nlohmann::json(const PanelResult&)> completion) {
    ::runPanel(responder_, io_, panels_, task, std::move(options), std::move(completion));
}

// The "start" parameter when it names an absolute folder; else empty.
std::string PanelRoutes::startFolder(const ApiRequest& request) {
    const std::string* start = request.item("start");
    // Only a path starting with '/' counts; a relative or missing start, such as "docs", gives
    // empty and leaves the start to the panel.
    return start && start->starts_with("/") ? *start : std::string();
}

void PanelRoutes::chooseFolder(const ApiRequest& request) {
    PanelOptions options;
    options.files = false;
    options.folders = true;
    options.startFolder = startFolder(request);
    options.message = "Choose a folder of Markdown documents for " + appName();
    runPanel(request.task, options, [this](const PanelResult& result) -> nlohmann::json {
        if (result.chosen && !result.paths.empty()) {
            // Opening may refuse a name that is not UTF-8; the throw answers the request as an
            // error, and the folder open before stays open.
            folder_.open(result.paths.front());
            return {{"cancelled", false}, {"folder", result.paths.front()}};
        }
        // A cancel still answers the folder open now, or null when there is none.
        auto open = folder_.current();
        return {{"cancelled", true}, {"folder", open ? nlohmann::json(*open) : nlohmann::json(nullptr)}};
    });
}

void PanelRoutes::chooseFiles(const ApiRequest& request) {
    PanelOptions options;
    options.multiple = true;
    options.extensions = {"md", "markdown"};
    options.message = "Choose Markdown documents to open in " + appName();
    runPanel(request.task, options, [this](const PanelResult& result) -> nlohmann::json {
        if (!result.chosen || result.paths.empty()) return {{"cancelled", true}, {"files", nlohmann::json::array()}};
        // All before any: a refusal leaves none of them opened or remembered.
        // Handles never follow a link at the name: one chosen is followed now.
        std::vector<std::string> chosen;
        // Each path is resolved through a link at its name before the checks, so the checked path
        // is the one the handle gets.
        for (const auto& path : result.paths) chosen.push_back(Files::chosenThroughLink(path));
        for (const auto& path : chosen) UTF8::checkFileName(path);
        nlohmann::json files = nlohmann::json::array();
        for (const auto& path : chosen) {
            // For each file in the order chosen, its scope is entered before the bookmark is made
            // and the handle given.
            bookmarks_.enterScope(path);
            recent_.add("file", path, bookmarkOrNone(bookmarks_.make(path)));
            files.push_back(handles_.chosenFile(path));
        }
        return {{"cancelled", false}, {"files", files}};
    });
}

void PanelRoutes::chooseFile(const ApiRequest& request) {
    PanelOptions options;
    options.extensions = {"md", "markdown"};
    options.message = "Choose a Markdown document to open in " + appName();
    runPanel(request.task, options, [this](const PanelResult& result) -> nlohmann::json {
        if (!result.chosen || result.paths.empty()) return {{"cancelled", true}};
        const std::string path = Files::chosenThroughLink(result.paths.front());
        UTF8::checkFileName(path);
        bookmarks_.enterScope(path);
        recent_.add("file", path, bookmarkOrNone(bookmarks_.make(path)));
        // The handle's JSON gains "cancelled", so a success answer carries the same key a cancel
        // does.
        nlohmann::json answer = handles_.chosenFile(path);
        answer["cancelled"] = false;
        return answer;
    });
}

void PanelRoutes::chooseSave(const ApiRequest& request) {
    PanelOptions options;
    options.kind = PanelOptions::Kind::save;
    const std::string* name = request.item("name");
    // A given name is cut to 200 user-perceived characters; with none the panel suggests
    // "Untitled.md".
    options.suggestedName = name ? Characters::prefix(*name, suggestedNameMax) : "Untitled.md";
    options.extensions = {"md"};
    options.message = "Save the document as";
    // Beside the document (the page names its folder), else in the open
    // folder: never wherever the program happened to be started.
    options.startFolder = startFolder(request);
    // With no folder open either, the start stays empty.
    if (options.startFolder.empty()) options.startFolder = folder_.current().value_or("");
    runPanel(request.task, options, [this](const PanelResult& result) -> nlohmann::json {
        if (!result.chosen || result.paths.empty()) return {{"cancelled", true}};
        std::string path = result.paths.front();
        // A name the Markdown check refuses gains ".md", so "notes" becomes "notes.md"; the link
        // is resolved afterwards, following the final name.
        if (!Files::isMarkdown(PathNames::lastComponent(path))) path += ".md";
        path = Files::chosenThroughLink(path);
        UTF8::checkFileName(path);
        // Unlike the open panels, a save adds nothing to Open Recent.
        bookmarks_.enterScope(path);
        // Nothing is written here: the page saves through PUT /api/file with the handle.
        struct stat info;
        nlohmann::json answer = handles_.chosenFile(path);
        answer["cancelled"] = false;
        // stat reports any entry at the path and follows links, so "exists" is also true for a
        // folder or a link's target.
        answer["exists"] = ::stat(path.c_str(), &info) == 0;
        return answer;
    });
}
