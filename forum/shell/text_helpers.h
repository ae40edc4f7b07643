#pragma once
// The forum's own text helpers; the two that the administration shares
// (TruncateText, ReplaceDoubleQuotes) are in common/text_helpers.h.
// No length limit applies to any of them (D4).
#include <string>
#include <string_view>

namespace tolva {

// Each carriage return becomes "<br>"; a line feed stays, so CR LF gives "<br>" LF.
std::string ReplaceCarriageReturns(std::string_view text);

// Each apostrophe becomes a double quote (the search text's rule).
std::string ReplaceApostrophes(std::string_view text);

// A text as an SQL literal that cannot end early: in apostrophes, each
// apostrophe doubled. For the few places where SQL text is fixed with a
// literal; everywhere else texts go as bound parameters.
std::string SqlTextLiteral(std::string_view text);

}  // namespace tolva
