/*
 * Small conversions for forum pages: text for HTML and SQL, tests for blank and switched-on
 * values, and database values turned into plain ones with null or empty as "" or 0.
 */
#include "forum/shell/text_helpers.h"

#include "platform/automation/ascii_text.h"

#include <cstdio>

#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"
#include "platform/web/web.h"

namespace tolva {

// Only CR becomes a tag and LF stays: "a\r\nb" gives "a<br>\nb".
std::string ReplaceCarriageReturns(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            result += "<br>";
        } else {
            result += c;
        }
    }
    return result;
}

std::string ReplaceApostrophes(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\'') c = '"';
    }
    return result;
}

// Adds the outer quotes itself and doubles inner ones: O'Neil becomes 'O''Neil'.
std::string SqlTextLiteral(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') result += '\'';
        result += c;
    }
    result += '\'';
    return result;
}

// True for empty text too; tabs and line breaks do not count as blanks.
bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string UpperAscii(std::string text) { return ToUpperAscii(text); }

// " true " and "2" are on; "0" and text that is no number are off.
bool IsOnText(std::string_view text) {
    if (UpperAscii(TrimBlanks(text)) == "TRUE") return true;
    const std::optional<double> number = ParseNumberText(text);
    return number && *number != 0;
}

std::string TextOf(const Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

Variant TextOrNull(const std::string& text) { return IsBlank(text) ? Variant::Null() : Variant(text); }

int32_t IntOrZero(const Variant& value) { return value.IsNull() || value.IsEmpty() ? 0 : value.ToInt32(); }

// For callers that prefer 0 to an exception when a value cannot be converted.
int32_t IntOrZeroNoThrow(const Variant& value) {
    try {
        return IntOrZero(value);
    } catch (const std::exception&) {
        return 0;
    }
}


std::string TolvaForum::HelperReplaceSQL(const std::string& strIn) const {
    return ReplaceApostrophes(strIn);
}

}  // namespace tolva
