/*
 * Turns a value into text fit for one place in a page: HTML and hidden fields go through
 * Server::HTMLEncode, colours through a filter that drops characters, script strings through a
 * byte-by-byte escaper. The functions share no state. None detects text that is already encoded,
 * so each value should pass through once.
 */
#include "common/output_encoding.h"

#include <cstdio>

#include "platform/web/web.h"

namespace tolva {

std::string ElementText(std::string_view text) { return Server::HTMLEncode(text); }

std::string AttributeText(std::string_view text) { return Server::HTMLEncode(text); }

std::string HiddenField(std::string_view name, std::string_view value) {
    std::string field = "<input type=hidden name=";
    // The name is written unencoded and without quotes, so callers must pass a plain word; a space
    // would end the attribute.
    field += name;
    field += " value='";
    field += Server::HTMLEncode(value);
    field += "'>";
    return field;
}

std::string StyleColorText(std::string_view color) {
    std::string out;
    for (const char c : color) {
        // Other characters vanish without an error: "red;x:y" becomes "redxy", and "rgb(1,2,3)"
        // becomes "rgb123".
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#') out += c;
    }
    return out;
}

std::string ScriptStringText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed the bytes of UTF-8 text would be negative and
        // pass the control-character test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '<': out += "\\x3C"; break;
            case '>': out += "\\x3E"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[8];
                    // Always two digits, so a following character cannot join the escape: a tab
                    // gives \x09.
                    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                    out += buffer;
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line inside a script string in older engines.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace tolva
