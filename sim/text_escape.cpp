/*
 * Turns arbitrary bytes into printable one-line ASCII and back. The backslash is escaped too,
 * which keeps the two directions unambiguous.
 */
#include "text_escape.h"

namespace qrvsim {

namespace {

// -1 marks a character that is no hex digit; both cases are read though only capitals are written.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string escapeBytes(std::string_view raw) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (char ch : raw) {
        // Plain char may be signed; 0xE9 would then be negative and index outside kHex.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::string> unescapeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end escapes nothing.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                // i stands on the x, so two more characters must follow.
                if (i + 2 >= text.size()) return std::nullopt;
                int hi = hexValue(text[i + 1]);
                int lo = hexValue(text[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                // For 4A this is 4 * 16 + 10 = 74, the letter J.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace qrvsim
