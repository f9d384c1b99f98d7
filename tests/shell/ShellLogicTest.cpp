// The small decisions around the page: scripts the menu runs, where
// navigations go, the no-network rules, and where the program's files are.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/NavigationPolicy.hpp"
#include "app/shell/NoNetworkRules.hpp"
#include "app/shell/PageScripts.hpp"
#include "app/shell/ProgramFolders.hpp"
#include "tests/support/TempDir.hpp"

namespace {

// Gives a script only for ids made of "m" followed by at least one digit, then digits and dots. A
// trailing dot is allowed, but spaces, letters and capitals are not. The id is placed inside
// single quotes in the script.
TEST(PageScripts, MenuRunOnlyForIdsOfDigitsAndDots) {
    EXPECT_EQ(PageScripts::menuRun("m1.2"),
              "window.Quillmarsh && window.Quillmarsh.menuRun && window.Quillmarsh.menuRun('m1.2')");
    EXPECT_TRUE(PageScripts::menuRun("m3"));
    EXPECT_TRUE(PageScripts::menuRun("m2.10."));
    for (const char* id : {"save", "m", "M1", "m1a", "m1');alert(1);('", "m1 ", " m1", ""}) {
        EXPECT_FALSE(PageScripts::menuRun(id)) << id;
    }
}

// allow and openExternally are the two expected outputs, and the first three fields form the
// request.
struct NavigationCase {
    const char* name;
    std::optional<std::string> url;
    bool linkClicked;
    bool hasTargetFrame;
    bool allow;
    bool openExternally;
};

void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.name; }

const NavigationCase navigationCases[] = {
    {"NoURL", std::nullopt, true, true, false, false},
    {"EditorPage", "lornwick://app/", false, true, true, false},
    {"EditorLinkClicked", "lornwick://app/web/other.html", true, true, true, false},
    {"ClickedWebLink", "https://a.example/", true, true, false, true},
    {"ClickedPlainWebLink", "http://a.example/", true, true, false, true},
    {"ClickedMailLink", "mailto:a@a.example", true, true, false, true},
    {"NewWindowWebLink", "https://a.example/", false, false, false, true},
    {"ScriptSetsLocation", "https://a.example/", false, true, false, false},
    {"ClickedFileLink", "file:///etc/passwd", true, true, false, false},
    {"ClickedDataLink", "data:text/html,hi", true, true, false, false},
    {"AboutBlank", "about:blank", false, true, false, false},
};

class Navigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, Decision) {
    const NavigationCase& c = GetParam();
    // The request is built from the URL, whether a link was clicked, and whether there is a target
    // frame.
    auto decided = NavigationPolicy::decide({c.url, c.linkClicked, c.hasTargetFrame});
    EXPECT_EQ(decided.allow, c.allow);
    EXPECT_EQ(decided.openExternally, c.openExternally);
}

INSTANTIATE_TEST_SUITE_P(Requests, Navigation, testing::ValuesIn(navigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only web and mail addresses go to the browser. The program's own pages, script URLs and a
// missing URL give false.
TEST(NavigationPolicy, NewWindowsNeverOpenAViewOnlyTheBrowser) {
    EXPECT_TRUE(NavigationPolicy::opensNewWindowExternally("https://a.example/"));
    EXPECT_TRUE(NavigationPolicy::opensNewWindowExternally("mailto:a@a.example"));
    EXPECT_FALSE(NavigationPolicy::opensNewWindowExternally("lornwick://app/"));
    EXPECT_FALSE(NavigationPolicy::opensNewWindowExternally("javascript:void(0)"));
    EXPECT_FALSE(NavigationPolicy::opensNewWindowExternally(std::nullopt));
}

TEST(NavigationPolicy, MailLinksGoOutWithoutRequestsToAttachFiles) {
    // Mail links lose any "attach" or "attachment" parameter, matched without regard to case and
    // after percent-decoding its name. The whole &-separated segment is dropped, even when the
    // parameter follows a semicolon. "?" disappears once nothing is left. Values, other names such
    // as "attachments", the fragment and non-mail URLs are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@a.example?subject=Hi&attach=/home/me/.ssh/id_rsa&body=x", "mailto:a@a.example?subject=Hi&body=x"},
        {"MAILTO:a@a.example?ATTACHMENT=%2Fetc%2Fpasswd", "MAILTO:a@a.example"},
        {"mailto:a@a.example?%61ttach=/k&cc=b@a.example#top", "mailto:a@a.example?cc=b@a.example#top"},
        {"mailto:a@a.example?subject=x;attach=/k&body=y", "mailto:a@a.example?body=y"},
        {"mailto:a@a.example?subject=attach%3D%2Fk&attachments=fine", "mailto:a@a.example?subject=attach%3D%2Fk&attachments=fine"},
        {"https://a.example/?attach=/k", "https://a.example/?attach=/k"},
        {"mailto:a@a.example", "mailto:a@a.example"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(NavigationPolicy::outgoing(url), expected) << url;
}

TEST(NoNetworkRules, BlockEveryKindOfLoadOfEveryWebAddress) {
    auto rules = nlohmann::json::parse(NoNetworkRules::text);
    ASSERT_EQ(rules.size(), 1u);
    const auto& trigger = rules[0]["trigger"];
    EXPECT_EQ(trigger["url-filter"], "^https?://");
    EXPECT_EQ(rules[0]["action"], (nlohmann::json{{"type", "block"}}));
    // Pictures included: an <img> pointing at a server would tell it a document was opened.
    std::set<std::string> types = trigger["resource-type"];
    // Comparing as a set checks the list of resource types without depending on their order.
    EXPECT_EQ(types, (std::set<std::string>{"document", "image", "style-sheet", "script", "font", "raw",
                                            "svg-document", "media", "popup", "ping", "fetch", "websocket",
                                            "other"}));
}

TEST(ProgramFolders, EditorBesideTheExecutable) {
    TempDir dir;
    std::string bin = dir / "prefix/bin";
    // Before the editor page exists on disk, no editor folder is found.
    EXPECT_FALSE(ProgramFolders::editor(bin));
    dir.write("prefix/share/quillmarsh/editor/web/index.html", "<!doctype html>");
    // The editor folder is share/quillmarsh/editor beside the bin folder, found once
    // web/index.html exists in it.
    EXPECT_EQ(ProgramFolders::editor(bin), dir / "prefix/share/quillmarsh/editor");
    EXPECT_FALSE(ProgramFolders::editor(""));
    // The web extensions path is lib/quillmarsh/web-extensions beside bin, and it is given even
    // though nothing was written there.
    EXPECT_EQ(ProgramFolders::webExtensions(bin), dir / "prefix/lib/quillmarsh/web-extensions");
}

}  // namespace
