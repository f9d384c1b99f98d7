/*
 * Reads the body of a keep request into a KeepBody: a JSON object with a required string "text"
 * and optional strings "id", "name", "base", "path" and "file". A fast reader handles the usual
 * shape, an object whose members are all strings with unescaped names, and keeps "text" as its raw
 * quoted literal so it is neither decoded nor re-encoded. Any other body goes to the JSON library,
 * after which "text" is re-encoded into the same literal form. Both paths refuse a body that is
 * not an object or lacks a string "text".
 */
#include "app/bridge/KeepBody.hpp"

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/JSONParse.hpp"
#include "core/JSONText.hpp"
#include "core/UTF8.hpp"

namespace {

// One in every byte, so `ones * n` repeats byte n across all eight bytes of the word.
constexpr std::uint64_t ones = ~std::uint64_t{0} / 255;

// Whether any of the eight bytes needs a closer look inside a JSON string: a
// quote, a backslash, a control character or a byte of a multi-byte letter.
bool anySpecial(std::uint64_t word) {
    // Sets the top bit of each byte below n, for bytes whose own top bit is clear; bytes with it
    // set are caught by the first term. XOR with a repeated quote or backslash turns those bytes
    // to zero, which is below 1: 0x22 ^ 0x22 = 0, and 0 - 1 borrows to 0xFF, keeping the top bit.
    // A flagged word only stops the fast skip; the byte-by-byte loop then decides.
    auto hasLess = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & ones * 128; };
    return ((word & ones * 128) | hasLess(word, 0x20) | hasLess(word ^ (ones * '"'), 1) |
            hasLess(word ^ (ones * '\\'), 1)) != 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at `at`, or -1.
long unicodeEscape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        int digit = hexValue(text[k]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

struct Scanned {
    std::string_view literal;  // quotes included
    bool escaped = false;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }

    // A string at the reading position, checked as the library checks it:
    // only the escapes JSON has, surrogates in pairs, no control
    // characters, well-formed UTF-8.
    std::optional<Scanned> string() {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
        const std::size_t start = at_++;
        bool escaped = false;
        while (true) {
            // Skips eight bytes at a time while none can end, escape or break the string; the last
            // bytes, fewer than eight, are always checked one by one below.
            while (at_ + 8 <= text_.size()) {
                std::uint64_t word;
                std::memcpy(&word, text_.data() + at_, 8);
                if (anySpecial(word)) break;
                at_ += 8;
            }
            // Reaching the end without a closing quote means the string is unfinished.
            if (at_ >= text_.size()) return std::nullopt;
            auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return Scanned{text_.substr(start, at_ - start), escaped};
            }
            if (c < 0x20) return std::nullopt;
            if (c == '\\') {
                escaped = true;
                if (!escape()) return std::nullopt;
            } else if (c >= 0x80) {
                // The whole run of bytes at or above 0x80 is checked at once; a letter cut off by
                // an ASCII byte fails the check.
                std::size_t end = at_;
                while (end < text_.size() && static_cast<unsigned char>(text_[end]) >= 0x80) ++end;
                if (!UTF8::isValid(text_.substr(at_, end - at_))) return std::nullopt;
                at_ = end;
            } else {
                ++at_;
            }
        }
    }

private:
    bool escape() {
        if (at_ + 1 >= text_.size()) return false;
        char kind = text_[at_ + 1];
        // The strchr test alone would accept a NUL byte, since it matches the terminator of the
        // set.
        if (std::strchr("\"\\/bfnrt", kind) && kind != '\0') {
            at_ += 2;
            return true;
        }
        long unit = unicodeEscape(text_, at_);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            long low = unicodeEscape(text_, at_ + 6);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            at_ += 12;
            return true;
        }
        at_ += 6;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::string decoded(const Scanned& scanned) {
    // Without escapes the text between the quotes is the value; otherwise the library decodes the
    // literal.
    if (!scanned.escaped) return std::string(scanned.literal.substr(1, scanned.literal.size() - 2));
    return nlohmann::json::parse(scanned.literal).get<std::string>();
}

std::optional<std::string>* member(KeepBody& body, std::string_view key) {
    // Compared with quotes included, since keys are raw literals; keys with escapes never get here
    // because readPlainly refuses them first.
    if (key == "\"id\"") return &body.id;
    if (key == "\"name\"") return &body.name;
    if (key == "\"base\"") return &body.base;
    if (key == "\"path\"") return &body.path;
    if (key == "\"file\"") return &body.file;
    return nullptr;
}

// An object whose members are all strings with plain names, the shape the
// page sends; nothing for any other body, which the library then reads.
std::optional<KeepBody> readPlainly(std::string_view text) {
    Reader reader(text);
    KeepBody body;
    bool hasText = false;
    if (!reader.take('{')) return std::nullopt;
    // An empty object goes to the library too, which then refuses it for lacking "text".
    if (reader.take('}')) return std::nullopt;
    do {
        auto key = reader.string();
        // A name written with escapes, or any value that is not a string, hands the whole body to
        // the library.
        if (!key || key->escaped || !reader.take(':')) return std::nullopt;
        auto value = reader.string();
        if (!value) return std::nullopt;
        // Of a name given twice the last counts, as in the library.
        if (key->literal == "\"text\"") {
            // Kept as the literal, quotes and escapes as sent; members with unknown names are read
            // and ignored.
            body.textLiteral = value->literal;
            hasText = true;
        } else if (auto* known = member(body, key->literal)) {
            *known = decoded(*value);
        }
    } while (reader.take(','));
    // Anything after the closing brace, or no "text" member, sends the body to the library.
    if (!reader.take('}') || !reader.atEnd() || !hasText) return std::nullopt;
    return body;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<KeepBody> KeepBody::read(std::string_view text) {
    if (auto plain = readPlainly(text)) return plain;
    auto parsed = JSONParse::body(text);
    if (!parsed.is_object()) return std::nullopt;
    auto textMember = parsed.find("text");
    if (textMember == parsed.end() || !textMember->is_string()) return std::nullopt;
    // Members other than "text" that are missing or not strings become none instead of refusing
    // the body.
    KeepBody body{stringMember(parsed, "id"), stringMember(parsed, "name"), stringMember(parsed, "base"),
                  stringMember(parsed, "path"), stringMember(parsed, "file"), {}};
    // Encodes the decoded text as a quoted JSON literal, the form the fast reader stores.
    JSONText::appendString(body.textLiteral, textMember->get_ref<const std::string&>());
    return body;
}
