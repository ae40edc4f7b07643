/*
 * Decides whether a redirect target stays on this site. PublicOriginOf turns the server's three
 * texts into the address to compare with. IsSiteRedirect first refuses blanks, control characters
 * and backslashes, then accepts a path that names no scheme, and holds an absolute address to the
 * same scheme, host and port. Where a port is left out, the scheme's default stands in on either
 * side.
 */
#include "platform/web/site_redirect.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tolva {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int DefaultPort(bool https) { return https ? 443 : 80; }

// A port of one to five digits, 1..65535; -1 otherwise.
int ReadPort(std::string_view text) {
    // Five digits may still exceed the range, as 70000 does, and from_chars stops at the first
    // non-digit without an error, so "80a" is caught by where it ended.
    if (text.empty() || text.size() > 5) return -1;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > 65535) return -1;
    return value;
}

// "host[:port]" or "[v6][:port]" of an absolute target against the site's.
bool SameAuthority(std::string_view authority, bool https, const PublicOrigin& site) {
    // Credentials before the host ("site@evil") are never this site.
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    std::string_view port;
    bool portGiven = false;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            portGiven = true;
        }
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        portGiven = true;
    }
    if (host.empty() || Lower(host) != Lower(site.host)) return false;
    // A port that is given but unreadable, as in "host:", becomes -1 and can never match, because
    // sitePort is positive.
    const int targetPort = portGiven ? ReadPort(port) : DefaultPort(https);
    const int sitePort = site.port > 0 ? site.port : DefaultPort(site.https);
    return targetPort == sitePort;
}

}  // namespace

PublicOrigin PublicOriginOf(std::string_view serverName, std::string_view serverPort, std::string_view https) {
    PublicOrigin origin;
    origin.https = Lower(https) == "on";
    origin.host = std::string(serverName);
    // An unreadable port turns from -1 into 0, which SameAuthority takes as the scheme's default.
    origin.port = std::max(ReadPort(serverPort), 0);
    return origin;
}

bool TargetNamesScheme(std::string_view target) {
    const size_t colon = target.find(':');
    if (colon == std::string_view::npos) return false;
    // In "?next=a:b" the "?" at 0 comes before the colon at 7, so the target is relative.
    const size_t stop = target.find_first_of("/?#");
    return stop == std::string_view::npos || colon < stop;
}

bool IsSiteRedirect(std::string_view target, const PublicOrigin& site) {
    if (target.empty()) return false;
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '\\') return false;
    }
    if (target.size() >= 2 && target[0] == '/' && target[1] == '/') return false;
    if (!TargetNamesScheme(target)) return true;

    const size_t colon = target.find(':');
    const std::string scheme = Lower(target.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    const bool https = scheme == "https";
    if (https != site.https) return false;
    // "http:path" without "//" is read differently by browsers: never a target.
    if (target.substr(colon + 1, 2) != "//") return false;
    const std::string_view rest = target.substr(colon + 3);
    // From "host:443/a" the authority is "host:443", which matches an https site of that host with
    // port 0, as its default is 443. Without a path, end is npos and substr takes everything.
    const size_t end = rest.find_first_of("/?#");
    return SameAuthority(rest.substr(0, end), https, site);
}

}  // namespace tolva
