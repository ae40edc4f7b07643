// Logins in front of a real users file: a verified login is remembered (no
// second crypt check), a changed file drops what was remembered, and failed
// logins from one address are held back, whatever made them fail.
#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/login_cache.h"
#include "server/users_file.h"
#include "server/worker_pool.h"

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

// Other spellings of one login, all of which the server accepts: the scheme
// in other letter cases, blanks around and inside, the "=" padding dropped or
// cut short, and the spare bits of the last base64 character set. Up to
// `count` of them, each a different text.
std::vector<std::string> Spellings(const std::string& userAndPassword, size_t count) {
    const std::string canonical = Basic(userAndPassword).substr(6);
    std::string bare = canonical;
    while (!bare.empty() && bare.back() == '=') bare.pop_back();
    std::vector<std::string> bodies;
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // With one byte over in the last group, the last character carries four
    // spare bits; with two, two.
    const int spare = userAndPassword.size() % 3 == 1 ? 4 : userAndPassword.size() % 3 == 2 ? 2 : 0;
    const size_t last = alphabet.find(bare.back());
    for (unsigned bits = 0; bits < (1u << spare); ++bits) {
        const std::string body = bare.substr(0, bare.size() - 1) + alphabet[last | bits];
        const size_t missing = (4 - body.size() % 4) % 4;
        for (size_t pad = 0; pad <= missing; ++pad) bodies.push_back(body + std::string(pad, '='));
    }
    std::vector<std::string> out;
    for (const char* lead : {"", " ", "  "}) {
        for (const char* gap : {" ", "  ", "   "}) {
            for (const char* tail : {"", " ", "  "}) {
                for (const char* scheme : {"Basic", "basic", "BASIC", "bAsIc", "BaSiC"}) {
                    for (const std::string& body : bodies) {
                        if (out.size() == count) return out;
                        out.push_back(std::string(lead) + scheme + gap + body + tail);
                    }
                }
            }
        }
    }
    return out;
}

// A hash in an older form that reads only the first bytes of a password.
std::string OldHash(const char* prefix, const std::string& password) {
    std::string salt;
    if (std::string(prefix) == "des") {
        salt = "ab";
    } else {
        char* made = crypt_gensalt_ra(prefix, 4, nullptr, 0);
        salt = made;
        free(made);
    }
    crypt_data data{};
    return crypt_r(password.c_str(), salt.c_str(), &data);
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

    // Only the login that was verified: another password, a longer one, or
    // the password with another user is new.
    for (const std::string& other : {Basic("carol:wrong"), Basic("carol:carol-passX"), Basic("carol:carol-pas"),
                                     Basic("dave:carol-pass"), Basic("carolcarol-pass")})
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

TEST_F(Logins, EverySpellingOfOneLoginCostsOneCheck) {
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginGuard guard(users, LoginLimits{});
    (void)guard.Verify(Basic("dave:dave-pass"), "10.0.0.2");  // loads the file
    const std::vector<std::string> spellings = Spellings("carol:carol-pass", 40);
    ASSERT_EQ(spellings.size(), 40u);
    ASSERT_GT(std::set<std::string>(spellings.begin(), spellings.end()).size(), 39u) << "all different";

    const uint64_t before = users.HashChecks();
    for (const std::string& spelling : spellings) {
        EXPECT_EQ(guard.Verify(spelling, "10.0.0.1"), std::optional<std::string>("carol")) << spelling;
        EXPECT_EQ(guard.Remembered(spelling), std::optional<std::string>("carol")) << spelling;
    }
    EXPECT_EQ(users.HashChecks() - before, 1u) << "one login, one crypt check";
    EXPECT_EQ(guard.RetryAfter("10.0.0.1"), 0);

    // Texts that decode to another login are not taken for this one; a
    // password with a NUL inside (crypt would read only up to it) not at all.
    struct Case {
        const char* what;
        std::string authorization;
    };
    const Case others[] = {{"another password", Basic("carol:carol-pasS")},
                           {"the password with a NUL and a tail", Basic(std::string("carol:carol-pass\0tail", 21))},
                           {"the password cut at a NUL", Basic(std::string("carol:carol-pass\0", 17))},
                           {"another scheme", "Bearer " + Basic("carol:carol-pass").substr(6)}};
    for (const Case& c : others) {
        EXPECT_EQ(guard.Remembered(c.authorization), std::nullopt) << c.what;
        EXPECT_EQ(guard.Verify(c.authorization, "10.0.0.3"), std::nullopt) << c.what;
    }
}

// A bcrypt hash reads 72 bytes of a password and a DES one 8: any tail
// after them verifies, and is one login with the password cut there.
TEST_F(Logins, TailsAHashDoesNotReadAreOneLogin) {
    const std::string longPassword(80, 'p');
    StoreUser(m_file, "bert", OldHash("$2b$", longPassword));
    StoreUser(m_file, "dora", OldHash("des", "dorapass"));
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginGuard guard(users, LoginLimits{});
    (void)guard.Verify(Basic("carol:carol-pass"), "10.0.0.2");  // loads the file

    struct Case {
        const char* user;
        std::vector<std::string> passwords;  // all verify; one check for all
    };
    const Case cases[] = {
        {"bert", {longPassword, longPassword + "tail", longPassword.substr(0, 72), longPassword.substr(0, 72) + "x",
                  longPassword.substr(0, 72) + std::string(50, 'y')}},
        {"dora", {"dorapass", "dorapassword", "dorapass1", "dorapass" + std::string(100, 'z')}},
    };
    for (const Case& c : cases) {
        const uint64_t before = users.HashChecks();
        for (const std::string& password : c.passwords) {
            const std::string login = Basic(std::string(c.user) + ":" + password);
            EXPECT_EQ(guard.Verify(login, "10.0.0.1"), std::optional<std::string>(c.user)) << c.user << " " << password;
            EXPECT_EQ(guard.Remembered(login), std::optional<std::string>(c.user)) << c.user << " " << password;
        }
        EXPECT_EQ(users.HashChecks() - before, 1u) << c.user;
    }

    // What the hash does read still tells logins apart, and a whole-password
    // hash is not cut.
    const std::pair<std::string, std::string> others[] = {
        {"bert", std::string(71, 'p') + "q" + std::string(8, 'p')}, {"bert", longPassword.substr(0, 71)},
        {"dora", "dorapas"}, {"dora", "Dorapass"}, {"carol", "carol-pass-and-more"}};
    for (const auto& [user, password] : others) {
        const std::string login = Basic(user + ":" + password);
        EXPECT_EQ(guard.Remembered(login), std::nullopt) << user << " " << password;
        EXPECT_EQ(guard.Verify(login, "10.0.0.3"), std::nullopt) << user << " " << password;
    }
}

TEST_F(Logins, AFloodOfSpellingsKeepsAnotherMembersLogin) {
    UsersFile users(m_file, std::chrono::milliseconds(0));
    LoginLimits limits;
    limits.cacheEntries = 2;
    LoginGuard guard(users, limits);
    ASSERT_TRUE(guard.Verify(Basic("dave:dave-pass"), "10.0.0.2"));
    const uint64_t before = users.HashChecks();

    // Sent at once from one address, as a client that floods would.
    const std::vector<std::string> spellings = Spellings("carol:carol-pass", 64);
    std::vector<std::thread> clients;
    std::atomic<int> verified{0};
    for (size_t t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            for (size_t i = t; i < spellings.size(); i += 4) verified += guard.Verify(spellings[i], "10.0.0.1").has_value();
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(verified.load(), 64);
    EXPECT_EQ(users.HashChecks() - before, 1u);
    EXPECT_EQ(guard.Remembered(Basic("dave:dave-pass")), std::optional<std::string>("dave"))
        << "another member's login stays remembered";
}

// The login threads take one check per user in turn: however many checks
// one user's flood queued first, another member's comes next.
TEST_F(Logins, OneUsersFloodDoesNotHoldBackAnotherMember) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> flood;  // login, address
        std::string member;
        std::string memberAddress;
    };
    std::vector<Case> cases(3);
    cases[0].what = "guesses at carol from many addresses, dave signs in";
    for (int i = 0; i < 12; ++i) cases[0].flood.emplace_back(Basic("carol:guess" + std::to_string(i)), "10.1.0." + std::to_string(i));
    cases[0].member = Basic("dave:dave-pass");
    cases[0].memberAddress = "10.2.0.1";
    cases[1].what = "carol's own login spelled many ways, dave signs in";
    for (const std::string& spelling : Spellings("carol:carol-pass", 12)) cases[1].flood.emplace_back(spelling, "10.1.0.1");
    cases[1].member = Basic("dave:dave-pass");
    cases[1].memberAddress = "10.2.0.1";
    cases[2].what = "guesses at carol from one address, carol signs in from hers";
    for (int i = 0; i < 12; ++i) cases[2].flood.emplace_back(Basic("carol:guess" + std::to_string(i)), "10.1.0.1");
    cases[2].member = Basic("carol:carol-pass");
    cases[2].memberAddress = "10.2.0.1";

    for (const Case& c : cases) {
        UsersFile users(m_file, std::chrono::milliseconds(0));
        LoginLimits limits;
        limits.failureLimit = 0;  // every guess is checked
        LoginGuard guard(users, limits);
        WorkerPool pool(1);
        LoginTurns turns;

        // The one login thread is held until everything is queued.
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        std::mutex mutex;
        std::vector<std::string> order;  // "flood" or "member", as checks end
        std::atomic<size_t> done{0};
        std::promise<void> all;
        const size_t total = c.flood.size() + 2;
        const auto finish = [&](const char* who) {
            {
                std::lock_guard lock(mutex);
                if (who) order.emplace_back(who);
            }
            if (++done == total) all.set_value();
        };
        turns.Submit(pool, "", "10.9.9.9", [&] {
            opened.wait();
            finish(nullptr);
        });
        for (const auto& [login, address] : c.flood) {
            turns.Submit(pool, login, address, [&, login = login, address = address] {
                (void)guard.Check(login, address);
                finish("flood");
            });
        }
        std::optional<std::string> memberUser;
        turns.Submit(pool, c.member, c.memberAddress, [&] {
            memberUser = guard.Check(c.member, c.memberAddress).user;
            finish("member");
        });
        open.set_value();
        ASSERT_EQ(all.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready) << c.what;
        pool.Drain();

        ASSERT_EQ(order.size(), total - 1) << c.what;
        const size_t position = std::find(order.begin(), order.end(), "member") - order.begin();
        EXPECT_LE(position, 1u) << c.what << ": the member's check waited for " << position << " others";
        EXPECT_TRUE(memberUser) << c.what;
    }
}

}  // namespace
}  // namespace tolva::server
