/*
 * Turns raw bytes into a clean UTF-8 name in one pass: nextCodePoint decodes, cleanName drops
 * control characters and holds back spaces, and append encodes what is kept. Since kept characters
 * are encoded anew from valid code points, the result is valid UTF-8 whatever came in. The limit
 * counts code points, not bytes.
 */
#include "core/outside_name.hpp"

#include <cstdint>

namespace gl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point at pos (advanced); kReplacement for a byte that starts no valid
// sequence (overlong forms, surrogates and values past U+10FFFF included).
char32_t nextCodePoint(std::string_view s, size_t &pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b0 = byte(pos);
    if (b0 < 0x80) return ++pos, b0;
    size_t len = 0;
    char32_t cp = 0, min = 0;
    // The lead byte gives the length, the first payload bits and the smallest value that length
    // may hold: C0 80 decodes to 0, below 0x80, and is rejected as overlong.
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
    else return ++pos, kReplacement;
    // A failure consumes one byte only, so a good character after a broken sequence survives: E2
    // 41 gives U+FFFD, then A.
    if (pos + len > s.size()) return ++pos, kReplacement;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return ++pos, kReplacement;
        cp = cp << 6 | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++pos, kReplacement;
    pos += len;
    return cp;
}

void append(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

} // namespace

std::string cleanName(std::string_view raw, size_t maxChars) {
    std::string out;
    size_t chars = 0, pendingSpaces = 0;
    for (size_t pos = 0; pos < raw.size() && chars < maxChars;) {
        const char32_t cp = nextCodePoint(raw, pos);
        if (isControl(cp)) continue;
        if (cp == ' ') {
            if (chars > 0) ++pendingSpaces; // inner spaces are kept once a character follows
            continue;
        }
        // With maxChars 4, "abc d" reaches 3 + 1 + 1 = 5 at the d, so the result is "abc".
        if (chars + pendingSpaces + 1 > maxChars) break; // the spaces and the next character do not fit
        out.append(pendingSpaces, ' ');
        chars += pendingSpaces;
        pendingSpaces = 0;
        append(out, cp);
        ++chars;
    }
    // Spaces still pending here were trailing ones and are left out.
    return out;
}

} // namespace gl
