// Encoding of header values: line breaks removed, non-ASCII as encoded words.
#include "forum/mail/mail_header.h"

#include <cstdint>
#include <string_view>

namespace tolva {

namespace {

// Well within the 998-byte limit of a header line once its name is in front.
constexpr size_t kMaxPlainHeaderValue = 900;
// Bytes of text per encoded word: 45 bytes make 60 base64 characters, so a
// word with its "=?utf-8?B?" and "?=" stays within the 75 that RFC 2047 allows.
constexpr size_t kEncodedWordBytes = 45;

bool IsPlainAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Encoded words, each cut at a character boundary so that every word decodes
// to whole UTF-8 characters, joined by a fold (CR LF and a blank).
std::string EncodedWords(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start + kEncodedWordBytes;
        if (end >= text.size()) {
            end = text.size();
        } else {
            // Back up to the first byte of a character; a run of stray
            // continuation bytes longer than a character is cut anyway.
            size_t cut = end;
            while (cut > start && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            if (cut > start && end - cut < 4) end = cut;
        }
        if (!out.empty()) out += "\r\n ";
        out += "=?utf-8?B?";
        out += Base64(text.substr(start, end - start));
        out += "?=";
        start = end;
    }
    return out;
}

bool NeedsQuoting(std::string_view name) {
    for (char c : name)
        if (std::string_view("()<>[]:;@\\,\"").find(c) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string RemoveLineBreaks(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string EncodeHeaderText(const std::string& value) {
    const std::string clean = RemoveLineBreaks(value);
    if (IsPlainAscii(clean) && clean.size() <= kMaxPlainHeaderValue) return clean;
    return EncodedWords(clean);
}

std::string FormatMailbox(const std::string& name, const std::string& address) {
    const std::string cleanName = RemoveLineBreaks(name);
    std::string phrase;
    if (!IsPlainAscii(cleanName) || cleanName.size() > kMaxPlainHeaderValue) {
        phrase = EncodedWords(cleanName);
    } else if (NeedsQuoting(cleanName)) {
        // A comma or an angle bracket in a display name would otherwise make
        // the header read as another mailbox.
        phrase = "\"";
        for (char c : cleanName) {
            if (c == '"' || c == '\\') phrase += '\\';
            phrase += c;
        }
        phrase += '"';
    } else {
        phrase = cleanName;
    }
    return phrase + " <" + RemoveLineBreaks(address) + ">";
}

}  // namespace tolva
