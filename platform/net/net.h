#pragma once
// IPv4 stream sockets behind the small surface the mail sender uses.
#include <cstdint>
#include <string>

namespace tolva::net {

// -1 (as uint32 0xFFFFFFFF) when the host has no address. Network byte order.
int64_t ResolveHostAddress(const std::string& host);  // dotted text parsed without a look-up
std::string GetLocalHostName();                       // "Unknown" on failure
int32_t GetServicePort(const std::string& service, const std::string& protocol);  // network order, -1 none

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
