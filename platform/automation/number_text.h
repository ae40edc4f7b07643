#pragma once
// The one rule by which a text reads as a number: blanks around, an
// optional sign, decimal digits, an optional decimal fraction. Anything else
// (hex, exponent, thousands separators, an empty text) does not read.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolva {

std::optional<double> ParseNumberText(std::string_view text);
// The same, rounded half to even and narrowed; nullopt when the text does not
// read as a number; throws ComError(kErrOverflow) when it reads but does not fit.
std::optional<int32_t> ParseInt32Text(std::string_view text);
std::optional<int16_t> ParseInt16Text(std::string_view text);
// A double rounded half to even (the page engine's rule for every narrowing);
// throws ComError(kErrOverflow) when it does not fit, NaN included.
int32_t RoundToInt32(double value);
int16_t RoundToInt16(double value);
// Request fields read "as a number, else 0" (the handlers' rule).
int32_t Int32OrZero(std::string_view text);

}  // namespace tolva
