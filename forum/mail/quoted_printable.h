#pragma once
// Quoted-printable transfer encoding of a mail body (RFC 2045).
#include <string>

namespace tolva {

// Encodes the bytes of a text (UTF-8, or any bytes) so that every line of the
// result holds at most 76 characters. A CR LF pair of the input stays a line
// break; a lone CR or LF is encoded, so the result decodes to the input exactly.
std::string EncodeQuotedPrintable(const std::string& text);

}  // namespace tolva
