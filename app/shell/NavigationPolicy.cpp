#include "app/shell/NavigationPolicy.hpp"

#include <algorithm>
#include <vector>

#include "app/bridge/SchemeNames.hpp"
#include "core/PercentEncoding.hpp"

namespace {

// The scheme exactly as the URL holds it (the web view hands URLs over already
// canonical, so no case folding here).
std::string rawScheme(const std::string& url) {
    std::size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

bool isWebOrMail(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "mailto"; }

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The pieces of `text` between `separator`s, empty ones included.
std::vector<std::string> parts(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        pieces.push_back(text.substr(start, end - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// A header field of a mail link's query asks for an attachment. Mail programs
// differ in how they read names (escaped, any case, ';' as a separator), so
// every reading that could name one counts.
bool asksForAttachment(const std::string& field) {
    for (const std::string& part : parts(field, ';')) {
        std::string name = part.substr(0, part.find('='));
        name = lowered(percentDecode(name).value_or(name));
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name == "attach" || name == "attachment") return true;
    }
    return false;
}

}  // namespace

namespace NavigationPolicy {

NavigationDecision decide(const NavigationRequest& request) {
    if (!request.url) return {};
    std::string scheme = rawScheme(*request.url);
    if (scheme == SchemeNames::scheme) return {true, false};
    return {false, isWebOrMail(scheme) && (request.linkClicked || !request.hasTargetFrame)};
}

bool opensNewWindowExternally(const std::optional<std::string>& url) {
    if (!url) return false;
    return isWebOrMail(rawScheme(*url));
}

std::string outgoing(const std::string& url) {
    if (lowered(rawScheme(url)) != "mailto") return url;
    std::size_t question = url.find('?');
    if (question == std::string::npos) return url;
    std::size_t hash = std::min(url.find('#', question), url.size());
    std::string query = url.substr(question + 1, hash - question - 1);
    std::string kept;
    for (const std::string& field : parts(query, '&')) {
        if (!asksForAttachment(field)) kept += (kept.empty() ? "" : "&") + field;
    }
    return url.substr(0, question) + (kept.empty() ? "" : "?" + kept) + url.substr(hash);
}

}  // namespace NavigationPolicy
