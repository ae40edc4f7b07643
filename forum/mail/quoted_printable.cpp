// Quoted-printable encoder. Every byte but the printable ones is escaped,
// line ends of the input included, so the only line breaks of the result are
// soft breaks and it decodes to the input exactly.
#include "forum/mail/quoted_printable.h"

namespace tolva {

namespace {

// A soft break comes before the character that would start past this
// column: a line holds at most 73 characters and its "=" when it ends in a
// literal, 75 when an escape began at column 73.
constexpr int kLastColumn = 73;

void AppendEscape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '=';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string EncodeQuotedPrintable(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    int column = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (column > kLastColumn) {
            out += "=\r\n";
            column = 1;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A blank or tab that ends the text would end the last line, where
        // mail transport strips it; before a soft break the "=" follows it.
        const bool blnLastBlank = (c == ' ' || c == '\t') && i + 1 == text.size();
        if (!blnLastBlank && (c == '\t' || (c >= 32 && c <= 126 && c != '='))) {
            out += static_cast<char>(c);
            column += 1;
        } else {
            AppendEscape(out, c);
            column += 3;
        }
    }
    return out;
}

}  // namespace tolva
