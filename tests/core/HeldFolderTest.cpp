// Folders held from when they were granted: taking hold of one by its real
// path refuses a link put anywhere on that path since, and files below it are
// reached without ever following a link out of it.
#include "core/HeldFolder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

struct Layout {
    Layout() {
        dir.write("a/b/pic.png", "pic");
        dir.write("elsewhere/b/pic.png", "not yours");
        fs::create_symlink(dir / "elsewhere", dir / "link");
        fs::create_symlink(dir / "elsewhere/b/pic.png", dir / "a/b/linked.png");
        real = fs::canonical(dir.path()).string();
    }
    TempDir dir;
    std::string real;
};

struct stat statOf(const std::string& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

TEST(HeldFolder, AtARealPathOnlyWhereNoLinkStandsOnIt) {
    Layout l;
    auto held = Files::HeldFolder::atReal(l.real + "/a/b");
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->is(statOf(l.real + "/a/b")));
    EXPECT_FALSE(held->is(statOf(l.real + "/elsewhere/b")));
    EXPECT_TRUE(Files::HeldFolder::atReal("/"));

    for (const std::string& path : {l.real + "/link/b", l.real + "/link", l.real + "/a/b/pic.png",
                                    l.real + "/a/missing", std::string("a/b"), std::string()}) {
        EXPECT_FALSE(Files::HeldFolder::atReal(path)) << path;
    }
    // As the user chose it, a link is followed to the folder it leads to.
    auto chosen = Files::HeldFolder::chosen(l.real + "/link/b");
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->is(statOf(l.real + "/elsewhere/b")));
}

TEST(HeldFolder, OpensBelowItselfWithoutFollowingALinkOrLeaving) {
    Layout l;
    auto held = Files::HeldFolder::chosen(l.real);
    ASSERT_TRUE(held);
    int fd = held->openBelow("a/b/pic.png", O_RDONLY);
    ASSERT_GE(fd, 0);
    char bytes[8] = {};
    EXPECT_EQ(::read(fd, bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "pic");
    ::close(fd);

    struct Refused {
        std::string relative;
        int error;
    };
    for (const Refused& c : {Refused{"link/b/pic.png", ELOOP}, Refused{"a/b/linked.png", ELOOP},
                             Refused{"a/b/pic.png/x", ELOOP}, Refused{"a/../a/b/pic.png", ENOENT},
                             Refused{"./a/b/pic.png", ENOENT}, Refused{"a//b/pic.png", ENOENT},
                             Refused{"", ENOENT}, Refused{"a/missing.png", ENOENT}}) {
        errno = 0;
        EXPECT_EQ(held->openBelow(c.relative, O_RDONLY), -1) << c.relative;
        EXPECT_EQ(errno, c.error) << c.relative;
    }
}

}  // namespace
