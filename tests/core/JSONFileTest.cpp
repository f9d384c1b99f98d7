/*
 * Tests how JSONFile reads and writes a JSON store on disk. load gives a value only when the whole
 * file is one object or array; it gives nothing for every other content, a missing file, a folder,
 * a pipe, a link, or a file past the size bound given to the constructor, and each hostile place
 * logs exactly one "damaged store" line. save writes sorted, indented text with mode 0600 and
 * creates missing folders. On the failures shown here, save throws nothing and leaves the old
 * bytes, and anything behind a link, as they were. update runs after loadTracked under a lock
 * file, and it is handed another writer's newer value only when the store changed since this
 * object last read or wrote it.
 */
#include "core/JSONFile.hpp"
#include "tests/support/FaultInjection.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One load check: name labels the generated test, contents is written as the whole file, and
// expected is what load must give, where std::nullopt means nothing.
struct LoadCase {
    const char* name;
    const char* contents;  // nullptr: no file at all
    std::optional<nlohmann::json> expected;
};

class JSONFileLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(JSONFileLoad, GivesObjectsAndArraysOnly) {
    TempDir dir;
    auto path = dir / "state.json";
    // Without contents no file is written at all, which is how the missing case reaches load.
    if (GetParam().contents) dir.write("state.json", GetParam().contents);

    // Built with the path alone, so the size bound is the constructor's default, and each case
    // gets a fresh object.
    EXPECT_EQ(JSONFile(path).load(), GetParam().expected);
}

// Only a whole object or array counts as a store. 42, a string and null are valid JSON yet give
// nothing, as do an empty file and text cut short. A second value after the first also gives
// nothing, so the whole file must be one value.
INSTANTIATE_TEST_SUITE_P(
    Contents, JSONFileLoad,
    testing::Values(LoadCase{"emptyArray", "[]", nlohmann::json::array()},
                    LoadCase{"emptyObject", "{}", nlohmann::json::object()},
                    LoadCase{"anyLayout", "\n  {\"a\":[1,\n2]}  \n", nlohmann::json{{"a", {1, 2}}}},
                    LoadCase{"number", "42", std::nullopt},
                    LoadCase{"text", "\"text\"", std::nullopt},
                    LoadCase{"null", "null", std::nullopt},
                    LoadCase{"emptyFile", "", std::nullopt},
                    LoadCase{"cutShort", "{\"a\": [1, 2", std::nullopt},
                    LoadCase{"trailingGarbage", "{} {}", std::nullopt},
                    LoadCase{"invalidUTF8", "[\"\xff\"]", std::nullopt},
                    LoadCase{"missing", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// What another program or an attacker may put at a store's place: each
// loads as no store, at once, and says so in the log.
struct HostileCase {
    const char* name;
    // Puts something at the store's path, or writes the store's own file through dir, before load
    // runs.
    std::function<void(TempDir&, const std::string& path)> make;
};

// Lets gtest print the case by its name instead of the bytes of the std::function.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class JSONFileHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(JSONFileHostile, LoadsAsNothingWithoutWaitingOrFollowing) {
    TempDir dir;
    LogCapture log;
    const std::string path = dir / "state.json";
    GetParam().make(dir, path);

    // Bounded by the thread: a read that waits on a pipe or reads a device
    // without end fails here instead of holding the test for ever.
    auto loading = std::async(std::launch::async, [&] { return JSONFile(path, 1 << 20).load(); });
    // Twenty seconds is far beyond what a prompt refusal takes, so only a load that waits or reads
    // without end misses it.
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(loading.get(), std::nullopt);
    auto logged = log.messages();
    // Exactly one line per refused load, so a place is neither taken silently nor reported twice.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("damaged store")) << logged[0];
}

// With the outer object this is 100001 levels of nesting, which load must refuse promptly.
std::string deepArrays() { return "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}"; }

// Objects nested 100000 deep, each holding the next under the key a, with 1 at the bottom.
std::string deepObjects() {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{\"a\":";
    return text + "1" + std::string(100000, '}');
}

INSTANTIATE_TEST_SUITE_P(
    Places, JSONFileHostile,
    testing::Values(
        HostileCase{"pipe", [](TempDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        HostileCase{"linkToEndlessDevice",
                    [](TempDir&, const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        HostileCase{"linkToAStoreElsewhere",
                    [](TempDir& dir, const std::string& path) { fs::create_symlink(dir.write("other.json", "{}"), path); }},
        HostileCase{"pastTheSizeBound",
                    [](TempDir& dir, const std::string&) {
                        // The string alone is 1048577 bytes, and with its brackets and quotes the
                        // file is 1048581, just past the bound of 1048576 set for load.
                        dir.write("state.json", "[\"" + std::string((1 << 20) + 1, 'x') + "\"]");
                    }},
        HostileCase{"nestedArrays", [](TempDir& dir, const std::string&) { dir.write("state.json", deepArrays()); }},
        HostileCase{"nestedObjects",
                    [](TempDir& dir, const std::string&) { dir.write("state.json", deepObjects()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder at the store's path is not a store and must give nothing rather than throw.
TEST(JSONFile, AFolderInPlaceOfTheFileLoadsAsNothing) {
    TempDir dir;
    fs::create_directory(dir / "state.json");

    EXPECT_EQ(JSONFile(dir / "state.json").load(), std::nullopt);
}

// Three folders of the path are missing. The value mixes text beyond ASCII, a float, null and a
// bool, so loading it back checks that each survives the save.
TEST(JSONFile, SaveCreatesMissingFoldersAndLoadsBackTheSameValue) {
    TempDir dir;
    JSONFile file(dir / "a/b/c/state.json");
    nlohmann::json value{{"name", "é ✓"}, {"list", {1, 2.5, nullptr, true}}, {"nested", {{"x", "y"}}}};

    file.save(value);

    EXPECT_EQ(file.load(), value);
}

// Keys are inserted out of order (b before a, d before c), and the file must list them sorted,
// indent by two spaces and end in a newline.
TEST(JSONFile, SaveWritesIndentedTextWithSortedKeys) {
    TempDir dir;
    JSONFile file(dir / "state.json");
    nlohmann::json value = nlohmann::json::object();
    value["b"] = 1;
    value["a"] = {{"d", 2}, {"c", 3}};

    file.save(value);

    EXPECT_EQ(TempDir::read(file.path()),
              "{\n"
              "  \"a\": {\n"
              "    \"c\": 3,\n"
              "    \"d\": 2\n"
              "  },\n"
              "  \"b\": 1\n"
              "}\n");
}

// Both files start at 0644, so 0600 afterwards can only come from save.
TEST(JSONFile, EverySavedFileIsPrivateEvenWhenTheWriteFails) {
    TempDir dir;
    auto replaced = dir.write("replaced.json", "{}");
    auto failed = dir.write("failed.json", "{\"old\": 1}");
    ::chmod(replaced.c_str(), 0644);
    ::chmod(failed.c_str(), 0644);

    JSONFile(replaced).save({{"new", 1}});
    {
        // Within this scope the first rename fails with EIO, so the new text never takes the old
        // file's place.
        FaultInjection fail(SysCall::rename, 1, EIO);
        JSONFile(failed).save({{"new", 1}});
    }

    // Both files end at 0600, though only the first save replaced its file and the second kept its
    // old bytes.
    EXPECT_EQ(permissionsOf(replaced), 0600u);
    EXPECT_EQ(permissionsOf(failed), 0600u);
    EXPECT_EQ(TempDir::read(failed), "{\"old\": 1}");
}

TEST(JSONFile, AFailedSaveThroughALinkChangesNothingElsewhere) {
    // A store replaced by a link to some file of the user's: the failed write
    // leaves that file's bytes and mode as they were.
    TempDir dir;
    // The link's target starts at 0644 with known bytes, so any write or mode change made through
    // the link would show.
    auto elsewhere = dir.write("elsewhere/keys", "ssh-ed25519 AAAA");
    ::chmod(elsewhere.c_str(), 0644);
    std::filesystem::create_symlink(elsewhere, dir / "store.json");
    {
        FaultInjection fail(SysCall::rename, 1, EIO);
        JSONFile(dir / "store.json").save({{"new", 1}});
    }
    EXPECT_EQ(permissionsOf(elsewhere), 0644u);
    EXPECT_EQ(TempDir::read(elsewhere), "ssh-ed25519 AAAA");
    // The link itself stays in place too.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "store.json"));
}

// The value cannot be turned into text, yet save must not throw. The old bytes stay, and the
// folder holds a single entry, so no temporary file is left behind.
TEST(JSONFile, AValueThatCannotBeWrittenLeavesTheFileUnchanged) {
    TempDir dir;
    auto path = dir.write("state.json", "{\"old\": 1}");

    EXPECT_NO_THROW(JSONFile(path).save({{"bad", "\xff\xfe"}}));

    EXPECT_EQ(TempDir::read(path), "{\"old\": 1}");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A plain file stands where a folder of the path must be, so the folder cannot be made. save stays
// quiet, nothing loads, and the blocking file keeps its text.
TEST(JSONFile, SaveIntoAnUnwritablePlaceIsSilent) {
    TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    JSONFile file(dir / "blocker/state.json");

    EXPECT_NO_THROW(file.save({{"a", 1}}));
    EXPECT_EQ(file.load(), std::nullopt);
    EXPECT_EQ(TempDir::read(dir / "blocker"), "a file where the folder should be");
}

}  // namespace

namespace {

// Stands for a caller's change: it starts from the newer value update hands in when there is one,
// else from its own, then sets added to 1.
nlohmann::json addOne(const std::optional<nlohmann::json>& newer, nlohmann::json own) {
    if (newer) own = *newer;
    own["added"] = 1;
    return own;
}

// What may stand at a store's lock file instead of the file the program
// makes: each must neither hold up a save nor be written through, and the
// save then goes ahead without the lock, saying so.
struct LockCase {
    const char* name;
    // Puts something at the lock path before the save runs.
    std::function<void(TempDir&, const std::string& lockPath)> make;
    // A file that must stay as it was (or stay absent); "" for none.
    std::string untouched;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class JSONFileHostileLock : public testing::TestWithParam<LockCase> {};

TEST_P(JSONFileHostileLock, SavesWithoutItAtOnceAndNeverThroughIt) {
    TempDir dir;
    LogCapture log;
    const std::string path = dir.write("state.json", "{\"kept\": true}");
    JSONFile file(path);
    // Records the store as read now, so update can tell whether another writer has changed it
    // since.
    file.loadTracked();
    GetParam().make(dir, file.lockPath());
    // Noted before the save, so the check after it can tell whether the save created or removed
    // that file.
    const bool existed = !GetParam().untouched.empty() && fs::exists(dir / GetParam().untouched);

    auto saving = std::async(std::launch::async, [&] {
        // Its own value matches the file, so the expected result is the same whether or not update
        // hands in a newer value.
        file.update([](const std::optional<nlohmann::json>& newer) { return addOne(newer, {{"kept", true}}); });
    });
    ASSERT_EQ(saving.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    EXPECT_EQ(file.load(), (nlohmann::json{{"kept", true}, {"added", 1}}));
    if (!GetParam().untouched.empty()) {
        EXPECT_EQ(fs::exists(dir / GetParam().untouched), existed);
        if (existed) {
            EXPECT_EQ(TempDir::read(dir / GetParam().untouched), "theirs");
        }
    }
    auto logged = log.messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("store: changed without its lock")) << logged[0];
}

// A pipe as the lock could block an open that waits for the other end. The two links must neither
// change the file named theirs nor create the file named made.
INSTANTIATE_TEST_SUITE_P(
    Places, JSONFileHostileLock,
    testing::Values(
        LockCase{"pipe", [](TempDir&, const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, ""},
        LockCase{"folder", [](TempDir&, const std::string& lock) { fs::create_directory(lock); }, ""},
        LockCase{"linkToAFileElsewhere",
                 [](TempDir& dir, const std::string& lock) { fs::create_symlink(dir.write("theirs", "theirs"), lock); },
                 "theirs"},
        LockCase{"linkToNothingYet",
                 [](TempDir& dir, const std::string& lock) { fs::create_symlink(dir / "made", lock); }, "made"}),
    [](const auto& info) { return std::string(info.param.name); });

// The wait for the lock is set to 50 ms. The lock is taken here through a descriptor of its own,
// and flock locks on different open files conflict even inside one process, so update cannot get
// it.
TEST(JSONFile, ALockHeldPastTheWaitIsGoneWithoutAndSaid) {
    TempDir dir;
    LogCapture log;
    JSONFile file(dir / "state.json", FileRead::storeMax, std::chrono::milliseconds(50));
    int held = ::open(file.lockPath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    auto saving = std::async(std::launch::async, [&] {
        file.update([](const std::optional<nlohmann::json>& newer) { return addOne(newer, nlohmann::json::object()); });
    });
    // The lock is let go before the assertion, so the descriptor is closed even when the save did
    // not finish.
    const bool done = saving.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(held);
    ASSERT_TRUE(done);

    // Saved without the lock, starting from an empty object because nothing was stored.
    EXPECT_EQ(file.load(), (nlohmann::json{{"added", 1}}));
    auto logged = log.messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("store: changed without its lock")) << logged[0];
}

// Neither the store nor its folder exists yet, and after the updates the lock file exists with
// mode 0600.
TEST(JSONFile, TheLockFileIsPrivateAndAnUnchangedFileIsNotReadAgain) {
    TempDir dir;
    const std::string path = dir / "support/state.json";
    JSONFile file(path);
    EXPECT_EQ(file.loadTracked(), std::nullopt);
    std::vector<std::optional<nlohmann::json>> seen;
    // Records what each update hands in and returns a store counting the calls so far, so n is 1,
    // 2, then 3.
    auto change = [&](const std::optional<nlohmann::json>& newer) -> std::optional<nlohmann::json> {
        seen.push_back(newer);
        return nlohmann::json{{"n", seen.size()}};
    };

    file.update(change);                              // as loaded: missing
    file.update(change);                              // as this object wrote it
    // A separate object writes here, so to file this is another writer's change.
    JSONFile(path).save({{"theirs", true}});
    file.update(change);                              // another writer's
    // newer is nullopt here because file itself wrote n 3 last, and returning nothing leaves n at
    // 3.
    file.update([&](const std::optional<nlohmann::json>& newer) -> std::optional<nlohmann::json> {
        seen.push_back(newer);
        return std::nullopt;                          // nothing to write
    });

    // Only the third call is handed a value: after loadTracked and after file's own saves, an
    // unchanged store comes in as nothing.
    EXPECT_EQ(seen, (std::vector<std::optional<nlohmann::json>>{
                        std::nullopt, std::nullopt, nlohmann::json{{"theirs", true}}, std::nullopt}));
    EXPECT_EQ(file.load(), (nlohmann::json{{"n", 3}}));
    EXPECT_EQ(permissionsOf(file.lockPath()), 0600u);
}

}  // namespace
