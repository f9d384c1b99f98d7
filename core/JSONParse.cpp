/*
 * Refuses outside JSON that nests too deeply before the library parses it, by a single pass that
 * counts open brackets outside strings. lenient turns such text into a discarded value, while body
 * throws a 400, and both otherwise parse without exceptions.
 */
#include "core/JSONParse.hpp"

#include <string>

#include "core/BridgeError.hpp"

namespace JSONParse {

bool nestsTooDeep(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // Fails as soon as one opener passes the limit: with limit 2, "[[[" returns true
                // at the third bracket.
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                // A stray closer never takes depth below zero, so "]]]" cannot bank room for later
                // openers.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return false;
}

nlohmann::json lenient(std::string_view text) {
    if (nestsTooDeep(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

nlohmann::json body(std::string_view text) {
    if (nestsTooDeep(text)) {
        throw BridgeError(400, "the body nests deeper than " + std::to_string(maxDepth) + " levels");
    }
    // Text that is not JSON comes back discarded rather than thrown, so callers check
    // is_discarded().
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace JSONParse
