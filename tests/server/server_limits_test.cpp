// tolva-server at its edges, as a child process on loopback: how requests are
// framed, what a page may be framed by, body and connection limits, clients
// behind a trusted proxy, and the health address.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <thread>
#include <vector>

#include "http_client.h"
#include "server_process.h"

namespace tolva::test {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder with a few pages and a server started on it with extra settings.
class Site {
public:
    explicit Site(const std::string& settings, bool initdb = false) {
        char name[] = "/tmp/tolva-limits-test-XXXXXX";
        m_dir = ::mkdtemp(name);
        WriteFile(m_dir / "web" / "hello.lua", "Response.Write('hello')");
        WriteFile(m_dir / "web" / "index.html", "<p>index</p>");
        WriteFile(m_dir / "web" / "addr.lua", "Response.Write(Request.ServerVariables('REMOTE_ADDR'))");
        WriteFile(m_dir / "web" / "form.lua", "Response.Write('a=' .. tostring(Request.Form('a')))");
        WriteFile(m_dir / "web" / "length.lua", "Response.Write(#Request.BinaryRead(Request.TotalBytes))");
        WriteFile(m_dir / "web" / "marked.lua",
                  "Response.Write(Request.TotalBytes .. ' ' .. tostring(Request.ServerVariables('BODY_OVER_LIMIT')))");
        WriteFile(m_dir / "web" / "policy.lua",
                  "Response.AddHeader('Content-Security-Policy', \"default-src 'self'\")\nResponse.Write('p')");
        WriteFile(m_dir / "up" / "Forum1" / "note.txt", "note");
        std::string conf = "listen = 127.0.0.1:0\nweb_root = web\ncomponents = " TOLVA_COMPONENT_DIR "\n"
                           "alias = /TolvaForum/upload => up\nupload_alias = /TolvaForum/upload\nupload_page =\n"
                           "users_file = users\nregistry = registry.reg\n"
                           "ConnectString = sqlite:forum.db\n";
        const std::string site = TOLVA_SOURCE_DIR_FOR_TESTS "/site";
        conf += "schema_sqlite = " + site + "/schema/sqlite.sql\nschema_postgresql = " + site +
                "/schema/postgresql.sql\nschema_demo = " + site + "/schema/demo.sql\n";
        if (initdb) {
            conf += "web_root = " + site + "/web\nalias = /TolvaForum/images => " + site + "/images\n" +
                    "protect = /signin\nLanguage = EN\n";
        }
        WriteFile(m_dir / "tolva.conf", conf + settings);
        if (initdb) m_initdb = RunServerCommand({"initdb", "--config", (m_dir / "tolva.conf").string()}, "");
        m_started = m_server.Start((m_dir / "tolva.conf").string(), (m_dir / "server.log").string());
    }
    ~Site() {
        if (m_started) m_server.Stop();
        std::error_code ec;
        stdfs::remove_all(m_dir, ec);
    }
    bool Started() const { return m_started && m_initdb == 0; }
    // Stops the server now: its exit status (a leak found at exit fails it).
    int Stop() {
        m_started = false;
        return m_server.Stop();
    }
    int Port() const { return m_server.Port(); }
    std::string Log() const { return m_server.Log(); }
    const stdfs::path& Dir() const { return m_dir; }

private:
    stdfs::path m_dir;
    ServerProcess m_server;
    int m_initdb = 0;
    bool m_started = false;
};

// Sends bytes and reads whatever comes back until the server closes or the
// wait ends; a request the server holds comes back empty.
std::string Raw(int port, const std::string& bytes, double waitSeconds = 4, const std::string& source = {}) {
    const int fd = ConnectFrom(source, port);
    if (fd < 0) return {};
    SendAll(fd, bytes);
    std::string raw = ReadToEnd(fd, waitSeconds);
    ::close(fd);
    return raw;
}

int StatusOf(const std::string& raw) { return ParseReply(raw).status; }

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every case is answered at once (the idle time-out is far longer than the
// wait), and a refused one never lets a second request hidden in its body
// through.
TEST(ServerFraming, RequestsThatCannotBeFramedSafelyAreRefusedAtOnce) {
    Site site("idle_timeout = 30\nrequest_timeout = 60\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const std::string smuggled = "GET /hello HTTP/1.1\r\nHost: a\r\n\r\n";
    struct Case { std::string name; std::string bytes; int status; };
    const Case cases[] = {
        {"HTTP/1.1 without Host", "GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
        {"HTTP/1.0 without Host", "GET /hello HTTP/1.0\r\n\r\n", 200},
        {"two Host lines", "GET /hello HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n", 400},
        {"Host with a path", "GET /hello HTTP/1.1\r\nHost: a/b\r\nConnection: close\r\n\r\n", 400},
        {"Host with user info", "GET /hello HTTP/1.1\r\nHost: u@a\r\nConnection: close\r\n\r\n", 400},
        {"blank inside a header name", "GET /hello HTTP/1.1\r\nHost: a\r\nX Y: 1\r\nConnection: close\r\n\r\n", 400},
        {"two different lengths",
         "POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 40\r\nConnection: close\r\n\r\na=1" +
             smuggled, 400},
        {"a length that is no number", "POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 3x\r\n\r\na=1", 400},
        {"chunked beside a length",
         "POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
         400},
        {"chunked on HTTP/1.0", "POST /form HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked twice", "POST /form HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
        {"unknown coding", "POST /form HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nabc", 501},
        {"unknown coding before chunked",
         "POST /form HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"chunked alone",
         "POST /form HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n\r\n3\r\na=1\r\n0\r\n\r\n", 200},
        {"a line without blanks", "hello\r\n\r\n", 400},
        {"binary noise", std::string("\x00\x01\x02\x03\r\n\r\n", 8), 400},
        {"a TLS greeting", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},
        {"a blank before the method", " GET /hello HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"a control byte in the target", "GET /he\x01llo HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"blank lines before a good request", "\r\n\r\nGET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        const std::string raw = Raw(site.Port(), c.bytes, 5);
        EXPECT_EQ(StatusOf(raw), c.status) << c.name << ": " << raw.substr(0, 80);
        if (c.status != 200) {
            EXPECT_EQ(raw.find(" 200 OK\r\n"), std::string::npos) << c.name << ": a hidden request was answered";
        } else {
            EXPECT_EQ(Count(raw, "HTTP/1.1 "), 1u) << c.name;
        }
    }
    EXPECT_EQ(Get(site.Port(), "/hello").body, "hello");
}

// A field value is visible text, blanks and tabs. One with a NUL would be
// cut there by the library, so an Origin of this site followed by a NUL and
// another host would pass the same-origin check; every control character but
// tab is refused the same way.
TEST(ServerFraming, FieldValuesWithControlCharactersAreRefused) {
    Site site("");
    ASSERT_TRUE(site.Started()) << site.Log();
    const std::string own = "http://127.0.0.1:" + std::to_string(site.Port());
    struct Case { std::string name; std::string value; int status; };
    const Case cases[] = {
        {"NUL after this site", own + std::string("\0.evil.example", 14), 400},
        {"NUL alone", std::string("a\0b", 3), 400},
        {"bare CR", own + "\r.evil.example", 400},
        {"escape", own + "\x1b", 400},
        {"unit separator", own + "\x1f", 400},
        {"DEL", own + "\x7f", 400},
        {"tab inside another field", own + "\r\nX-Note: a\tb", 200},
        {"this site", own, 200},
        {"text beyond ASCII", own + "\xc3\xa9", 403},
    };
    for (const Case& c : cases) {
        const std::string raw = Raw(site.Port(),
                                    "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(site.Port()) +
                                        "\r\nOrigin: " + c.value + "\r\nConnection: close\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1",
                                    5);
        const HttpReply reply = ParseReply(raw);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.Header("x-frame-options"), "SAMEORIGIN") << c.name;
    }
}

// Requests the library itself would refuse with its own bare page (no
// version, another version, a target or header block past its memory) are
// answered with the headers every answer carries.
TEST(ServerFraming, RefusedRequestLinesCarryTheFramePolicy) {
    Site site("max_header = 16384\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    struct Case { std::string name; std::string bytes; int status; };
    const Case cases[] = {
        {"no version", "GET /\r\n\r\n", 400},
        {"no version, a target with a blank", "GET /a b\r\n\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"HTTP/0.9", "GET / HTTP/0.9\r\nHost: a\r\n\r\n", 505},
        {"version in lower case", "GET / http/1.1\r\nHost: a\r\n\r\n", 400},
        {"a target past the header limit",
         "GET /hello?" + std::string(40000, 'q') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
        {"a header past the header limit",
         "GET /hello HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(40000, 'h') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        const HttpReply reply = ParseReply(Raw(site.Port(), c.bytes, 5));
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.Header("content-security-policy"), "frame-ancestors 'self'") << c.name;
        EXPECT_EQ(reply.Header("x-frame-options"), "SAMEORIGIN") << c.name;
    }
    EXPECT_EQ(Get(site.Port(), "/hello").body, "hello");
}

// Many query fields or header lines fill the library's memory for a
// request. Each such request is answered at once (served, or refused with
// 414/431), and none leaves its record behind: the server, stopped after
// hundreds of them with other clients served beside them, exits clean under
// the leak checker of the test build.
TEST(ServerLimits, CrowdedRequestsAreAnsweredAtOnceAndLeaveNothingBehind) {
    Site site("max_header = 16384\nidle_timeout = 30\nrequest_timeout = 60\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    std::string fields;
    for (int i = 0; i < 700; ++i) fields += (i ? "&f" : "f") + std::to_string(i) + "=1";
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "X-L" + std::to_string(i) + ": 1\r\n";
    struct Case { std::string name; std::string bytes; int status; };
    const Case cases[] = {
        {"700 query fields", "GET /hello?" + fields + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200},
        {"1000 header lines", "GET /hello HTTP/1.1\r\nHost: a\r\n" + lines + "\r\n", 431},
        {"a 32.5 KB header", "GET /hello HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(33280, 'h') + "\r\n\r\n", 431},
        // The second request of a connection reaches the library's parser
        // before any of the server's code can look at it.
        {"1000 header lines after a kept-alive request",
         "GET /hello HTTP/1.1\r\nHost: a\r\n\r\nGET /hello HTTP/1.1\r\nHost: a\r\n" + lines + "\r\n", 431},
    };
    std::atomic<bool> loading{true};
    std::atomic<int> served{0};
    std::thread load([&] {
        while (loading) {
            if (Get(site.Port(), "/hello").body == "hello") ++served;
        }
    });
    for (int round = 0; round < 100; ++round) {
        for (const Case& c : cases) {
            // Well within the idle time-out: a request left hanging reads as no answer.
            const std::string raw = Raw(site.Port(), c.bytes, 5);
            // The last answer on the connection is the one for the crowded request.
            const HttpReply reply = ParseReply(raw.substr(std::min(raw.rfind("HTTP/1.1 "), raw.size())));
            ASSERT_EQ(reply.status, c.status) << c.name << " in round " << round;
        }
    }
    loading = false;
    load.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(site.Stop(), 0) << site.Log().substr(0, 4000);
    EXPECT_EQ(site.Log().find("LeakSanitizer"), std::string::npos) << site.Log().substr(0, 4000);
}

// Another page of the site may frame the forum; no other site may. Pages,
// files, errors and the upload tree (whose sandbox stays) all say so.
TEST(ServerFraming, EveryAnswerMayBeFramedOnlyByThisSite) {
    Site site("protect = /admin\nmax_body = 1000\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    struct Case { std::string target; int status; std::string policy; };
    const Case cases[] = {
        {"/hello", 200, "frame-ancestors 'self'"},
        {"/index.html", 200, "frame-ancestors 'self'"},
        {"/nothing", 404, "frame-ancestors 'self'"},
        {"/admin", 401, "frame-ancestors 'self'"},
        {"/TolvaForum/upload/Forum1/note.txt", 200, "sandbox; frame-ancestors 'self'"},
        {"/policy", 200, "default-src 'self'; frame-ancestors 'self'"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(site.Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.Header("content-security-policy"), c.policy) << c.target;
        EXPECT_EQ(reply.Header("x-frame-options"), "SAMEORIGIN") << c.target;
    }
    const HttpReply tooLarge = Post(site.Port(), "/form", std::string(2000, 'a'));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.Header("x-frame-options"), "SAMEORIGIN");
}

std::string Chunked(const std::string& head, size_t chunks, size_t size) {
    std::string bytes = head;
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    for (size_t i = 0; i < chunks; ++i) bytes += line + std::string(size, 'a') + "\r\n";
    return bytes + "0\r\n\r\n";
}

// A url-encoded form is read whole by the page, so it has its own small
// limit, declared or not; other bodies keep the general one.
TEST(ServerBodies, FormsHaveTheirOwnSmallerLimit) {
    Site site("max_form_body = 1000\nmax_body = 2000000\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    EXPECT_EQ(Post(site.Port(), "/form", "a=" + std::string(998, 'x')).body, "a=" + std::string(998, 'x'));
    EXPECT_EQ(Post(site.Port(), "/form", "a=" + std::string(999, 'x')).status, 413);
    const std::string form = "POST /form HTTP/1.1\r\nHost: a\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n"
                             "Content-Type: Application/X-WWW-Form-Urlencoded; charset=utf-8\r\n\r\n";
    EXPECT_EQ(StatusOf(Raw(site.Port(), Chunked(form, 30, 100), 10)), 413);
    const std::string binary = "POST /length HTTP/1.1\r\nHost: a\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n";
    EXPECT_EQ(ParseReply(Raw(site.Port(), Chunked(binary, 30, 50000), 10)).body, "1500000");
    EXPECT_EQ(Get(site.Port(), "/hello").body, "hello");
}

// Bodies held at once are bounded: while one stalled upload holds most of
// the room, another that would pass it is answered 503 and leaves nothing
// behind, and the room comes back when the stalled one goes.
TEST(ServerBodies, BodiesHeldAtOnceAreBoundedInTotal) {
    Site site("max_body = 2000000\nmax_spool_total = 2500000\nrequest_timeout = 60\nidle_timeout = 30\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const std::string head = "POST /length HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
                             "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 1500000\r\n\r\n";
    const int stalled = Connect(site.Port());
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(SendAll(stalled, head + std::string(1400000, 'a')));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    const HttpReply refused = ParseReply(Raw(site.Port(), head + std::string(1500000, 'b'), 10));
    EXPECT_EQ(refused.status, 503);
    EXPECT_FALSE(refused.Header("retry-after").empty());
    // A small request still fits beside the stalled one.
    EXPECT_EQ(Post(site.Port(), "/form", "a=1").body, "a=1");

    ::close(stalled);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (int i = 0; i < 3; ++i) {
        // Each finished body gives its room back.
        EXPECT_EQ(ParseReply(Raw(site.Port(), head + std::string(1500000, 'c'), 10)).body, "1500000") << i;
    }
}

// A form is read whole by its page and split into fields: what that holds
// counts against the same total as the bodies. Beside a stalled upload, a
// form whose reading would pass the total is answered 503, while one that
// fits is served.
TEST(ServerBodies, FormsCountTheirReadingAgainstTheTotal) {
    Site site("max_body = 2000000\nmax_form_body = 1000000\nmax_spool_total = 3000000\n"
              "request_timeout = 60\nidle_timeout = 30\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const int stalled = Connect(site.Port());
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(SendAll(stalled, "POST /length HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
                                 "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 1500000\r\n\r\n" +
                                     std::string(1400000, 'a')));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    struct Case { std::string name; std::string body; int status; };
    std::string manyFields;
    while (manyFields.size() < 300000) manyFields += "f=1&";
    const Case cases[] = {
        {"a form of 900 KB", "a=" + std::string(900000, 'x'), 503},
        {"a form of 200 KB", "a=" + std::string(200000, 'x'), 200},
        {"300 KB of tiny fields", manyFields, 503},
        {"20 KB of tiny fields", manyFields.substr(0, 20000), 200},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Post(site.Port(), "/form", c.body);
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == 503) {
            EXPECT_FALSE(reply.Header("retry-after").empty()) << c.name;
        }
    }
    ::close(stalled);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // With the upload gone its room comes back, and the large form fits.
    EXPECT_EQ(Post(site.Port(), "/form", "a=" + std::string(900000, 'x')).status, 200);
}

// A multipart post to a page past max_body is not kept: the page runs
// without its body and is told so (the upload component then refuses it as
// too large), while other bodies past the limit keep their 413. A client
// that sends its whole body before it reads hears every refusal made before
// the body (413, a cross-site 403) instead of a reset connection.
TEST(ServerBodies, RefusedBodiesAreDrainedAndPagesHearOfTheirLimit) {
    Site site("max_body = 100000\nmax_discard = 100000000\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(site.Port()) + "\r\n";
    auto request = [&](const std::string& target, const std::string& headers, size_t size) {
        return "POST " + target + " HTTP/1.1\r\n" + host + headers + "Content-Length: " + std::to_string(size) +
               "\r\nConnection: close\r\n\r\n" + std::string(size, 'b');
    };
    const std::string multipart = "Content-Type: multipart/form-data; boundary=x\r\n";
    const std::string binary = "Content-Type: application/octet-stream\r\n";
    struct Case { std::string name; std::string bytes; int status; std::string body; };
    const Case cases[] = {
        {"multipart within the limit", request("/marked", multipart, 90000), 200, "90000 nil"},
        {"multipart past the limit", request("/marked", multipart, 3000000), 200, "0 1"},
        // More than the socket buffers hold: the client is still sending when
        // the answer is made.
        {"binary past the limit", request("/marked", binary, 30000000), 413, ""},
        {"multipart past the limit, cross-site",
         request("/marked", multipart + "Origin: http://evil.example\r\n", 30000000), 403, ""},
        {"a header that says over the limit", request("/marked", multipart + "Body-Over-Limit: 1\r\n", 1000), 200,
         "1000 nil"},
    };
    for (const Case& c : cases) {
        const int fd = Connect(site.Port());
        ASSERT_GE(fd, 0);
        // The whole body first, as a browser's upload does, then the answer.
        const bool sent = SendAll(fd, c.bytes);
        const HttpReply reply = ParseReply(ReadToEnd(fd, 20));
        ::close(fd);
        EXPECT_TRUE(sent) << c.name;
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (!c.body.empty()) {
            EXPECT_EQ(reply.body, c.body) << c.name;
        }
    }
    // Past max_discard the rest is not read: the page does not run and the
    // connection is closed.
    Site small("max_body = 100000\nmax_discard = 200000\n");
    ASSERT_TRUE(small.Started()) << small.Log();
    const int fd = Connect(small.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /marked HTTP/1.1\r\nHost: a\r\n" + multipart + "Content-Length: 50000000\r\n\r\n" +
                    std::string(1000000, 'b'));
    ReadToEnd(fd, 20);
    ::close(fd);
    EXPECT_EQ(Get(small.Port(), "/hello").body, "hello");
    EXPECT_NE(small.Log().find(" POST /marked closed "), std::string::npos) << small.Log();
    EXPECT_NE(small.Log().find("past max_body and max_discard"), std::string::npos) << small.Log();
}

// Behind a trusted proxy the client is the last hop the proxy chain did not
// add itself; from anyone else the header is the client's own word and is
// ignored. The address is what pages see and what the access log writes.
TEST(ServerProxies, ForwardedClientIsReadOnlyFromTrustedProxies) {
    Site site("trusted_proxies = 127.0.0.1, 10.0.0.0/8\nmax_connections_per_address = 4\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    struct Case { std::string source; std::string headers; std::string client; };
    const Case cases[] = {
        {"127.0.0.1", "X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
        {"127.0.0.1", "X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\n", "203.0.113.7"},
        {"127.0.0.1", "X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 203.0.113.8\r\n", "203.0.113.8"},
        {"127.0.0.1", "X-Forwarded-For: 203.0.113.7, 10.1.2.3\r\n", "203.0.113.7"},
        {"127.0.0.1", "X-Forwarded-For: 2001:db8::1\r\n", "2001:db8::1"},
        {"127.0.0.1", "X-Forwarded-For: [2001:db8::2]:4711\r\n", "2001:db8::2"},
        {"127.0.0.1", "X-Forwarded-For: 203.0.113.9:8080\r\n", "203.0.113.9"},
        {"127.0.0.1", "X-Forwarded-For: 10.9.9.9\r\n", "10.9.9.9"},
        {"127.0.0.1", "X-Forwarded-For: <script>, 10.1.1.1\r\n", "10.1.1.1"},
        {"127.0.0.1", "X-Forwarded-For: not-an-address\r\n", "127.0.0.1"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.2", "X-Forwarded-For: 203.0.113.7\r\n", "127.0.0.2"},
    };
    for (const Case& c : cases) {
        const std::string raw = Raw(site.Port(),
                                    "GET /addr HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + c.headers + "\r\n", 5,
                                    c.source);
        EXPECT_EQ(ParseReply(raw).body, c.client) << c.source << " " << c.headers;
    }
    const std::string log = site.Log();
    EXPECT_NE(log.find("\n203.0.113.8 GET /addr 200"), std::string::npos) << log;
    EXPECT_NE(log.find("\n127.0.0.2 GET /addr 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("<script>"), std::string::npos) << log;
}

// Failed logins are held back per client: behind the proxy, one client's
// guessing leaves the others (who share the proxy's address) alone.
TEST(ServerProxies, LoginFailuresCountTheForwardedClient) {
    Site site("trusted_proxies = 127.0.0.1\nprotect = /hello\nlogin_failure_limit = 3\nlogin_failure_window = 60\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    auto attempt = [&](const std::string& client) {
        return StatusOf(Raw(site.Port(),
                            "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\nX-Forwarded-For: " + client +
                                "\r\nAuthorization: Basic " + Base64("nobody:wrong") + "\r\n\r\n",
                            10, "127.0.0.1"));
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("203.0.113.20"), 401) << i;
    EXPECT_EQ(attempt("203.0.113.20"), 429);
    EXPECT_EQ(attempt("203.0.113.21"), 401);
    // Straight from another address, the proxy's header is not believed.
    const std::string direct = "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\nX-Forwarded-For: 203.0.113.22"
                               "\r\nAuthorization: Basic " + Base64("nobody:wrong") + "\r\n\r\n";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(Raw(site.Port(), direct, 10, "127.0.0.3")), 401) << i;
    EXPECT_EQ(StatusOf(Raw(site.Port(), direct, 10, "127.0.0.4")), 401);
    EXPECT_EQ(StatusOf(Raw(site.Port(), direct, 10, "127.0.0.3")), 429);
}

int BegunRequest(const std::string& source, int port, const std::string& headers = {}) {
    const int fd = ConnectFrom(source, port);
    // Headers whole, body still due: the request is in flight.
    if (fd >= 0) SendAll(fd, "POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n" + headers + "\r\n");
    return fd;
}

// The per-address cap counts clients, never the proxy that carries them all:
// the proxy holds more connections than the cap, an untrusted address does
// not, and one forwarded client cannot take more than the cap in requests.
TEST(ServerProxies, PerAddressCapCountsClientsNotTheProxy) {
    Site site("trusted_proxies = 127.0.0.1\nmax_connections_per_address = 4\nidle_timeout = 20\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    std::vector<int> open;
    for (int i = 0; i < 10; ++i) open.push_back(BegunRequest("127.0.0.1", site.Port()));
    for (int i = 0; i < 4; ++i) open.push_back(BegunRequest("127.0.0.2", site.Port()));
    for (int i = 0; i < 4; ++i) open.push_back(BegunRequest("127.0.0.1", site.Port(), "X-Forwarded-For: 203.0.113.5\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    EXPECT_EQ(ParseReply(Raw(site.Port(), "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 5,
                             "127.0.0.1")).body, "hello");
    EXPECT_EQ(StatusOf(Raw(site.Port(), "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 5,
                           "127.0.0.2")), 0);
    const HttpReply capped = ParseReply(Raw(
        site.Port(), "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\nX-Forwarded-For: 203.0.113.5\r\n\r\n", 5,
        "127.0.0.1"));
    EXPECT_EQ(capped.status, 429);
    EXPECT_EQ(ParseReply(Raw(site.Port(),
                             "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\nX-Forwarded-For: 203.0.113.6\r\n\r\n",
                             5, "127.0.0.1")).body, "hello");
    for (int fd : open) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Closed connections and ended requests give their places back.
    EXPECT_EQ(ParseReply(Raw(site.Port(), "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 5,
                             "127.0.0.2")).body, "hello");
    EXPECT_EQ(ParseReply(Raw(
        site.Port(), "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\nX-Forwarded-For: 203.0.113.5\r\n\r\n", 5,
        "127.0.0.1")).body, "hello");
}

HttpReply Health(int port, const std::string& method = "GET") {
    return Exchange(port, method + " /healthz HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 10);
}

// The health address answers a proxy without a login, by whether the
// configured database takes a query; it never creates a missing SQLite file,
// tells no detail and writes no error line.
TEST(ServerHealth, AnswersByTheSqliteDatabase) {
    Site site("protect = /\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const stdfs::path db = site.Dir() / "forum.db";
    const HttpReply missing = Health(site.Port());
    EXPECT_EQ(missing.status, 503);
    EXPECT_EQ(missing.body, "unavailable\n");
    EXPECT_FALSE(stdfs::exists(db)) << "the health check created the database";

    WriteFile(db, "this is no database, only a file of that name");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Health(site.Port()).status, 503);

    stdfs::remove(db);
    ASSERT_EQ(RunServerCommand({"initdb", "--config", (site.Dir() / "tolva.conf").string()}, ""), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const HttpReply up = Health(site.Port());
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.body, "ok\n");
    EXPECT_EQ(up.Header("cache-control"), "no-store");
    EXPECT_EQ(Health(site.Port(), "HEAD").status, 200);
    EXPECT_EQ(Get(site.Port(), "/hello").status, 401);  // the rest of the site is protected

    stdfs::remove(db);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Health(site.Port()).status, 503);
    const std::string log = site.Log();
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

// A listener that takes connections and never answers: a database host
// that hangs.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(m_fd, 16);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A closed port: a PostgreSQL that is stopped.
int ClosedPort() {
    SilentListener probe;
    return probe.Port();
}

TEST(ServerHealth, AnswersByThePostgresDatabase) {
    const char* pg = std::getenv("TOLVA_TEST_PG");
    if (!pg || !*pg) {
        const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
        if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_PG is not set";
        GTEST_SKIP() << "TOLVA_TEST_PG is not set";
    }
    SilentListener hung;
    struct Case { std::string name; std::string connectString; int status; };
    const Case cases[] = {
        {"up", pg, 200},
        {"stopped", "postgresql://tolva@127.0.0.1:" + std::to_string(ClosedPort()) + "/tolvatest", 503},
        {"hung", "postgresql://tolva@127.0.0.1:" + std::to_string(hung.Port()) + "/tolvatest", 503},
        {"wrong database", std::string(pg) + "_no_such_database", 503},
    };
    for (const Case& c : cases) {
        Site site("ConnectString = " + c.connectString + "\n");
        ASSERT_TRUE(site.Started()) << site.Log();
        // A hung database is answered at the probe's limit, long before the
        // client's wait ends (which would read as no answer at all).
        const HttpReply reply = Health(site.Port());
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body.find("postgresql"), std::string::npos) << c.name;
    }
}

// Two thousand connections from forty addresses trickle their headers,
// never idle; a guest still gets the forum's list page meanwhile, and the
// trickling ones are cut at idle_timeout, long before the request deadline.
TEST(ServerConnections, GuestIsServedWhileThousandsOfSlowHeadersWait) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 4500 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 4500) GTEST_SKIP() << "the open-file limit is too low for 2,000 connections";

    // Long enough that a loaded machine serves the guest before the first
    // slow connection is due; far below the request deadline.
    Site site("idle_timeout = 15\nrequest_timeout = 120\n", /*initdb=*/true);
    ASSERT_TRUE(site.Started()) << site.Log();
    // The cap was sized from the open-file limit, past the library's own 1,020.
    const std::string log = site.Log();
    const size_t capAt = log.find("up to ");
    ASSERT_NE(capAt, std::string::npos) << log;
    EXPECT_GE(std::atoi(log.c_str() + capAt + 6), 2100) << log;
    std::vector<int> slow;
    for (int i = 0; i < 2000; ++i) {
        const int fd = ConnectFrom("127.0.0." + std::to_string(2 + i % 40), site.Port());
        ASSERT_GE(fd, 0) << i;
        ASSERT_TRUE(SendAll(fd, "GET /forum HTTP/1.1\r\nHost: a\r\nX-Slow: ")) << i;
        slow.push_back(fd);
    }
    const auto opened = Clock::now();
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        while (trickling) {
            for (int fd : slow) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });

    const HttpReply list = Get(site.Port(), "/forum?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1");
    EXPECT_EQ(list.status, 200) << site.Log().substr(0, 2000);
    EXPECT_NE(list.body.find("SHOW_MESSAGES"), std::string::npos);
    size_t stillOpen = 0;
    for (int fd : slow) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++stillOpen;
    }
    EXPECT_EQ(stillOpen, slow.size()) << "the guest was served only after slow connections went";

    // Each slow connection is closed by the server within idle_timeout and
    // the watchdog's round, however busily it trickles.
    size_t closed = 0;
    std::vector<bool> done(slow.size(), false);
    while (closed < slow.size() && Clock::now() - opened < std::chrono::seconds(40)) {
        for (size_t i = 0; i < slow.size(); ++i) {
            if (done[i]) continue;
            char buffer[512];
            const ssize_t n = ::recv(slow[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                done[i] = true;
                ++closed;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    trickling = false;
    trickler.join();
    EXPECT_EQ(closed, slow.size());
    for (int fd : slow) ::close(fd);
    EXPECT_EQ(Get(site.Port(), "/forum?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1").status, 200);
}

}  // namespace
}  // namespace tolva::test
