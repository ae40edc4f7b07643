#pragma once
// The text helpers both components build in. Lengths count characters of
// UTF-8 text, and no length limit applies.
#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

namespace tolva {

// The text itself when it has at most n characters, else its first n - 3
// characters and "...", exactly n characters in all. A text longer than an
// n below 3 raises kErrInvalidCall.
std::string TruncateText(const std::string& text, int16_t n);

// Every double quote turned into an apostrophe; Null (and Empty) give "", a
// number its decimal text.
std::string ReplaceDoubleQuotes(const Variant& value);

}  // namespace tolva
