#include "forum/shell/posted_text.h"

#include <cstdint>


namespace tolva {

namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when none starts there
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
size_t ValidSequence(std::string_view text, size_t i, uint32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length;
    uint32_t min;
    if (c < 0x80) {
        codePoint = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, min = 0x80, codePoint = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, min = 0x800, codePoint = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, min = 0x10000, codePoint = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string CleanPostedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t codePoint = 0;
        const size_t length = ValidSequence(text, i, codePoint);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const bool blnControl = (codePoint < 0x20 && codePoint != '\t' && codePoint != '\r' && codePoint != '\n') ||
                                (codePoint >= 0x7F && codePoint <= 0x9F);
        if (!blnControl) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace tolva
