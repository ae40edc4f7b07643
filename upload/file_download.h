#pragma once
// Sends a stored file as the whole answer, as an attachment under its own name.
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace tolva {

// The Content-Disposition value of a download (RFC 6266): attachment with
// filename="..." (an ASCII stand-in) and, when the name needs it, filename*
// with the UTF-8 name percent-encoded (RFC 5987).
std::string AttachmentDisposition(std::string_view fileName);

// Raises label 1040 when the path does not name a readable regular file whose
// name is plain, or walks through "." or ".." folders; the answer is then
// untouched. Stops sending, without an error, when the client goes away.
void SendFileDownload(Response& response, const std::string& path, const std::string& contentType);

}  // namespace tolva
