#pragma once
// Encoders of the places a page writes a text: element text and attribute
// values (apostrophe included), script strings. Every text that comes from
// the request, the database, the registry or a setting goes through the one
// of its place; both components use these.
#include <string>
#include <string_view>

namespace tolva {

// Element text: & < > " and ' as entities.
std::string ElementText(std::string_view text);

// A text encoded for an attribute value in apostrophes or double quotes.
std::string AttributeText(std::string_view text);

// "<input type=hidden name=NAME value='VALUE'>", the value encoded.
std::string HiddenField(std::string_view name, std::string_view value);

// A colour as a value in a style rule: only the characters of a colour name
// or "#RRGGBB" are kept, so a colour set by the page cannot end the rule or
// the style element.
std::string StyleColorText(std::string_view color);

// The text made safe inside a script string in apostrophes or double quotes,
// and inside a script element: backslash, both quotes, line breaks, "<" (so
// no "</script>" can end the element) and the other control characters are
// escaped. The quotes themselves are the caller's.
std::string ScriptStringText(std::string_view text);

}  // namespace tolva
