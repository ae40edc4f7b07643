#pragma once
// Reading the fields of a person's row (GetAuthorFields) for a mail: a row
// that is missing reads as empty texts.
#include <memory>
#include <string>

#include "platform/scripting/dictionary.h"

namespace tolva {

// Null, Empty and a missing field or row give "".
std::string FieldText(const std::shared_ptr<Dictionary>& fields, const char* name);
// The first name, a blank and the last name.
std::string PersonName(const std::shared_ptr<Dictionary>& fields);
// An address is a value only when the person has a row and an address.
bool HasAddress(const std::shared_ptr<Dictionary>& fields);

}  // namespace tolva
