// Host, local name and service look-ups over the POSIX resolver.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/net/net.h"

namespace tolva::net {

namespace {

// A name that no resolver could answer is refused here, so that a typing
// error in a setting never becomes a query on the network.
bool IsPlausibleHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.back() == '.') lower.pop_back();
    if (lower.empty()) return false;
    // Names below "invalid" are guaranteed never to exist (RFC 6761).
    if (lower == "invalid" || (lower.size() > 8 && lower.compare(lower.size() - 8, 8, ".invalid") == 0))
        return false;
    size_t labelStart = 0;
    for (size_t i = 0; i <= lower.size(); ++i) {
        if (i == lower.size() || lower[i] == '.') {
            size_t len = i - labelStart;
            if (len == 0 || len > 63) return false;
            if (lower[labelStart] == '-' || lower[i - 1] == '-') return false;
            labelStart = i + 1;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(lower[i]);
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace

int64_t ResolveHostAddress(const std::string& host) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) == 1) return static_cast<int64_t>(parsed.s_addr);
    if (!IsPlausibleHostName(host)) return -1;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return -1;
    int64_t address = -1;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            address = static_cast<int64_t>(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(found);
    return address;
}

std::string GetLocalHostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size()) != 0) return "Unknown";
    name.back() = '\0';  // a truncated name is not guaranteed to carry its NUL
    return std::string(name.data());
}

int32_t GetServicePort(const std::string& service, const std::string& protocol) {
    // The services database spells protocols in lower case; callers may not.
    std::string proto = protocol;
    std::transform(proto.begin(), proto.end(), proto.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    servent entry{};
    servent* result = nullptr;
    std::vector<char> buffer(4096);
    if (getservbyname_r(service.c_str(), proto.empty() ? nullptr : proto.c_str(), &entry, buffer.data(),
                        buffer.size(), &result) == 0 &&
        result != nullptr) {
        return static_cast<int32_t>(static_cast<uint16_t>(result->s_port));
    }
    if (service.empty() || service.size() > 5 ||
        !std::all_of(service.begin(), service.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    long number = std::stol(service);
    if (number <= 0 || number > 65535) return -1;
    return static_cast<int32_t>(htons(static_cast<uint16_t>(number)));
}

}  // namespace tolva::net
