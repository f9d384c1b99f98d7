// A plugin's folder: cleaned file names, what a listing reads (and what it
// turns away even when the disk changes under it), and creating files that
// never replace one and never leave half of one.
#include "core/PluginFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>

#include "core/BridgeError.hpp"
#include "core/UTF8.hpp"
#include "tests/support/FaultInjection.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Refusal.hpp"

namespace fs = std::filesystem;

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Gives what the disk really holds, sorted by bytes, so a leftover temporary or a file made
// through a link shows even where a listing would not.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the names as the listing reports them, in its order and without the extension.
std::vector<std::string> listedNames(const nlohmann::json& listing) {
    std::vector<std::string> names;
    for (const auto& file : listing) names.push_back(file["name"].get<std::string>());
    return names;
}

// --- file names ------------------------------------------------------------------

struct NameCase {
    // Labels the generated test; proposed is fed to fileName, and expected is its whole answer,
    // extension included.
    const char* name;
    std::string proposed;
    std::string expected;
};

// Prints the case by its label rather than its strings, some of which hold control bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class PluginFileName : public testing::TestWithParam<NameCase> {};

// fileName works on text alone, so nothing here touches the disk.
TEST_P(PluginFileName, CleansTheProposedName) {
    EXPECT_EQ(PluginFolder::fileName(GetParam().proposed), GetParam().expected);
}

// The control case has length 7 so its NUL stays in, and its literal is split after each hex
// escape so the next letter is not read into it. The extension is judged before trimming, so in
// "notes.md " the .md stays. 99 a, two spaces and b cut to 99 a and a space, and that space is
// then trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginFileName,
    testing::Values(NameCase{"SeparatorsBecomeSpaces", "a/b\\c:d", "a b c d.md"},
                    NameCase{"ControlCharactersBecomeSpaces", std::string("a\x01" "b\x7f" "c\0d", 7), "a b c d.md"},
                    NameCase{"LeadingDotsAndSpacesGo", " . ..hidden notes", "hidden notes.md"},
                    NameCase{"WhiteSpaceRunsBecomeOneSpace", "a \t\n b\u2028c", "a b c.md"},
                    NameCase{"CapitalExtensionGoes", "Notes.MD", "Notes.md"},
                    NameCase{"LongExtensionGoes", "Notes.Markdown", "Notes.md"},
                    NameCase{"OnlyTheFinalExtensionGoes", "a.md.md", "a.md.md"},
                    NameCase{"ExtensionBeforeASpaceStays", "notes.md ", "notes.md.md"},
                    NameCase{"EmptyIsUntitled", "", "Untitled.md"},
                    NameCase{"NothingLeftIsUntitled", " . .. ", "Untitled.md"},
                    NameCase{"HundredLetters", std::string(150, 'a'), std::string(100, 'a') + ".md"},
                    // Letters with a combining accent count once each.
                    NameCase{"HundredCharactersNotCodePoints", repeated("e\u0301", 50) + std::string(100, 'a'),
                             repeated("e\u0301", 50) + std::string(50, 'a') + ".md"},
                    // Cut short of 255 bytes, between two characters.
                    NameCase{"FewEnoughBytes", repeated("e\u0301", 150), repeated("e\u0301", 82) + ".md"},
                    NameCase{"TrimmedAfterTheCut", std::string(99, 'a') + "  b", std::string(99, 'a') + ".md"},
                    NameCase{"BrokenUTF8BecomesText", "a\xff" "b", "a\uFFFDb.md"}),
    [](const auto& info) { return std::string(info.param.name); });

// 語 takes three bytes, so 150 of them are 450. Keeping 82 gives 246 bytes, plus .md is 249, plus
// the four of " 999" is 253, within 255; 83 would give 252 plus 4, which is 256.
TEST(PluginFileName, AlwaysLeavesRoomForANumberInAFileName) {
    // 100 characters of three bytes each would not fit the 255 bytes a name may have.
    std::string name = PluginFolder::fileName(repeated("語", 150));
    EXPECT_TRUE(UTF8::isValid(name));
    EXPECT_LE(name.size() + 4, 255u);  // room for " 999"
    EXPECT_EQ(name, repeated("語", 82) + ".md");
    TempDir dir;
    dir.write(name, "taken");
    // With that name taken, create puts " 2" before the extension, making 251 bytes.
    EXPECT_EQ(PluginFolder::create(dir.path(), repeated("語", 150), "x"), repeated("語", 82) + " 2.md");
}

// --- listing -----------------------------------------------------------------------

TEST(PluginListing, OnlySmallVisibleMarkdownFilesSortedWithoutCase) {
    // Each kind of entry a listing must leave out, beside three that it must take in.
    TempDir dir;
    TempDir elsewhere;
    dir.write("Beta.md", "second");
    dir.write("alpha.markdown", "first");
    // Exactly fileMax bytes are still listed, and the capital extension still counts.
    dir.write("limit.MD", std::string(PluginFolder::fileMax, 'x'));
    dir.write(".hidden.md", "hidden");
    dir.write("notes.txt", "text");
    dir.write("big.md", std::string(600 * 1024, 'x'));
    dir.write("broken.md", "\xff\xfe");
    fs::create_directories(dir.path() / "folder.md");
    fs::create_symlink(elsewhere.write("target.md", "behind a link"), dir.path() / "link.md");
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    // Made with open rather than dir.write, with O_EXCL so it must be new; its name is not UTF-8.
    int fd = ::open((dir / "\xff.md").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);  // a name that is not UTF-8
    ASSERT_GE(fd, 0);
    ::close(fd);

    nlohmann::json listing = PluginFolder::listing(dir.path());
    // Sorted without case, so alpha comes before Beta, and the extension is dropped. Hidden, .txt,
    // oversized and non-UTF-8 bodies are all left out, as are the folder, the link, the pipe and
    // the non-UTF-8 name.
    EXPECT_EQ(listedNames(listing), (std::vector<std::string>{"alpha", "Beta", "limit"}));
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0]["text"], "first");
    EXPECT_EQ(listing[1]["text"], "second");
    // The body at the limit comes back whole.
    EXPECT_EQ(listing[2]["text"].get<std::string>().size(), PluginFolder::fileMax);
}

// The 250 files are written from f249 down to f000, so the kept ones cannot follow creation order.
// The listing sorts first and keeps the first filesMax, f000 to f199, which also shows filesMax is
// 200.
TEST(PluginListing, TheFirst200InOrder) {
    TempDir dir;
    for (int i = 249; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.md", i);
        dir.write(name, "x");
    }
    auto names = listedNames(PluginFolder::listing(dir.path()));
    ASSERT_EQ(names.size(), PluginFolder::filesMax);
    EXPECT_EQ(names.front(), "f000");
    EXPECT_EQ(names.back(), "f199");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// A missing path and a path naming a plain file both list as an empty array instead of throwing.
TEST(PluginListing, AFolderThatCannotBeReadListsAsEmpty) {
    TempDir dir;
    EXPECT_EQ(PluginFolder::listing(dir / "gone"), nlohmann::json::array());
    EXPECT_EQ(PluginFolder::listing(dir.write("file.md", "x")), nlohmann::json::array());
}

// What was checked is what is read: a file replaced after the listing looked
// at it, just before it is opened, is turned away, never followed or waited on.
struct SwapCase {
    const char* name;
    // Changes what stands at a.md after the listing has looked at it.
    std::function<void(const TempDir& dir, const TempDir& elsewhere)> swap;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class PluginListingSwap : public testing::TestWithParam<SwapCase> {};

TEST_P(PluginListingSwap, AFileReplacedBeforeItIsReadIsSkipped) {
    TempDir dir;
    TempDir elsewhere;
    dir.write("a.md", "small");
    elsewhere.write("secret.md", "not the plugin's");
    // The first open is the folder's, the second the file's.
    auto hook = FaultInjection::before(SysCall::open, 2, [&] {
        // Runs right before the file's open, after the listing checked a.md, so only that open
        // sees the replacement.
        fs::remove(dir / "a.md");
        GetParam().swap(dir, elsewhere);
    });
    // Nothing is listed: the replacement is not read, and the old text is not kept either.
    EXPECT_EQ(PluginFolder::listing(dir.path()), nlohmann::json::array());
    // Exactly two opens, so nothing is opened again or by another path after the swap.
    EXPECT_EQ(hook.calls(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, PluginListingSwap,
    testing::Values(SwapCase{"Link",
                             [](const TempDir& dir, const TempDir& elsewhere) {
                                 fs::create_symlink(elsewhere / "secret.md", dir / "a.md");
                             }},
                    SwapCase{"Pipe",
                             [](const TempDir& dir, const TempDir&) { ::mkfifo((dir / "a.md").c_str(), 0600); }},
                    SwapCase{"Grown",
                             [](const TempDir& dir, const TempDir&) {
                                 // One byte past fileMax where the checked file was small, so the
                                 // size must be judged on what is opened.
                                 dir.write("a.md", std::string(PluginFolder::fileMax + 1, 'x'));
                             }},
                    SwapCase{"Folder", [](const TempDir& dir, const TempDir&) { fs::create_directory(dir / "a.md"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the folder itself ----------------------------------------------------------

// A remembered plugin folder is the folder that was chosen: a link put in its
// place later is not followed, and a folder that really lies in a secret one
// is refused, even when the path reaches it through a linked parent.
struct PlaceCase {
    const char* name;
    // The folder holding "s.md", made inside the temporary folder.
    std::string target;
    // Lays out links as needed and answers the path the plugin folder is remembered by.
    std::function<std::string(const TempDir& dir)> place;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class PluginFolderPlace : public testing::TestWithParam<PlaceCase> {};

// Every entry point is tried with and without a trailing slash, and each refuses, create with
// status 500.
TEST_P(PluginFolderPlace, IsNeitherListedNorWrittenInto) {
    TempDir dir;
    // dir.write makes the target folder and its s.md, and afterwards that folder must hold only
    // this file.
    const std::string secret = dir.write(GetParam().target + "/s.md", "secret text");
    const std::string path = GetParam().place(dir);

    EXPECT_EQ(PluginFolder::listing(path), nlohmann::json::array());
    EXPECT_EQ(PluginFolder::listing(path + "/"), nlohmann::json::array());
    EXPECT_EQ(expectedRefusal([&] { PluginFolder::create(path, "new", "plugin text"); }).status, 500);
    EXPECT_EQ(expectedRefusal([&] { PluginFolder::create(path + "/", "new", "plugin text"); }).status, 500);
    // hold gives no open folder either.
    EXPECT_FALSE(PluginFolder::hold(path).isOpen());
    EXPECT_EQ(namesIn(fs::path(secret).parent_path()), std::vector<std::string>{"s.md"});
    EXPECT_EQ(TempDir::read(secret), "secret text");
}

// .SSH is refused like .ssh, so the secret-name check ignores case, and .git/hooks is refused
// because a folder inside a secret one counts too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginFolderPlace,
    testing::Values(
        PlaceCase{"ReplacedByALink", "S",
                  [](const TempDir& dir) {
                      // The last part of the path is a link to S.
                      fs::create_directory_symlink(dir / "S", dir / "plugin");
                      return dir / "plugin";
                  }},
        PlaceCase{"ReplacedByALinkToSsh", ".ssh",
                  [](const TempDir& dir) {
                      fs::create_directory_symlink(dir / ".ssh", dir / "plugin");
                      return dir / "plugin";
                  }},
        PlaceCase{"ARelativeLinkAfterALinkedParent", "S",
                  [](const TempDir& dir) {
                      // real/plugin is a relative link, so ../S means the S beside real, and the
                      // remembered path reaches it through parent, a link to real.
                      fs::create_directories(dir / "real");
                      fs::create_directory_symlink("../S", dir / "real/plugin");
                      fs::create_directory_symlink(dir / "real", dir / "parent");
                      return dir / "parent/plugin";
                  }},
        PlaceCase{"ADotAfterALink", "S",
                  [](const TempDir& dir) {
                      // The link is followed only because a dot comes after it, and that is
                      // refused too.
                      fs::create_directory_symlink(dir / "S", dir / "plugin");
                      return dir / "plugin/.";
                  }},
        PlaceCase{"ASecretFolder", ".gnupg", [](const TempDir& dir) { return dir / ".gnupg"; }},
        PlaceCase{"ASecretFolderInCapitals", ".SSH", [](const TempDir& dir) { return dir / ".SSH"; }},
        PlaceCase{"InsideASecretFolder", ".git/hooks", [](const TempDir& dir) { return dir / ".git/hooks"; }},
        PlaceCase{"InsideASecretFolderThroughALinkedParent", ".ssh/keys",
                  [](const TempDir& dir) {
                      // keys/keys is .ssh/keys reached through a link, so the path names no secret
                      // folder yet lies in one.
                      fs::create_directory_symlink(dir / ".ssh", dir / "keys");
                      return dir / "keys/keys";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Links among the parents are followed as chosen; only the final part must not be one. create
// answers just the file name, and the file lands in real/plugin.
TEST(PluginFolderPlace, ParentsReachedThroughLinksAreFollowedAsChosen) {
    TempDir dir;
    dir.write("real/plugin/a.md", "ay");
    fs::create_directory_symlink(dir / "real", dir / "parent");
    EXPECT_EQ(listedNames(PluginFolder::listing(dir / "parent/plugin")), std::vector<std::string>{"a"});
    EXPECT_EQ(PluginFolder::create(dir / "parent/plugin/", "b", "bee"), "b.md");
    EXPECT_EQ(TempDir::read(dir / "real/plugin/b.md"), "bee");
}

// The folder is held for the whole operation: whatever its path leads to
// afterwards, the listing reads and the create writes the folder that was held.
TEST(PluginFolderPlace, AHeldFolderStaysTheOneReached) {
    TempDir dir;
    dir.write("plugin/a.md", "ay");
    dir.write("S/s.md", "secret text");
    // hold opens the folder once; after that it is moved away and a link to S takes its path.
    PluginFolder::Held held = PluginFolder::hold(dir / "plugin");
    ASSERT_TRUE(held.isOpen());
    fs::rename(dir / "plugin", dir / "moved");
    fs::create_directory_symlink(dir / "S", dir / "plugin");

    // The listing reads the held folder, now at moved, not S.
    EXPECT_EQ(PluginFolder::listing(held), nlohmann::json::parse(R"([{"name": "a", "text": "ay"}])"));
    EXPECT_EQ(PluginFolder::create(held, "b", "bee"), "b.md");
    // Listed twice through one descriptor: the second listing starts at the first name again.
    EXPECT_EQ(listedNames(PluginFolder::listing(held)), (std::vector<std::string>{"a", "b"}));
    // The new file lies in the moved folder.
    EXPECT_EQ(TempDir::read(dir / "moved/b.md"), "bee");
    // S still holds only its own file.
    EXPECT_EQ(namesIn(dir / "S"), std::vector<std::string>{"s.md"});
}

// --- create ------------------------------------------------------------------------

TEST(PluginCreate, TheCleanedNameThenTheNextNumber) {
    // notes.md keeps its name because the extension is dropped and added again. notes then clashes
    // and gets 2, and an empty name and body give an empty Untitled.md.
    TempDir dir;
    EXPECT_EQ(PluginFolder::create(dir.path(), "notes.md", "first"), "notes.md");
    EXPECT_EQ(PluginFolder::create(dir.path(), "notes", "second"), "notes 2.md");
    EXPECT_EQ(PluginFolder::create(dir.path(), "", ""), "Untitled.md");
    EXPECT_EQ(TempDir::read(dir / "notes.md"), "first");
    EXPECT_EQ(TempDir::read(dir / "notes 2.md"), "second");
    EXPECT_EQ(TempDir::read(dir / "Untitled.md"), "");
    // Byte order puts the capital U before the lower-case n.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Untitled.md", "notes 2.md", "notes.md"}));
    // An ordinary new file: 0644 as the umask lets it be.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status;
    ASSERT_EQ(::stat((dir / "notes.md").c_str(), &status), 0);
    // Only the permission bits, 07777, are compared with 0644 less the mask.
    EXPECT_EQ(status.st_mode & 07777, 0644 & ~mask);
}

TEST(PluginCreate, RefusesLargeOrNonTextBodiesBeforeTheDisk) {
    TempDir dir;
    // A body over fileMax is a 413 and one that is not valid UTF-8 is a 400, and neither leaves
    // anything on disk.
    EXPECT_EQ(expectedRefusal([&] { PluginFolder::create(dir.path(), "a", std::string(PluginFolder::fileMax + 1, 'x')); }),
              BridgeError(413, "file too large"));
    EXPECT_EQ(expectedRefusal([&] { PluginFolder::create(dir.path(), "a", "\xc3"); }), BridgeError(400, "not UTF-8 text"));
    EXPECT_TRUE(namesIn(dir.path()).empty());
    // Exactly fileMax bytes are taken.
    EXPECT_EQ(PluginFolder::create(dir.path(), "a", std::string(PluginFolder::fileMax, 'x')), "a.md");
    // A missing folder is a 500.
    EXPECT_EQ(expectedRefusal([&] { PluginFolder::create(dir / "gone", "a", "x"); }).status, 500);
}

// Whatever stands at a name (a file, a dangling link) keeps it, also where
// the file system cannot rename without replacing and a hard link makes the name.
class PluginCreatePlacing : public testing::TestWithParam<bool> {};

TEST_P(PluginCreatePlacing, AnExistingFileIsNeverOverwritten) {
    TempDir dir;
    // Kept in an optional so the fault exists only for the true case and lasts the whole test.
    std::optional<FaultInjection> noRenameWithoutReplacing;
    // true makes every renameNoReplace fail with EINVAL, so create must place the file its other
    // way.
    if (GetParam()) {
        noRenameWithoutReplacing.emplace(SysCall::renameNoReplace, 1, EINVAL, FaultInjection::Repeat::always);
    }
    dir.write("notes.md", "mine");
    // A link to nothing: writing through it would create nowhere.
    fs::create_symlink(dir / "nowhere", dir / "notes 2.md");
    // A file holds notes.md and a dangling link holds notes 2.md, so the new text must go to notes
    // 3.md.
    EXPECT_EQ(PluginFolder::create(dir.path(), "notes", "new"), "notes 3.md");
    EXPECT_EQ(TempDir::read(dir / "notes.md"), "mine");
    EXPECT_TRUE(fs::is_symlink(dir / "notes 2.md"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(TempDir::read(dir / "notes 3.md"), "new");
    // Exactly the three names remain, so no temporary is left whichever way was taken.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"notes 2.md", "notes 3.md", "notes.md"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, PluginCreatePlacing, testing::Bool(),
                         [](const auto& info) { return info.param ? "ByHardLink" : "ByRename"; });

// n.md and n 2.md to n 998.md take 998 names, so 999 is the last number free, and after it create
// refuses with 409.
TEST(PluginCreate, NumbersUpTo999ThenRefuses) {
    TempDir dir;
    dir.write("n.md", "x");
    for (int number = 2; number <= 998; ++number) dir.write("n " + std::to_string(number) + ".md", "x");
    EXPECT_EQ(PluginFolder::create(dir.path(), "n", "last"), "n 999.md");
    EXPECT_EQ(expectedRefusal([&] { PluginFolder::create(dir.path(), "n", "one more"); }),
              BridgeError(409, "too many files with that name"));
    EXPECT_EQ(namesIn(dir.path()).size(), 999u);  // and no temporary left
    EXPECT_EQ(TempDir::read(dir / "n 999.md"), "last");
}

// Every failing step, once or from then on: the create is refused, no file
// stands under any name it could have taken, no temporary is left, and what
// was there is untouched.
struct FaultCase {
    // Which system call fails, and whether only its nth call fails or every call from the nth on.
    SysCall call;
    FaultInjection::Repeat repeat;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << sysCallName(c.call) << (c.repeat == FaultInjection::Repeat::once ? " once" : " always");
}

class PluginCreateFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(PluginCreateFaults, NoFileNoTemporaryAndARefusal) {
    const FaultCase& c = GetParam();
    // Counts the calls of that kind that one create with no faults makes.
    int total = 0;
    {
        TempDir dir;
        // keep.md is taken, so create must reach keep 2.md, and keep.md must stay untouched
        // through every failure.
        dir.write("keep.md", "kept");
        // nth is INT_MAX, so no call fails and this only counts.
        FaultInjection counter(c.call, INT_MAX, EIO);
        ASSERT_EQ(PluginFolder::create(dir.path(), "keep", "new text"), "keep 2.md");
        total = counter.calls();
    }
    // The call must be made at least once, or the loop below would test nothing.
    ASSERT_GE(total, 1);
    // Each nth call fails in turn, in a fresh folder each time.
    for (int nth = 1; nth <= total; ++nth) {
        SCOPED_TRACE("failing call " + std::to_string(nth) + " of " + std::to_string(total));
        TempDir dir;
        dir.write("keep.md", "kept");
        BridgeError refused(0, "");
        {
            FaultInjection fail(c.call, nth, EIO, c.repeat);
            refused = expectedRefusal([&] { PluginFolder::create(dir.path(), "keep", "new text"); });
        }
        // The refusal carries the text of the injected error.
        EXPECT_EQ(refused, BridgeError(500, std::string("not saved: ") + std::strerror(EIO)));
        // Only keep.md is left, so neither keep 2.md nor a temporary remains.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"keep.md"});
        EXPECT_EQ(TempDir::read(dir / "keep.md"), "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, PluginCreateFaults,
    testing::ValuesIn([] {
        std::vector<FaultCase> cases;
        // The calls one create makes, each tried failing once and failing from then on.
        for (SysCall call : {SysCall::open, SysCall::write, SysCall::fsync, SysCall::renameNoReplace, SysCall::close})
            for (auto repeat : {FaultInjection::Repeat::once, FaultInjection::Repeat::always})
                cases.push_back({call, repeat});
        return cases;
    }()),
    [](const auto& info) {
        // Names the case by the call and the repeat, such as openOnce.
        return std::string(sysCallName(info.param.call)) +
               (info.param.repeat == FaultInjection::Repeat::once ? "Once" : "Always");
    });

}  // namespace
