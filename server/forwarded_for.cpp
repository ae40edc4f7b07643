/*
 * Works out which address a request came from when trusted proxies may stand in between.
 * Configured entries are parsed once into blocks of raw bytes plus a prefix length, and addresses
 * are compared with them in that binary form. ClientAddress starts from the connection's peer and
 * walks the forwarded hops backwards for as long as the address reached is itself trusted. IPv4
 * written inside IPv6 is folded to plain IPv4 during parsing, so both spellings match the same
 * blocks.
 */
#include "server/forwarded_for.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tolva::server {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A bare address; IPv4 mapped into IPv6 is read as IPv4.
std::optional<AddressBlock> ParseAddress(std::string_view text) {
    // The length limit leaves room for the terminator that inet_pton needs, since a string_view
    // need not end in one.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    char buffer[INET6_ADDRSTRLEN];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    AddressBlock block;
    if (inet_pton(AF_INET, buffer, block.bytes.data()) == 1) {
        block.prefix = 32;
        return block;
    }
    if (inet_pton(AF_INET6, buffer, block.bytes.data()) != 1) return std::nullopt;
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(block.bytes.data(), mapped, sizeof mapped) == 0) {
        // Moves the four IPv4 bytes to the front and clears the rest, giving the same layout as an
        // address parsed as IPv4; InBlock compares from byte 0.
        std::memmove(block.bytes.data(), block.bytes.data() + 12, 4);
        std::memset(block.bytes.data() + 4, 0, 12);
        block.prefix = 32;
        return block;
    }
    block.v6 = true;
    block.prefix = 128;
    return block;
}

std::string AddressText(const AddressBlock& address) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

// One hop as proxies write it: an address, "[v6]" or "[v6]:port", "v4:port".
std::optional<AddressBlock> ParseHop(std::string_view hop) {
    hop = Trim(hop);
    if (!hop.empty() && hop.front() == '[') {
        const size_t close = hop.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view rest = hop.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        // For "[::1]:443" close is 4, so three characters from index 1 give "::1".
        auto address = ParseAddress(hop.substr(1, close - 1));
        if (!address || !address->v6) return std::nullopt;
        return address;
    }
    const size_t colon = hop.find(':');
    // Exactly one colon can only be "v4:port", because an IPv6 address has at least two;
    // unbracketed IPv6 falls through to the last return.
    if (colon != std::string_view::npos && hop.find(':', colon + 1) == std::string_view::npos) {
        auto address = ParseAddress(hop.substr(0, colon));
        if (!address || address->v6) return std::nullopt;
        return address;
    }
    return ParseAddress(hop);
}

bool InBlock(const AddressBlock& block, const AddressBlock& address) {
    if (block.v6 != address.v6) return false;
    const int whole = block.prefix / 8;
    if (std::memcmp(block.bytes.data(), address.bytes.data(), static_cast<size_t>(whole)) != 0) return false;
    const int rest = block.prefix % 8;
    // Also keeps a full /128 from reading past the sixteenth byte.
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (block.bytes[static_cast<size_t>(whole)] & mask) == (address.bytes[static_cast<size_t>(whole)] & mask);
}

}  // namespace

std::optional<AddressBlock> ParseAddressBlock(std::string_view text) {
    text = Trim(text);
    const size_t slash = text.find('/');
    // Without a slash the whole text is parsed, and the block keeps the full prefix of 32 or 128,
    // a single address.
    auto block = ParseAddress(text.substr(0, slash));
    if (!block) return std::nullopt;
    if (slash == std::string_view::npos) return block;
    const std::string_view bits = text.substr(slash + 1);
    int prefix = -1;
    auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    // A mapped IPv4 block keeps its prefix in IPv6 terms: "::ffff:10.0.0.0/104".
    const bool mapped = !block->v6 && text.substr(0, slash).find(':') != std::string_view::npos;
    // The 96 bits before the embedded IPv4 address are taken off, so /104 becomes /8; anything
    // below /96 turns negative and is refused below.
    if (mapped) prefix -= 96;
    const int most = block->v6 ? 128 : 32;
    // The end check refuses trailing characters such as "8x", and ec catches text that is no
    // number or overflows.
    if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || prefix < 0 || prefix > most)
        return std::nullopt;
    block->prefix = prefix;
    return block;
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        auto block = ParseAddressBlock(entry);
        if (!block) throw std::runtime_error("trusted_proxies: \"" + entry + "\" is no address or CIDR block");
        m_blocks.push_back(*block);
    }
}

// Text that does not parse as a bare address is simply not trusted; a port or brackets must be
// removed beforehand, as ParseHop does.
bool TrustedProxies::Contains(std::string_view address) const {
    const auto parsed = ParseAddress(Trim(address));
    if (!parsed) return false;
    for (const AddressBlock& block : m_blocks) {
        if (InBlock(block, *parsed)) return true;
    }
    return false;
}

std::string ClientAddress(const TrustedProxies& trusted, const std::string& peer,
                          const std::vector<std::string>& forwardedFor) {
    if (trusted.Empty() || !trusted.Contains(peer)) return peer;
    // The views point into the strings of forwardedFor, which outlive them here.
    std::vector<std::string_view> hops;
    for (const std::string& line : forwardedFor) {
        std::string_view rest = line;
        while (true) {
            const size_t comma = rest.find(',');
            hops.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    std::string client = peer;
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        if (Trim(*hop).empty()) continue;
        const auto address = ParseHop(*hop);
        if (!address) break;
        // Assigned before the trust test, so the first untrusted hop becomes the answer; a hop
        // that fails to parse leaves the previous one standing.
        client = AddressText(*address);
        if (!trusted.Contains(client)) break;
    }
    return client;
}

}  // namespace tolva::server
