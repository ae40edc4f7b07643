/*
 * Turns header text into the fields of PartHeaders. AddLine takes one unfolded line, splits it at
 * the colon and keeps two headers; a Content-Disposition value goes through ParseHeaderValue, and
 * the parameters found there are decoded by DecodeFormNameEscapes or DecodeExtendedValue.
 * MultipartBoundary runs the same value parser over the content type of a whole body. Malformed
 * text is not raised as an error here: it gives nullopt, a null pointer or a skipped line, and the
 * caller decides.
 */
#include "upload/part_headers.h"

#include "platform/automation/ascii_text.h"

#include <cstdint>

namespace tolva {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) { return ToLowerAscii(text); }

// Gives -1 for a character that is no hex digit; DecodeExtendedValue relies on that to reject a
// bad escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Browsers write a quote, CR and LF of a field or file name as "%22", "%0D"
// and "%0A" (and leave every other "%" alone), so only those three go back.
std::string DecodeFormNameEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%", so a "%" or "%2" at the very end is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string code = Lower(text.substr(i + 1, 2));
            if (code == "22" || code == "0d" || code == "0a") {
                out.push_back(static_cast<char>(HexDigit(code[0]) * 16 + HexDigit(code[1])));
                // The loop's own step passes the third character of the escape.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

// Compares exactly, so the name must be given in lower case. The first of repeated parameters
// wins. The pointer refers into params and lasts only as long as this value is left unchanged.
const std::string* HeaderValue::Param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return &value;
    return nullptr;
}

HeaderValue ParseHeaderValue(std::string_view value) {
    HeaderValue out;
    size_t i = value.find(';');
    // Without a ";" the index is npos, so substr takes the whole value and the loop below is
    // skipped.
    out.token = Lower(Trim(value.substr(0, i)));
    // At the top of each round i stands on a ";". For form-data; name="a" the first round starts
    // at 9, reads the name up to "=", then the quoted text, and ends at the end of the value.
    while (i != std::string_view::npos && i < value.size()) {
        ++i;  // past ';'
        while (i < value.size() && IsBlank(value[i])) ++i;
        const size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
        const std::string name = Lower(Trim(value.substr(nameStart, i - nameStart)));
        std::string text;
        if (i < value.size() && value[i] == '=') {
            ++i;
            while (i < value.size() && IsBlank(value[i])) ++i;
            if (i < value.size() && value[i] == '"') {
                ++i;
                while (i < value.size() && value[i] != '"') {
                    // Steps over a backslash only when it escapes a quote or another backslash, so
                    // the pushed character is the escaped one and a quote inside the text does not
                    // end it.
                    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) ++i;
                    text.push_back(value[i++]);
                }
                // A missing closing quote is tolerated: the text then runs to the end of the
                // value. Whatever stands between the closing quote and the next ";" is dropped.
                if (i < value.size()) ++i;  // closing quote
                while (i < value.size() && value[i] != ';') ++i;
            } else {
                const size_t start = i;
                while (i < value.size() && value[i] != ';') ++i;
                text = std::string(Trim(value.substr(start, i - start)));
            }
        }
        // A stray ";" yields no entry, while a name without "=" is kept with an empty value.
        if (!name.empty()) out.params.emplace_back(name, std::move(text));
    }
    return out;
}

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
    const HeaderValue value = ParseHeaderValue(contentType);
    if (value.token != "multipart/form-data") return std::nullopt;
    const std::string* boundary = value.Param("boundary");
    // RFC 2046 allows 1 to 70 characters; a little more is tolerated.
    if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
    // Control characters are refused. The cast matters where char is signed: bytes from 0x80 up
    // would otherwise be negative and count as below 0x20.
    for (char c : *boundary)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    return *boundary;
}

std::optional<std::string> DecodeExtendedValue(std::string_view value) {
    // In UTF-8''%E2%82%AC.txt the quotes are at 5 and 6, so the charset is the first five
    // characters and the data starts at 7. A language tag between the quotes is ignored.
    const size_t first = value.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string charset = Lower(Trim(value.substr(0, first)));
    const bool latin1 = charset == "iso-8859-1";
    if (charset != "utf-8" && !latin1) return std::nullopt;
    std::string bytes;
    for (size_t i = second + 1; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes.push_back(value[i]);
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const int hi = HexDigit(value[i + 1]), lo = HexDigit(value[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Escapes are decoded to raw bytes first, since only then can ISO-8859-1 be converted. Each
    // byte from 0x80 up becomes two: 0xE9 gives 0xC3 0xA9.
    if (!latin1) return bytes;
    std::string utf8;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return utf8;
}

void PartHeaders::AddLine(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view headerName = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(headerName, "Content-Type")) {
        contentType = std::string(value);
        return;
    }
    if (!EqualsNoCase(headerName, "Content-Disposition")) return;
    const HeaderValue parsed = ParseHeaderValue(value);
    hasDisposition = true;
    disposition = parsed.token;
    if (const std::string* field = parsed.Param("name")) name = DecodeFormNameEscapes(*field);
    // The extended name is preferred wherever it stands in the line; if it cannot be decoded, the
    // plain filename below is used instead.
    if (const std::string* extended = parsed.Param("filename*")) {
        if (std::optional<std::string> decoded = DecodeExtendedValue(*extended)) {
            filename = std::move(decoded);
            return;
        }
    }
    if (const std::string* file = parsed.Param("filename")) filename = DecodeFormNameEscapes(*file);
}

}  // namespace tolva
