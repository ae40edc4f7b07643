/*
 * Reads decimal text as a double and narrows doubles to 16 or 32 bits. The integer parsers pass
 * the result of ParseNumberText through the same rounding as plain doubles, so text and numbers
 * narrow alike. Unreadable text gives nullopt, while a readable number that does not fit throws.
 */
#include "platform/automation/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/automation/error.h"

namespace tolva {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

template <typename Int>
Int NarrowRounded(double value) {
    // NaN compares false with both bounds, so it would slip past the range check into an undefined
    // cast.
    if (std::isnan(value)) RaiseOverflow();
    // Rounding comes before the range check: for int16, 32767.4 passes as 32767, while 32767.5
    // becomes 32768 and overflows.
    const double rounded = std::nearbyint(value);
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max()))
        RaiseOverflow();
    return static_cast<Int>(rounded);
}

}  // namespace

int32_t RoundToInt32(double value) { return NarrowRounded<int32_t>(value); }
int16_t RoundToInt16(double value) { return NarrowRounded<int16_t>(value); }

std::optional<double> ParseNumberText(std::string_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // The sign is taken off by hand because from_chars does not accept a plus.
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    size_t pos = 0;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    // A digit must come before the point, so ".5" does not read.
    if (pos == 0) return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != '.') return std::nullopt;
        size_t fraction = pos + 1;
        while (fraction < text.size() && IsDigit(text[fraction])) ++fraction;
        // Refuses "5." and "1.2.3".
        if (fraction == pos + 1 || fraction != text.size()) return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Reads as a number beyond what a double holds: too large overflows
        // every narrowing, too small is zero.
        const bool wholePartZero = text.substr(0, pos).find_first_not_of('0') == std::string_view::npos;
        value = wholePartZero ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<int32_t> ParseInt32Text(std::string_view text) {
    const std::optional<double> value = ParseNumberText(text);
    if (!value) return std::nullopt;
    return RoundToInt32(*value);
}

std::optional<int16_t> ParseInt16Text(std::string_view text) {
    const std::optional<double> value = ParseNumberText(text);
    if (!value) return std::nullopt;
    return RoundToInt16(*value);
}

int32_t Int32OrZero(std::string_view text) {
    try {
        // A number too large for 32 bits also gives 0, through the catch.
        return ParseInt32Text(text).value_or(0);
    } catch (const ComError&) {
        return 0;
    }
}

}  // namespace tolva
