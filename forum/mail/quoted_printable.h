#pragma once
// Quoted-printable transfer encoding of a mail body (RFC 2045).
#include <string>

namespace tolva {

// Encodes the bytes of a text (UTF-8, or any bytes). CR and LF are escaped
// like every other control byte ("=0D=0A"), so the result's only line
// breaks are soft ones, placed when the column passes 73; a line thus holds
// at most 76 characters. A blank or tab at the very end is escaped, since a
// transport may strip it there. The result decodes to the input exactly.
std::string EncodeQuotedPrintable(const std::string& text);

}  // namespace tolva
