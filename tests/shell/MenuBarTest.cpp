// The menu bar built from the page's description: the fixed application
// menu, the Edit menu's placement, and what is skipped or cut.
#include "app/shell/MenuBar.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/Characters.hpp"

namespace {

using nlohmann::json;

// Flattens one level of items into their titles, writing each separator as "-" so an expected list
// shows where separators fall. Children of submenus are not walked.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.kind == MenuItem::Kind::separator ? "-" : item.title);
    return out;
}

// Lists the top-level menu titles in the order the bar holds them.
std::vector<std::string> menuTitles(const MenuBar& bar) {
    std::vector<std::string> out;
    for (const auto& menu : bar.menus) out.push_back(menu.title);
    return out;
}

// The standard Edit titles in the order the bar places them. The launch form checks them as the
// whole Edit menu, and the page-Edit test appends them after the page's own items.
const std::vector<std::string> editItems = {"Cut", "Copy", "Paste", "Select All"};

TEST(MenuBar, LaunchFormHasTheApplicationMenuAndTheStandardEditMenu) {
    // An empty menu list with false gives only the application menu, titled by the name passed
    // ("Q"), and the standard Edit menu.
    MenuBar bar = MenuBar::buildMainMenu(json::array(), "Q", false);
    ASSERT_EQ(menuTitles(bar), (std::vector<std::string>{"Q", "Edit"}));
    const auto& app = bar.menus[0].items;
    // The separator takes index 1, so Hide and Quit are checked at indexes 2 and 3.
    EXPECT_EQ(titles(app), (std::vector<std::string>{"About Q", "-", "Hide Q", "Quit Q"}));
    EXPECT_EQ(app[0].action, MenuAction::standardAbout);
    EXPECT_EQ(app[2].action, MenuAction::hide);
    EXPECT_EQ(app[2].key, (KeyEquivalent{"h", KeyEquivalent::command}));
    EXPECT_EQ(app[3].action, MenuAction::quit);
    EXPECT_EQ(app[3].key, (KeyEquivalent{"q", KeyEquivalent::command}));

    const auto& edit = bar.menus[1].items;
    EXPECT_EQ(titles(edit), editItems);
    // These arrays pair by index with editItems. Each standard Edit item carries the command
    // modifier with one lowercase letter.
    const MenuAction actions[] = {MenuAction::cut, MenuAction::copy, MenuAction::paste, MenuAction::selectAll};
    const char* keys[] = {"x", "c", "v", "a"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(edit[i].action, actions[i]);
        EXPECT_EQ(edit[i].key, (KeyEquivalent{keys[i], KeyEquivalent::command}));
    }
}

TEST(MenuBar, PageFormCallsIntoThePageAndKeepsItsMenusInOrder) {
    json menus = json::parse(R"([
        {"label": "File", "items": [{"label": "Open", "id": "m1.1", "key": "Cmd+O"}]},
        {"label": "View", "items": []},
        {"label": "Help", "items": [{"label": "Guide", "id": "m3.1"}]}
    ])");
    // With true, the page form adds the update and settings items to the application menu. The
    // page's menus follow the standard Edit menu in the order sent, and the empty View menu is
    // kept.
    MenuBar bar = MenuBar::buildMainMenu(menus, "Q", true);
    // The standard Edit menu sits at index 1 here only because the page sent no Edit menu of its
    // own.
    EXPECT_EQ(menuTitles(bar), (std::vector<std::string>{"Q", "Edit", "File", "View", "Help"}));
    const auto& app = bar.menus[0].items;
    EXPECT_EQ(titles(app),
              (std::vector<std::string>{"About Q", "Check for Updates\u2026", "-", "Settings\u2026", "-", "Hide Q",
                                        "Quit Q"}));
    EXPECT_EQ(app[0].action, MenuAction::showPageAbout);
    EXPECT_EQ(app[1].action, MenuAction::checkForUpdates);
    // The key is optional, so false means Check for Updates has no key equivalent.
    EXPECT_FALSE(app[1].key);
    EXPECT_EQ(app[3].action, MenuAction::showPageSettings);
    EXPECT_EQ(app[3].key, (KeyEquivalent{",", KeyEquivalent::command}));

    const auto& open = bar.menus[2].items.at(0);
    EXPECT_EQ(open.action, MenuAction::runPageMenu);
    EXPECT_EQ(open.pageId, "m1.1");
    // "Cmd+O" parses to the lowercase letter "o" with the command modifier.
    EXPECT_EQ(open.key, (KeyEquivalent{"o", KeyEquivalent::command}));
}

TEST(MenuBar, ThePagesEditMenuGetsTheStandardItemsAfterASeparator) {
    json menus = json::parse(R"([
        {"label": "File", "items": []},
        {"label": "Edit", "items": [{"label": "Undo", "id": "m2.1"}]}
    ])");
    MenuBar bar = MenuBar::buildMainMenu(menus, "Q", true);
    // The page sent "Edit", so no standard Edit menu is inserted after "Q". The page's Edit keeps
    // its place after File and takes in the standard items.
    EXPECT_EQ(menuTitles(bar), (std::vector<std::string>{"Q", "File", "Edit"}));
    std::vector<std::string> expected = {"Undo", "-"};
    expected.insert(expected.end(), editItems.begin(), editItems.end());
    // The page's items come first, then a separator, then all four standard items.
    EXPECT_EQ(titles(bar.menus[2].items), expected);
}

TEST(MenuBar, MalformedTopLevelMenusAreSkipped) {
    json menus = json::parse(R"([
        {"label": "NoItems"},
        {"items": []},
        {"label": 7, "items": []},
        {"label": "ItemsNotArray", "items": {}},
        {"label": "ItemsNotObjects", "items": [1]},
        {"label": "edit", "items": []},
        {"label": "Kept", "items": []}
    ])");
    // The first five entries are dropped because they lack a string label or an items array made
    // only of objects. A single non-object item, as in ItemsNotObjects, drops the whole menu.
    MenuBar bar = MenuBar::buildMainMenu(menus, "Q", true);
    // "edit" is not "Edit": it stays a menu of its own, and the standard one is inserted.
    EXPECT_EQ(menuTitles(bar), (std::vector<std::string>{"Q", "Edit", "edit", "Kept"}));
}

TEST(MenuBar, FillMenuSkipsEntriesWithoutLabelOrId) {
    json items = json::parse(R"([
        {"label": "NoId"},
        {"id": "m1"},
        {"label": "WithSubButNoId", "sub": [{"label": "Child", "id": "m1.1"}]},
        {"label": "NumericId", "id": 3},
        {"sep": "yes"},
        {"sep": true, "label": "ignored", "id": "m2"},
        {"label": "Kept", "id": "m3"}
    ])");
    std::vector<MenuItem> menu;
    // An item needs a string label and a string id. A sub list does not excuse a missing id, and a
    // numeric id does not count. "sep" must be the boolean true, and it then makes a separator
    // whatever label or id the entry also holds.
    MenuBar::fillMenu(items, menu, 0);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"-", "Kept"}));
}

TEST(MenuBar, ItemStates) {
    json items = json::parse(R"([
        {"label": "Plain", "id": "m1"},
        {"label": "Off", "id": "m2", "enabled": false, "checked": false},
        {"label": "On", "id": "m3", "enabled": "no", "checked": true},
        {"label": "NotABool", "id": "m4", "checked": 1, "key": "Cmd+Alt+K"}
    ])");
    std::vector<MenuItem> menu;
    MenuBar::fillMenu(items, menu, 0);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_FALSE(menu[0].checked);
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[1].checked, false);
    EXPECT_TRUE(menu[2].enabled);  // another type counts as the default
    EXPECT_EQ(menu[2].checked, true);
    // A checked value of 1 is not a boolean, so the item stays unchecked.
    EXPECT_FALSE(menu[3].checked);
    EXPECT_FALSE(menu[3].key);  // a key that does not parse leaves none
}

TEST(MenuBar, AtMostTwoHundredEntriesAndTitlesOfTwoHundredCharacters) {
    json items = json::array();
    // All 250 entries share the id "m1". Duplicate ids are not refused, and only the first 200
    // entries are kept.
    for (int i = 0; i < 250; ++i) items.push_back({{"label", "item " + std::to_string(i)}, {"id", "m1"}});
    std::vector<MenuItem> menu;
    MenuBar::fillMenu(items, menu, 0);
    ASSERT_EQ(menu.size(), 200u);
    EXPECT_EQ(menu.back().title, "item 199");

    // 300 characters of two code points each: the cut falls between characters.
    std::string label;
    for (int i = 0; i < 300; ++i) label += "e\u0301";
    menu.clear();
    // An empty "sub" array still makes a submenu, which is why submenuTitle is set here.
    MenuBar::fillMenu(json::array({{{"label", label}, {"id", "m1"}, {"sub", json::array()}}}), menu, 0);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(Characters::count(menu[0].title), 200u);
    // Cutting at 200 characters keeps 200 × 3 = 600 bytes, which is two thirds of the 900 bytes.
    EXPECT_EQ(menu[0].title.size(), label.size() * 2 / 3);
    EXPECT_EQ(menu[0].submenuTitle, label);  // the submenu keeps the whole label
}

TEST(MenuBar, SubmenusNestThreeLevelsAndTakeNoKey) {
    json items = json::parse(R"([
        {"label": "L1", "id": "m1", "key": "Cmd+K", "sub": [
            {"label": "L2", "id": "m1.1", "sub": [
                {"label": "L3", "id": "m1.1.1", "sub": [{"label": "L4", "id": "m1.1.1.1"}]},
                {"label": "Leaf", "id": "m1.1.2"}
            ]}
        ]},
        {"label": "SubOfNonObjects", "id": "m2", "sub": [1, 2]}
    ])");
    std::vector<MenuItem> menu;
    // Depth starts at 0. L1's children, L2's children and L3 make three nested levels, and L3's
    // own children are not read.
    MenuBar::fillMenu(items, menu, 0);
    ASSERT_EQ(menu.size(), 2u);
    const MenuItem& l1 = menu[0];
    EXPECT_EQ(l1.kind, MenuItem::Kind::submenu);
    EXPECT_EQ(l1.action, MenuAction::none);
    // A submenu takes neither an action nor the "Cmd+K" it declared.
    EXPECT_FALSE(l1.key);
    const MenuItem& l3 = l1.items.at(0).items.at(0);
    EXPECT_EQ(l3.title, "L3");
    EXPECT_EQ(l3.kind, MenuItem::Kind::submenu);
    EXPECT_TRUE(l3.items.empty());  // a fourth level is never filled
    // Leaf, a sibling of L3 at the third level, is still an ordinary command that carries its page
    // id.
    EXPECT_EQ(l1.items.at(0).items.at(1).pageId, "m1.1.2");

    // A "sub" that is not an array of objects makes an ordinary item.
    EXPECT_EQ(menu[1].kind, MenuItem::Kind::command);
    // [1, 2] is not an array of objects, so this entry becomes a command that keeps its id.
    EXPECT_EQ(menu[1].pageId, "m2");
}

// The keys the standard Edit items keep once the page has sent its menus,
// in the order Cut, Copy, Paste, Select All ("" for none).
std::vector<std::string> standardEditKeys(const MenuBar& bar) {
    // Only the top-level items of each menu are scanned. The standard Edit items always sit there,
    // so submenus need no walking.
    std::vector<std::string> keys;
    for (const auto& menu : bar.menus) {
        for (const auto& item : menu.items) {
            bool standard = item.action == MenuAction::cut || item.action == MenuAction::copy ||
                            item.action == MenuAction::paste || item.action == MenuAction::selectAll;
            // A key is rendered as its accelerator modifiers followed by the letter. A command key
            // gives "<Control>x", and an item without a key gives "".
            if (standard) keys.push_back(item.key ? item.key->acceleratorModifiers() + item.key->key : "");
        }
    }
    return keys;
}

TEST(MenuBar, KeysThePageDeclaresRunThePagesItemsNotTheStandardEditCommands) {
    // All four standard items are present and keep their command keys.
    const std::vector<std::string> allKept = {"<Control>x", "<Control>c", "<Control>v", "<Control>a"};
    struct Case {
        const char* what;
        const char* menus;
        std::vector<std::string> keys;
    };
    // In each row, a standard item whose key a page item also declares either disappears or loses
    // its key. It disappears only when the page's own Edit menu holds an item with the same title.
    // Otherwise it stays with an empty key, as Paste does in the third row.
    const Case cases[] = {
        {"launch form: nothing claimed", "[]", allKept},
        {"page's own Edit menu claims Select All and Copy under their titles: only the page's stay",
         R"([{"label": "Edit", "items": [{"label": "Select All", "id": "m2.1", "key": "Cmd+A"},
                                          {"label": "Copy", "id": "m2.2", "key": "Cmd+C"},
                                          {"label": "Undo", "id": "m2.3", "key": "Cmd+Z"}]}])",
         {"<Control>x", "<Control>v"}},
        {"a claim in another menu's submenu, or on a disabled item, still counts",
         R"([{"label": "Format", "items": [{"label": "More", "id": "m3", "sub": [
                {"label": "Paste Plain", "id": "m3.1", "key": "Cmd+V", "enabled": false}]}]}])",
         {"<Control>x", "<Control>c", "", "<Control>a"}},
        {"other modifiers on the same letter are other keys",
         R"([{"label": "Edit", "items": [{"label": "A", "id": "m2.1", "key": "Cmd+Shift+A"},
                                          {"label": "B", "id": "m2.2", "key": "Ctrl+A"},
                                          {"label": "C", "id": "m2.3", "key": "A"}]}])",
         allKept},
        {"a key that does not parse claims nothing",
         R"([{"label": "Edit", "items": [{"label": "A", "id": "m2.1", "key": "Cmd+Alt+A"}]}])", allKept},
        {"a submenu's own key is ignored, so it claims nothing",
         R"([{"label": "Edit", "items": [{"label": "S", "id": "m2", "key": "Cmd+A", "sub": []}]}])", allKept},
    };
    for (const auto& c : cases) {
        // Every case is built in the page form with the same application name.
        MenuBar bar = MenuBar::buildMainMenu(json::parse(c.menus), "Q", true);
        EXPECT_EQ(standardEditKeys(bar), c.keys) << c.what;
    }

    // The page's item keeps the key it declared, and the fixed application keys are untouched.
    MenuBar bar = MenuBar::buildMainMenu(
        json::parse(R"([{"label": "Edit", "items": [{"label": "Select All", "id": "m2.1", "key": "Cmd+A"}]}])"), "Q",
        true);
    // The page sent Edit, so it is the second menu, right after the application menu.
    const auto& edit = bar.menus.at(1);
    ASSERT_EQ(edit.title, "Edit");
    EXPECT_EQ(edit.items.at(0).key, (KeyEquivalent{"a", KeyEquivalent::command}));
    EXPECT_EQ(bar.menus[0].items.back().key, (KeyEquivalent{"q", KeyEquivalent::command}));
    // The standard Select All is gone because the page's item of that title took its key. The
    // other three standard items follow the separator.
    EXPECT_EQ(titles(edit.items), (std::vector<std::string>{"Select All", "-", "Cut", "Copy", "Paste"}));

    // A claiming item of another title, or in another menu, leaves the standard item in place for the mouse.
    for (const char* menus : {R"([{"label": "Edit", "items": [{"label": "Everything", "id": "m2.1", "key": "Cmd+A"}]}])",
                              R"([{"label": "Edit", "items": []},
                                  {"label": "View", "items": [{"label": "Select All", "id": "m3.1", "key": "Cmd+A"}]}])"}) {
        // In both bars the page's Edit menu is at index 1, and the standard Select All is its last
        // item.
        MenuBar other = MenuBar::buildMainMenu(json::parse(menus), "Q", true);
        const auto& items = other.menus.at(1).items;
        EXPECT_EQ(titles(items).back(), "Select All") << menus;
        // The item stays so it can be clicked, but its key now belongs to the page's item.
        EXPECT_FALSE(items.back().key.has_value()) << menus;
    }
}

// An accelerator acts as its key is pressed, ahead of keys typed before it
// that the page has not had yet. Only keys that touch no text stay the
// program's: Hide, and Quit before a page is there to act on it; and those
// with Super, which the page is never told of.
TEST(MenuBar, KeysThatActOnThePageAreLeftToIt) {
    // Save is a plain command, a.md is reached only through the Recent submenu, and the item
    // titled Super declares "Ctrl+Shift+K".
    json menus = json::parse(R"([{"label": "File", "items": [{"label": "Save", "id": "m1.4", "key": "Cmd+S"},
        {"label": "Recent", "id": "m1.3", "sub": [{"label": "a.md", "id": "m1.3.1", "key": "Cmd+1"}]},
        {"label": "Super", "id": "m1.5", "key": "Ctrl+Shift+K"}]}])");
    auto keysLeft = [](const MenuBar& bar) {
        std::vector<std::pair<std::string, bool>> out;
        // Recurses into every submenu, so keyed items nested at any depth are reported.
        std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
            for (const auto& item : items) {
                // Only items that have a key are recorded, depth first in menu order. The order of
                // the expected lists follows from this.
                if (item.key) out.emplace_back(item.title, item.keyToPage);
                walk(item.items);
            }
        };
        for (const auto& menu : bar.menus) walk(menu.items);
        return out;
    };
    using Left = std::vector<std::pair<std::string, bool>>;
    // In the launch form, Hide and Quit stay the program's, while the four Edit keys go to the
    // page.
    EXPECT_EQ(keysLeft(MenuBar::buildMainMenu(json::array(), "Q", false)),
              (Left{{"Hide Q", false}, {"Quit Q", false}, {"Cut", true}, {"Copy", true}, {"Paste", true},
                    {"Select All", true}}));
    // Once a page is there, Quit goes to the page but Hide does not. Of the page's own keyed
    // items, only the one with "Ctrl+Shift+K" stays the program's.
    EXPECT_EQ(keysLeft(MenuBar::buildMainMenu(menus, "Q", true)),
              (Left{{"Settings\u2026", true}, {"Hide Q", false}, {"Quit Q", true}, {"Cut", true}, {"Copy", true},
                    {"Paste", true}, {"Select All", true}, {"Save", true}, {"a.md", true}, {"Super", false}}));
}

}  // namespace
