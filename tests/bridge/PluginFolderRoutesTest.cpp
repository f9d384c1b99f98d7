// A plugin's folder through the Bridge: the checks every request passes, the
// panel that chooses the folder, its state as the disk changes, forgetting it
// and creating files in it; and the panel's wording through the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "core/PluginFolder.hpp"
#include "tests/support/BridgeHarness.hpp"
#include "tests/support/ConsoleProcess.hpp"

namespace fs = std::filesystem;

namespace {

// Drives the plugin-folder routes of a BridgeHarness with requests and checks the JSON answers,
// the panels the fake platform was asked to show, and the files left on disk. The helper state
// builds the usual answer of folder, files and missing. The helper choose queues an optional panel
// answer on the fake platform before posting to the choose route. Several tests call makeBridge to
// start a new run over the same temporary folder and store, so they check what a restart keeps. A
// parameterized suite covers places reached through links or secret folders, and the last test
// reads the panel events of the console process.
const std::string route = "/api/plugin-folder";
// The whole query string for the plugin most tests use; tests that need more parameters append
// them with &.
const std::string plugin = "?plugin=my-plugin";

// folder is the folder's own name as the routes answer it, or null when no folder can be used;
// files is a list of name and text objects; missing is true for a remembered folder that can no
// longer be reached.
nlohmann::json state(const nlohmann::json& folder, nlohmann::json files, bool missing) {
    return {{"folder", folder}, {"files", std::move(files)}, {"missing", missing}};
}

// The answer for a plugin with no folder chosen, or after forget; unlike a folder gone, missing is
// false.
const nlohmann::json noFolder = state(nullptr, nlohmann::json::array(), false);

// The answer is pushed before the request because the panel the route shows takes it from the fake
// platform's queue. With nullopt nothing is queued, and the tests expect that panel to come back
// cancelled. The query defaults to the plain plugin id, so callers can add a label.
Answer choose(BridgeHarness& h, std::optional<PanelResult> answer, const std::string& query = plugin) {
    if (answer) h.platform.panelAnswers.push_back(*answer);
    return h.request("POST", route + "/choose" + query);
}

// Every bad id answers 400 unknown plugin whatever the method and path, even for pairs that would
// otherwise be 404, so the id is checked before the route is matched. The bad ids are absent,
// empty, one letter, one with an upper-case letter, one ending in an escaped line break, and one
// of 41 characters (26 letters, 10 digits and abcde).
TEST(PluginFolderRoutes, ABadPluginIsNamedBeforeABadRoute) {
    BridgeHarness h;
    const std::string requests[][2] = {{"GET", route},        {"POST", route + "/choose"}, {"POST", route},
                                       {"PUT", route + "/x"}, {"DELETE", route + "/"},     {"GET", route + "/create"}};
    for (const char* query : {"", "?plugin=", "?plugin=a", "?plugin=My-plugin", "?plugin=my-plugin%0A",
                              "?plugin=abcdefghijklmnopqrstuvwxyz0123456789abcde"}) {
        for (const auto& [method, path] : requests) {
            Answer answer = h.request(method, path + query);
            EXPECT_EQ(answer.status, 400) << method << " " << path << query;
            EXPECT_EQ(answer.error(), "unknown plugin") << method << " " << path << query;
        }
    }
    // Forty characters is still an id.
    EXPECT_EQ(h.request("GET", route + "?plugin=abcdefghijklmnopqrstuvwxyz0123456789abcd").status, 200);
    // With a good id, a wrong method, an unknown or empty subpath, a trailing slash or a method no
    // route uses each answers 404.
    for (const auto& [method, path] : {std::pair{"GET", route + "/choose"}, std::pair{"POST", route},
                                       std::pair{"PUT", route + "/create"}, std::pair{"POST", route + "/other"},
                                       std::pair{"POST", route + "/"}, std::pair{"DELETE", route},
                                       std::pair{"PROPFIND", route}}) {
        Answer answer = h.request(method, path + plugin);
        EXPECT_EQ(answer.status, 404) << method << " " << path;
        EXPECT_EQ(answer.error(), "not found") << method << " " << path;
    }
    // None of the refused requests, the POSTs to choose among them, got as far as showing a panel.
    EXPECT_TRUE(h.platform.panelsShown.empty());
}

// The label is cleaned before it goes into the message. In the first label the escaped characters
// between the words are dropped, leaving MyPlugin. A 70-character label is cut to its first 60. An
// empty or absent label falls back to a plugin.
TEST(PluginFolderRoutes, ChoosingShowsThePluginInTheMessageAndAllowOnTheButton) {
    BridgeHarness h;
    for (const auto& [query, shown] :
         {std::pair<std::string, std::string>{plugin + "&label=My%0D%0APlug%E2%80%A8in%C2%85", "MyPlugin"},
          {plugin + "&label=" + std::string(70, 'x'), std::string(60, 'x')},
          {plugin + "&label=", "a plugin"},
          {plugin, "a plugin"}}) {
        EXPECT_EQ(choose(h, std::nullopt, query).json(),
                  nlohmann::json({{"folder", nullptr}, {"files", nlohmann::json::array()}, {"missing", false},
                                  {"cancelled", true}}));
        const PanelOptions& panel = h.platform.panelsShown.back();
        EXPECT_EQ(panel.message, "Allow " + appName() + " to use this folder for " + shown) << query;
        EXPECT_EQ(panel.acceptLabel, "Allow");
        EXPECT_EQ(panel.kind, PanelOptions::Kind::open);
        EXPECT_TRUE(panel.folders);
        EXPECT_FALSE(panel.files);
        EXPECT_FALSE(panel.multiple);
    }
}

TEST(PluginFolderRoutes, TheChosenFolderIsListedKeptOnCancelAndRemembered) {
    BridgeHarness h;
    h.dir.write("plugin/b.md", "bee");
    h.dir.write("plugin/A.md", "ay");
    h.dir.write("other/c.md", "sea");
    // The expected listing: names lose their .md, A comes before b, and the file in other is not
    // among them.
    nlohmann::json listed = nlohmann::json::parse(R"([{"name": "A", "text": "ay"}, {"name": "b", "text": "bee"}])");

    nlohmann::json chosen = state("plugin", listed, false);
    chosen["cancelled"] = false;
    // An accepted panel with one URL makes that folder the plugin's, and the answer lists it with
    // cancelled false.
    EXPECT_EQ(choose(h, PanelResult{true, {h.dir / "plugin"}}).json(), chosen);
    chosen["cancelled"] = true;
    // A panel answered as not chosen counts as cancelled even though it carries a URL, and the
    // answer still lists plugin.
    EXPECT_EQ(choose(h, PanelResult{false, {h.dir / "other"}}).json(), chosen);  // an earlier choice stays
    EXPECT_EQ(h.request("GET", route + plugin).json(), state("plugin", listed, false));
    // A folder whose name could not be answered as text is refused, and the earlier one stays.
    Answer notText = choose(h, PanelResult{true, {h.dir / "bad\xff"}});
    EXPECT_EQ(notText.status, 400);
    EXPECT_EQ(notText.error(), "the folder name is not valid UTF-8");
    EXPECT_EQ(h.request("GET", route + plugin).json(), state("plugin", listed, false));
    // Other plugins have folders of their own.
    EXPECT_EQ(h.request("GET", route + "?plugin=another").json(), noFolder);

    // A new run finds it through the store.
    h.makeBridge();
    // The new Bridge reloads the store, whose entries are keyed by plugin id and hold the full
    // path, while answers show only the folder's name.
    EXPECT_EQ(h.bridge->pluginFolders().entries().at("my-plugin").path, h.dir / "plugin");
    EXPECT_EQ(h.request("GET", route + plugin).json(), state("plugin", listed, false));
}

TEST(PluginFolderRoutes, ABookmarkFindsAMovedFolder) {
    BridgeHarness h;
    h.dir.write("moved/a.md", "ay");
    // The store is written before makeBridge so the new Bridge reads it; the stored path before is
    // never made.
    h.dir.write("data/Quillmarsh/plugin-folders.json",
                nlohmann::json{{"my-plugin", {{"path", h.dir / "before"}, {"bookmark", "QUJD"}}}}.dump());
    // The fake bookmark service resolves the stored bookmark to moved, so the listing answers
    // moved's name and files.
    h.bookmarks.leadsTo["QUJD"] = h.dir / "moved";
    h.makeBridge();
    EXPECT_EQ(h.request("GET", route + plugin).json(),
              state("moved", nlohmann::json::parse(R"([{"name": "a", "text": "ay"}])"), false));
}

TEST(PluginFolderRoutes, AFolderGoneIsMissingUntilForgotten) {
    BridgeHarness h;
    fs::create_directories(h.dir / "plugin");
    choose(h, PanelResult{true, {h.dir / "plugin"}});
    // Removing the folder leaves its entry in the store, so the listing answers missing rather
    // than noFolder.
    fs::remove(h.dir / "plugin");
    EXPECT_EQ(h.request("GET", route + plugin).json(), state(nullptr, nlohmann::json::array(), true));
    // A file in its place is no folder either, in this run or the next.
    h.dir.write("plugin", "a file");
    EXPECT_EQ(h.request("GET", route + plugin).json(), state(nullptr, nlohmann::json::array(), true));
    h.makeBridge();
    EXPECT_EQ(h.request("GET", route + plugin).json(), state(nullptr, nlohmann::json::array(), true));

    // Forget answers noFolder at once and empties the store, which is what turns missing back to
    // false.
    EXPECT_EQ(h.request("POST", route + "/forget" + plugin).json(), noFolder);
    EXPECT_EQ(h.request("GET", route + plugin).json(), noFolder);
    EXPECT_TRUE(h.bridge->pluginFolders().entries().empty());
}

// A remembered folder that is now a link, or really lies in a secret folder,
// answers as a folder gone: nothing of where it leads is listed or written.
struct PlaceCase {
    const char* name;
    // The folder holding "s.md", made inside the temporary folder.
    std::string target;
    // Makes the plugin's folder that place, in this run or for the next one.
    std::function<void(BridgeHarness& h)> arrange;
};

// GoogleTest prints a parameter through PrintTo, so a failure names the case instead of dumping
// its bytes.
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class PluginFolderRoutesPlace : public testing::TestWithParam<PlaceCase> {};

// Each case writes s.md under target and lets arrange point the plugin's folder at that place. It
// then checks twice, in this run and after a restart, that the folder answers as gone, that both
// creates refuse with 409, and that target still holds only s.md with its text unchanged.
TEST_P(PluginFolderRoutesPlace, IsMissingAndNeverListedOrWrittenInto) {
    BridgeHarness h;
    const std::string secret = h.dir.write(GetParam().target + "/s.md", "secret text");
    GetParam().arrange(h);
    const nlohmann::json gone = state(nullptr, nlohmann::json::array(), true);
    // makeBridge at the end of the first pass starts a new Bridge, so the second pass sees the
    // place as read back from the store.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "this run" : "the next run");
        Answer listed = h.request("GET", route + plugin);
        EXPECT_EQ(listed.json(), gone);
        // The raw body is searched too, so the text cannot appear under any key.
        EXPECT_EQ(listed.body.find("secret text"), std::string::npos);
        // name=s would make s.md, the name of the secret file, and name=new would make a file of
        // its own; both get 409, as though no folder had been chosen.
        Answer created = h.request("POST", route + "/create" + plugin + "&name=s", "plugin text");
        EXPECT_EQ(created.status, 409);
        EXPECT_EQ(created.error(), "choose the folder first");
        EXPECT_EQ(h.request("POST", route + "/create" + plugin + "&name=new", "plugin text").status, 409);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(secret).parent_path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"s.md"});
        EXPECT_EQ(TempDir::read(secret), "secret text");
        h.makeBridge();
    }
}

// The folder was chosen and listed, then replaced by a link to `target`.
std::function<void(BridgeHarness&)> chosenThenLinkedTo(std::string target) {
    return [target](BridgeHarness& h) {
        h.dir.write("plugin/p.md", "pea");
        choose(h, PanelResult{true, {h.dir / "plugin"}});
        // An ASSERT in a lambda returns from the lambda only, so a failed listing stops the
        // arrangement but not the test.
        ASSERT_EQ(h.request("GET", route + plugin).json()["files"].size(), 1u);
        // The store still names plugin, which from here on leads through the link.
        fs::remove_all(h.dir / "plugin");
        fs::create_directory_symlink(h.dir / target, h.dir / "plugin");
    };
}

// The store remembers `path` (and the bookmark "QUJD" leading to `bookmarked`, if given).
std::function<void(BridgeHarness&)> remembered(std::string path, std::string bookmarked = "") {
    // Writes the store as an earlier run would have and starts a new Bridge so it reads it; an
    // empty bookmarked leaves the entry without a bookmark.
    return [path, bookmarked](BridgeHarness& h) {
        nlohmann::json entry = {{"path", h.dir / path}};
        if (!bookmarked.empty()) {
            entry["bookmark"] = "QUJD";
            h.bookmarks.leadsTo["QUJD"] = h.dir / bookmarked;
        }
        h.dir.write("data/Quillmarsh/plugin-folders.json", nlohmann::json{{"my-plugin", entry}}.dump());
        h.makeBridge();
    };
}

// The cases are a link put in place after choosing, a link already there when the store is read, a
// secret folder chosen or remembered, and a bookmark leading to a link or into a secret folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginFolderRoutesPlace,
    testing::Values(PlaceCase{"ReplacedByALink", "S", chosenThenLinkedTo("S")},
                    PlaceCase{"ReplacedByALinkToSsh", ".ssh", chosenThenLinkedTo(".ssh")},
                    PlaceCase{"RememberedAsALink", "S",
                              [](BridgeHarness& h) {
                                  // The link exists before the new Bridge reads the store, so the
                                  // remembered path is a link from the start.
                                  fs::create_directory_symlink(h.dir / "S", h.dir / "plugin");
                                  remembered("plugin")(h);
                              }},
                    PlaceCase{"ChosenInASecretFolder", ".ssh",
                              [](BridgeHarness& h) { choose(h, PanelResult{true, {h.dir / ".ssh"}}); }},
                    PlaceCase{"RememberedInASecretFolder", ".gnupg/notes", remembered(".gnupg/notes")},
                    PlaceCase{"ABookmarkLeadingToALink", "S",
                              [](BridgeHarness& h) {
                                  // The bookmark leads to moved, itself a link to S; before is
                                  // never made.
                                  fs::create_directory_symlink(h.dir / "S", h.dir / "moved");
                                  remembered("before", "moved")(h);
                              }},
                    PlaceCase{"ABookmarkLeadingIntoASecretFolder", ".git", remembered("before", ".git")}),
    [](const auto& info) { return std::string(info.param.name); });

// A file in the folder replaced by a link to a file outside is neither read
// nor written through: the listing passes it by and a create takes another name.
TEST(PluginFolderRoutes, AFileReplacedByALinkIsNeitherReadNorWrittenThrough) {
    BridgeHarness h;
    h.dir.write("plugin/a.md", "ay");
    h.dir.write("plugin/notes.md", "mine");
    const std::string outside = h.dir.write("outside/o.md", "secret text");
    choose(h, PanelResult{true, {h.dir / "plugin"}});
    // notes.md becomes a link to a file outside only after the folder has been chosen.
    fs::remove(h.dir / "plugin/notes.md");
    fs::create_symlink(outside, h.dir / "plugin/notes.md");

    Answer listed = h.request("GET", route + plugin);
    // The listing passes the link by and lists only a.md.
    EXPECT_EQ(listed.json(), state("plugin", nlohmann::json::parse(R"([{"name": "a", "text": "ay"}])"), false));
    // The name notes is held by the link, so the create neither writes through it nor replaces it
    // but takes notes 2.md.
    EXPECT_EQ(h.request("POST", route + "/create" + plugin + "&name=notes", "plugin text").json(),
              nlohmann::json({{"name", "notes 2.md"}}));
    EXPECT_EQ(TempDir::read(outside), "secret text");
    EXPECT_TRUE(fs::is_symlink(h.dir / "plugin/notes.md"));
    EXPECT_EQ(TempDir::read(h.dir / "plugin/notes 2.md"), "plugin text");
}

TEST(PluginFolderRoutes, ForgettingAReachableFolderLeavesItsFiles) {
    BridgeHarness h;
    h.dir.write("plugin/a.md", "ay");
    choose(h, PanelResult{true, {h.dir / "plugin"}});
    EXPECT_EQ(h.request("POST", route + "/forget" + plugin).json(), noFolder);
    EXPECT_EQ(h.request("GET", route + plugin).json(), noFolder);
    // Forget drops only the remembered choice; a.md stays on disk with its text.
    EXPECT_EQ(TempDir::read(h.dir / "plugin/a.md"), "ay");
}

TEST(PluginFolderRoutes, CreatingNeedsAFolderAndATextThatFits) {
    BridgeHarness h;
    Answer before = h.request("POST", route + "/create" + plugin + "&name=notes", "text");
    EXPECT_EQ(before.status, 409);
    EXPECT_EQ(before.error(), "choose the folder first");

    fs::create_directories(h.dir / "plugin");
    choose(h, PanelResult{true, {h.dir / "plugin"}});
    // a%2Fb.MD is a/b.MD once unescaped; the slash comes out as a space and the name ends in .md,
    // giving a b.md.
    EXPECT_EQ(h.request("POST", route + "/create" + plugin + "&name=a%2Fb.MD", "first").json(),
              nlohmann::json({{"name", "a b.md"}}));
    // a%20b is a b, whose a b.md is now taken, so the create takes the next name, a b 2.md.
    EXPECT_EQ(h.request("POST", route + "/create" + plugin + "&name=a%20b", "second").json(),
              nlohmann::json({{"name", "a b 2.md"}}));
    EXPECT_EQ(h.request("POST", route + "/create" + plugin, "").json(), nlohmann::json({{"name", "Untitled.md"}}));
    EXPECT_EQ(TempDir::read(h.dir / "plugin/a b.md"), "first");
    EXPECT_EQ(TempDir::read(h.dir / "plugin/a b 2.md"), "second");

    Answer large =
        h.request("POST", route + "/create" + plugin + "&name=big", std::string(PluginFolder::fileMax + 1, 'x'));
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.error(), "file too large");
    Answer binary = h.request("POST", route + "/create" + plugin + "&name=bin", std::string("\xff\xfe", 2));
    EXPECT_EQ(binary.status, 400);
    EXPECT_EQ(binary.error(), "not UTF-8 text");
    // Three files, one for each accepted create; neither refusal wrote a file.
    EXPECT_EQ(h.request("GET", route + plugin).json()["files"].size(), 3u);
}

// --- the same through the console ---------------------------------------------------

TEST(PluginFoldersInTheConsole, ThePanelEventCarriesItsMessageAndButton) {
    TempDir home;
    fs::create_directories(home / "plugin");
    // Builds one request line for the console: its id, the route on the app's URL, POST, and the
    // token header written as {{TOKEN}}.
    auto line = [](int id, const std::string& path) {
        return nlohmann::json{{"id", id},
                              {"url", "lornwick://app" + path},
                              {"method", "POST"},
                              {"headers", {{"X-Quillmarsh-Token", "{{TOKEN}}"}}}}
            .dump();
    };
    nlohmann::json chosen = {{"panel", {{"chosen", true}, {"urls", {home / "plugin"}}}}};
    // The lines go in this order: the panel answer, the choose request labelled Daily notes, a
    // wait line, and a choose-file request that shows a second panel.
    auto run = runConsole(QUILLMARSH_CONSOLE, QUILLMARSH_EDITOR_DIR, home.path().string(),
                          {chosen.dump(), line(1, route + "/choose" + plugin + "&label=Daily%20notes"),
                           R"({"wait": true})", line(2, "/api/choose-file")});
    EXPECT_EQ(run.exitCode, 0);
    // The body of answer 1 is a JSON string, so it is parsed a second time to read folder.
    EXPECT_EQ(nlohmann::json::parse(run.answer(1)["body"].get<std::string>())["folder"], "plugin");
    std::vector<nlohmann::json> events;
    for (const auto& event : run.events()) {
        if (event["event"] == "panel") events.push_back(event);
    }
    // One panel event for each of the two requests.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["message"], "Allow " + appName() + " to use this folder for Daily notes");
    EXPECT_EQ(events[0]["accept"], "Allow");
    EXPECT_EQ(events[0]["folders"], true);
    // Other panels keep the platform's own button.
    EXPECT_EQ(events[1]["accept"], "");
}

}  // namespace
