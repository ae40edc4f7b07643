/*
 * Shortens text by UTF-8 characters and turns double quotes into apostrophes, returning new
 * strings.
 */
#include "common/text_helpers.h"

#include "common/utf8_text.h"
#include "platform/automation/error.h"

namespace tolva {

std::string TruncateText(const std::string& text, int16_t n) {
    size_t length = Utf8Length(text);
    // Testing n >= 0 first keeps a negative n from casting to a huge size_t and returning the text
    // whole.
    if (n >= 0 && length <= static_cast<size_t>(n)) return text;
    if (n < 3) throw ComError(kErrInvalidCall, "Invalid procedure call or argument");
    return Utf8Prefix(text, static_cast<size_t>(n - 3)) + "...";
}

std::string ReplaceDoubleQuotes(const Variant& value) {
    if (value.IsNull()) return std::string();
    std::string text = value.ToString();
    for (char& c : text)
        if (c == '"') c = '\'';
    return text;
}

}  // namespace tolva
