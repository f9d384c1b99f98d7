// JSON nested far deeper than anything of ours, and stores that are no files
// of ours, sent or laid out by an attacker: every body is refused with a
// clear answer, every store loads as its defaults, and the program neither
// overflows a thread's stack nor waits for ever on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/support/BridgeHarness.hpp"

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr std::size_t deep = 100000;

std::string nestedArrays() { return "{\"x\":" + std::string(deep, '[') + std::string(deep, ']') + "}"; }

std::string nestedObjects() {
    std::string text;
    text.reserve(deep * 6 + deep + 1);
    for (std::size_t i = 0; i < deep; ++i) text += "{\"a\":";
    return text + "1" + std::string(deep, '}');
}

// --- request bodies ----------------------------------------------------------

class DeepBody : public testing::TestWithParam<const char*> {};

TEST_P(DeepBody, IsRefusedOnEveryJSONRoute) {
    BridgeHarness h;
    for (const std::string& body : {nestedArrays(), nestedObjects()}) {
        Answer answer = h.request("POST", GetParam(), body);
        if (GetParam() == std::string("/api/versions")) {
            // Its answer to any body it cannot read: a check of nothing.
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.json(), json::parse(R"({"versions": {}})"));
            continue;
        }
        EXPECT_EQ(answer.status, 400) << body.substr(0, 10);
        EXPECT_EQ(answer.error(), "the body nests deeper than 512 levels");
    }
    // The program is still there and answers.
    EXPECT_EQ(h.request("GET", "/api/settings").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Routes, DeepBody,
                         testing::Values("/api/autosave", "/api/autosave/rules", "/api/settings", "/api/session",
                                         "/api/recovery", "/api/recovery/clear", "/api/recovery/open",
                                         "/api/versions"),
                         [](const auto& info) {
                             std::string name = std::string(info.param).substr(5);
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

// --- stores --------------------------------------------------------------------

struct Hostile {
    const char* name;
    // Lays out the kind at `store`, a path below the test's folder.
    std::function<void(const TempDir& dir, const std::string& store)> make;
};

// The store's path with its folder made, for the kinds that are no file written there.
std::string placeFor(const TempDir& dir, const std::string& store) {
    fs::create_directories(fs::path(dir / store).parent_path());
    return dir / store;
}

const std::vector<Hostile> hostiles = {
    {"nestedArrays", [](const TempDir& dir, const std::string& store) { dir.write(store, nestedArrays()); }},
    {"nestedObjects", [](const TempDir& dir, const std::string& store) { dir.write(store, nestedObjects()); }},
    {"pipe",
     [](const TempDir& dir, const std::string& store) { ASSERT_EQ(::mkfifo(placeFor(dir, store).c_str(), 0600), 0); }},
    {"linkToEndlessDevice",
     [](const TempDir& dir, const std::string& store) { fs::create_symlink("/dev/zero", placeFor(dir, store)); }},
};

class DamagedStores : public testing::TestWithParam<Hostile> {};

TEST_P(DamagedStores, LoadAsDefaultsAndEveryRouteAnswers) {
    BridgeHarness h;
    const std::string support = h.dataHome() + "/Quillmarsh";
    for (const char* store : {"settings.json", "recent.json", "session.json", "autosave.json", "plugin-folders.json",
                              "image-folders.json", "update-check.json", "recovery/abcdef-1.json"}) {
        GetParam().make(h.dir, std::string("data/Quillmarsh/") + store);
    }
    // A launch on these stores: the constructor reads the first ones.
    h.makeBridge();
    h.bridge->tidyAtLaunch();
    h.bridge->io.sync([] {});

    EXPECT_EQ(h.request("GET", "/api/settings").json(), Settings::defaults());
    EXPECT_EQ(h.request("GET", "/api/recent").json(), json::parse(R"({"items": []})"));
    EXPECT_EQ(h.request("GET", "/api/session").json(), json::parse(R"({"exists": false})"));
    EXPECT_EQ(h.request("GET", "/api/autosave/rules").json()["rules"], json::array());
    EXPECT_EQ(h.request("GET", "/api/recovery").json(), json::parse(R"({"items": []})"));
    EXPECT_EQ(h.request("GET", "/api/recovery/text?id=abcdef-1").status, 404);
    EXPECT_EQ(h.request("POST", "/api/session/restore").json()["tabs"], json::array());
    h.bridge->io.sync([&] { EXPECT_TRUE(h.bridge->pluginFolders().entries().empty()); });
    // A picture's granted folders and the last update check are read per request.
    std::string loose = h.dir.write("loose/doc.md", "![](a.png)");
    std::string handle;
    h.bridge->io.sync([&] { handle = h.bridge->handles().handle(loose); });
    EXPECT_EQ(h.request("GET", "/api/image?file=" + handle + "&src=a.png").status, 403);
    EXPECT_EQ(h.request("POST", "/api/settings", R"({"updates": "off"})").status, 200);
    EXPECT_EQ(h.request("GET", "/api/update/check?auto=1").status, 200);

    // A change replaces the damaged store with a sound one.
    EXPECT_EQ(h.request("POST", "/api/settings", R"({"theme": "dark"})").json()["theme"], "dark");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(support + "/settings.json")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedStores, testing::ValuesIn(hostiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
