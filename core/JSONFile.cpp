#include "core/JSONFile.hpp"

#include <sys/stat.h>

#include "core/FileRead.hpp"
#include "core/FileWrite.hpp"
#include "core/JSONParse.hpp"
#include "core/LogFile.hpp"

namespace {

// Something is at the path (a link too): a read that then fails found a damaged store.
bool somethingAt(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::optional<nlohmann::json> JSONFile::load() const {
    auto bytes = FileRead::all(path_, maxBytes_);
    if (!bytes) {
        if (somethingAt(path_)) appLog().add("damaged store (not a readable file of ours): " + path_);
        return std::nullopt;
    }
    auto value = JSONParse::lenient(*bytes);
    if (!value.is_object() && !value.is_array()) {  // discarded parses included
        appLog().add("damaged store (not a JSON object or array): " + path_);
        return std::nullopt;
    }
    return value;
}

void JSONFile::save(const nlohmann::json& value) const noexcept {
    try {
        // A folder that cannot be made makes the write below fail as well.
        FileWrite::makeFolders(FileWrite::parentFolder(path_));
        // Indented; nlohmann's default object keeps its keys sorted. Text that is
        // not valid UTF-8 throws here, before the disk is touched.
        std::string text = value.dump(2) + "\n";
        FileWrite::atomicReplace(path_, text, 0600);
        // Also when the write failed: the earlier file is then made private,
        // which it should have been all along. Through a descriptor opened
        // without following a link, so that a link put at the store's place
        // never lends the mode to a file elsewhere.
        FileWrite::makePrivate(path_);
    } catch (...) {
        // Out of memory or a value that cannot be written as JSON: the file on
        // disk stays as it was.
    }
}
