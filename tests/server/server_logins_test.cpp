// Logins against tolva-server as a child process on loopback, with real
// concurrent clients: the login threads give every user a turn, so a flood of
// checks for one user does not hold back another member's sign-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "http_client.h"
#include "server_process.h"

namespace tolva::test {
namespace {

namespace stdfs = std::filesystem;

std::string Request(const std::string& userAndPassword) {
    return "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\nAuthorization: Basic " + Base64(userAndPassword) +
           "\r\n\r\n";
}

TEST(ServerLogins, AFloodOfChecksForOneUserDoesNotHoldBackAnotherMember) {
    char name[] = "/tmp/tolva-logins-test-XXXXXX";
    const stdfs::path dir = ::mkdtemp(name);
    WriteFile(dir / "web" / "hello.lua", "Response.Write('hello ' .. Request.ServerVariables('REMOTE_USER'))");
    // One login thread and no limit on failures: every guess costs a check,
    // and all of them queue for the one thread.
    WriteFile(dir / "tolva.conf",
              "listen = 127.0.0.1:0\nweb_root = web\nusers_file = users\nregistry = registry.reg\n"
              "ConnectString = sqlite:forum.db\nprotect = /hello\nauth_workers = 1\nlogin_failure_limit = 0\n"
              "max_connections_per_address = 200\n");
    const std::string conf = (dir / "tolva.conf").string();
    ASSERT_EQ(RunServerCommand({"passwd", "--config", conf, "carol"}, "carol-pass\n"), 0);
    ASSERT_EQ(RunServerCommand({"passwd", "--config", conf, "dave"}, "dave-pass\n"), 0);
    ServerProcess server;
    ASSERT_TRUE(server.Start(conf, (dir / "server.log").string())) << server.Log();

    constexpr int kFlood = 60;
    std::mutex mutex;
    std::condition_variable changed;
    int sent = 0;
    int answered = 0;
    std::vector<int> statuses(kFlood, 0);
    std::vector<std::thread> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.emplace_back([&, i] {
            const int fd = Connect(server.Port());
            const bool ok = fd >= 0 && SendAll(fd, Request("carol:guess" + std::to_string(i)));
            {
                std::lock_guard lock(mutex);
                ++sent;
            }
            changed.notify_all();
            const HttpReply reply = ok ? ParseReply(ReadToEnd(fd, 120)) : HttpReply{};
            if (fd >= 0) ::close(fd);
            {
                std::lock_guard lock(mutex);
                statuses[i] = reply.status;
                ++answered;
            }
            changed.notify_all();
        });
    }
    {
        // Every guess sent and the first one answered: the checks are under
        // way and the rest wait for the login thread.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return sent == kFlood && answered >= 1; }));
    }
    const HttpReply member = Exchange(server.Port(), Request("dave:dave-pass"), 120);
    int waitingAtAnswer;
    {
        std::lock_guard lock(mutex);
        waitingAtAnswer = kFlood - answered;
    }
    for (auto& t : flood) t.join();

    EXPECT_EQ(member.status, 200) << server.Log();
    EXPECT_EQ(member.body, "hello dave");
    // Had dave's check waited behind the flood, none of it would be left.
    EXPECT_GE(waitingAtAnswer, kFlood / 4) << "dave's sign-in waited for " << kFlood - waitingAtAnswer << " guesses";
    for (int i = 0; i < kFlood; ++i) EXPECT_EQ(statuses[i], 401) << i;

    server.Stop();
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tolva::test
