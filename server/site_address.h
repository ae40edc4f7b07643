#pragma once
// Whether an address names this site: the cross-site refusal of posts and the
// redirects ask it.
#include <string>
#include <string_view>

#include "platform/web/site_redirect.h"
#include "server/config.h"

namespace tolva::server {

struct SiteOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case, IPv6 without brackets
    int port = 0;        // explicit, the scheme's default filled in
    friend bool operator==(const SiteOrigin&, const SiteOrigin&) = default;
};

// "scheme://host[:port]" at the start of a URL; false when it has no such form.
bool ParseOrigin(std::string_view url, SiteOrigin& origin);

// The two addresses that are this site: the public one of the configuration
// and the Host header the client used (on the public scheme and on http).
bool IsThisSite(const SiteOrigin& origin, const Config& config, std::string_view hostHeader);

// A post may go on when its Origin, or without one its Referer, names this
// site; a post with neither goes on.
bool PostOriginAllowed(const Config& config, std::string_view hostHeader, const std::string* origin,
                       const std::string* referer);

// The public address of the configuration, which the redirect rule takes
// to be this site.
PublicOrigin PublicOriginOf(const Config& config);

// A redirect target is a path of this site or an http(s) address of its
// public address (the one rule of platform/web/site_redirect.h).
bool RedirectAllowed(const Config& config, std::string_view target);

}  // namespace tolva::server
