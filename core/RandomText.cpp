/*
 * Makes a random version-4 UUID from sixteen OpenSSL random bytes and formats it as uppercase hex
 * in the usual 8-4-4-4-12 groups. It throws std::runtime_error when RAND_bytes fails.
 */
#include "core/RandomText.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

std::string randomUUID() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // the RFC 4122 variant
    // This holds 32 hex digits, four hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}
