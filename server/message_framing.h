#pragma once
// Where a request's body ends, read the one way that every proxy in front of
// the server reads it too (RFC 9112): a request whose framing two parties
// could read differently is refused before any byte of its body is taken.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolva::server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// 0 when the request may go on; otherwise the status to answer, after which
// the connection is closed: 400 for an HTTP/1.1 request without exactly one
// valid Host, a header name that is no token, a value with a control
// character other than tab, Content-Length values that are
// not one number, Transfer-Encoding beside Content-Length or on HTTP/1.0;
// 501 for a transfer coding other than chunked.
int FramingRefusal(std::string_view version, const HeaderList& headers);

// Whether the first bytes a connection sent can begin no request line: a
// method that is no token, a control byte in the line, or a whole line
// without a blank (a TLS greeting, binary noise). Blank lines before the
// request line are allowed; bytes that may still grow into a request are
// not garbage.
bool RequestLineIsGarbage(std::string_view firstBytes);

// What the first bytes of a connection are answered before the library
// parses them, so that the answer carries this server's own headers: 400 for
// garbage, a request line without a version or with a malformed one, 505 for
// a version other than HTTP/1.x, 400 for a whole header line with a control
// character other than tab; 0 when the library may go on.
int RequestLineRefusal(std::string_view firstBytes);

// The body type that pages read whole as form fields.
bool IsUrlEncodedForm(std::string_view contentType);
// The body type that only the upload component reads.
bool IsMultipartForm(std::string_view contentType);

}  // namespace tolva::server
