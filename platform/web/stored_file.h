#pragma once
// How a file of the upload tree goes to a browser, wherever it is sent from
// (the server's plain static mode or the page that checks it first): typed
// by its extension, never sniffed, sandboxed, and the types a browser would
// render as a document of this site sent as attachments.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/web.h"

namespace tolva {

std::string LowerExtension(std::string_view fileName);
// The Content-Type of a file by its extension; unknown ones are octet streams.
std::string ContentTypeFor(std::string_view fileName);
bool IsImageFile(std::string_view fileName);
// Types a browser would render as a document of this site (HTML, SVG, XML).
bool IsRenderedDocument(std::string_view fileName);

// Dates of Last-Modified and If-Modified-Since (the IMF-fixdate of HTTP).
std::string HttpDate(time_t when);
std::optional<time_t> ParseHttpDate(const std::string& text);

// The headers that keep a stored file inert.
std::vector<std::pair<std::string, std::string>> InertFileHeaders(std::string_view fileName);

// Sends the regular file at physicalPath as the whole answer with the inert
// headers, its Content-Type and Last-Modified; 304 without a body when
// ifModifiedSince (the request's header, may be empty) is not older. Returns
// the status sent (200 or 304), or 404 with the answer untouched when there
// is no regular file. Stops sending when the client goes away.
int SendInertFile(Response& response, const std::string& physicalPath, const std::string& ifModifiedSince);

}  // namespace tolva
