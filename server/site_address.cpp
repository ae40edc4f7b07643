/*
 * Reduces addresses to scheme, host and port and compares them with those of this site. A URL is
 * cut down to its authority and stored in lower case with an explicit port, so comparing the three
 * fields is enough. The check of a post picks one header and puts it through that comparison. A
 * redirect goes another way, to IsSiteRedirect with the configured public address, and does not
 * look at the Host header.
 */
#include "server/site_address.h"

#include <cctype>
#include <charconv>

namespace tolva::server {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int DefaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// "host[:port]" (or "[v6][:port]") into host and port; false when malformed.
bool ParseAuthority(std::string_view authority, const std::string& scheme, SiteOrigin& origin) {
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) return false;  // credentials in an origin: not this site
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
        }
    } else {
        // An IPv6 address without brackets fails from here on: "::1" leaves an empty host, and
        // "fe80::1" leaves the port text ":1", which is no number.
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty()) return false;
    origin.scheme = scheme;
    origin.host = Lower(host);
    origin.port = DefaultPort(scheme);
    if (!port.empty()) {
        int value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The number must use up the whole text, so "80x" is refused, as are 0 and 65536.
        if (ec != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535) return false;
        origin.port = value;
    }
    return true;
}

}  // namespace

bool ParseOrigin(std::string_view url, SiteOrigin& origin) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string scheme = Lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = url.substr(colon + 3);
    // With none of these characters end is npos, and the whole rest is the authority.
    const size_t end = rest.find_first_of("/?#\\");
    return ParseAuthority(rest.substr(0, end), scheme, origin);
}

bool IsThisSite(const SiteOrigin& origin, const Config& config, std::string_view hostHeader) {
    const SiteOrigin publicOrigin{config.publicHttps ? "https" : "http", Lower(config.publicName), config.publicPort};
    if (origin == publicOrigin) return true;
    if (hostHeader.empty()) return false;
    for (const char* scheme : {"http", "https"}) {
        // The Host header carries no scheme, so http is always tried and https only when the
        // public address uses it.
        if (std::string(scheme) == "https" && !config.publicHttps) continue;
        SiteOrigin hostOrigin;
        if (ParseAuthority(hostHeader, scheme, hostOrigin) && origin == hostOrigin) return true;
    }
    return false;
}

bool PostOriginAllowed(const Config& config, std::string_view hostHeader, const std::string* origin,
                       const std::string* referer) {
    // A present Origin decides alone: when it fails, a matching Referer does not help.
    const std::string* named = origin ? origin : referer;
    if (!named) return true;
    SiteOrigin parsed;
    if (!ParseOrigin(*named, parsed)) return false;  // "null" and other opaque origins
    return IsThisSite(parsed, config, hostHeader);
}

PublicOrigin PublicOriginOf(const Config& config) {
    return PublicOrigin{config.publicHttps, config.publicName, config.publicPort};
}

bool RedirectAllowed(const Config& config, std::string_view target) {
    return IsSiteRedirect(target, PublicOriginOf(config));
}

}  // namespace tolva::server
