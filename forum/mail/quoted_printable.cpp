// Quoted-printable encoder with the line rules of RFC 2045.
#include "forum/mail/quoted_printable.h"

namespace tolva {

namespace {

constexpr size_t kMaxLine = 76;  // characters of an encoded line, a soft break's "=" included

void AppendEscape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '=';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Encodes one line (no CR LF inside) and appends it, broken with soft breaks.
void EncodeLine(std::string& out, const std::string& text, size_t begin, size_t end) {
    std::string token;
    size_t column = 0;
    for (size_t i = begin; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool last = i + 1 == end;
        token.clear();
        // A blank at the end of a line would be stripped by mail transport;
        // a blank before a soft break is safe, since the "=" follows it.
        if ((c == ' ' || c == '\t') && last)
            AppendEscape(token, c);
        else if (c == '\t' || (c >= 32 && c <= 126 && c != '='))
            token += static_cast<char>(c);
        else
            AppendEscape(token, c);
        // The last token may fill the line to 76; any other must leave room
        // for the "=" of a soft break, and an escape is never split.
        const size_t room = last ? kMaxLine : kMaxLine - 1;
        if (column + token.size() > room) {
            out += "=\r\n";
            column = 0;
        }
        out += token;
        column += token.size();
    }
}

}  // namespace

std::string EncodeQuotedPrintable(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    size_t lineStart = 0;
    for (;;) {
        const size_t lineEnd = text.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) {
            EncodeLine(out, text, lineStart, text.size());
            break;
        }
        EncodeLine(out, text, lineStart, lineEnd);
        out += "\r\n";
        lineStart = lineEnd + 2;
    }
    return out;
}

}  // namespace tolva
