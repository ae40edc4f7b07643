#pragma once
// The forum's SMTP client: one mail, one recipient, one connection.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/net.h"

namespace tolva {

// The result of SendMail: the step at which the dialogue stopped.
enum SendStatus : int16_t {
    SendStatusSent = 0,        // the server took the data with "250" and "Quit" was sent
    SendStatusNoConnection = 1,  // no address, no socket, no connection or no "220" greeting
    SendStatusHelo = 2,        // no "250" after "HELO "
    SendStatusMailFrom = 3,    // no "250" after "MAIL From:"
    SendStatusRcptTo = 4,      // no "250" or "251" after "RCPT To:"
    SendStatusData = 5,        // no "354" after "data"
    SendStatusEndOfData = 6,   // no "250" after the end of the data
};

// Every value is kept after a send, so a later SendMail on the same object
// sends the same mail again unless a value is set anew.
//
// ServerAddress is a dotted IPv4 address or a host name, optionally followed
// by ":" and a port; without a port the services database's "smtp" port is
// used, or 25 when it has none.
class TolvaMail {
public:
    void ServerAddress(const std::string& value) { m_strServerAddress = value; }
    void FromName(const std::string& value) { m_strFromName = value; }
    void FromAddress(const std::string& value) { m_strFromAddress = value; }
    void ToName(const std::string& value) { m_strToName = value; }
    void ToAddress(const std::string& value) { m_strToAddress = value; }
    void SubjectText(const std::string& value) { m_strSubjectText = value; }
    // An HTML body (BodyType exactly "text/html") comes already encoded by
    // EncodeQuotedPrintable; a plain body is UTF-8 text with any line ends.
    void BodyText(const std::string& value) { m_strBodyText = value; }
    void ReplyTimeout(int16_t seconds) { m_intReplyTimeout = seconds; }
    void BodyType(const std::string& value) { m_strBodyType = value; }

    // Waits, within the reply time-out (inside SendMail: within what is left
    // of the whole dialogue's), for a complete reply and tells whether its
    // final line carries the code.
    bool WaitReply(const std::string& code, net::Socket& socket);
    // Receives one chunk (at most 1024 bytes) into m_strReplyBuffer, waiting
    // at most timeoutMs; the socket's Receive result.
    int ReceiveReply(net::Socket& socket, int timeoutMs);
    bool SendText(net::Socket& socket, const std::string& text);
    SendStatus SendMail();

    // The DATA section as it goes on the wire, up to and without the final
    // "." line: headers, empty line, body, with CR LF line ends and dot-stuffing.
    std::string BuildMessageData() const;

private:
    // The three-digit code of the final line of the next complete reply;
    // empty when none came in time or the connection ended, "?" for a
    // malformed final line.
    std::string WaitFinalReply(net::Socket& socket);
    // Inside SendMail the time-out bounds the whole dialogue, connection
    // included: a server that answers each step just before its time-out
    // must not hold the request for six of them. What is left of it, else
    // the whole time-out.
    int ReplyTimeoutMs() const;
    int WholeTimeoutMs() const;
    SendStatus Converse();
    std::optional<std::chrono::steady_clock::time_point> m_deadline;

    std::string m_strReplyBuffer;
    std::string m_strServerAddress;
    std::string m_strFromName;
    std::string m_strFromAddress;
    std::string m_strToName;
    std::string m_strToAddress;
    std::string m_strSubjectText;
    std::string m_strBodyText;
    int16_t m_intReplyTimeout = 0;
    std::string m_strBodyType;
};

}  // namespace tolva
