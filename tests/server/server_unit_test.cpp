// The server's rules that need no socket: configuration, request paths,
// same-site addresses, logins and the body spool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/data/data.h"
#include "server/body_spool.h"
#include "server/init_database.h"
#include "server/config.h"
#include "server/content_type.h"
#include "server/forwarded_for.h"
#include "server/message_framing.h"
#include "server/request_path.h"
#include "server/router.h"
#include "server/site_address.h"
#include "server/users_file.h"

namespace tolva::server {
namespace {

namespace stdfs = std::filesystem;

// A fresh folder for each test, removed with all its contents when it goes out of scope, also when
// a failed ASSERT returns from the test early.
struct TempDir {
    stdfs::path path;
    TempDir() {
        char name[] = "/tmp/tolva-unit-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() {
        // The overload with an error_code does not throw on a failed removal, which in a
        // destructor would end the whole test program.
        std::error_code ec;
        stdfs::remove_all(path, ec);
    }
    void Write(const std::string& relative, const std::string& text) const {
        stdfs::create_directories((path / relative).parent_path());
        std::ofstream(path / relative) << text;
    }
};

// Every default path hangs off the folder passed in, so /srv/site gives /srv/site/web and
// /srv/site/data/forum.db. A setting can be read as a typed field or as text through Value, and
// for ConnectString both must give the same resolved path.
TEST(ServerConfig, DefaultsServeTheSampleLayout) {
    const Config config = DefaultConfig("/srv/site");
    EXPECT_EQ(config.listenAddress, "127.0.0.1");
    EXPECT_EQ(config.listenPort, 8080);
    EXPECT_EQ(config.webRoot, "/srv/site/web");
    ASSERT_EQ(config.aliases.size(), 2u);
    EXPECT_EQ(config.aliases[1].sitePrefix, "/TolvaForum/upload");
    EXPECT_EQ(config.aliases[1].folder, "/srv/site/data/upload");
    EXPECT_EQ(config.connectString, "sqlite:/srv/site/data/forum.db");
    EXPECT_EQ(config.Value("ConnectString"), "sqlite:/srv/site/data/forum.db");
    EXPECT_EQ(config.Value("ModeratorMask"), "268435456");
    EXPECT_EQ(config.protect, (std::vector<std::string>{"/admin", "/moderate", "/signin"}));
}

// Takes the keys from the sample tolva.conf in the source tree, so a key added there without a
// default fails here under its own name.
TEST(ServerConfig, EveryKeyOfTheSampleFileHasADefault) {
    const Config defaults = DefaultConfig("/x");
    std::ifstream in(std::string(TOLVA_SOURCE_DIR_FOR_TESTS) + "/site/tolva.conf");
    ASSERT_TRUE(in.good());
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.find('=') == std::string::npos) continue;
        // The key is what stands before the first equals sign, less its trailing blanks: "workers
        // = 3" first gives "workers " and then "workers".
        std::string key = line.substr(0, line.find('='));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // An alias line may occur several times and fills the aliases list, so it is not looked up
        // among the single values.
        if (key == "alias") continue;
        EXPECT_TRUE(defaults.values.count(key)) << key;
    }
}

// Relative folders are taken from the folder of the configuration file, not from the working
// directory: "pages" becomes conf/pages and "rel" becomes conf/rel, while /abs/files stays as
// written. Blanks around keys and values are dropped.
TEST(ServerConfig, FileValuesAliasesAndRelativePaths) {
    TempDir dir;
    dir.Write("conf/tolva.conf",
              "# comment\n  listen = 0.0.0.0:9000  \nweb_root = pages\nalias = /Files/ => /abs/files\n"
              "alias = /more => rel\nConnectString = postgresql://u@h/db\nworkers = 3\nCustom = value with = sign\n");
    const Config config = LoadConfig((dir.path / "conf/tolva.conf").string());
    EXPECT_EQ(config.listenAddress, "0.0.0.0");
    EXPECT_EQ(config.listenPort, 9000);
    EXPECT_EQ(config.webRoot, (dir.path / "conf/pages").string());
    // The defaults hold two aliases of their own, so a size of two with both entries from the file
    // shows that the file's aliases replace them. The prefix /Files/ also loses its closing slash.
    ASSERT_EQ(config.aliases.size(), 2u);
    EXPECT_EQ(config.aliases[0].sitePrefix, "/Files");
    EXPECT_EQ(config.aliases[0].folder, "/abs/files");
    EXPECT_EQ(config.aliases[1].folder, (dir.path / "conf/rel").string());
    EXPECT_EQ(config.connectString, "postgresql://u@h/db");
    EXPECT_EQ(config.workers, 3);
    // Only the first equals sign splits the line, so the second stays in the value. A key the
    // server has no field for is still kept for Value.
    EXPECT_EQ(config.Value("Custom"), "value with = sign");
}

// Each text must make LoadConfig throw a runtime_error whose message holds the given fragment: the
// line number, the key or the offending word. Zero workers are refused as well as words, 1e9 does
// not pass as a number, and a host name is no proxy address. The last case sets post_workers but
// expects mail_workers in the message, because both keys feed the one setting.
TEST(ServerConfig, BadLinesAreReportedWithTheirPlace) {
    struct Case { std::string text; std::string message; };
    const Case cases[] = {
        {"listen 127.0.0.1\n", ":1: expected"},
        {"\nworkers = many\n", "workers"},
        {"workers = 0\n", "workers"},
        {"listen = 127.0.0.1\n", "is not ADDR:PORT"},
        {"listen = 127.0.0.1:99999\n", "no valid port"},
        {"alias = /x\n", "alias needs"},
        {"public_https = maybe\n", "public_https"},
        {"max_body = -5\n", "max_body"},
        {"max_connections = lots\n", "max_connections"},
        {"max_form_body = -1\n", "max_form_body"},
        {"max_spool_total = 1e9\n", "max_spool_total"},
        {"trusted_proxies = 10.0.0.0/33\n", "10.0.0.0/33"},
        {"trusted_proxies = 127.0.0.1 proxy.example\n", "proxy.example"},
        {"mail_posts = forum?QUERY=X\n", "mail_posts"},
        {"mail_posts = /forum?=X\n", "mail_posts"},
        {"post_workers = none\n", "mail_workers"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("tolva.conf", c.text);
        try {
            LoadConfig((dir.path / "tolva.conf").string());
            // Reached only when LoadConfig accepted the bad line. An exception of another kind
            // passes the catch below and fails the test too.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Proxies may be parted by a comma, by blanks or by both, so the line gives three entries, kept as
// the text that was written.
TEST(ServerConfig, LimitsAndProxiesRead) {
    TempDir dir;
    dir.Write("tolva.conf", "max_connections = 5000\nmax_form_body = 4096\nmax_spool_total = 100000000\n"
                            "trusted_proxies = 10.0.0.1, 192.168.0.0/16 fd00::/8\n");
    const Config config = LoadConfig((dir.path / "tolva.conf").string());
    EXPECT_EQ(config.maxConnections, 5000);
    EXPECT_EQ(config.maxFormBody, 4096);
    EXPECT_EQ(config.maxSpoolTotal, 100000000);
    EXPECT_EQ(config.trustedProxies, (std::vector<std::string>{"10.0.0.1", "192.168.0.0/16", "fd00::/8"}));
    const Config defaults = DefaultConfig("/x");
    EXPECT_EQ(defaults.maxConnections, 0);
    // With no setting nobody is trusted; a proxy has to be named before its word counts.
    EXPECT_TRUE(defaults.trustedProxies.empty());
}

// The mail pool's size keeps its earlier key; the new key wins where both
// are given. The POSTs that may mail are routes with the query fields they
// carry.
TEST(ServerConfig, MailWorkersAndTheirPosts) {
    // The last two cases give both keys in either order and expect 6 each time, so the key decides
    // and not the position in the file. With neither key the pool has 4.
    struct Case { std::string text; int workers; };
    const Case cases[] = {
        {"", 4},
        {"post_workers = 3\n", 3},
        {"mail_workers = 6\n", 6},
        {"mail_workers = 6\npost_workers = 3\n", 6},
        {"post_workers = 3\nmail_workers = 6\n", 6},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("tolva.conf", c.text);
        EXPECT_EQ(LoadConfig((dir.path / "tolva.conf").string()).mailWorkers, c.workers) << c.text;
    }
    TempDir dir;
    // Blanks part the routes, a question mark starts the fields and an ampersand parts them. A
    // field without an equals sign gets nullopt, while "B=" gets an empty string, so a field with
    // no value named stays distinct from one that must be empty. The route /x/ is stored as /x.
    dir.Write("tolva.conf", "mail_posts = /moderate /forum?QUERY=FORUM_MSG_NEW&TRAITEMENT /x/?A=1&B=\n");
    const Config config = LoadConfig((dir.path / "tolva.conf").string());
    ASSERT_EQ(config.mailPosts.size(), 3u);
    EXPECT_EQ(config.mailPosts[0].route, "/moderate");
    EXPECT_TRUE(config.mailPosts[0].fields.empty());
    EXPECT_EQ(config.mailPosts[1].route, "/forum");
    using Field = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(config.mailPosts[1].fields, (std::vector<Field>{{"QUERY", "FORUM_MSG_NEW"}, {"TRAITEMENT", std::nullopt}}));
    EXPECT_EQ(config.mailPosts[2].route, "/x");
    EXPECT_EQ(config.mailPosts[2].fields, (std::vector<Field>{{"A", "1"}, {"B", ""}}));
    EXPECT_EQ(DefaultConfig("/x").mailPosts.size(), 3u);
}

TEST(ServerForwardedFor, BlocksMatchByPrefix) {
    const TrustedProxies trusted({"10.0.0.0/8", "192.168.1.7", "fd00::/8", "::ffff:172.16.0.0/108", "0.0.0.0/0"});
    const TrustedProxies narrow({"10.0.0.0/8", "192.168.1.7", "fd00::/8", "::ffff:172.16.0.0/108", "2001:db8::/33"});
    struct Case { std::string address; bool trusted; };
    const Case cases[] = {
        {"10.255.1.2", true},     {"11.0.0.1", false},        {"192.168.1.7", true},
        {"192.168.1.8", false},   {"fd12::1", true},          {"fe80::1", false},
        {"::ffff:10.1.1.1", true}, {"172.16.5.5", true},      {"172.32.0.1", false},
        {"2001:db8:7fff::1", true}, {"2001:db8:8000::1", false}, {"garbage", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(narrow.Contains(c.address), c.trusted) << c.address;
    EXPECT_TRUE(trusted.Contains("8.8.8.8"));
    // An empty list trusts nobody, not even loopback.
    EXPECT_FALSE(TrustedProxies().Contains("127.0.0.1"));
    // Refused are a missing, negative or too long prefix, an address of three parts and a second
    // slash. The last one is a mapped address with a prefix under 96, which would reach beyond the
    // IPv4 range.
    for (const char* bad : {"10.0.0.0/", "10.0.0.0/-1", "::/129", "1.2.3", "10.0.0.0/8/8", "::ffff:1.2.3.4/90"})
        EXPECT_FALSE(ParseAddressBlock(bad).has_value()) << bad;
}

TEST(ServerForwardedFor, ClientIsTheLastHopNotVouchedFor) {
    const TrustedProxies trusted({"10.0.0.0/8", "127.0.0.1"});
    struct Case { std::string peer; std::vector<std::string> header; std::string client; };
    const Case cases[] = {
        {"127.0.0.1", {"203.0.113.1"}, "203.0.113.1"},
        {"127.0.0.1", {"6.6.6.6, 203.0.113.1"}, "203.0.113.1"},
        {"127.0.0.1", {"6.6.6.6", "203.0.113.1, 10.0.0.2"}, "203.0.113.1"},
        {"127.0.0.1", {"10.0.0.3, 10.0.0.2"}, "10.0.0.3"},
        {"127.0.0.1", {"203.0.113.1,,  "}, "203.0.113.1"},
        {"127.0.0.1", {"6.6.6.6, bogus, 10.0.0.2"}, "10.0.0.2"},
        {"127.0.0.1", {"[2001:db8::1]:443"}, "2001:db8::1"},
        {"127.0.0.1", {"::ffff:203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.1", {"203.0.113.1\r\nX: y"}, "127.0.0.1"},
        {"127.0.0.1", {}, "127.0.0.1"},
        {"::ffff:127.0.0.1", {"203.0.113.1"}, "203.0.113.1"},
        {"198.51.100.4", {"203.0.113.1"}, "198.51.100.4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClientAddress(trusted, c.peer, c.header), c.client) << c.peer << " " << ::testing::PrintToString(c.header);
    }
    // Without trusted proxies the header never counts, even when the peer is loopback.
    EXPECT_EQ(ClientAddress(TrustedProxies(), "127.0.0.1", {"203.0.113.1"}), "127.0.0.1");
}

// A line that is still arriving is garbage only once no further bytes could mend it: "G" and "POST
// /form HT" may yet become requests, while "hello" with its line end cannot. Empty lines before
// the request are let through, and so is a method in small letters. A leading blank, a tab as
// separator, a lone carriage return, or a NUL makes the line garbage.
TEST(ServerFraming, RequestLinesThatCanBeginNoRequest) {
    struct Case { std::string bytes; bool garbage; };
    // Texts with a NUL inside are built with an explicit length, since a plain literal would be
    // cut off at that byte.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n", false},
        {"G", false},
        {"POST /form HT", false},
        {"\r\n\r\nGET /", false},
        {"get /x HTTP/1.1\r\n", false},
        {"\r\n", false},
        {"hello\r\n", true},
        {"hello\n", true},
        {" GET / HTTP/1.1\r\n", true},
        {std::string("\x16\x03\x01\x02\x00", 5), true},
        {std::string("GET /\0 HTTP/1.1", 15), true},
        {"GET /a\rb HTTP/1.1\r\n", true},
        {"G\xc3\xa9T / HTTP/1.1\r\n", true},
        {"GET\t/ HTTP/1.1\r\n", true},
    };
    // PrintToString escapes control bytes, so a failing case can be read in the test's output.
    for (const Case& c : cases) EXPECT_EQ(RequestLineIsGarbage(c.bytes), c.garbage) << ::testing::PrintToString(c.bytes);
}

// What the first bytes of a connection are answered with before the
// library parses them; 0 lets it go on (also while a line is not whole yet).
TEST(ServerFraming, FirstBytesTheServerAnswersItself) {
    // The major version alone decides on 505: 1.2 goes on while 0.9, 2.0 and 3.0 are refused. A
    // version that is missing, misspelt or has too many parts is 400. In header values a tab and
    // bytes above 0x7f pass; a NUL, a lone carriage return, 0x01 and 0x7f give 400.
    struct Case { std::string bytes; int status; };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0},
        {"GET / HTTP/1.0\r\n\r\n", 0},
        {"GET / HTTP/1.2\r\nHost: a\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: a\r\nX-A: a\tb\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: a\r\nX-A: caf\xc3\xa9\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: a\r\nX-A: part", 0},
        {"GET / HTT", 0},
        {"hello\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/1\r\n", 400},
        {"GET / HTTP/1.1.1\r\n", 400},
        {"GET / http/1.1\r\n", 400},
        {"GET / HTTP/2.0\r\n", 505},
        {"GET / HTTP/0.9\r\n", 505},
        {"GET / HTTP/3.0\r\n", 505},
        {std::string("GET / HTTP/1.1\r\nOrigin: http://a\0.evil\r\n\r\n", 42), 400},
        {"GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-A: a\x01\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-A: a\x7f\r\n\r\n", 400},
        // Past the end of the header block the body's bytes are not looked at.
        {std::string("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\n\0\x01\x02", 50), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RequestLineRefusal(c.bytes), c.status) << ::testing::PrintToString(c.bytes);
}

// The type is compared without case, leaving out blanks around it and the parameters after the
// semicolon. It must match as a whole, so the name with one more letter at its end is not a form.
TEST(ServerFraming, FormTypesAreRecognised) {
    for (const char* type : {"application/x-www-form-urlencoded", " Application/X-WWW-Form-Urlencoded ; charset=utf-8"})
        EXPECT_TRUE(IsUrlEncodedForm(type)) << type;
    for (const char* type : {"multipart/form-data; boundary=x", "text/plain", "", "application/x-www-form-urlencodedx"})
        EXPECT_FALSE(IsUrlEncodedForm(type)) << type;
    for (const char* type : {"multipart/form-data; boundary=x", " Multipart/Form-Data ;boundary=y"})
        EXPECT_TRUE(IsMultipartForm(type)) << type;
    for (const char* type : {"multipart/mixed; boundary=x", "application/x-www-form-urlencoded", ""})
        EXPECT_FALSE(IsMultipartForm(type)) << type;
}

// The path is percent-decoded and the query is left raw, so %41 stays in it. Doubled and closing
// slashes go, as in "/a%20b//c/", which gives "/a b/c"; an absolute address loses its scheme and
// host, and a fragment is dropped. Dot segments are refused rather than resolved, also when
// written as %2e. Backslashes, NUL, line ends and broken escapes are refused in encoded form too,
// so later steps never see them in a path.
TEST(ServerRequestPath, TargetsAreDecodedOrRefused) {
    struct Case { std::string raw; bool ok; std::string path; std::string query; };
    const Case cases[] = {
        {"/", true, "/", ""},
        {"/forum?ID_FORUM=1&x=%41", true, "/forum", "ID_FORUM=1&x=%41"},
        {"/a%20b//c/", true, "/a b/c", ""},
        {"http://host:1/x?y", true, "/x", "y"},
        {"/a?b#frag", true, "/a", "b"},
        {"forum", false, "", ""},
        {"/../x", false, "", ""},
        {"/a/%2e%2E/x", false, "", ""},
        {"/a/./x", false, "", ""},
        {"/a%2f..%2fx", false, "", ""},
        {"/a%00b", false, "", ""},
        {"/a%5cb", false, "", ""},
        {"/a\\b", false, "", ""},
        {"/a%0d%0a", false, "", ""},
        {"/a%g1", false, "", ""},
        {"/a%4", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto target = ParseRequestTarget(c.raw);
        EXPECT_EQ(target.has_value(), c.ok) << c.raw;
        // A refused target has no path to compare, and reading through an empty optional would be
        // undefined; a mismatch has been reported just above.
        if (!target || !c.ok) continue;
        EXPECT_EQ(target->path, c.path) << c.raw;
        EXPECT_EQ(target->query, c.query) << c.raw;
    }
}

// The prefix must end where a segment ends: /administrator starts with /admin but goes on with a
// letter, so it does not match. The prefix / matches any path, while an empty one matches none, so
// a blank setting does not cover the whole site.
TEST(ServerRequestPath, PrefixesMatchWholeSegmentsWithoutCase) {
    struct Case { std::string path; std::string prefix; bool match; };
    const Case cases[] = {
        {"/admin", "/admin", true},      {"/admin/x", "/admin", true}, {"/ADMIN", "/admin", true},
        {"/administrator", "/admin", false}, {"/adm", "/admin", false}, {"/x", "/", true},
        {"/x", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasPathPrefix(c.path, c.prefix), c.match) << c.path << " " << c.prefix;
}

TEST(ServerRouter, PagesFilesAndFolders) {
    TempDir dir;
    dir.Write("web/index.lua", "");
    dir.Write("web/forum.lua", "");
    dir.Write("web/sub/index.html", "");
    dir.Write("web/a.css", "");
    dir.Write("web/upload/x.lua", "");
    dir.Write("img/p.gif", "");
    Config config = DefaultConfig(dir.path.string());
    // Replaces the default aliases, leaving /upload to be found as a plain folder under web. The
    // request /images/p.gif still reaches /Images, as prefixes ignore case.
    config.aliases = {{"/Images", (dir.path / "img").string()}};
    // Below this prefix a script is data and not a page: /upload/x.lua comes back as an inert
    // file, and /upload/x does not lead to it.
    config.uploadAlias = "/upload";
    config.uploadPage.clear();  // the plain static mode of the upload tree
    struct Case { std::string path; Route::Kind kind; std::string scriptName; bool inert; };
    const Case cases[] = {
        {"/", Route::Kind::Page, "/", false},
        {"/forum", Route::Kind::Page, "/forum", false},
        {"/forum.lua", Route::Kind::NotFound, "", false},
        {"/forum/x", Route::Kind::NotFound, "", false},
        {"/sub", Route::Kind::FolderRedirect, "/sub/", false},
        {"/sub/", Route::Kind::File, "", false},
        {"/a.css", Route::Kind::File, "", false},
        {"/images/p.gif", Route::Kind::File, "", false},
        {"/upload/x.lua", Route::Kind::File, "", true},
        {"/upload/x", Route::Kind::NotFound, "", false},
    };
    for (const Case& c : cases) {
        const Route route = ResolveRoute(config, c.path);
        EXPECT_EQ(route.kind, c.kind) << c.path;
        EXPECT_EQ(route.scriptName, c.scriptName) << c.path;
        EXPECT_EQ(route.inert, c.inert) << c.path;
    }
}

TEST(ServerSiteAddress, PostOriginsAndRedirects) {
    Config config = DefaultConfig("/x");
    config.publicName = "Forum.Example";
    config.publicPort = 443;
    config.publicHttps = true;
    const std::string host = "127.0.0.1:8080";
    // A null pointer stands for a header that was not sent, which differs from an empty one. With
    // both missing the POST is allowed. When Origin is there it decides alone: the last case has a
    // good Referer and is still refused for its Origin.
    struct Case { const char* origin; const char* referer; bool allowed; };
    const Case posts[] = {
        {nullptr, nullptr, true},
        {"http://127.0.0.1:8080", nullptr, true},
        {"https://forum.example", nullptr, true},
        {"https://FORUM.example:443", nullptr, true},
        {nullptr, "http://127.0.0.1:8080/forum?a", true},
        {"http://forum.example", nullptr, false},
        {"https://forum.example.evil", nullptr, false},
        {"http://127.0.0.1:8081", nullptr, false},
        {"null", nullptr, false},
        {nullptr, "http://user@127.0.0.1:8080/", false},
        {nullptr, "/relative", false},
        {"http://evil", "http://127.0.0.1:8080/", false},
    };
    for (const Case& c : posts) {
        const std::string origin = c.origin ? c.origin : "";
        const std::string referer = c.referer ? c.referer : "";
        EXPECT_EQ(PostOriginAllowed(config, host, c.origin ? &origin : nullptr, c.referer ? &referer : nullptr), c.allowed)
            << origin << " / " << referer;
    }
    struct Redirect { std::string target; bool allowed; };
    const Redirect redirects[] = {
        {"/forum?ID=1", true},          {"forum", true},
        {"?x=1", true},                 {"https://forum.example/x", true},
        {"http://127.0.0.1:8080/x", false}, {"//evil/", false},
        {"/\\evil", false},             {"\\\\evil", false},
        {"http://evil/", false},        {"javascript:alert(1)", false},
        {"/x\r\nSet-Cookie: a", false}, {"/\t/evil", false},
        {"", false},                    {"https://forum.example\\@evil", false},
    };
    for (const Redirect& r : redirects) EXPECT_EQ(RedirectAllowed(config, r.target), r.allowed) << r.target;
}

// Follows a password from hash to file to login. The file is written three times and must end up
// with one valid entry each for carol and dave.
TEST(ServerUsers, HashesVerifyAndFileIsReplacedWhole) {
    TempDir dir;
    const std::string file = (dir.path / "users").string();
    const std::string hash = HashPassword("pass word");
    // rfind with position 0 tests the start of the string only, so this asks whether the hash
    // begins with the yescrypt mark.
    EXPECT_EQ(hash.rfind("$y$", 0), 0u);
    EXPECT_TRUE(CheckPassword("pass word", hash));
    EXPECT_FALSE(CheckPassword("pass Word", hash));
    // An empty hash and a lone star match no password, so an entry without a real hash cannot be
    // used to sign in.
    EXPECT_FALSE(CheckPassword("pass word", ""));
    EXPECT_FALSE(CheckPassword("pass word", "*"));
    StoreUser(file, "carol", hash);
    StoreUser(file, "dave", HashPassword("other"));
    // Storing carol again replaces her entry: below, "new" works, "pass word" no longer does, and
    // dave's login is untouched.
    StoreUser(file, "carol", HashPassword("new"));
    UsersFile users(file);
    // Base64 for the test's own headers. v gathers the bytes and bits counts those not yet written
    // out, six going at a time. For the single letter c, 99, the first six bits give 24 or Y; the
    // two left over are shifted up to 48 or w, and padding makes it "Yw==". Old bits running off
    // the top of v do no harm, as only the low ones are read.
    auto basic = [](const std::string& text) {
        static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned v = 0;
        int bits = 0;
        for (unsigned char c : text) {
            v = (v << 8) | c;
            bits += 8;
            while (bits >= 6) out += a[(v >> (bits -= 6)) & 63];
        }
        if (bits) out += a[(v << (6 - bits)) & 63];
        while (out.size() % 4) out += '=';
        return "Basic " + out;
    };
    EXPECT_EQ(users.Verify(basic("carol:new")), std::optional<std::string>("carol"));
    EXPECT_EQ(users.Verify(basic("carol:pass word")), std::nullopt);
    EXPECT_EQ(users.Verify(basic("dave:other")), std::optional<std::string>("dave"));
    // The password is dave's, so an unknown name must fail even with a password that is right for
    // somebody else.
    EXPECT_EQ(users.Verify(basic("erin:other")), std::nullopt);
    // Another scheme and text that is not base64 both count as no login rather than as an error.
    EXPECT_EQ(users.Verify("Bearer abc"), std::nullopt);
    EXPECT_EQ(users.Verify("Basic ***"), std::nullopt);
    // In Basic credentials the first colon ends the user name, so a user with a colon in the name
    // could never sign in.
    EXPECT_THROW(StoreUser(file, "bad:name", hash), std::runtime_error);
    // Masking with perms::all leaves the access bits, which must be read and write for the owner
    // alone, since the file holds password hashes.
    EXPECT_EQ(stdfs::status(file).permissions() & stdfs::perms::all, stdfs::perms::owner_read | stdfs::perms::owner_write);
}

// The sizes include nothing at all, exactly 1 MiB and one byte more. With size 0 Append is never
// called, and the spool must still report 0 and read back empty.
TEST(ServerBodySpool, SmallAndLargeBodiesReadBackWhole) {
    for (size_t size : {size_t(0), size_t(10), size_t(1 << 20), size_t((1 << 20) + 1), size_t(3000000)}) {
        BodySpool spool;
        std::string expected;
        for (size_t i = 0; i < size; i += 4096) {
            // Each piece has the next letter, so swapped or lost pieces show up in the comparison.
            // At 1 MiB plus one byte there are 256 full pieces and a last one of a single byte.
            std::string piece(std::min<size_t>(4096, size - i), static_cast<char>('a' + (i / 4096) % 26));
            ASSERT_TRUE(spool.Append(piece.data(), piece.size()));
            expected += piece;
        }
        EXPECT_EQ(spool.Size(), static_cast<int64_t>(size));
        std::string read;
        // 7000 is no multiple of 4096, so reads run across the joins between the appended pieces.
        // A return of 0 marks the end.
        char buffer[7000];
        for (size_t n; (n = spool.Read(buffer, sizeof buffer)) > 0;) read.append(buffer, n);
        EXPECT_EQ(read, expected) << size;
    }
}

// Extensions are matched without case. A script has no type of its own and gets the general binary
// one, just like a name without any extension.
TEST(ServerContentType, ByExtension) {
    EXPECT_EQ(ContentTypeFor("a/b.PNG"), "image/png");
    EXPECT_EQ(ContentTypeFor("x.lua"), "application/octet-stream");
    EXPECT_EQ(ContentTypeFor("noext"), "application/octet-stream");
    // SVG and XHTML can carry script that a browser runs when it opens them, unlike a PNG; that is
    // the distinction checked here.
    EXPECT_TRUE(IsRenderedDocument("x.SVG"));
    EXPECT_TRUE(IsRenderedDocument("x.xhtml"));
    EXPECT_FALSE(IsRenderedDocument("x.png"));
}

// Neither the db folder nor files/up exists beforehand, so they have to be made along the way.
TEST(ServerInitDatabase, LoadsANewSqliteDatabaseOnceAndMakesRoomFolders) {
    TempDir dir;
    const std::string schema = std::string(TOLVA_SOURCE_DIR_FOR_TESTS) + "/site/schema/";
    dir.Write("tolva.conf", "ConnectString = sqlite:db/forum.db\nalias = /TolvaForum/upload => files/up\n"
                            "schema_sqlite = " + schema + "sqlite.sql\nschema_demo = " + schema + "demo.sql\n");
    const Config config = LoadConfig((dir.path / "tolva.conf").string());
    ASSERT_EQ(InitDatabase(config), 0);
    // Opens a connection of its own for every count and closes it again, so the number comes from
    // the database itself and nothing stays open between the runs.
    auto count = [&](const std::string& sql) {
        auto connection = data::Connection::Create();
        connection->Open(config.connectString);
        const int32_t n = connection->Scalar(sql).ToInt32();
        connection->Close();
        return n;
    };
    const int32_t forums = count("SELECT COUNT(*) FROM FORUM");
    EXPECT_GT(forums, 0);
    auto connection = data::Connection::Create();
    connection->Open(config.connectString);
    data::Recordset rooms;
    rooms.Open("SELECT ID_FORUM, ID_ROOM FROM FORUM_ROOM", connection);
    int folders = 0;
    // Every row of FORUM_ROOM must have its folder below the one the upload alias points to: forum
    // 1 with room 2 needs files/up/Forum1/Room2.
    for (; !rooms.EOF_(); rooms.MoveNext(), ++folders) {
        const stdfs::path folder = dir.path / "files/up" / ("Forum" + std::to_string(rooms["ID_FORUM"].ToInt32())) /
                                   ("Room" + std::to_string(rooms["ID_ROOM"].ToInt32()));
        EXPECT_TRUE(stdfs::is_directory(folder)) << folder;
    }
    rooms.Close();
    connection->Close();
    // Without a single row the loop would have checked nothing and passed, so at least one is
    // required.
    EXPECT_GT(folders, 0);
    // A second run finds the tables and loads nothing twice.
    ASSERT_EQ(InitDatabase(config), 0);
    // The same count as before shows that the second run added no rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM FORUM"), forums);
}

// Backups and hand-offs copy the database file alone; initdb's rows must be in it.
TEST(ServerInitDatabase, TheSqliteFileAloneHoldsTheLoadedRows) {
    // In write-ahead mode SQLite may keep committed rows in a -wal file beside the database until
    // a checkpoint moves them over, and a copy of the main file would then lack them.
    TempDir dir;
    const std::string schema = std::string(TOLVA_SOURCE_DIR_FOR_TESTS) + "/site/schema/";
    dir.Write("tolva.conf", "ConnectString = sqlite:db/forum.db\nalias = /TolvaForum/upload => up\n"
                            "schema_sqlite = " + schema + "sqlite.sql\nschema_demo = " + schema + "demo.sql\n");
    const Config config = LoadConfig((dir.path / "tolva.conf").string());
    ASSERT_EQ(InitDatabase(config), 0);
    stdfs::create_directories(dir.path / "copy");
    // The copy is taken before any count opens the original, because closing a last connection can
    // itself trigger the checkpoint and hide rows that InitDatabase had left outside the file.
    stdfs::copy_file(dir.path / "db/forum.db", dir.path / "copy/forum.db");
    ASSERT_FALSE(stdfs::exists(dir.path / "copy/forum.db-wal"));
    // Takes the connect string as a parameter so that the same query runs on the original and on
    // the copy.
    auto count = [](const std::string& connectString, const std::string& table) {
        auto connection = data::Connection::Create();
        connection->Open(connectString);
        const int32_t n = connection->Scalar("SELECT COUNT(*) FROM " + table).ToInt32();
        connection->Close();
        return n;
    };
    // The original must have rows in each table before the two are compared, as two empty tables
    // would agree as well.
    for (const char* table : {"FORUM", "FORUM_STATUS", "TYPE_ROOM", "ROOM", "FORUM_ROOM"}) {
        const int32_t loaded = count(config.connectString, table);
        EXPECT_GT(loaded, 0) << table;
        EXPECT_EQ(count("sqlite:" + (dir.path / "copy/forum.db").string(), table), loaded) << table;
    }
}

}  // namespace
}  // namespace tolva::server
