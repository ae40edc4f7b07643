#pragma once
// The forum's own text helpers; the two that the administration shares
// (TruncateText, ReplaceDoubleQuotes) are in common/text_helpers.h.
// No length limit applies to any of them.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/output_encoding.h"
#include "platform/automation/variant.h"

namespace tolva {

// Each carriage return becomes "<br>"; a line feed stays, so CR LF gives "<br>" LF.
std::string ReplaceCarriageReturns(std::string_view text);

// Each apostrophe becomes a double quote (the search text's rule).
std::string ReplaceApostrophes(std::string_view text);

// A text as an SQL literal that cannot end early: in apostrophes, each
// apostrophe doubled. For the few places where SQL text is fixed with a
// literal; everywhere else texts go as bound parameters.
std::string SqlTextLiteral(std::string_view text);

// Blanks here are spaces only, as the stored names and settings have them.
bool IsBlank(std::string_view text);
std::string TrimBlanks(std::string_view text);
std::string UpperAscii(std::string text);

// A Boolean setting kept as text: "True" in any case and blanks around, or a
// number other than 0.
bool IsOnText(std::string_view text);

// Null and Empty give "", anything else its text.
std::string TextOf(const Variant& value);
// Null for a blank text, so an unknown name or address is stored as unknown.
Variant TextOrNull(const std::string& text);
// Null and Empty give 0; a value that is not a number raises.
int32_t IntOrZero(const Variant& value);
// The same, but a value that is not a number gives 0 as well.
int32_t IntOrZeroNoThrow(const Variant& value);


}  // namespace tolva
