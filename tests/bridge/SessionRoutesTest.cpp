// The session endpoints: saving what is open, asking whether there is a
// session, and reopening it in a later launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "tests/support/BridgeHarness.hpp"

namespace fs = std::filesystem;

using Doc = SessionStore::Doc;
using Saved = SessionStore::Saved;

namespace {

// Drives the session routes through a BridgeHarness. A POST saves the open tabs, the active index,
// the views and the open folder to the session file. A GET answers whether a session with tabs
// exists and which tabs are missing. Restore reopens the folder and answers each tab by a path
// relative to it when inside, or by a file handle when outside. The helpers reach the Bridge on
// its io queue through sync to make handles, open or close the folder, or write a session as an
// earlier launch would, and stored reads the file back so tests check what was written.
std::string handleOn(BridgeHarness& h, const std::string& path) {
    std::string handle;
    h.bridge->io.sync([&] { handle = h.bridge->handles().handle(path); });
    return handle;
}

// Opens the folder as the page's Open Folder does; gives its real path.
std::string openFolder(BridgeHarness& h, const std::string& folder) {
    h.bridge->io.sync([&] { h.bridge->folder().open(folder); });
    // The real path, which is how the Bridge stores and answers the folder.
    return fs::canonical(folder).string();
}

void closeFolder(BridgeHarness& h) {
    h.bridge->io.sync([&] { h.bridge->folder().close(); });
}

// Writes the session file as an earlier launch left it.
void remember(BridgeHarness& h, const Saved& saved) {
    // Writes through the store's own save, so the file has the shape a launch writes.
    h.bridge->io.sync([&] { h.bridge->session().save(saved); });
}

Answer post(BridgeHarness& h, const nlohmann::json& body) { return h.request("POST", "/api/session", body.dump()); }

std::string sessionFile(BridgeHarness& h) { return h.bridge->session().path(); }

nlohmann::json stored(BridgeHarness& h) { return nlohmann::json::parse(TempDir::read(sessionFile(h))); }

nlohmann::json restore(BridgeHarness& h) {
    Answer answer = h.request("POST", "/api/session/restore");
    // The status is checked here so callers get only the JSON.
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
}

class SessionNotAnObject : public testing::TestWithParam<std::string> {};

TEST_P(SessionNotAnObject, IsRefusedAndNothingWritten) {
    BridgeHarness h;
    Answer answer = h.request("POST", "/api/session", GetParam());
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.error(), "session must be an object");
    EXPECT_FALSE(fs::exists(sessionFile(h)));
}

// Each body fails the object check: empty, not JSON, an array, no tabs, tabs not a list, or a tab
// that is not an object.
INSTANTIATE_TEST_SUITE_P(Session, SessionNotAnObject,
                         testing::Values("", "not json", R"([{"tabs": []}])", R"({"views": []})", R"({"tabs": {}})",
                                         R"({"tabs": [{"file": "f1"}, "f2"]})"));

TEST(Session, KeepsTheFirstHundredTabsWhateverFollows) {
    BridgeHarness h;
    h.dir.write("docs/keep.md", "x");
    std::string folder = openFolder(h, h.dir / "docs");
    nlohmann::json tabs = nlohmann::json::array();
    nlohmann::json views = nlohmann::json::array();
    for (int i = 0; i < 150; ++i) {
        tabs.push_back({{"path", "n" + std::to_string(i) + ".md"}});
        views.push_back({{"anchor", i}, {"head", i}, {"top", i}});
    }
    // Past the hundredth tab nothing is looked at, not even a path that leaves the folder.
    tabs[100] = {{"path", "../outside.md"}};
    Answer answer = post(h, {{"tabs", tabs}, {"active", 7}, {"views", views}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json(), nlohmann::json({{"saved", true}}));

    nlohmann::json file = stored(h);
    ASSERT_EQ(file["tabs"].size(), 100u);
    // Paths are stored as the folder's real path joined to the relative path, each with an empty
    // bookmark.
    EXPECT_EQ(file["tabs"][0], nlohmann::json({{"path", folder + "/n0.md"}, {"bookmark", ""}}));
    EXPECT_EQ(file["tabs"][99]["path"], folder + "/n99.md");
    // views is cut to the 100 tabs kept, and the folder is stored under its real path.
    EXPECT_EQ(file["views"].size(), 100u);
    EXPECT_EQ(file["active"], 7);
    EXPECT_EQ(file["folder"], nlohmann::json({{"path", folder}, {"bookmark", ""}}));
}

TEST(Session, SkipsUnknownHandlesAndCutsViewsToTheTabsKept) {
    BridgeHarness h;
    std::string first = h.dir.write("a.md", "x");
    std::string second = h.dir.write("b.md", "x");
    // The first tab keeps its handle and f99 is unknown and skipped. The third tab's path is not a
    // string, so it keeps its handle instead. active "1", being a string, is stored as 0. Views
    // are cut to the two tabs kept: head x becomes 0, a missing top becomes 0, and extra is
    // dropped.
    nlohmann::json body = {
        {"tabs", {{{"file", handleOn(h, first)}}, {{"file", "f99"}}, {{"path", 5}, {"file", handleOn(h, second)}}}},
        {"active", "1"},
        {"views",
         {{{"anchor", 5}, {"head", "x"}, {"extra", 1}}, {{"anchor", 1}, {"head", 2}, {"top", 3}}, {{"top", 9}}}}};
    ASSERT_EQ(post(h, body).status, 200);
    EXPECT_EQ(stored(h), nlohmann::json::parse(R"({
        "tabs": [{"path": ")" + first + R"(", "bookmark": ""}, {"path": ")" + second + R"(", "bookmark": ""}],
        "active": 0,
        "views": [{"anchor": 5, "head": 0, "top": 0}, {"anchor": 1, "head": 2, "top": 3}]})"));
}

struct ViewsCase {
    const char* name;
    nlohmann::json views;
    nlohmann::json expected;
};

void PrintTo(const ViewsCase& c, std::ostream* out) { *out << c.name; }

class SessionViews : public testing::TestWithParam<ViewsCase> {};

TEST_P(SessionViews, AreKeptOnlyAsAListOfObjects) {
    BridgeHarness h;
    std::string handle = handleOn(h, h.dir.write("a.md", "x"));
    nlohmann::json body = {{"tabs", {{{"file", handle}}, {{"file", handle}}}}};
    // A null views means the key is left out of the body.
    if (!GetParam().views.is_null()) body["views"] = GetParam().views;
    ASSERT_EQ(post(h, body).status, 200);
    EXPECT_EQ(stored(h)["views"], GetParam().expected);
}

// A views value that is not a list, or a list holding anything but objects, becomes an empty list;
// a short list is kept as it is, with missing fields as 0.
INSTANTIATE_TEST_SUITE_P(
    Session, SessionViews,
    testing::Values(ViewsCase{"Absent", nullptr, nlohmann::json::array()},
                    ViewsCase{"NotAList", {{"anchor", 1}}, nlohmann::json::array()},
                    ViewsCase{"TextAmongThem", {{{"anchor", 1}}, "x"}, nlohmann::json::array()},
                    ViewsCase{"FewerThanTabs", {{{"top", 4}}}, {{{"anchor", 0}, {"head", 0}, {"top", 4}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    bool folderOpen;
    std::string path;
    int status;
    std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class SessionRefusedPath : public testing::TestWithParam<RefusedCase> {};

TEST_P(SessionRefusedPath, FailsTheWholeRequestAndKeepsTheEarlierFile) {
    const RefusedCase& c = GetParam();
    BridgeHarness h;
    h.dir.write("docs/a.md", "x");
    std::string handle = handleOn(h, h.dir.write("b.md", "x"));
    // out.md inside docs is a link to b.md outside it.
    fs::create_symlink(h.dir / "b.md", h.dir / "docs/out.md");
    ASSERT_EQ(post(h, {{"tabs", {{{"file", handle}}}}}).status, 200);
    // The file from the first save, which the refused save must leave byte for byte.
    std::string before = TempDir::read(sessionFile(h));
    if (c.folderOpen) openFolder(h, h.dir / "docs");

    // The first tab is fine; the refusal of the second fails the whole save.
    Answer answer = post(h, {{"tabs", {{{"path", "a.md"}}, {{"path", c.path}}}}});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(TempDir::read(sessionFile(h)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionRefusedPath,
    testing::Values(RefusedCase{"NoFolderOpen", false, "a.md", 403, "no folder is open"},
                    RefusedCase{"LinkLeavesTheFolder", true, "out.md", 403, "path leaves the folder"},
                    RefusedCase{"NotMarkdown", true, "a.txt", 403, "only .md and .markdown files"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Session, ZeroTabsIsNoSessionButTheFolderIsReopened) {
    BridgeHarness h;
    // Before any save there is no session, and restore answers empty tabs and missing lists.
    EXPECT_EQ(h.request("GET", "/api/session").json(), nlohmann::json({{"exists", false}}));
    EXPECT_EQ(restore(h), nlohmann::json::parse(R"({"tabs": [], "missing": []})"));

    h.dir.write("docs/a.md", "x");
    std::string folder = openFolder(h, h.dir / "docs");
    // Saving no tabs keeps the folder alone, so GET still answers exists false.
    ASSERT_EQ(post(h, {{"tabs", nlohmann::json::array()}}).status, 200);
    EXPECT_EQ(h.request("GET", "/api/session").json(), nlohmann::json({{"exists", false}}));

    closeFolder(h);
    // Restore reopens the folder closed above, even though there are no tabs.
    nlohmann::json answer = restore(h);
    EXPECT_EQ(answer["folder"], folder);
    EXPECT_EQ(answer["tabs"], nlohmann::json::array());
    EXPECT_EQ(h.bridge->folder().current(), folder);
}

TEST(Session, GetListsTheTabsAndWhichAreGone) {
    BridgeHarness h;
    std::string kept = h.dir.write("kept.md", "x");
    std::string gone = h.dir.write("gone.md", "x");
    std::string nowAFolder = h.dir.write("folder.md", "x");
    ASSERT_EQ(post(h, {{"tabs",
                        {{{"file", handleOn(h, kept)}}, {{"file", handleOn(h, gone)}},
                         {{"file", handleOn(h, nowAFolder)}}}}})
                  .status,
              200);
    // gone.md is deleted and folder.md is replaced by a directory; both are reported missing, by
    // name and full location.
    fs::remove(gone);
    fs::remove(nowAFolder);
    fs::create_directory(nowAFolder);

    EXPECT_EQ(h.request("GET", "/api/session").json(), nlohmann::json({
        {"exists", true},
        {"folder", nullptr},
        {"tabs",
         {{{"name", "kept.md"}, {"location", kept}, {"missing", false}},
          {{"name", "gone.md"}, {"location", gone}, {"missing", true}},
          {{"name", "folder.md"}, {"location", nowAFolder}, {"missing", true}}}}}));
}

TEST(Session, RestoreAddressesDocumentsInsideByPathOutsideByHandle) {
    BridgeHarness h;
    std::string inside = h.dir.write("docs/notes/a.md", "x");
    std::string outside = h.dir.write("elsewhere/b.md", "x");
    std::string gone = h.dir / "docs/gone.md";
    // The stored session holds the folder, three tabs with gone.md never written, active 2 and one
    // view.
    remember(h, {Doc{h.dir / "docs", std::nullopt},
                 {{inside, std::nullopt}, {gone, std::nullopt}, {outside, std::nullopt}},
                 2,
                 {{1, 2, 3}}});
    std::string folder = fs::canonical(h.dir / "docs").string();

    nlohmann::json answer = restore(h);
    // gone.md is left out of tabs and listed in missing by its full path, while active and views
    // come back as stored.
    EXPECT_EQ(answer, nlohmann::json({
        {"folder", folder},
        {"tabs",
         {{{"path", "notes/a.md"}, {"name", "a.md"}, {"location", folder + "/notes/a.md"}},
          {{"file", "f1"}, {"name", "b.md"}, {"location", outside}}}},
        {"active", 2},
        {"views", {{{"anchor", 1}, {"head", 2}, {"top", 3}}}},
        {"missing", {gone}}}));
    // The handle is the one the document already has, on a second restore as on Open File.
    EXPECT_EQ(restore(h)["tabs"][1]["file"], "f1");
    EXPECT_EQ(handleOn(h, outside), "f1");
    // Open Recent remembers the folder reopened.
    EXPECT_EQ(h.request("GET", "/api/recent").json()["items"][0]["path"], h.dir / "docs");

    // One log line per restore with its counts, so two in all, and no message holds the temporary
    // folder's path.
    std::vector<std::string> messages = h.log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "session: reopened 2, missing 1"), 2);
    for (const std::string& message : messages) EXPECT_EQ(message.find(h.dir.path().string()), std::string::npos);
}

// Another program may put a link in a remembered document's place between
// two runs (a synced or unpacked folder): the tab does not follow it out.
TEST(Session, RestoreReportsDocumentsNowLinkedOutOfTheFolderAsMissing) {
    BridgeHarness h;
    std::string secret = h.dir.write("outside/secret.md", "outside secret");
    h.dir.write("outside/sub/b.md", "outside secret");
    std::string linked = h.dir.write("docs/a.md", "x");
    std::string throughFolder = h.dir.write("docs/sub/b.md", "x");
    std::string kept = h.dir.write("docs/kept.md", "x");
    std::string folder = fs::canonical(h.dir / "docs").string();
    remember(h, {Doc{h.dir / "docs", std::nullopt},
                 {{folder + "/a.md", std::nullopt}, {folder + "/sub/b.md", std::nullopt}, {folder + "/kept.md", std::nullopt}},
                 0,
                 {}});
    // a.md becomes a link to a file outside, and sub becomes a link to a folder outside.
    fs::remove(linked);
    fs::create_symlink(secret, linked);
    fs::remove_all(h.dir / "docs/sub");
    fs::create_directory_symlink(h.dir / "outside/sub", h.dir / "docs/sub");

    nlohmann::json answer = restore(h);
    // Only kept.md is reopened; the two linked tabs are missing, listed by their stored paths.
    EXPECT_EQ(answer["tabs"], nlohmann::json({{{"path", "kept.md"}, {"name", "kept.md"}, {"location", folder + "/kept.md"}}}));
    EXPECT_EQ(answer["missing"], nlohmann::json({folder + "/a.md", folder + "/sub/b.md"}));
    // No handle was made for either: the first one made now is the first of all.
    EXPECT_EQ(handleOn(h, h.dir.write("elsewhere/c.md", "x")), "f1");
}

TEST(Session, RestoreOfAFolderDeletedOpensNone) {
    BridgeHarness h;
    std::string outside = h.dir.write("b.md", "x");
    // docs was never made, so its tab a.md is missing while b.md outside still opens.
    remember(h, {Doc{h.dir / "docs", std::nullopt}, {{h.dir / "docs/a.md", std::nullopt}, {outside, std::nullopt}}, 0, {}});
    nlohmann::json answer = restore(h);
    EXPECT_EQ(answer["folder"], nullptr);
    EXPECT_EQ(answer["missing"], nlohmann::json({h.dir / "docs/a.md"}));
    EXPECT_EQ(answer["tabs"][0]["location"], outside);
    EXPECT_EQ(h.bridge->folder().current(), std::nullopt);
}

TEST(Session, RestoreFindsAMovedDocumentThroughItsBookmark) {
    BridgeHarness h;
    std::string moved = h.dir.write("new/place.md", "x");
    // The fake service resolves the stored bookmark to the moved file.
    h.bookmarks.leadsTo["QUJD"] = moved;
    // The bookmark wins over a stored path that holds another document now.
    std::string impostor = h.dir.write("old.md", "x");
    remember(h, {std::nullopt, {{impostor, "QUJD"}}, 0, {}});

    nlohmann::json answer = restore(h);
    // With no folder open, the moved document is answered by handle f1, under its new name.
    EXPECT_EQ(answer["tabs"], nlohmann::json({{{"file", "f1"}, {"name", "place.md"}, {"location", moved}}}));
    EXPECT_EQ(answer["missing"], nlohmann::json::array());
    EXPECT_EQ(answer["folder"], nullptr);
}

// Names on disk need not be UTF-8, but the page cannot be given such a name:
// those documents are reported missing, by the path the session kept, and the
// rest of the session is reopened; a folder found under such a name stays closed.
TEST(Session, RestoreReportsNamesThatAreNotUTF8AsMissing) {
    BridgeHarness h;
    h.dir.write("docs/caf\xE9.md", "x");
    std::string good = h.dir.write("docs/good.md", "x");
    // link.md is a link to the name that is not UTF-8, and the bookmark below leads to another
    // such name.
    fs::create_symlink("caf\xE9.md", h.dir / "docs/link.md");
    h.dir.write("other\xE9/a.md", "x");
    std::string elsewhere = h.dir.write("caf\xE9.md", "x");
    h.bookmarks.leadsTo["QUJD"] = elsewhere;
    h.bookmarks.leadsTo["QUJE"] = h.dir / "other\xE9";
    remember(h, {Doc{h.dir / "docs", std::nullopt},
                 {{h.dir / "docs/link.md", std::nullopt}, {h.dir / "moved.md", "QUJD"}, {good, std::nullopt}},
                 0,
                 {}});
    std::string folder = fs::canonical(h.dir / "docs").string();

    nlohmann::json answer = restore(h);
    EXPECT_EQ(answer["folder"], folder);
    EXPECT_EQ(answer["tabs"], nlohmann::json({{{"path", "good.md"}, {"name", "good.md"}, {"location", folder + "/good.md"}}}));
    // Both are missing by the paths the session kept, not by where they lead.
    EXPECT_EQ(answer["missing"], nlohmann::json({h.dir / "docs/link.md", h.dir / "moved.md"}));

    closeFolder(h);
    // Now the folder's bookmark leads to a name that is not UTF-8: no folder opens, yet the tab
    // still does.
    remember(h, {Doc{h.dir / "gone", "QUJE"}, {{good, std::nullopt}}, 0, {}});
    answer = restore(h);
    EXPECT_EQ(answer["folder"], nullptr);
    EXPECT_EQ(answer["tabs"][0]["location"], good);
}

}  // namespace
