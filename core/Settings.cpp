/*
 * Keeps the editor's preferences as one JSON object that always has exactly the keys of
 * defaults(). It starts from the defaults and overlays the loaded file, then each update overlays
 * submitted values. apply is the single gate: it passes each key and value to accepts, which picks
 * the rule for that key (a fixed list of choices, a boolean flag, the delay list, a version, a
 * folder name, plugin ids or plugin options). Unknown keys and failing values are dropped, so the
 * set never grows. update goes through JSONFile::update, rebuilding from another copy's newer file
 * before applying its own candidates.
 */
#include "core/Settings.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <vector>

#include "core/Characters.hpp"
#include "core/Pattern.hpp"
#include "core/PluginId.hpp"
#include "core/UTF8.hpp"

namespace {

constexpr std::size_t pluginsMax = 50;
constexpr std::size_t pluginsBytesMax = 8192;
constexpr std::size_t pluginsOffMax = 50;
constexpr std::size_t optionTextMax = 200;
// The delay is compared as an exact double, so JSON 3 becomes 3.0 and matches, while 2.5 is
// refused.
constexpr std::array<double, 4> autosaveDelays = {1.5, 3, 5, 10};

// Keys whose value is one of a fixed list of texts, compared exactly.
const std::map<std::string, std::vector<std::string>>& choices() {
    // This table is built once on first use. The texts are compared case-sensitively, so "Dark"
    // fails.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"theme", {"system", "light", "dark"}},
        {"textSize", {"small", "medium", "large", "xlarge"}},
        {"width", {"narrow", "medium", "wide", "full"}},
        {"margins", {"narrow", "normal", "wide"}},
        {"paper", {"auto", "a4", "letter"}},
        {"startup", {"ask", "reopen", "empty"}},
        {"updates", {"ask", "on", "off"}},
    };
    return table;
}

bool isFlag(const std::string& key) {
    static const std::array<const char*, 5> flags = {"showMarkdown", "supportFooter", "pageView", "autosaveDefault",
                                                     "lineNumbers"};
    return std::find(flags.begin(), flags.end(), key) != flags.end();
}

bool isVersion(const std::string& text) {
    // matchesWhole needs three dotted numbers: "1.12.0" passes, while "1.2" and "1.2.3-beta" fail.
    static const Pattern version("[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4}");
    return version.matchesWhole(text);
}

bool isOptionName(const std::string& name) {
    // A letter first and up to 39 more characters gives a name of 1 to 40 characters.
    static const Pattern option("[A-Za-z][A-Za-z0-9_-]{0,39}");
    return option.matchesWhole(name);
}

bool isOptionValue(const nlohmann::json& value) {
    if (value.is_boolean() || value.is_number()) return true;
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    // The limit counts characters, not bytes, and invalid UTF-8 is refused before counting.
    return UTF8::isValid(text) && Characters::count(text) <= optionTextMax;
}

}  // namespace

const nlohmann::json& Settings::defaults() {
    static const nlohmann::json table = {
        {"theme", "system"},      {"textSize", "medium"},      {"width", "medium"},
        {"showMarkdown", false},  {"supportFooter", true},     {"pageView", true},
        {"margins", "normal"},    {"assetsFolder", "assets"},  {"paper", "auto"},
        {"seenVersion", ""},      {"autosaveDefault", true},   {"autosaveDelay", 1.5},
        {"startup", "ask"},       {"lineNumbers", false},      {"updates", "ask"},
        {"updateSkip", ""},       {"plugins", nlohmann::json::object()},
        {"pluginsOff", nlohmann::json::array()},
    };
    return table;
}

Settings::Settings(std::string path, std::string version)
    : file_(std::move(path)), version_(std::move(version)), values_(defaults()) {
    // A missing or unreadable file leaves values_ at the defaults, and a loaded one can only
    // overlay keys that pass accepts.
    if (auto loaded = file_.loadTracked()) apply(*loaded);
}

const nlohmann::json& Settings::update(const nlohmann::json& candidates) {
    file_.update([&](const std::optional<nlohmann::json>& newer) -> std::optional<nlohmann::json> {
        // Another copy wrote the file: its set, as a fresh start would load it.
        if (newer) {
            // Resetting first makes keys that are missing or invalid in the newer file fall back
            // to defaults, as a fresh start would.
            values_ = defaults();
            apply(*newer);
        }
        // The candidates are applied after the file, so the keys this copy names win over the
        // other copy's values.
        apply(candidates);
        // The whole set is returned, never nullopt, so every update writes the file.
        return values_;
    });
    return values_;
}

void Settings::apply(const nlohmann::json& candidates) {
    if (!candidates.is_object()) return;
    for (const auto& [key, value] : candidates.items()) {
        // Unknown keys fail accepts, which keeps values_ at the default key set.
        if (!accepts(key, value)) continue;
        // One number type for the delay, whatever the file or the page wrote.
        values_[key] = key == "autosaveDelay" ? nlohmann::json(value.get<double>()) : value;
    }
}

bool Settings::accepts(const std::string& key, const nlohmann::json& value) const {
    if (auto choice = choices().find(key); choice != choices().end()) {
        if (!value.is_string()) return false;
        const auto& allowed = choice->second;
        return std::find(allowed.begin(), allowed.end(), value.get_ref<const std::string&>()) != allowed.end();
    }
    if (isFlag(key)) return value.is_boolean();
    if (key == "autosaveDelay") {
        if (!value.is_number()) return false;
        double seconds = value.get<double>();
        return std::find(autosaveDelays.begin(), autosaveDelays.end(), seconds) != autosaveDelays.end();
    }
    if (key == "updateSkip") {
        return value.is_string() && (value.get_ref<const std::string&>().empty() ||
                                     isVersion(value.get_ref<const std::string&>()));
    }
    // Only "" or this program's version passes, so a version left by another build's run stays "".
    if (key == "seenVersion") {
        return value.is_string() && (value.get_ref<const std::string&>().empty() ||
                                     value.get_ref<const std::string&>() == version_);
    }
    if (key == "assetsFolder") return value.is_string() && validFolderName(value.get_ref<const std::string&>());
    if (key == "pluginsOff") {
        // At most 50 entries, each a valid plugin id. Any bad element refuses the whole array.
        if (!value.is_array() || value.size() > pluginsOffMax) return false;
        return std::all_of(value.begin(), value.end(), [](const nlohmann::json& id) {
            return id.is_string() && validPluginId(id.get_ref<const std::string&>());
        });
    }
    if (key == "plugins") return validPluginValues(value);
    // Any key with no rule above is refused.
    return false;
}

bool Settings::validFolderName(std::string_view name) {
    static const Pattern folderName("[A-Za-z0-9][A-Za-z0-9 _.-]{0,63}");
    // Dots are allowed, but "a..b" still fails the ".." test.
    return folderName.matchesWhole(name) && name.find("..") == std::string_view::npos;
}

bool Settings::validPluginId(std::string_view id) { return PluginId::isValid(id); }

// The shape is checked first and any failure refuses everything. The byte limit is then measured
// on the compact dump, whose replace handler keeps dump from throwing on bad UTF-8.
bool Settings::validPluginValues(const nlohmann::json& plugins) {
    if (!plugins.is_object() || plugins.size() > pluginsMax) return false;
    for (const auto& [id, options] : plugins.items()) {
        if (!validPluginId(id) || !options.is_object()) return false;
        for (const auto& [name, value] : options.items()) {
            if (!isOptionName(name) || !isOptionValue(value)) return false;
        }
    }
    // Last: the size is only worth measuring for an object of the right shape.
    return plugins.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() <= pluginsBytesMax;
}
