/*
 * Counts and cuts characters by their starting bytes, without checking that the UTF-8 is valid.
 */
#include "common/utf8_text.h"

namespace tolva {

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t Utf8Length(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (i == 0 || !IsContinuation(text[i])) ++count;
    return count;
}

std::string Utf8Prefix(std::string_view text, size_t count) {
    if (count == 0) return std::string();
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !IsContinuation(text[i])) {
            // Stopping at the next starting byte keeps the last character's continuation bytes:
            // "éa" with count 1 cuts at i = 2.
            if (seen == count) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

}  // namespace tolva
