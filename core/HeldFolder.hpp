#pragma once
// A folder held open from the moment the user opened or allowed it. Its path
// is only a name: another program may later put a link in the folder's place,
// and a path looked up again at each use would then lead wherever the link
// points. Files read for the folder are opened relative to this descriptor,
// never following a link, so they come from the folder that was granted.
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace Files {

class HeldFolder {
public:
    // The folder `path` leads to now, links followed, as the user chose
    // through them; none when it is no folder or cannot be opened.
    static std::shared_ptr<const HeldFolder> chosen(const std::string& path);
    // The folder at `real`, an absolute path with its links already resolved,
    // opened without following any link on the way: none when a link has
    // taken a place in it since it was resolved.
    static std::shared_ptr<const HeldFolder> atReal(const std::string& real);

    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // Whether `found`, what stat answered for a path, is this very folder.
    bool is(const struct stat& found) const;
    // Opens `relative` ("a/b.png", names below this folder) without following
    // a link at any name and without leaving the folder; `flags` open the
    // last name. A descriptor, or -1 with errno (ELOOP where a link or a
    // non-folder stood on the way, ENOENT for a name that is ".", ".." or empty).
    int openBelow(const std::string& relative, int flags) const;

private:
    HeldFolder(int fd, dev_t device, ino_t inode) : fd_(fd), device_(device), inode_(inode) {}
    // Takes `fd` (-1 with errno kept when opening failed); none unless it is a folder.
    static std::shared_ptr<const HeldFolder> hold(int fd);

    int fd_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace Files
