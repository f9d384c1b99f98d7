// Two copies of the program on one support folder (each started without a
// session bus, so neither hands over to the other): each copy holds its own
// store loaded from the same file, and a change saved by one must never drop
// what the other saved in the meantime.
#include "core/AutoSaveRules.hpp"
#include "core/JSONFile.hpp"
#include "core/PluginFolderStore.hpp"
#include "core/Recent.hpp"
#include "core/Settings.hpp"
#include "tests/support/FaultInjection.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;

// One copy's store, seen through what the tests need of it.
struct Copy {
    std::function<void()> firstChange;   // made by the copy that writes first
    std::function<void()> secondChange;  // made by the other one, loaded before the first change
    // The copy's own store as its file would hold it.
    std::function<json()> view;
};

struct TwoCopiesCase {
    const char* name;
    const char* file;
    const char* before;  // the file both copies load; nullptr: none yet
    std::function<Copy(const std::string& path)> open;
    json expected;  // the file once both changed
};

void PrintTo(const TwoCopiesCase& c, std::ostream* out) { *out << c.name; }

json recentView(const Recent& recent) {
    json list = json::array();
    for (const auto& item : recent.items()) {
        list.push_back({{"kind", item.kind}, {"path", item.path}, {"bookmark", item.bookmark.value_or("")}});
    }
    return list;
}

json recentItem(const std::string& path) { return {{"kind", "file"}, {"path", path}, {"bookmark", ""}}; }

json settingsWith(const json& changes) {
    json values = Settings::defaults();
    values.update(changes);
    return values;
}

Copy settingsCopy(const std::string& path) {
    auto store = std::make_shared<Settings>(path, "1.0.0");
    return {[store] { store->update({{"theme", "dark"}}); },
            [store] { store->update({{"textSize", "large"}}); },
            [store] { return store->values(); }};
}

Copy recentCopy(const std::string& path, std::function<void(Recent&)> second) {
    auto store = std::make_shared<Recent>(path);
    return {[store] { store->add("file", "/x.md"); },
            [store, second] { second(*store); },
            [store] { return recentView(*store); }};
}

Copy autosaveCopy(const std::string& path, std::function<void(AutoSaveRules&)> second) {
    auto store = std::make_shared<AutoSaveRules>(path, nullptr);
    return {[store] { store->set("folder", "/b", true); },
            [store, second] { second(*store); },
            [store] {
                json object = json::object();
                for (const auto& [key, on] : store->items()) object[key] = on;
                return object;
            }};
}

Copy pluginFoldersCopy(const std::string& path, std::function<void(PluginFolderStore&)> second) {
    auto store = std::make_shared<PluginFolderStore>(path);
    return {[store] { store->set("one", "/home/u/one", "QUJD"); },
            [store, second] { second(*store); },
            [store] {
                json object = json::object();
                for (const auto& [id, entry] : store->entries()) {
                    object[id] = {{"path", entry.path}, {"bookmark", entry.bookmark.value_or("")}};
                }
                return object;
            }};
}

// The lock of a store as another copy holds it during its write: through a
// descriptor of its own, so that it conflicts with every lock this process takes.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) release();
    }
    ~LockHeldElsewhere() { release(); }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
    bool isHeld() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class TwoCopies : public testing::TestWithParam<TwoCopiesCase> {};

TEST_P(TwoCopies, EachChangeIsMadeOnTopOfTheOthers) {
    const TwoCopiesCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / c.file;
    if (c.before) dir.write(c.file, c.before);
    Copy first = c.open(path);
    Copy second = c.open(path);

    first.firstChange();
    second.secondChange();

    EXPECT_EQ(JSONFile(path).load(), c.expected);
    // The copy that wrote last holds what it wrote, the other's change included.
    EXPECT_EQ(second.view(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, TwoCopies,
    testing::Values(
        TwoCopiesCase{"SettingsOfOtherKeys", "settings.json", nullptr, settingsCopy,
                      settingsWith({{"theme", "dark"}, {"textSize", "large"}})},
        TwoCopiesCase{"RecentAdds", "recent.json", nullptr,
                      [](const std::string& path) {
                          return recentCopy(path, [](Recent& recent) { recent.add("file", "/y.md"); });
                      },
                      json{recentItem("/y.md"), recentItem("/x.md")}},
        // The index is where the item stood in the list this copy showed;
        // the other copy's add has moved it since.
        TwoCopiesCase{"RecentRemovesTheItemItShowedNotThePlace", "recent.json",
                      R"([{"kind": "file", "path": "/p.md"}, {"kind": "file", "path": "/q.md"}])",
                      [](const std::string& path) {
                          return recentCopy(path, [](Recent& recent) { recent.remove(1); });
                      },
                      json{recentItem("/x.md"), recentItem("/p.md")}},
        TwoCopiesCase{"RecentClearsWhatTheOtherAdded", "recent.json", nullptr,
                      [](const std::string& path) { return recentCopy(path, [](Recent& recent) { recent.clear(); }); },
                      json::array()},
        TwoCopiesCase{"AutoSaveRulesSet", "autosave.json", nullptr,
                      [](const std::string& path) {
                          return autosaveCopy(path, [](AutoSaveRules& rules) { rules.set("file", "/a.md", false); });
                      },
                      json{{"file:/a.md", false}, {"folder:/b", true}}},
        TwoCopiesCase{"AutoSaveRulesRemoved", "autosave.json", R"({"file:/old.md": true})",
                      [](const std::string& path) {
                          return autosaveCopy(path, [](AutoSaveRules& rules) { rules.change("file:/old.md", {}); });
                      },
                      json{{"folder:/b", true}}},
        TwoCopiesCase{"PluginFoldersSet", "plugin-folders.json", nullptr,
                      [](const std::string& path) {
                          return pluginFoldersCopy(path, [](PluginFolderStore& store) {
                              store.set("two", "/home/u/two", std::nullopt);
                          });
                      },
                      json{{"one", {{"path", "/home/u/one"}, {"bookmark", "QUJD"}}},
                           {"two", {{"path", "/home/u/two"}, {"bookmark", ""}}}}},
        TwoCopiesCase{"PluginFoldersForgotten", "plugin-folders.json", R"({"old": {"path": "/home/u/old"}})",
                      [](const std::string& path) {
                          return pluginFoldersCopy(path, [](PluginFolderStore& store) { store.forget("old"); });
                      },
                      json{{"one", {{"path", "/home/u/one"}, {"bookmark", "QUJD"}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedStores, AChangeThatCouldNotBeWrittenGoesOutWithTheNextOne) {
    // Only a file another copy changed is read again: this copy's own list,
    // which holds the change its failed write could not keep, is otherwise
    // what the next write starts from.
    TempDir dir;
    Recent recent(dir / "recent.json");
    {
        FaultInjection fail(SysCall::rename, 1, EIO);
        recent.add("file", "/x.md");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "recent.json"));
    recent.add("file", "/y.md");

    EXPECT_EQ(JSONFile(dir / "recent.json").load(), (json{recentItem("/y.md"), recentItem("/x.md")}));
}

TEST(SharedStores, AWriterWaitsForTheLockAndWritesOnTopOfWhatItsHolderWrote) {
    TempDir dir;
    const std::string path = dir / "settings.json";
    Settings waiting(path, "1.0.0");

    // A second attempt at the lock means the first one found it held.
    std::promise<void> retried;
    auto hook = FaultInjection::before(SysCall::flock, 2, [&] { retried.set_value(); });
    std::future<void> writing;
    // The other copy, in the middle of its own write: it holds the lock.
    // Declared last, so that a failed check gives it up before the writer is waited for.
    LockHeldElsewhere held(JSONFile(path).lockPath());
    ASSERT_TRUE(held.isHeld());

    writing = std::async(std::launch::async, [&] { waiting.update({{"textSize", "large"}}); });
    ASSERT_EQ(retried.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    JSONFile(path).save(settingsWith({{"theme", "dark"}}));
    EXPECT_EQ(JSONFile(path).load(), settingsWith({{"theme", "dark"}}));
    held.release();

    ASSERT_EQ(writing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(JSONFile(path).load(), settingsWith({{"theme", "dark"}, {"textSize", "large"}}));
}

}  // namespace
