#pragma once
#include <string>
#include <string_view>

namespace tolva::server {

// The Content-Type of a file by its extension; unknown ones are octet streams.
std::string ContentTypeFor(std::string_view fileName);
bool IsImageFile(std::string_view fileName);
// Types a browser would render as a document of this site (HTML, SVG, XML).
bool IsRenderedDocument(std::string_view fileName);
std::string LowerExtension(std::string_view fileName);

}  // namespace tolva::server
