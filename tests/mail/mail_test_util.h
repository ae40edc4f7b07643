#pragma once
// Decoders the mail tests read received messages with.
#include <string>

namespace tolva::mailtest {

// Decodes quoted-printable text (soft breaks removed, =XX turned into bytes).
inline std::string DecodeQuotedPrintable(const std::string& text) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += "<bad escape>";
        }
    }
    return out;
}

inline std::string DecodeBase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t v = kAlphabet.find(c);
        if (v == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Decodes a header value made of "=?utf-8?B?...?=" words separated by folding
// white space; other text is kept as it stands.
inline std::string DecodeEncodedWords(const std::string& value) {
    std::string out;
    size_t i = 0;
    bool lastWasWord = false;
    while (i < value.size()) {
        const size_t start = value.find("=?utf-8?B?", i);
        if (start == std::string::npos) {
            out += value.substr(i);
            break;
        }
        const std::string between = value.substr(i, start - i);
        // White space between two encoded words is not part of the text.
        if (!(lastWasWord && between.find_first_not_of(" \t\r\n") == std::string::npos)) out += between;
        const size_t end = value.find("?=", start + 10);
        if (end == std::string::npos) return out + "<unterminated word>";
        out += DecodeBase64(value.substr(start + 10, end - start - 10));
        i = end + 2;
        lastWasWord = true;
    }
    return out;
}

}  // namespace tolva::mailtest
