/*
 * Checks three look-ups: text to an IPv4 address, the machine's own name, and a service name or
 * number to a port. Expected values are fixed ones or come from the system's own calls. Addresses
 * and ports are compared in network byte order, so literals pass through htonl and htons, and -1
 * stands for no answer.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include "platform/net/net.h"

namespace tolva::net {
namespace {

struct ResolveCase {
    const char* host;
    // 64 bits wide, so that 0xFFFFFFFF, a real address, stays different from -1.
    int64_t expected;  // network byte order, or -1
};

TEST(ResolveHostAddress, DottedTextAndNames) {
    const ResolveCase cases[] = {
        {"127.0.0.1", htonl(0x7F000001)},
        {"10.1.2.3", htonl(0x0A010203)},
        // The all-ones address is an address, not the "none" answer.
        {"255.255.255.255", 0xFFFFFFFFLL},
        {"localhost", htonl(0x7F000001)},
        // Refused before any look-up: reserved or malformed names.
        {"no-such-host.invalid", -1},
        {"INVALID", -1},
        {"", -1},
        {"bad host", -1},
        {"a..b", -1},
        {"-lead.example", -1},
        {"host\r\nname", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveHostAddress(c.host), c.expected) << "host '" << c.host << "'";
}

TEST(GetLocalHostName, MatchesTheSystemsName) {
    char name[256] = {};
    // The byte held back keeps the zeroed array terminated when the name fills the rest.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(GetLocalHostName(), std::string(name));
}

TEST(GetServicePort, DatabaseEntriesAndNumbers) {
    servent* smtp = getservbyname("smtp", "tcp");
    // A machine may have no services entry for smtp; the numeric cases below need none.
    if (smtp != nullptr) {
        // s_port is already in network byte order, so it gets no htons.
        EXPECT_EQ(GetServicePort("smtp", "TCP"), static_cast<uint16_t>(smtp->s_port));
        EXPECT_EQ(GetServicePort("smtp", "tcp"), htons(25));
    }
    struct Case {
        const char* service;
        int32_t expected;
    };
    const Case cases[] = {
        {"2525", htons(2525)}, {"1", htons(1)},   {"65535", htons(65535)}, {"0", -1},         {"65536", -1},
        {"25x", -1},           {"-25", -1},       {"", -1},                {"no-such-service-name", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(GetServicePort(c.service, "TCP"), c.expected) << c.service;
}

}  // namespace
}  // namespace tolva::net
