#pragma once
// IPv4 stream sockets behind the small surface the mail sender uses.
#include <cstdint>
#include <string>

namespace tolva::net {

// The IPv4 address in network byte order (0 .. 0xFFFFFFFF), or -1 when the
// host has none. Dotted text is parsed without a look-up; a name that cannot
// be a host name, or one below "invalid", gives -1 without a look-up.
int64_t ResolveHostAddress(const std::string& host);
std::string GetLocalHostName();                       // "Unknown" on failure
// The port in network byte order, from the services database (protocol in any
// letter case) or from a service text that is a number 1-65535; else -1.
int32_t GetServicePort(const std::string& service, const std::string& protocol);

class Socket {
public:
    Socket();                       // not yet made
    ~Socket();                      // closes
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool Make();                    // AF_INET stream socket
    // addressNetOrder / portNetOrder as the helpers above give them.
    bool Connect(uint32_t addressNetOrder, uint16_t portNetOrder, int timeoutMs);
    bool Send(const std::string& bytes);          // all bytes, false on error (then closed)
    // The same, giving up (and closing) when the peer has not taken every byte within timeoutMs.
    bool Send(const std::string& bytes, int timeoutMs);
    // Receives at most max bytes, waiting at most timeoutMs: >0 count, 0 closed
    // by peer, -1 error (then closed), -2 time-out.
    int Receive(std::string& out, size_t max, int timeoutMs);
    void Close();
    bool IsOpen() const;

private:
    int m_fd = -1;
};

// The time-zone bias and the test clock live in platform/automation/clock.h.

}  // namespace tolva::net
