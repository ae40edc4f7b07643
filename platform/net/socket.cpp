// IPv4 stream socket whose connect and receive never wait past their time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/net/net.h"

namespace tolva::net {

namespace {

// Waits for events on fd, restarting after signals without extending the
// caller's time-out. Returns poll's result (0 on time-out).
int PollFor(int fd, short events, int timeoutMs, short& revents) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd entry{fd, events, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) left = 0;
        int rc = poll(&entry, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        revents = entry.revents;
        return rc;
    }
}

}  // namespace

Socket::Socket() = default;

Socket::~Socket() { Close(); }

bool Socket::Make() {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_fd >= 0;
}

bool Socket::Connect(uint32_t addressNetOrder, uint16_t portNetOrder, int timeoutMs) {
    if (m_fd < 0) return false;
    // Non-blocking for the whole life of the socket: every wait goes through poll.
    int flags = fcntl(m_fd, F_GETFL, 0);
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = addressNetOrder;
    peer.sin_port = portNetOrder;
    int rc;
    do {
        rc = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno != EINPROGRESS) return false;

    short revents = 0;
    if (PollFor(m_fd, POLLOUT, timeoutMs, revents) <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return false;
    return error == 0;
}

bool Socket::Send(const std::string& bytes) { return Send(bytes, 30000); }

bool Socket::Send(const std::string& bytes, int timeoutMs) {
    if (m_fd < 0) return false;
    // The whole send is bounded, not each wait: a peer that takes a few
    // bytes now and then must not hold the caller for ever.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that stops reading altogether is treated as gone.
            short revents = 0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left > 0 && PollFor(m_fd, POLLOUT, static_cast<int>(left), revents) > 0 &&
                !(revents & (POLLERR | POLLNVAL)))
                continue;
        }
        Close();
        return false;
    }
    return true;
}

int Socket::Receive(std::string& out, size_t max, int timeoutMs) {
    out.clear();
    if (m_fd < 0) return -1;
    if (max == 0) return -1;
    short revents = 0;
    int rc = PollFor(m_fd, POLLIN, timeoutMs, revents);
    if (rc == 0) return -2;
    if (rc < 0) {
        Close();
        return -1;
    }
    out.resize(max);
    for (;;) {
        ssize_t n = ::recv(m_fd, out.data(), max, 0);
        if (n > 0) {
            out.resize(static_cast<size_t>(n));
            return static_cast<int>(n);
        }
        out.clear();
        if (n == 0) return 0;
        if (errno == EINTR) {
            out.resize(max);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        Close();
        return -1;
    }
}

void Socket::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool Socket::IsOpen() const { return m_fd >= 0; }

}  // namespace tolva::net
