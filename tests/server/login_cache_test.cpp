// Logins in front of a real users file: a verified login is remembered (no
// second crypt check), a changed file drops what was remembered, and failed
// logins from one address are held back, whatever made them fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/login_cache.h"
#include "server/users_file.h"

namespace tolva::server {
namespace {

namespace stdfs = std::filesystem;

std::string Basic(const std::string& userAndPassword) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (unsigned char c : userAndPassword) {
        v = (v << 8) | c;
        bits += 8;
        while (bits >= 6) out += alphabet[(v >> (bits -= 6)) & 63];
    }
    if (bits) out += alphabet[(v << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return "Basic " + out;
}

class Logins : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tolva-logins-XXXXXX";
        m_dir = ::mkdtemp(name);
        m_file = (m_dir / "users").string();
        StoreUser(m_file, "carol", HashPassword("carol-pass"));
        StoreUser(m_file, "dave", HashPassword("dave-pass"));
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(m_dir, ec);
    }
    stdfs::path m_dir;
    std::string m_file;
};

TEST_F(Logins, AVerifiedLoginIsRememberedUntilItExpires) {
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginLimits limits;
    limits.cacheSeconds = 60;
    LoginGuard guard(users, limits);
    const std::string carol = Basic("carol:carol-pass");

    EXPECT_EQ(guard.Remembered(carol), std::nullopt);
    EXPECT_EQ(guard.Verify(carol, "10.0.0.1"), std::optional<std::string>("carol"));
    const uint64_t checks = users.HashChecks();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.Remembered(carol), std::optional<std::string>("carol"));
    EXPECT_EQ(users.HashChecks(), checks) << "a remembered login costs no crypt check";

    // Only the very header that was verified: another password, the user
    // alone, or the same login with another spelling of the scheme is new.
    for (const std::string& other : {Basic("carol:wrong"), Basic("carol:carol-passX"), Basic("dave:carol-pass"),
                                     "basic " + carol.substr(6), carol + " "})
        EXPECT_EQ(guard.Remembered(other), std::nullopt) << other;

    guard.AdvanceClockForTest(std::chrono::seconds(61));
    EXPECT_EQ(guard.Remembered(carol), std::nullopt);
    EXPECT_EQ(guard.Verify(carol, "10.0.0.1"), std::optional<std::string>("carol"));
    EXPECT_EQ(users.HashChecks(), checks + 1);
}

TEST_F(Logins, NoCacheWhenItsTimeIsZeroAndAtMostItsSize) {
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginLimits off;
    off.cacheSeconds = 0;
    LoginGuard uncached(users, off);
    EXPECT_TRUE(uncached.Verify(Basic("carol:carol-pass"), "a"));
    EXPECT_EQ(uncached.Remembered(Basic("carol:carol-pass")), std::nullopt);

    StoreUser(m_file, "erin", HashPassword("erin-pass"));
    LoginLimits small;
    small.cacheEntries = 2;
    LoginGuard guard(users, small);
    const std::string logins[] = {Basic("carol:carol-pass"), Basic("dave:dave-pass"), Basic("erin:erin-pass")};
    for (const std::string& login : logins) ASSERT_TRUE(guard.Verify(login, "a"));
    int remembered = 0;
    for (const std::string& login : logins) remembered += guard.Remembered(login).has_value();
    EXPECT_EQ(remembered, 2);
    EXPECT_TRUE(guard.Remembered(logins[2])) << "the newest login stays";
}

TEST_F(Logins, AChangedUsersFileDropsRememberedLogins) {
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginGuard guard(users, LoginLimits{});
    const std::string carol = Basic("carol:carol-pass");
    const std::string dave = Basic("dave:dave-pass");
    ASSERT_TRUE(guard.Verify(carol, "a"));
    ASSERT_TRUE(guard.Verify(dave, "a"));
    ASSERT_TRUE(guard.Remembered(carol));

    // A new password for carol: her old one is no longer taken on trust,
    // and dave's login is checked again too (the file is one whole).
    StoreUser(m_file, "carol", HashPassword("carol-new"));
    EXPECT_EQ(guard.Remembered(carol), std::nullopt);
    EXPECT_EQ(guard.Remembered(dave), std::nullopt);
    EXPECT_EQ(guard.Verify(carol, "a"), std::nullopt);
    EXPECT_EQ(guard.Verify(Basic("carol:carol-new"), "a"), std::optional<std::string>("carol"));
    EXPECT_TRUE(guard.Verify(dave, "a"));

    // The user removed, the file rewritten in place with the same size.
    const std::string before = [&] {
        std::ifstream in(m_file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_TRUE(guard.Remembered(dave));
    std::string after = before;
    after.replace(after.find("dave:"), 5, "#ave:");
    std::ofstream(m_file, std::ios::trunc) << after;
    EXPECT_EQ(guard.Remembered(dave), std::nullopt);
    EXPECT_EQ(guard.Verify(dave, "a"), std::nullopt);
}

TEST_F(Logins, FailuresFromOneAddressAreHeldBackWhateverFailed) {
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginLimits limits;
    limits.failureLimit = 3;
    limits.failureWindow = 60;
    LoginGuard guard(users, limits);

    // A wrong password and an unknown user fail alike, and each costs one
    // crypt check, so neither the answer nor the work tells them apart.
    struct Case {
        const char* what;
        std::string login;
    };
    const Case cases[] = {{"wrong password", Basic("carol:nope")},
                          {"unknown user", Basic("mallory:nope")},
                          {"user without password", Basic("carol")}};
    uint64_t checks = users.HashChecks();
    for (const Case& c : cases) {
        EXPECT_EQ(guard.RetryAfter("10.0.0.9"), 0) << c.what;
        EXPECT_EQ(guard.Verify(c.login, "10.0.0.9"), std::nullopt) << c.what;
    }
    EXPECT_EQ(users.HashChecks() - checks, 2u) << "a malformed login needs no check; the others one each";
    (void)guard.Verify(Basic("carol:again"), "10.0.0.9");

    const int wait = guard.RetryAfter("10.0.0.9");
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 60);
    EXPECT_EQ(guard.RetryAfter("10.0.0.10"), 0) << "another address may try";
    EXPECT_TRUE(guard.Verify(Basic("carol:carol-pass"), "10.0.0.10"));

    guard.AdvanceClockForTest(std::chrono::seconds(61));
    EXPECT_EQ(guard.RetryAfter("10.0.0.9"), 0) << "the window has passed";
    EXPECT_TRUE(guard.Verify(Basic("carol:carol-pass"), "10.0.0.9"));
}

TEST_F(Logins, AGuessingBurstFromOneAddressStopsAtTheLimit) {
    // Guesses sent at once: however they interleave, no more checks run
    // than the limit allows, and every other one is held back unheard.
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginLimits limits;
    limits.failureLimit = 3;
    LoginGuard guard(users, limits);
    (void)guard.Verify(Basic("carol:carol-pass"), "10.0.0.5");  // loads the file, counts nothing
    const uint64_t before = users.HashChecks();
    std::atomic<int> heldBack{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 8; ++i) {
        guessers.emplace_back([&, i] {
            const LoginGuard::Outcome outcome = guard.Check(Basic("carol:guess" + std::to_string(i)), "10.0.0.5");
            EXPECT_FALSE(outcome.user);
            if (outcome.retryAfter > 0) ++heldBack;
        });
    }
    for (auto& t : guessers) t.join();
    EXPECT_EQ(users.HashChecks() - before, 3u);
    EXPECT_EQ(heldBack.load(), 5);
}

}  // namespace
}  // namespace tolva::server
