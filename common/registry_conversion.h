#pragma once
// A present registry value converted to the type of its setting. A text
// reads as a number by the one rule of number_text.h; a text that does not
// read is a type mismatch, a number that does not fit an overflow (ComError),
// which makes the creation of the component fail as it should.
#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

namespace tolva {

// A text unchanged, a number as its decimal text (0x80000000 gives "-2147483648").
std::string RegistryValueToText(const Variant& value);
int16_t RegistryValueToInt16(const Variant& value);
int32_t RegistryValueToInt32(const Variant& value);
// A number (or a text that reads as one) is true when not 0; otherwise the
// text must be "true" or "false" in any letter case.
bool RegistryValueToBool(const Variant& value);

}  // namespace tolva
