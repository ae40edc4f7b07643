#pragma once
// The client address of a request. Behind a reverse proxy every connection
// comes from the proxy, so for peers the configuration trusts, the address
// is read from X-Forwarded-For; from anyone else that header means nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::server {

// An address or a CIDR block ("10.0.0.0/8", "::1", "fd00::/8"); IPv4 inside
// IPv6 ("::ffff:10.1.2.3") counts as the IPv4 address.
struct AddressBlock {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};
    int prefix = 0;  // leading bits that must match
};
std::optional<AddressBlock> ParseAddressBlock(std::string_view text);

class TrustedProxies {
public:
    TrustedProxies() = default;
    // Throws std::runtime_error naming an entry that is no address or block.
    explicit TrustedProxies(const std::vector<std::string>& entries);
    bool Empty() const { return m_blocks.empty(); }
    bool Contains(std::string_view address) const;

private:
    std::vector<AddressBlock> m_blocks;
};

// The address a request is counted, throttled and logged by. peer is the
// connection's own address; forwardedFor the X-Forwarded-For lines in order.
// For a trusted peer the hops are read from the right, and the first one
// that is not a trusted proxy is the client; a hop that is no address ends
// the walk at the nearest address that was vouched for. The answer is always
// a normalised numeric address (or peer as given), never header text.
std::string ClientAddress(const TrustedProxies& trusted, const std::string& peer,
                          const std::vector<std::string>& forwardedFor);

}  // namespace tolva::server
