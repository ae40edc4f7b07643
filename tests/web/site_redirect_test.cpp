// The one rule of every redirect, on the one function that holds it.
#include <gtest/gtest.h>

#include "platform/web/site_redirect.h"

namespace tolva {
namespace {

TEST(SiteRedirect, OnlyPathsAndThePublicAddressOfThisSite) {
    const PublicOrigin site = PublicOriginOf("Forum.Example", "19201", "off");
    struct Case { std::string target; bool allowed; };
    const Case cases[] = {
        // Paths of this site.
        {"/forum?ID_FORUM=1", true},
        {"forum", true},
        {"?x=1", true},
        {"#top", true},
        {"/a/b/../c", true},
        {"/plan%20%C3%A9t%C3%A9.txt", true},
        {"/signin?back=%2FTolvaForum%2Fupload%2Fa.txt", true},
        // Escapes stay escapes in the browser: "/%09/x" is a path of this site.
        {"/%09/evil.example/x", true},
        {"/%0d%0aSet-Cookie:%20a", true},
        {"/%2F/evil.example", true},
        // The public address itself, any letter case, its port written or not.
        {"http://forum.example:19201/x", true},
        {"HTTP://FORUM.EXAMPLE:19201", true},
        {"http://forum.example:19201?x", true},
        // A browser drops tabs and line feeds, so these read as "//evil...".
        {"/\t/evil.example/x", false},
        {"/\n/evil.example/x", false},
        {"/\r/evil.example/x", false},
        {"\t//evil.example/x", false},
        {"/x\r\nSet-Cookie: a=1", false},
        {"/x y", false},
        {" /x", false},
        {"/x\x7f", false},
        {std::string("/x\0y", 4), false},
        // Another host, or a scheme-relative one.
        {"//evil.example/x", false},
        {"/\\evil.example/x", false},
        {"\\\\evil.example", false},
        {"/x\\y", false},
        {"http://evil.example/x", false},
        {"http://forum.example.evil.example:19201/", false},
        // The same host on another port or scheme is another site.
        {"http://forum.example/x", false},
        {"http://forum.example:80/x", false},
        {"http://forum.example:19202/x", false},
        {"https://forum.example:19201/x", false},
        {"http://forum.example:019201x/", false},
        {"http://forum.example:/x", false},
        // Credentials before the host name another one.
        {"http://forum.example:19201@evil.example/", false},
        {"http://user@forum.example:19201/", false},
        // Other schemes and half-written ones.
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"ftp://forum.example:19201/", false},
        {"http:/forum.example:19201/x", false},
        {"http:evil.example", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSiteRedirect(c.target, site), c.allowed) << c.target;
}

TEST(SiteRedirect, HttpsAndDefaultPortsAndBracketedHosts) {
    const PublicOrigin secure = PublicOriginOf("forum.example", "443", "ON");
    EXPECT_TRUE(IsSiteRedirect("https://forum.example/x", secure));
    EXPECT_TRUE(IsSiteRedirect("https://forum.example:443/x", secure));
    EXPECT_FALSE(IsSiteRedirect("http://forum.example/x", secure));
    EXPECT_FALSE(IsSiteRedirect("http://forum.example:443/x", secure));
    const PublicOrigin v6 = PublicOriginOf("::1", "8080", "off");
    EXPECT_TRUE(IsSiteRedirect("http://[::1]:8080/x", v6));
    EXPECT_FALSE(IsSiteRedirect("http://[::1]/x", v6));
    EXPECT_FALSE(IsSiteRedirect("http://[::1:8080/x", v6));
}

TEST(SiteRedirect, TellsASchemeFromAPath) {
    EXPECT_TRUE(TargetNamesScheme("http://x"));
    EXPECT_TRUE(TargetNamesScheme("javascript:alert(1)"));
    EXPECT_FALSE(TargetNamesScheme("forum/a:b"));
    EXPECT_FALSE(TargetNamesScheme("forum?a=b:c"));
    EXPECT_FALSE(TargetNamesScheme("forum"));
}

}  // namespace
}  // namespace tolva
