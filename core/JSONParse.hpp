#pragma once
// Reading JSON that came from outside the program: request bodies, the page's
// messages and the stores' files. The JSON library parses without recursing,
// but copying, comparing, writing out and destroying a value in places all
// recurse once per level of nesting, so a body of 100,000 brackets (200 KB)
// would overflow the stack of whichever thread touched it next. Nothing we
// read or write nests deeper than a few levels; text that nests deeper than
// maxDepth is refused before the library sees it.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace JSONParse {

// Deeper than any document of ours, and shallow enough that every recursive
// walk of the library stays far inside a thread's stack.
inline constexpr std::size_t maxDepth = 512;

// True when arrays and objects in `text` nest deeper than `limit`. Brackets
// inside strings do not count. Exact for well-formed JSON; for any other text
// the parse fails anyway.
bool nestsTooDeep(std::string_view text, std::size_t limit = maxDepth);

// The value of `text`, or a discarded value (is_discarded()) when it is not
// JSON or nests deeper than maxDepth. Never throws for the text.
nlohmann::json lenient(std::string_view text);

// A request body: as lenient, but one that nests too deep is refused with 400
// and a message saying so, so a caller learns why instead of getting the
// answer meant for a body that is not JSON at all.
nlohmann::json body(std::string_view text);

}  // namespace JSONParse
