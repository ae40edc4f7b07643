#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/net/net.h"

namespace tolva::net {
namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A listening loopback socket on a port the kernel picks.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(m_fd, 4), 0);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = a.sin_port;
    }
    ~Listener() { ::close(m_fd); }
    uint16_t PortNetOrder() const { return m_port; }
    int Accept() { return ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port with nothing behind it: bound once, then released.
uint16_t ClosedPort() {
    Listener l;
    return l.PortNetOrder();
}

TEST(Socket, SendsAndReceivesOverLoopback) {
    Listener listener;
    Socket s;
    ASSERT_TRUE(s.Make());
    ASSERT_TRUE(s.Connect(kLoopback, listener.PortNetOrder(), 2000));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    ASSERT_TRUE(s.Send("hello"));
    char buf[16] = {};
    ASSERT_EQ(::recv(peer, buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    ASSERT_EQ(::send(peer, "0123456789", 10, 0), 10);
    std::string got;
    // At most max bytes per call; the rest waits for the next one.
    EXPECT_EQ(s.Receive(got, 4, 2000), 4);
    EXPECT_EQ(got, "0123");
    EXPECT_EQ(s.Receive(got, 100, 2000), 6);
    EXPECT_EQ(got, "456789");

    // Nothing more: the receive gives up at its time-out.
    EXPECT_EQ(s.Receive(got, 100, 50), -2);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(s.IsOpen());

    ::close(peer);
    EXPECT_EQ(s.Receive(got, 100, 2000), 0);
}

TEST(Socket, RefusedConnectionFails) {
    Socket s;
    ASSERT_TRUE(s.Make());
    EXPECT_FALSE(s.Connect(kLoopback, ClosedPort(), 2000));
}

TEST(Socket, OperationsOnAClosedSocketFail) {
    Socket s;
    std::string got;
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.Send("x"));
    EXPECT_EQ(s.Receive(got, 10, 10), -1);
    EXPECT_FALSE(s.Connect(kLoopback, htons(25), 10));
    s.Close();  // closing twice is harmless
    s.Close();
}

TEST(Socket, SendingToAVanishedPeerFailsWithoutASignal) {
    Listener listener;
    Socket s;
    ASSERT_TRUE(s.Make());
    ASSERT_TRUE(s.Connect(kLoopback, listener.PortNetOrder(), 2000));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ::close(peer);
    // The first send may still be taken by the kernel; once the reset is
    // back, a send fails (a SIGPIPE would end the test process instead).
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = !s.Send(block, 1000);
        if (!failed) usleep(10000);
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(s.IsOpen());
}

TEST(Socket, SendToAPeerThatStopsReadingGivesUpAtItsTimeOut) {
    Listener listener;
    Socket s;
    ASSERT_TRUE(s.Make());
    ASSERT_TRUE(s.Connect(kLoopback, listener.PortNetOrder(), 2000));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // The peer never reads; kernel buffers fill and the send must not wait for ever.
    const std::string huge(64 * 1024 * 1024, 'y');
    EXPECT_FALSE(s.Send(huge, 200));
    EXPECT_FALSE(s.IsOpen());
    ::close(peer);
}

}  // namespace
}  // namespace tolva::net
