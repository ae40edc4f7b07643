#pragma once
// Letter case as names are compared everywhere in the host (member names,
// field names, header names, keywords): ASCII letters only, so a name never
// matches another through a locale's rules.
#include <string>
#include <string_view>

namespace tolva {

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

}  // namespace tolva
