/*
 * Turns posted text into valid UTF-8 without stray control characters, and measures file names
 * against a character limit and a byte limit. Cleaning decodes the input one sequence at a time,
 * while the name count looks only at which bytes start a character and does not check validity.
 * The functions share no state; the folder's byte limit can be given to the count as its last
 * argument.
 */
#include "forum/shell/posted_text.h"

#include <unistd.h>

#include <cstdint>


namespace tolva {

namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when none starts there
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
size_t ValidSequence(std::string_view text, size_t i, uint32_t& codePoint) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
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
        // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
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
            // Moves on by one byte only, so a good character after a broken start survives: E2 41
            // gives the replacement mark and then "A".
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

int64_t FileNameCharactersOver(std::string_view name, int32_t lngLength, int64_t lngNameBytes) {
    // Character by character, as Utf8Length counts them: a byte that starts
    // no character stays with the one before it.
    int64_t characters = 0;
    int64_t fitting = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        ++characters;
        size_t end = i + 1;
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
        const bool blnFitsColumn = lngLength < 0 || characters <= lngLength;
        // The last condition lets the fitting part grow only from the start without a gap. For
        // "aéb" with a byte limit of 2, "a" ends at 1 and fits, "é" ends at 3 and does not, so 2
        // characters are over.
        if (blnFitsColumn && static_cast<int64_t>(end) <= lngNameBytes && fitting == characters - 1) fitting = characters;
    }
    return characters - fitting;
}

int64_t FileNameByteLimit(const std::string& strPhysicalFolder) {
    const long limit = ::pathconf(strPhysicalFolder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both on failure and when there is no limit; either way 255 is used.
    return limit > 0 ? static_cast<int64_t>(limit) : 255;
}

}  // namespace tolva
