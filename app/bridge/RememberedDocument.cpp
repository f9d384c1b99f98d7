#include "app/bridge/RememberedDocument.hpp"

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/BridgeError.hpp"
#include "core/DocumentPlace.hpp"
#include "core/PathNames.hpp"
#include "core/UTF8.hpp"

namespace RememberedDocument {

std::string whereNow(Bookmarks& bookmarks, const std::string& storedPath, const std::optional<std::string>& bookmark) {
    if (bookmark && !bookmark->empty()) {
        if (auto resolved = bookmarks.resolve(*bookmark)) return *resolved;
    }
    return storedPath;
}

std::string locate(Bookmarks& bookmarks, const std::string& storedPath, const std::optional<std::string>& bookmark) {
    std::string path = whereNow(bookmarks, storedPath, bookmark);
    bookmarks.enterScope(path);
    return path;
}

bool isHandleable(const std::string& located) {
    try {
        Files::Place place = Files::placeOutside(located);
        struct stat status {};
        return place.folder.isOpen() && !place.changed &&
               ::fstatat(place.folder.fd(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(status.st_mode);
    } catch (const BridgeError&) {
        return false;
    }
}

Address address(const std::string& located, const std::optional<std::string>& openFolder, FileHandles& handles) {
    if (openFolder) {
        const std::string prefix = *openFolder == "/" ? "/" : *openFolder + "/";
        char real[PATH_MAX];
        if (::realpath(located.c_str(), real)) {
            std::string resolved = real;
            if (resolved.size() > prefix.size() && resolved.starts_with(prefix)) {
                UTF8::checkFileName(resolved);
                std::string relative = resolved.substr(prefix.size());
                // A link may have led it into a hidden or secret place: the
                // page could not read it by path, and must not get it otherwise.
                Files::resolve(relative, openFolder);
                return {relative, std::nullopt, PathNames::lastComponent(resolved), resolved};
            }
        }
        // A place in the open folder that now leads out of it: a link put
        // there since the document was remembered. A handle would follow it
        // to whatever file it names, which the folder's own routes refuse.
        if (located.size() > prefix.size() && located.starts_with(prefix)) {
            throw BridgeError(403, "path leaves the folder");
        }
    }
    UTF8::checkFileName(located);
    if (!isHandleable(located)) throw BridgeError(403, "the document's place now leads elsewhere");
    return {std::nullopt, handles.handle(located), PathNames::lastComponent(located), located};
}

}  // namespace RememberedDocument
