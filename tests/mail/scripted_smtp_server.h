#pragma once
// A one-connection SMTP server on loopback that answers from a script, for
// the replies a real server will not give (refusals, silence, odd framing).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tolva::mailtest {

struct ScriptStep {
    enum Action { Reply, Silent, Close };
    std::vector<std::string> parts;  // sent one after another, gapMs apart
    int gapMs = 0;
    Action action = Reply;
    int delayMs = 0;  // before the reply, as a slow server answers
};

inline ScriptStep Say(std::string reply) { return {{std::move(reply)}, 0, ScriptStep::Reply}; }
inline ScriptStep SayInParts(std::vector<std::string> parts, int gapMs) {
    return {std::move(parts), gapMs, ScriptStep::Reply};
}
inline ScriptStep SayAfter(int delayMs, std::string reply) {
    return {{std::move(reply)}, 0, ScriptStep::Reply, delayMs};
}
inline ScriptStep StaySilent() { return {{}, 0, ScriptStep::Silent}; }
inline ScriptStep CloseConnection() { return {{}, 0, ScriptStep::Close}; }

// The replies of a server that accepts everything, greeting first.
inline std::vector<ScriptStep> AcceptingScript() {
    return {Say("220 scripted ready\r\n"), Say("250 hello\r\n"),    Say("250 sender ok\r\n"),
            Say("250 recipient ok\r\n"),   Say("354 go ahead\r\n"), Say("250 queued\r\n")};
}

// Step 0 answers the connection; each later step answers one command (the
// data section counts as the command after a "354"). What the client sent
// after the script ended (its "Quit") is recorded too.
class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(std::vector<ScriptStep> script) : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedSmtpServer() {
        Join();
        ::close(m_listen);
    }

    int Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Valid after Join.
    bool Connected() const { return m_connected; }
    const std::vector<std::string>& Commands() const { return m_commands; }  // without CR LF
    const std::string& Data() const { return m_data; }  // the data section as sent, final "." line included
    const std::string& Trailing() const { return m_trailing; }

private:
    static constexpr int kLimitMs = 15000;  // a test never hangs longer than this

    bool ReadMore(int fd, std::string& buffer, int waitMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    // Reads up to the terminator; false when the client closed or went silent.
    bool ReadUntil(int fd, std::string& buffer, const std::string& terminator, std::string& item) {
        for (;;) {
            const size_t at = buffer.find(terminator);
            if (at != std::string::npos) {
                item = buffer.substr(0, at + terminator.size());
                buffer.erase(0, at + terminator.size());
                return true;
            }
            if (!ReadMore(fd, buffer, kLimitMs)) return false;
        }
    }

    void Run() {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, kLimitMs) <= 0) return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) return;
        m_connected = true;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::string buffer;
        bool inData = false;
        bool open = true;
        for (size_t step = 0; step < m_script.size() && open; ++step) {
            if (step > 0) {
                std::string item;
                if (inData) {
                    if (!ReadUntil(fd, buffer, "\r\n.\r\n", item)) break;
                    m_data = item;
                    inData = false;
                } else {
                    if (!ReadUntil(fd, buffer, "\r\n", item)) break;
                    item.resize(item.size() - 2);
                    m_commands.push_back(item);
                }
            }
            const ScriptStep& s = m_script[step];
            if (s.action == ScriptStep::Close) {
                open = false;
                break;
            }
            if (s.action == ScriptStep::Silent) {
                // Wait for the client to give up and close.
                while (ReadMore(fd, buffer, kLimitMs)) {
                }
                open = false;
                break;
            }
            if (s.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
            for (size_t i = 0; i < s.parts.size(); ++i) {
                if (i > 0 && s.gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.gapMs));
                ::send(fd, s.parts[i].data(), s.parts[i].size(), MSG_NOSIGNAL);
            }
            std::string reply;
            for (const auto& part : s.parts) reply += part;
            inData = !m_commands.empty() && m_commands.back() == "data" && m_data.empty() &&
                     reply.find("354 ") != std::string::npos;
        }
        if (open) {
            while (ReadMore(fd, buffer, 2000)) {
            }
            m_trailing = buffer;
        }
        ::close(fd);
    }

    std::vector<ScriptStep> m_script;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    std::vector<std::string> m_commands;
    std::string m_data;
    std::string m_trailing;
};

}  // namespace tolva::mailtest
