#pragma once
#include <string>
#include <string_view>

namespace tolva {

// The MIME type of a file by its extension (letter case ignored); empty when
// the extension is not known.
std::string MimeTypeOf(std::string_view fileName);

}  // namespace tolva
