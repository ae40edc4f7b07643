#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace tolva::test {

int Connect(int port) { return ConnectFrom({}, port); }

int ConnectFrom(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // An empty source skips the bind and leaves the choice of address to the kernel. Otherwise the
    // port stays 0 from the initializer, so the kernel still picks a free one.
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the test process. send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadToEnd(int fd, double timeoutSeconds) {
    std::string raw;
    // One deadline covers the whole read, so a peer that trickles bytes cannot stretch it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Less than a millisecond rounds down to 0 and ends the read; a negative value must not
        // reach poll, which would wait without limit.
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed, a negative value an error. Either way the bytes so far are
        // returned, so the caller cannot tell a cut reply from a finished one.
        if (n <= 0) break;
        raw.append(buffer, static_cast<size_t>(n));
    }
    return raw;
}

HttpReply ParseReply(const std::string& raw) {
    HttpReply reply;
    const size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return reply;
    // "HTTP/1.1 " is nine characters long, so the code starts at index 9; atoi stops at the blank
    // after it.
    reply.status = std::atoi(raw.c_str() + 9);
    size_t pos = raw.find("\r\n") + 2;
    // The last header line ends at headEnd, which moves pos past it and stops the loop; a head
    // without headers never enters it.
    while (pos < headEnd) {
        const size_t lineEnd = raw.find("\r\n", pos);
        const std::string line = raw.substr(pos, lineEnd - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t valueStart = colon + 1;
            while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
            // A repeated header overwrites the earlier one, so of two Set-Cookie lines only the
            // second is kept.
            reply.headers[name] = line.substr(valueStart);
        }
        pos = lineEnd + 2;
    }
    reply.body = raw.substr(headEnd + 4);
    if (reply.Header("transfer-encoding") == "chunked") {
        std::string body;
        size_t at = 0;
        while (at < reply.body.size()) {
            const size_t eol = reply.body.find("\r\n", at);
            if (eol == std::string::npos) break;
            // strtoul stops at the first character that is no hex digit, so "1a;x=y" gives 26 and
            // a chunk extension is ignored.
            const size_t size = std::strtoul(reply.body.c_str() + at, nullptr, 16);
            if (size == 0) break;
            body += reply.body.substr(eol + 2, size);
            // Skips the data and its line end: in "5\r\nhello\r\n0\r\n\r\n" eol is 1, so the next
            // size line starts at 1 + 2 + 5 + 2 = 10.
            at = eol + 2 + size + 2;
        }
        reply.body = body;
    }
    return reply;
}

HttpReply Exchange(int port, const std::string& request, double timeoutSeconds) {
    const int fd = Connect(port);
    if (fd < 0) return {};
    // A failed send does not end the exchange, as a server may answer and close before it has
    // taken the whole request.
    SendAll(fd, request);
    const std::string raw = ReadToEnd(fd, timeoutSeconds);
    ::close(fd);
    return ParseReply(raw);
}

// extraHeaders must be whole lines, each ending in "\r\n", because the blank line that closes the
// head follows directly.
HttpReply Get(int port, const std::string& target, const std::string& extraHeaders) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n" + extraHeaders + "\r\n");
}

HttpReply Post(int port, const std::string& target, const std::string& body, const std::string& extraHeaders) {
    return Exchange(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body);
}

std::string Base64(const std::string& text) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        // Three bytes make four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5, 46 and so
        // "TWFu". The unsigned casts keep bytes above 0x7F from spreading their sign bit.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two characters and two pads, "M" becoming "TQ=="; two give three
    // and one, "Ma" becoming "TWE=".
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace tolva::test
