// The checks every page message passes before the program acts on it, and
// the title strip it may set.
#include "app/shell/PageMessage.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

const MessageSource editor{true, "lornwick://app/"};

// Checks a body with the accepted source and the handler name "quillmarsh" unless a test passes
// others.
PageMessage check(const json& body, const MessageSource& source = editor, const std::string& name = "quillmarsh") {
    return PageMessage::check(name, source, body);
}

// Builds count identical four-number rectangles, used to hit the hole limit: 64 pass and 65 are
// refused.
json holes(size_t count) {
    json list = json::array();
    for (size_t i = 0; i < count; ++i) list.push_back({0, 0, 10, 10});
    return list;
}

// The defaults are the accepted source and handler, so each row changes only the one thing it
// tests.
struct RefusedCase {
    const char* name;
    json body;
    MessageSource source = editor;
    std::string handler = "quillmarsh";
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> refusedCases() {
    json menu = {{"label", "File"}, {"items", json::array()}};
    return {
        {"OtherHandler", {{"open", "https://a.example/"}}, editor, "other"},
        {"SubFrame", {{"open", "https://a.example/"}}, {false, "lornwick://app/"}},
        {"ForeignOrigin", {{"open", "https://a.example/"}}, {true, "https://a.example/"}},
        {"NoOrigin", {{"open", "https://a.example/"}}, {true, ""}},
        {"NotAnObject", json::array({"open"})},
        {"NothingAtAll", json()},
        {"NoKey", json::object()},
        {"TwoKeys", {{"open", "https://a.example/"}, {"header", {{"height", 10}, {"holes", json::array()}}}}},
        {"UnknownKey", {{"title", "x"}}},
        {"MenusNotArray", {{"menus", menu}}},
        {"MenusOfNonObjects", {{"menus", json::array({menu, 3})}}},
        {"ThirteenMenus", {{"menus", json(std::vector<json>(13, menu))}}},
        {"HeaderNotObject", {{"header", 40}}},
        {"HeaderWithoutHoles", {{"header", {{"height", 40}}}}},
        {"HeaderHeightNotNumber", {{"header", {{"height", "40"}, {"holes", json::array()}}}}},
        {"HeaderHeightBoolean", {{"header", {{"height", true}, {"holes", json::array()}}}}},
        {"SixtyFiveHoles", {{"header", {{"height", 40}, {"holes", holes(65)}}}}},
        {"HoleNotArray", {{"header", {{"height", 40}, {"holes", json::array({5})}}}}},
        {"HoleWithText", {{"header", {{"height", 40}, {"holes", json::array({json::array({1, 2, "3", 4})})}}}}},
        {"OpenNotText", {{"open", 5}}},
        {"OpenFile", {{"open", "file:///etc/passwd"}}},
        {"OpenScript", {{"open", "javascript:alert(1)"}}},
        {"OpenLornwick", {{"open", "lornwick://app/"}}},
        {"OpenNoScheme", {{"open", "a.example/page"}}},
        {"OpenSpace", {{"open", "https://a.example/a b"}}},
        {"OpenBrokenEscape", {{"open", "https://a.example/%zz"}}},
        {"OpenTooLong", {{"open", "https://a.example/" + std::string(4096 - 18, 'a')}}},
        {"QuitFalse", {{"quit", false}}},
        {"QuitNotBoolean", {{"quit", "yes"}}},
        {"QuitFromASubFrame", {{"quit", true}}, {false, "lornwick://app/"}},
    };
}

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, AsAWhole) {
    const RefusedCase& c = GetParam();
    // The handler, source and body all come from the row, so each refusal reason is checked on its
    // own.
    EXPECT_EQ(PageMessage::check(c.handler, c.source, c.body).kind, PageMessage::Kind::refused);
}

// Each instantiated test is named after its row.
INSTANTIATE_TEST_SUITE_P(Messages, Refused, testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageMessage, MenusAreHandedOnWhole) {
    json menus = json::array();
    for (int i = 0; i < 12; ++i) menus.push_back({{"label", "M" + std::to_string(i)}, {"items", json::array()}});
    // Twelve menus are the most a message may carry, and they pass unchanged.
    auto message = check({{"menus", menus}});
    ASSERT_EQ(message.kind, PageMessage::Kind::menus);
    EXPECT_EQ(message.menus, menus);
    // Malformed menus inside are the menu bar's business, skipped one by one there.
    EXPECT_EQ(check({{"menus", json::array({json::object()})}}).kind, PageMessage::Kind::menus);
}

TEST(PageMessage, HeaderHeightIsClampedAndMalformedHolesDropped) {
    // Height is clamped to the range 0 to 120, so -5 gives 0 and 500 gives 120. A value inside the
    // range, even a fraction, is kept as sent.
    auto low = check({{"header", {{"height", -5}, {"holes", json::array()}}}});
    ASSERT_EQ(low.kind, PageMessage::Kind::header);
    EXPECT_EQ(low.header.height, 0);
    auto high = check({{"header", {{"height", 500}, {"holes", json::array()}}}});
    EXPECT_EQ(high.header.height, 120);
    auto fractional = check({{"header", {{"height", 38.5}, {"holes", holes(64)}}}});
    ASSERT_EQ(fractional.kind, PageMessage::Kind::header);
    EXPECT_EQ(fractional.header.height, 38.5);
    EXPECT_EQ(fractional.header.holes.size(), 64u);

    // Only the hole with exactly four numbers survives, and fractions are allowed. Holes of the
    // wrong length are dropped without refusing the message. A hole that is not an array, or that
    // holds text, refuses the whole message, as the refused cases show.
    auto mixed = check({{"header",
                         {{"height", 40},
                          {"holes", json::array({json::array({1, 2.5, 3, 4}), json::array({1, 2, 3}),
                                                 json::array({1, 2, 3, 4, 5}), json::array()})}}}});
    ASSERT_EQ(mixed.kind, PageMessage::Kind::header);
    ASSERT_EQ(mixed.header.holes.size(), 1u);
    EXPECT_EQ(mixed.header.holes[0], (HeaderRect{1, 2.5, 3, 4}));
}

TEST(PageMessage, OpenTakesWebAndMailLinksWithTheSchemeLowerCased) {
    struct Link {
        std::string sent, opened;
    };
    // Only the scheme is lowercased. The case of the path and any percent escapes are kept as
    // sent.
    const Link links[] = {
        {"https://a.example/page?q=1#top", "https://a.example/page?q=1#top"},
        {"HTTPS://a.example/Page", "https://a.example/Page"},
        {"Http://a.example/", "http://a.example/"},
        {"mailto:someone@a.example", "mailto:someone@a.example"},
        {"https://a.example/%C3%A9", "https://a.example/%C3%A9"},
    };
    for (const auto& link : links) {
        auto message = check({{"open", link.sent}});
        ASSERT_EQ(message.kind, PageMessage::Kind::open) << link.sent;
        EXPECT_EQ(message.url, link.opened);
    }
    // 18 + 4077 = 4095 characters are accepted, one fewer than the length that OpenTooLong
    // refuses.
    std::string longest = "https://a.example/" + std::string(4095 - 18, 'a');
    EXPECT_EQ(check({{"open", longest}}).kind, PageMessage::Kind::open);
}

TEST(PageMessage, QuitIsAskedWithTrue) {
    // Only true is accepted. The refused cases show that false and text are refused.
    EXPECT_EQ(check({{"quit", true}}).kind, PageMessage::Kind::quit);
}

TEST(HeaderArea, DragAreaIsTheStripOutsideItsHoles) {
    // The one hole covers x from 100 to 150 at the full strip height of 40. The strip and the hole
    // both include their start edge and exclude their end edge.
    HeaderArea area{40, {{100, 0, 50, 40}}};
    EXPECT_TRUE(area.isDragArea(10, 0));
    EXPECT_TRUE(area.isDragArea(10, 39.9));
    EXPECT_FALSE(area.isDragArea(10, 40));   // the strip's lower edge belongs to the page
    EXPECT_FALSE(area.isDragArea(10, -1));
    EXPECT_FALSE(area.isDragArea(120, 20));  // a hole
    EXPECT_TRUE(area.isDragArea(150, 20));   // just right of the hole
    // A default area has no height, so even the origin is not a drag area.
    EXPECT_FALSE(HeaderArea{}.isDragArea(0, 0));
}

}  // namespace
