#pragma once
// The one rule every redirect of the system follows: the server's own, the
// pages' Response.Redirect and the components' refresh pages.
#include <string>
#include <string_view>

namespace tolva {

// The public address of this site (the server's configuration, never the
// client's Host header).
struct PublicOrigin {
    bool https = false;
    std::string host;  // compared without regard to letter case; IPv6 without brackets
    int port = 0;      // 0: the scheme's default
};

// The public address as the server tells it to a page: "SERVER_NAME",
// "SERVER_PORT" and "HTTPS" ("on" in any case is https).
PublicOrigin PublicOriginOf(std::string_view serverName, std::string_view serverPort, std::string_view https);

// True when the target names a scheme: a ":" before any "/", "?" or "#".
bool TargetNamesScheme(std::string_view target);

// A target a redirect may lead to: a path of this site ("/x", "x", "?q",
// never "//" or "/\" first), or an http(s) address with the scheme, host
// and port of the public address and nothing before the host. No control
// character, blank or backslash anywhere: a browser drops tabs and line
// feeds and reads "\" as "/", so "/\t/evil" would leave the site.
bool IsSiteRedirect(std::string_view target, const PublicOrigin& site);

}  // namespace tolva
