// The SMTP dialogue of one mail.
#include "forum/mail/tolva_mail.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "forum/mail/mail_date.h"
#include "forum/mail/mail_header.h"
#include "forum/mail/quoted_printable.h"

namespace tolva {

namespace {

constexpr size_t kReceiveChunk = 1024;
// A reply line is at most 512 bytes (RFC 5321); a longer unfinished line is
// not a reply.
constexpr size_t kMaxPendingReply = 4096;
// A data line may hold 998 bytes before its CR LF (RFC 5321).
constexpr size_t kMaxDataLine = 998;
constexpr int kDefaultTimeoutSeconds = 10;
constexpr uint16_t kSmtpPort = 25;

// Every line end of the text becomes CR LF: a lone CR or LF as well.
std::string ToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Doubles the "." that begins a line, so that only the final "." line ends
// the data (RFC 5321 4.5.2). The text has CR LF line ends.
std::string DotStuff(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lineStart && text[i] == '.') out += '.';
        out += text[i];
        lineStart = text[i] == '\n';
    }
    return out;
}

bool HasLongLine(const std::string& crlfText) {
    size_t start = 0;
    for (;;) {
        const size_t end = crlfText.find("\r\n", start);
        const size_t len = (end == std::string::npos ? crlfText.size() : end) - start;
        if (len > kMaxDataLine) return true;
        if (end == std::string::npos) return false;
        start = end + 2;
    }
}

struct ServerEndpoint {
    std::string host;
    int port = 0;  // 0: none given
    bool valid = true;
};

// "host" or "host:port"; a port that is not 1-65535 makes the address unusable.
ServerEndpoint SplitServerAddress(const std::string& address) {
    ServerEndpoint endpoint;
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        endpoint.host = address;
        return endpoint;
    }
    endpoint.host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        endpoint.valid = false;
        return endpoint;
    }
    endpoint.port = std::stoi(port);
    if (endpoint.port < 1 || endpoint.port > 65535) endpoint.valid = false;
    return endpoint;
}

}  // namespace

int TolvaMail::ReplyTimeoutMs() const {
    // A time-out of zero or less would let a silent server hold the request
    // for ever; it counts as the setting's default.
    const int seconds = m_intReplyTimeout > 0 ? m_intReplyTimeout : kDefaultTimeoutSeconds;
    if (!m_deadline) return seconds * 1000;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline -
                                                                            std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int TolvaMail::WholeTimeoutMs() const {
    return (m_intReplyTimeout > 0 ? m_intReplyTimeout : kDefaultTimeoutSeconds) * 1000;
}

int TolvaMail::ReceiveReply(net::Socket& socket, int timeoutMs) {
    m_strReplyBuffer.clear();
    return socket.Receive(m_strReplyBuffer, kReceiveChunk, timeoutMs);
}

bool TolvaMail::SendText(net::Socket& socket, const std::string& text) {
    return socket.Send(text, ReplyTimeoutMs());
}

bool TolvaMail::WaitReply(const std::string& code, net::Socket& socket) {
    const std::string received = WaitFinalReply(socket);
    return !received.empty() && received == code;
}

std::string TolvaMail::WaitFinalReply(net::Socket& socket) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ReplyTimeoutMs());
    // A reply may come in several chunks and several lines ("250-..." lines
    // before the final "250 ..."); it is judged by its complete final line,
    // and a final line with another code is the server's answer: waiting on
    // would only read past it.
    std::string pending;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {};
        // A closed connection, an error or silence until the deadline ends the wait.
        if (ReceiveReply(socket, static_cast<int>(left)) <= 0) return {};
        pending += m_strReplyBuffer;
        size_t lineEnd;
        while ((lineEnd = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lineEnd);
            pending.erase(0, lineEnd + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 4 && line[3] == '-') continue;
            m_strReplyBuffer.clear();
            const bool wellFormed = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                                    std::isdigit(static_cast<unsigned char>(line[1])) &&
                                    std::isdigit(static_cast<unsigned char>(line[2])) &&
                                    (line.size() == 3 || line[3] == ' ');
            return wellFormed ? line.substr(0, 3) : std::string("?");
        }
        if (pending.size() > kMaxPendingReply) return {};
    }
}

std::string TolvaMail::BuildMessageData() const {
    std::string headers;
    headers += "From: " + FormatMailbox(m_strFromName, m_strFromAddress) + "\r\n";
    headers += "To: " + FormatMailbox(m_strToName, m_strToAddress) + "\r\n";
    headers += "Subject: " + EncodeHeaderText(m_strSubjectText) + "\r\n";
    headers += "Date: " + GetMailDate() + "\r\n";
    headers += "MIME-Version: 1.0\r\n";
    headers += "X-Mailer: TolvaForum\r\n";

    std::string body = ToCrLf(m_strBodyText);
    if (m_strBodyType == "text/html") {
        headers += "Content-Type: text/html; charset=\"utf-8\"\r\n";
        headers += "Content-Transfer-Encoding: quoted-printable\r\n";
    } else {
        // Texts are UTF-8, so even a plain mail must say so. A line too long
        // for SMTP would make the server refuse the whole mail; such a body
        // travels quoted-printable instead, which keeps it whole.
        headers += "Content-Type: text/plain; charset=utf-8\r\n";
        if (HasLongLine(body)) {
            body = EncodeQuotedPrintable(body);
            headers += "Content-Transfer-Encoding: quoted-printable\r\n";
        } else {
            headers += "Content-Transfer-Encoding: 8bit\r\n";
        }
    }
    return DotStuff(headers + "\r\n" + body + "\r\n");
}

SendStatus TolvaMail::SendMail() {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WholeTimeoutMs());
    const SendStatus status = Converse();
    m_deadline.reset();
    return status;
}

SendStatus TolvaMail::Converse() {
    const ServerEndpoint endpoint = SplitServerAddress(m_strServerAddress);
    if (!endpoint.valid) return SendStatusNoConnection;
    const int64_t address = net::ResolveHostAddress(endpoint.host);
    if (address < 0) return SendStatusNoConnection;

    net::Socket socket;
    if (!socket.Make()) return SendStatusNoConnection;

    uint16_t portNetOrder;
    if (endpoint.port != 0) {
        portNetOrder = htons(static_cast<uint16_t>(endpoint.port));
    } else {
        const int32_t service = net::GetServicePort("smtp", "TCP");
        portNetOrder = service < 0 ? htons(kSmtpPort) : static_cast<uint16_t>(service);
    }
    if (!socket.Connect(static_cast<uint32_t>(address), portNetOrder, ReplyTimeoutMs()))
        return SendStatusNoConnection;

    const std::string data = BuildMessageData();

    if (!WaitReply("220", socket)) return SendStatusNoConnection;

    std::string hostName = RemoveLineBreaks(net::GetLocalHostName());
    if (hostName.empty()) hostName = "Unknown";
    SendText(socket, "HELO " + hostName + "\r\n");
    if (!WaitReply("250", socket)) return SendStatusHelo;

    SendText(socket, "MAIL From: <" + RemoveLineBreaks(m_strFromAddress) + ">\r\n");
    if (!WaitReply("250", socket)) return SendStatusMailFrom;

    // "<>" is no recipient; some servers take it anyway and the mail would
    // be reported sent to nobody (a person without an address).
    const std::string recipient = RemoveLineBreaks(m_strToAddress);
    if (recipient.find_first_not_of(" \t") == std::string::npos) return SendStatusRcptTo;
    // 251 is the server's "will forward": the recipient is accepted.
    SendText(socket, "RCPT To: <" + recipient + ">\r\n");
    const std::string rcptReply = WaitFinalReply(socket);
    if (rcptReply != "250" && rcptReply != "251") return SendStatusRcptTo;

    SendText(socket, "data\r\n");
    if (!WaitReply("354", socket)) return SendStatusData;

    SendText(socket, data + ".\r\n");
    if (!WaitReply("250", socket)) return SendStatusEndOfData;

    SendText(socket, "Quit\r\n");
    return SendStatusSent;
}

}  // namespace tolva
