#pragma once
// Lengths and cuts of UTF-8 text in characters (code points), never bytes.
// A byte that does not start a character (a stray continuation byte)
// belongs to the character before it, so a cut never splits a sequence.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolva {

size_t Utf8Length(std::string_view text);
// The first count characters of text (all of it when it is shorter).
std::string Utf8Prefix(std::string_view text, size_t count);

}  // namespace tolva
