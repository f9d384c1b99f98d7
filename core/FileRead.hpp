#pragma once
// Whole-file reads for the program's own files (stores, recovery entries, the
// log). Anyone who can write into the support folder can put a pipe, a device
// or a link there instead of a store: a blocking open of a pipe would never
// return, a link to /dev/zero would read until memory ran out, and a link to
// a file elsewhere would be read (and, once saved, changed) in its place. So
// every read here opens without blocking and without following a link in the
// last component, takes only a regular file, and stops at a size bound. A
// failed read is only ever "nothing": a caller treats it as a damaged file.
#include <cstddef>
#include <optional>
#include <string>

namespace FileRead {

// The bound for a store's file (settings, Open Recent, the session, ...):
// far above what any store writes, far below what would hurt to hold.
inline constexpr std::size_t storeMax = std::size_t{16} << 20;

// Every byte of the regular file at `path`, or nothing when it is missing, a
// link, not a regular file, larger than `maxBytes` or cannot be read.
std::optional<std::string> all(const std::string& path, std::size_t maxBytes);

// At most `count` bytes from the start of the regular file at `path`, under
// the same rules as `all` but for its size; nothing when it cannot be read.
std::optional<std::string> prefix(const std::string& path, std::size_t count);

}  // namespace FileRead
