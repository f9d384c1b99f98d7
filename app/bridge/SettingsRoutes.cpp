/*
 * Serves the settings to the page on io: GET answers with Settings::values as they stand, and POST
 * passes a JSON object of changes to Settings::update and answers with what that returns.
 */
#include "app/bridge/SettingsRoutes.hpp"

#include "core/BridgeError.hpp"
#include "core/JSONParse.hpp"

SettingsRoutes::SettingsRoutes(Responder& responder, Settings& settings) : responder_(responder), settings_(settings) {}

void SettingsRoutes::addRoutes(RouteTable& table) {
    table.add("GET", "/api/settings", StartOn::io,
              [this](ApiRequest& request) { responder_.sendJSON(request.task, 200, settings_.values()); });
    table.add("POST", "/api/settings", StartOn::io, [this](ApiRequest& request) {
        // A body that parses to an array, a string or a number is refused with 400 before anything
        // is changed.
        auto changes = JSONParse::body(request.body);
        // Entries that break a rule are no error: the answer shows what holds.
        if (!changes.is_object()) throw BridgeError(400, "settings must be an object");
        responder_.sendJSON(request.task, 200, settings_.update(changes));
    });
}
