// tolva-server as the browser meets it: a child process on loopback, a small
// site of test pages around the TolvaTest component.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "http_client.h"
#include "server_process.h"

namespace tolva::test {
namespace {

namespace stdfs = std::filesystem;

// Starts one real server for the whole suite, then sends it HTTP requests and checks replies, log
// text and files on disk. SetUpTestSuite writes the pages, configuration and password file into a
// fresh temporary folder before launching the process, and TearDownTestSuite stops it before
// deleting that folder. The tests share this server, its log and its folder, so a test that leaves
// connections open or changes site files can affect the ones after it. Expected values in the
// tests depend on the page sources and the small limits written during set-up.
class ServerHttp : public ::testing::Test {
protected:
    static inline stdfs::path s_dir;
    static inline ServerProcess* s_server = nullptr;
    // Starts at -1 so that the login test's check for 0 fails if the passwd command was not run.
    static inline int s_passwdStatus = -1;
    // Valid only once SetUpTestSuite has created the process object, since the pointer is
    // dereferenced unchecked.
    static int Port() { return s_server->Port(); }

    // Order matters here: pages and configuration go to disk first, then the passwd command reads
    // that configuration, and the server starts last.
    static void SetUpTestSuite() {
        // mkdtemp overwrites the trailing X characters in place, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/tolva-server-test-XXXXXX";
        s_dir = ::mkdtemp(name);
        const stdfs::path web = s_dir / "web";
        WriteFile(web / "index.html", "<p>index</p>");
        WriteFile(web / "style.css", "p{}");
        WriteFile(web / "hello.lua", "Response.Write('hello')");
        WriteFile(web / "sub" / "page.lua", "Response.Write(Request.ServerVariables('SCRIPT_NAME'))");
        // Assigns three properties and then prints the component's log along with Small read back,
        // so the output shows both the order of events and the stored value.
        WriteFile(web / "hooks.lua",
                  "local t = Server.CreateObject('TolvaTest.TolvaTest')\n"
                  "t.Small = 7\nt.Name = 'abc'\nt.Flag = true\n"
                  "t:Echo('[' .. t.Log .. '][' .. tostring(t.Small) .. ']')\n");
        // Writes on both sides of the conversion: a failing assignment must also discard the
        // "before" already written, and a good one must reach "after".
        WriteFile(web / "convert.lua",
                  "local t = Server.CreateObject('TolvaTest.TolvaTest')\n"
                  "Response.Write('before')\nt.Small = Request('v')\nResponse.Write('after')\n");
        WriteFile(web / "fail.lua", "local t = Server.CreateObject('TolvaTest.TolvaTest')\nt:Fail()\n");
        // The mask keeps the low 32 bits, so an error number held as a negative Lua integer still
        // prints as eight hex digits.
        WriteFile(web / "caught.lua",
                  "local t = Server.CreateObject('TolvaTest.TolvaTest')\n"
                  "local ok, e = pcall(function() t:Fail() end)\n"
                  "Response.Write(tostring(ok) .. ' ' .. string.format('%X', e.number & 0xFFFFFFFF))\n");
        // Reads three methods without calling them and prints the log, then calls Echo in its
        // three accepted forms. The double parentheses around pcall keep its first result and drop
        // the error value.
        WriteFile(web / "members.lua",
                  "local t = Server.CreateObject('TolvaTest.TolvaTest')\n"
                  "local fail, echo, ending = t.Fail, t.Echo, t.OnEndPage\n"
                  "Response.Write(type(fail) .. ' ' .. type(echo) .. ' ' .. type(ending) .. ' [' .. t.Log .. '] ')\n"
                  "t:Echo('colon')\necho(' bound')\nt.Echo(t, ' dot')\n"
                  "Response.Write(' ' .. tostring((pcall(fail))))\n");
        // Count is taken before the writes, so the later difference is independent of how many
        // colors the forum starts with. PROBE is set twice under one key and read in other
        // spellings, and the key list is indexed from zero.
        WriteFile(web / "dictionary.lua",
                  "local c = Server.CreateObject('TolvaForum.TolvaForum').Colors\n"
                  "local before = c.Count\nlocal out = {}\n"
                  "out[#out+1] = tostring(c('err_msg') == c('ERR_MSG') and c('ERR_MSG') ~= '')\n"
                  "c('PROBE', 'red')\nout[#out+1] = c('probe')\n"
                  "c:Item('PROBE', 'blue')\nout[#out+1] = c:Item('Probe')\n"
                  "out[#out+1] = tostring(c('NO_SUCH_KEY'))\n"
                  "out[#out+1] = tostring(c:Exists('NO_SUCH_KEY')) .. ' ' .. tostring(c:Exists('PROBE'))\n"
                  "out[#out+1] = tostring(c.Count - before)\n"
                  "local keys = c:Keys()\nout[#out+1] = keys(keys.Count - 1)\n"
                  "Response.Write(table.concat(out, ' '))\n");
        // Each assignment runs in its own pcall, so one refusal does not end the page and the
        // output lists a result for each attempt in order.
        WriteFile(web / "forumsettings.lua",
                  "local f = Server.CreateObject('TolvaForum.TolvaForum')\n"
                  "local out = {}\n"
                  "local function try(name, value)\n"
                  "  local ok, e = pcall(function() f[name] = value end)\n"
                  "  out[#out+1] = name .. '=' .. (ok and 'ok' or string.format('%X', e.number & 0xFFFFFFFF))\n"
                  "end\n"
                  "try('MaxMsgDisp', 20) try('MaxMsgDisp', 40000) try('MaxFileDisp', -40000)\n"
                  "try('PercentListSize', 'abc') try('PercentListSize', ' 70 ') try('PercentListSize', 101)\n"
                  "try('IdForum', '12x') try('IdForum', 3000000000) try('Tile', 2.5)\n"
                  "try('HTMLEncode', 'maybe') try('HTMLEncode', 'false') try('Language', 'XX')\n"
                  "try('ImagesPath', '/img/') try('ClientSideExpanded', true)\n"
                  "Response.Write(table.concat(out, ' '))\n");
        WriteFile(web / "error.lua", "Response.Write('partial')\nerror('secret detail of the failure')\n");
        // tostring turns an absent value into "nil", while a present but empty one prints as
        // nothing; the bar after "empty=" makes that second case visible.
        WriteFile(web / "vars.lua",
                  "local v = Request.ServerVariables\n"
                  "for _, n in ipairs({'SCRIPT_NAME','REMOTE_USER','SERVER_NAME','SERVER_PORT','HTTPS',"
                  "'REQUEST_METHOD','QUERY_STRING','HTTP_X_PROBE','HTTP_AUTHORIZATION','NO_SUCH'}) do\n"
                  "  Response.Write(n .. '=' .. tostring(v(n)) .. '\\n')\nend\n"
                  "Response.Write('a=' .. tostring(Request('a')) .. '\\n')\n"
                  "Response.Write('empty=' .. tostring(Request.QueryString('e')) .. '|\\n')\n"
                  "Response.Write('absent=' .. tostring(Request('zz')) .. '\\n')\n");
        WriteFile(web / "form.lua", "Response.Write('a=' .. tostring(Request.Form('a')) .. ' total=' .. Request.TotalBytes)");
        WriteFile(web / "length.lua", "Response.Write(#Request.BinaryRead(Request.TotalBytes))");
        WriteFile(web / "big.lua", "Response.Write(string.rep('0123456789', 300000))");
        // type() of a missing global gives "nil", so the page can probe names without raising an
        // error. getmetatable('') returns the __metatable field when one is set, which is how
        // "false" can come back instead of the string table.
        WriteFile(web / "sandbox.lua",
                  "local names = {}\n"
                  "for _, n in ipairs({'io','require','load','loadfile','dofile','package','debug',"
                  "'collectgarbage','coroutine','print'}) do names[#names+1] = n .. '=' .. type(_G[n]) end\n"
                  "names[#names+1] = 'os.execute=' .. type(os.execute)\n"
                  "names[#names+1] = 'os.getenv=' .. type(os.getenv)\n"
                  "names[#names+1] = 'string.dump=' .. type(string.dump)\n"
                  "names[#names+1] = 'os.time=' .. type(os.time)\n"
                  "names[#names+1] = 'strmeta=' .. tostring(getmetatable(''))\n"
                  "Response.Write(table.concat(names, ' '))\n");
        WriteFile(web / "loop.lua", "while true do end\n");
        // Appending i makes each string distinct, so none can be shared. At more than 100 bytes
        // apiece they fill 32 MB within about 340,000 turns, well before the loop would end.
        WriteFile(web / "memory.lua",
                  "local t = {}\nfor i = 1, 100000000 do t[i] = string.rep('x', 100) .. i end\n");
        // The inner pcall would catch an ordinary error and the outer loop would go round again,
        // so this page ends only if the budget error cannot be swallowed by the script.
        WriteFile(web / "pcallloop.lua",
                  "while true do pcall(function() while true do end end) end\nResponse.Write('escaped')\n");
        // Prints first and changes the globals afterwards, so a change can show only in a later
        // request that runs on the same Lua state.
        WriteFile(web / "leak.lua",
                  "Response.Write(tostring(leaked) .. ' ' .. type(string.upper) .. ' ' .. tostring(math.pi))\n"
                  "leaked = 'yes'\nstring.upper = nil\nmath.pi = 3\n");
        WriteFile(web / "redirect.lua", "Response.Redirect(Request('to'))\n");
        WriteFile(web / "admin.lua", "Response.Write('user=' .. Request.ServerVariables('REMOTE_USER'))\n");
        WriteFile(web / "status.lua", "Response.Status = Request('s')\nResponse.Write('x')\n");
        // Points the forum at an absolute path inside the temporary folder, where the test can
        // check afterwards that no file appeared.
        WriteFile(web / "forumdown.lua",
                  "local f = Server.CreateObject('TolvaForum.TolvaForum')\n"
                  "f.ConnectString = 'sqlite:" + (s_dir / "data" / "missing.db").string() + "'\n"
                  "f:ShowForum()\n");
        // Carries the same extension as a page, but lies in the upload tree, where its source must
        // come back instead of its output.
        WriteFile(s_dir / "up" / "Forum1" / "Room1" / "note.lua", "Response.Write('ran')\n");
        WriteFile(s_dir / "up" / "Forum1" / "Room1" / "page.html", "<script>alert(1)</script>");
        WriteFile(s_dir / "up" / "Forum1" / "Room1" / "pic.png", "\x89PNG");
        WriteFile(s_dir / "images" / "null.gif", "GIF89a");
        // Sits beside the web root, not in it. Its text is the marker the traversal test looks for
        // in reply bodies.
        WriteFile(s_dir / "secret.txt", "outside the site");
        // Port 0 lets the kernel pick a free port, so parallel runs do not collide. The public
        // name, port and scheme differ on purpose from the loopback address, which lets tests tell
        // which of the two a reply used. Limits and time-outs are small so that tests can reach
        // them quickly; changing one means changing the sizes, counts or time bounds in the tests
        // that rely on it.
        WriteFile(s_dir / "tolva.conf",
                  "listen = 127.0.0.1:0\n"
                  "public_name = forum.example\npublic_port = 8443\npublic_https = on\n"
                  "web_root = web\n"
                  "components = " TOLVA_COMPONENT_DIR "\n"
                  "alias = /TolvaForum/images => images\n"
                  "alias = /TolvaForum/upload => up\n"
                  "upload_alias = /TolvaForum/upload\n"
                  "upload_page =\n"
                  "workers = 4\nmax_connections_per_address = 8\nmax_body = 2000000\nmax_header = 8192\n"
                  "request_timeout = 3\nidle_timeout = 2\n"
                  "page_instruction_budget = 20000000\npage_memory_mb = 32\n"
                  "users_file = data/users\nrealm = Test realm\nprotect = /admin\n");
        // The password contains a colon, the character that also separates user from password in
        // Basic credentials. The result is kept for the login test instead of being asserted here,
        // so a failure does not take the other tests with it.
        s_passwdStatus = RunServerCommand({"passwd", "--config", (s_dir / "tolva.conf").string(), "alice"}, "s3cret:pw\n");
        s_server = new ServerProcess;
        ASSERT_TRUE(s_server->Start((s_dir / "tolva.conf").string(), (s_dir / "server.log").string()))
            << s_server->Log();
    }

    // The server is stopped before its folder is removed because its log and site live there. The
    // pointer is null if set-up ended before creating the process, and the error_code overload
    // keeps a failed removal from throwing.
    static void TearDownTestSuite() {
        if (s_server) {
            EXPECT_EQ(s_server->Stop(), 0) << s_server->Log();
            delete s_server;
            s_server = nullptr;
        }
        std::error_code ec;
        stdfs::remove_all(s_dir, ec);
    }
};

TEST_F(ServerHttp, StaticFilesCarryTypeAndCachingAndAnswer304) {
    struct Case { std::string target; int status; std::string type; std::string cache; };
    // Files under the web root must be revalidated, while those under the images alias may be
    // cached for a day, whatever the case of the alias in the URL. A page's source is not served
    // under its .lua name, and a folder without an index gives 404 instead of a listing.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", "no-cache"},
        {"/style.css", 200, "text/css; charset=utf-8", "no-cache"},
        {"/TolvaForum/images/null.gif", 200, "image/gif", "max-age=86400"},
        {"/tolvaforum/IMAGES/null.gif", 200, "image/gif", "max-age=86400"},
        {"/nothing.css", 404, "", ""},
        {"/hello.lua", 404, "", ""},
        {"/sub", 301, "", ""},
        {"/TolvaForum/upload/Forum1", 404, "", ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.status != 200) continue;
        EXPECT_EQ(reply.Header("content-type"), c.type) << c.target;
        EXPECT_EQ(reply.Header("cache-control"), c.cache) << c.target;
        // Asserted, not just expected, because the next request sends this value back as its
        // condition.
        ASSERT_FALSE(reply.Header("last-modified").empty()) << c.target;
        const HttpReply again = Get(Port(), c.target, "If-Modified-Since: " + reply.Header("last-modified") + "\r\n");
        EXPECT_EQ(again.status, 304) << c.target;
        EXPECT_TRUE(again.body.empty());
        // The test files were written long after 2001, so this condition is met and the full file
        // must be sent again.
        const HttpReply older = Get(Port(), c.target, "If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT\r\n");
        EXPECT_EQ(older.status, 200) << c.target;
    }
    // The added slash matters to a browser, which resolves relative links against the last slash
    // in the address.
    EXPECT_EQ(Get(Port(), "/sub").Header("location"), "/sub/");
}

// Small files go out from memory, larger ones from their descriptor: both
// whole, on either side of the switch, binary bytes included.
TEST_F(ServerHttp, StaticBodiesComeBackWholeAtEverySize) {
    // 65535, 65536 and 65537 lie just below, at and just above 64 KiB; 0 and 1 cover the empty and
    // the shortest body.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300001}}) {
        std::string bytes(size, '\0');
        // Since 131 is odd, the pattern runs through all 256 byte values before it repeats, NUL
        // included. Adding the size shifts the start: a 65537-byte file begins with 1, then 132,
        // so a shifted or mixed-up block would not compare equal.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xff);
        // The name doubles as request target and file name. The slash is cut off below because
        // joining a path with an absolute one would discard the left side.
        const std::string name = "/sized-" + std::to_string(size) + ".bin";
        // Written while the server is already running, so the test also needs files added after
        // start-up to be found.
        WriteFile(s_dir / "web" / name.substr(1), bytes);
        const HttpReply reply = Get(Port(), name);
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_EQ(reply.Header("content-length"), std::to_string(size)) << name;
        EXPECT_EQ(reply.Header("content-type"), "application/octet-stream") << name;
        // Compared inside EXPECT_TRUE so that a failure prints the length and not up to 300,001
        // binary bytes.
        EXPECT_TRUE(reply.body == bytes) << name << ": " << reply.body.size() << " bytes came back";
    }
}

// Had the script been run, the body would be just "ran"; getting the source text back shows it was
// treated as a plain file. HTML is marked for download, whereas a picture may still be displayed
// in place.
TEST_F(ServerHttp, UploadTreeIsInert) {
    const HttpReply lua = Get(Port(), "/TolvaForum/upload/Forum1/Room1/note.lua");
    EXPECT_EQ(lua.status, 200);
    EXPECT_EQ(lua.body, "Response.Write('ran')\n");
    const HttpReply html = Get(Port(), "/TolvaForum/upload/Forum1/Room1/page.html");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.Header("content-disposition"), "attachment");
    const HttpReply png = Get(Port(), "/TolvaForum/upload/Forum1/Room1/pic.png");
    EXPECT_EQ(png.Header("content-disposition"), "");
    // nosniff stops a browser from guessing a more active type from the content, and the sandbox
    // policy keeps scripts from running if a file is opened directly.
    for (const HttpReply* reply : {&lua, &html, &png}) {
        EXPECT_EQ(reply->Header("x-content-type-options"), "nosniff");
        EXPECT_EQ(reply->Header("content-security-policy"), "sandbox; frame-ancestors 'self'");
    }
    // Reached without its extension it is no page either.
    EXPECT_EQ(Get(Port(), "/TolvaForum/upload/Forum1/Room1/note").status, 404);
}

TEST_F(ServerHttp, TraversalAndNulAreRefused) {
    // Covers plain and percent-encoded dots and slashes, backslashes in both forms, encoded NUL
    // bytes, a malformed escape and a lone dot segment. Either 400 or 404 is accepted, since
    // refusal matters here and not which layer refuses.
    for (const std::string target :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/TolvaForum/images/../../secret.txt",
          "/TolvaForum/images/%2E%2E%2F%2E%2E%2Fsecret.txt", "/TolvaForum/images/..%5c..%5csecret.txt",
          "/TolvaForum/images/null.gif%00.txt", "/hello%00", "/TolvaForum/images\\..\\..\\secret.txt", "/%zz",
          "/TolvaForum/upload/./Forum1/Room1/pic.png"}) {
        const HttpReply reply = Get(Port(), target);
        EXPECT_TRUE(reply.status == 400 || reply.status == 404) << target << " -> " << reply.status;
        EXPECT_EQ(reply.body.find("outside the site"), std::string::npos) << target;
    }
}

// The log begins with "start", so the start hook ran before the first assignment. The Lua value
// true is logged as "True", the component's own spelling.
TEST_F(ServerHttp, HooksRunBeforeTheSettingsTheyServe) {
    const HttpReply reply = Get(Port(), "/hooks");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[start;Small=7;Name=abc;Flag=True][7]");
}

// Reading a member never runs it: a method read is a callable bound to its
// object, called with ":" or ".", with or without the object.
TEST_F(ServerHttp, MethodsRunOnlyWhenCalled) {
    // The log still reads "[start]" after Fail, Echo and OnEndPage were read, which shows that
    // none of them ran. The final "false" is the pcall of the stored Fail, which raises its error
    // even when called without the object.
    const HttpReply reply = Get(Port(), "/members");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "function function function [start] colon bound dot false");
}

TEST_F(ServerHttp, DictionariesReadAndSetByCall) {
    // The server's log names the components it has, so a build without the forum skips this test
    // instead of failing it.
    if (s_server->Log().find("component TolvaForum.TolvaForum") == std::string::npos)
        GTEST_SKIP() << "the TolvaForum component is not in the component folder";
    // In the expected text, "red" and "blue" are the two writes to one key, so the count grows by
    // 1 and not 2. The last word is PROBE, the spelling used when the key was added, although it
    // was later read as "probe" and "Probe".
    const HttpReply reply = Get(Port(), "/dictionary");
    EXPECT_EQ(reply.status, 200);
    // A missing key reads as nothing and is not added by the read.
    EXPECT_EQ(reply.body, "true red blue nil false true 1 PROBE");
}

TEST_F(ServerHttp, ConversionsAndComponentErrorsAnswer500WithoutTheirText) {
    struct Case { std::string target; int status; std::string body; };
    // 12 fits the 16-bit property; 70000 exceeds its upper end of 32767; "abc" is not a number.
    // The last two cases are an error raised by a component and one raised by the page's own
    // script.
    const Case cases[] = {
        {"/convert?v=12", 200, "beforeafter"},
        {"/convert?v=70000", 500, ""},
        {"/convert?v=abc", 500, ""},
        {"/fail", 500, ""},
        {"/error", 500, ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.status == 500) {
            EXPECT_NE(reply.body.find("The page failed."), std::string::npos) << c.target;
            // The list mixes error texts with "before" and "partial", which the pages wrote before
            // failing, so output produced ahead of an error must be dropped as well.
            for (const char* hidden : {"inner secret text", "secret detail", "Overflow", "before", "partial"})
                EXPECT_EQ(reply.body.find(hidden), std::string::npos) << c.target << " shows " << hidden;
        } else {
            EXPECT_EQ(reply.body, c.body) << c.target;
        }
    }
    // Read after the requests so that their entries are present: what the browser is not told has
    // to be found here by the operator.
    const std::string log = s_server->Log();
    EXPECT_NE(log.find("page /fail failed: error 0x800403ED: inner secret text"), std::string::npos) << log;
    EXPECT_NE(log.find("page /convert failed: error 0x800A0006"), std::string::npos) << log;
    // A page may catch a component's error itself and read its number.
    EXPECT_EQ(Get(Port(), "/caught").body, "false 800403ED");
}

// The forum's settings as a hosting page assigns them: the page engine's
// conversions refuse what does not read or fit, and the forum's own rules
// (16-bit lists, ignored out-of-range shares) hold through the page too.
TEST_F(ServerHttp, ForumSettingsThroughAPage) {
    if (s_server->Log().find("component TolvaForum.TolvaForum") == std::string::npos)
        GTEST_SKIP() << "the TolvaForum component is not in the component folder";
    const HttpReply reply = Get(Port(), "/forumsettings");
    EXPECT_EQ(reply.status, 200);
    // 40000 and -40000 fall outside -32768 to 32767, and 3000000000 is above 2147483647, so these
    // overflow with 800A0006. Text that is no number or no boolean gives 800A000D instead. " 70 "
    // is accepted despite its spaces, and 101 reports ok because the forum ignores an impossible
    // percentage without raising an error.
    EXPECT_EQ(reply.body,
              "MaxMsgDisp=ok MaxMsgDisp=800A0006 MaxFileDisp=800A0006 "
              "PercentListSize=800A000D PercentListSize=ok PercentListSize=ok "
              "IdForum=800A000D IdForum=800A0006 Tile=ok "
              "HTMLEncode=800A000D HTMLEncode=ok Language=ok ImagesPath=ok ClientSideExpanded=ok");
}

TEST_F(ServerHttp, ServerVariablesComeFromTheServer) {
    // Written out by hand so that Host can name another site. It also repeats a query key and a
    // header, and sends a Remote-User header that must not be taken for a login.
    const HttpReply reply = Exchange(Port(),
                                     "GET /vars?a=1&a=2&e= HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n"
                                     "X-Probe: p1\r\nX-Probe: p2\r\nRemote-User: mallory\r\n\r\n");
    EXPECT_EQ(reply.status, 200);
    // Name, port and HTTPS come from the public_ settings and not from Host. Repeated values are
    // joined with a comma and a space, for the header and the query alike, while QUERY_STRING
    // keeps its raw form.
    const std::string expected =
        "SCRIPT_NAME=/vars\nREMOTE_USER=\nSERVER_NAME=forum.example\nSERVER_PORT=8443\nHTTPS=on\n"
        "REQUEST_METHOD=GET\nQUERY_STRING=a=1&a=2&e=\nHTTP_X_PROBE=p1, p2\nHTTP_AUTHORIZATION=nil\nNO_SUCH=nil\n"
        "a=1, 2\nempty=|\nabsent=nil\n";
    EXPECT_EQ(reply.body, expected);
}

// A host that lost its database tells a proxy so: the forum's "not
// available" page comes as 503 with Retry-After, and the missing SQLite file
// is not made by the request.
TEST_F(ServerHttp, ForumWithoutItsDatabaseAnswers503) {
    // One target is the forum's entry page and the other a direct query for a message list; both
    // must report the outage in the same way.
    for (const char* target : {"/forumdown?ID_FORUM=1", "/forumdown?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1"}) {
        SCOPED_TRACE(target);
        const HttpReply reply = Get(Port(), target);
        EXPECT_EQ(reply.status, 503) << reply.body;
        EXPECT_EQ(reply.Header("retry-after"), "30");
        EXPECT_NE(reply.body.find("The DataBase is not available"), std::string::npos) << reply.body;
    }
    // SQLite normally creates a missing file when it opens one, and an empty database would hide
    // the real fault from the next request.
    EXPECT_FALSE(stdfs::exists(s_dir / "data" / "missing.db"));
}

TEST_F(ServerHttp, ScriptNameIsTheRouteNeverTheClientPath) {
    struct Case { std::string target; int status; std::string body; };
    // A doubled slash, an encoded letter and a query all lead to the same page, which must see one
    // spelling of its own name. Extra segments after a page name are not passed to it as path
    // information but give 404.
    const Case cases[] = {
        {"/sub/page", 200, "/sub/page"},
        {"/sub//page", 200, "/sub/page"},
        {"/sub/%70age", 200, "/sub/page"},
        {"/sub/page?x=/y", 200, "/sub/page"},
        {"/sub/page/extra", 404, ""},
        {"/hello/extra/more", 404, ""},
        {"/sub/page.lua", 404, ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.body) << c.target;
        }
    }
}

TEST_F(ServerHttp, SandboxHasNoWayOut) {
    // os.time is still a function, so the os table is trimmed and not removed altogether.
    const HttpReply reply = Get(Port(), "/sandbox");
    EXPECT_EQ(reply.body,
              "io=nil require=nil load=nil loadfile=nil dofile=nil package=nil debug=nil collectgarbage=nil "
              "coroutine=nil print=nil os.execute=nil os.getenv=nil string.dump=nil os.time=function strmeta=false");
}

TEST_F(ServerHttp, EndlessLoopsEndWith500AndTheServerServesOn) {
    // After each runaway page a plain request must succeed, which shows that the failure stayed
    // within its own request.
    for (const std::string target : {"/loop", "/pcallloop", "/memory"}) {
        const HttpReply reply = Get(Port(), target);
        EXPECT_EQ(reply.status, 500) << target;
        EXPECT_EQ(reply.body.find("escaped"), std::string::npos);
        EXPECT_EQ(Get(Port(), "/hello").body, "hello");
    }
    // The two messages differ, so the log tells a page that ran too long from one that used too
    // much memory.
    EXPECT_NE(s_server->Log().find("page /loop failed: error 0x80004005: instruction budget exceeded"), std::string::npos);
    EXPECT_NE(s_server->Log().find("page /memory failed: error 0x80004005: page memory exhausted"), std::string::npos);
}

// A leaked change would show as "yes", as "nil" for the type of string.upper, or as 3 for math.pi.
// The long number is pi as Lua prints it, with 14 significant digits.
TEST_F(ServerHttp, NothingLeaksFromOneRequestToTheNext) {
    // More requests than workers, so every worker's state runs the page twice.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Get(Port(), "/leak").body, "nil function 3.1415926535898") << i;
}

TEST_F(ServerHttp, FormsAndBodies) {
    // TotalBytes counts the body as sent: "a=x%20y&b=2" is 11 bytes, although the decoded value of
    // a is shorter.
    EXPECT_EQ(Post(Port(), "/form", "a=x%20y&b=2").body, "a=x y total=11");
    // A body larger than the in-memory part is spooled and read back whole.
    const std::string large(1500000, 'q');
    // At 1,500,000 bytes the body stays below the configured maximum of 2,000,000, so it has to be
    // accepted.
    const HttpReply binary = Exchange(Port(), "POST /length HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                              "Content-Type: application/octet-stream\r\nContent-Length: " +
                                                  std::to_string(large.size()) + "\r\n\r\n" + large);
    EXPECT_EQ(binary.body, "1500000");
    // An answer of several megabytes arrives whole.
    const HttpReply big = Get(Port(), "/big");
    EXPECT_EQ(big.status, 200);
    // The page repeats ten characters 300,000 times.
    EXPECT_EQ(big.body.size(), 3000000u);
}

TEST_F(ServerHttp, OversizedBodyIs413WhileOthersAreServed) {
    // Declares one byte more than the limit and sends no body, so the refusal must follow from
    // Content-Length alone.
    const HttpReply declared = Exchange(Port(),
                                        "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2000001\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
    EXPECT_EQ(declared.status, 413);

    // A chunked body that grows past the limit while another request is answered.
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n"));
    const std::string chunk(100000, 'z');
    char size[32];
    // Chunk sizes are written in hexadecimal: 100000 becomes "186a0".
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    // A chunked request declares no total, so the server has to count. The 20th chunk brings the
    // body to exactly 2,000,000 bytes and the 21st passes the limit. The remaining sends must
    // still succeed, so the connection may not be reset before the client has finished.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(SendAll(fd, size + chunk + "\r\n"));
        // By now 600,000 bytes have been sent, so the upload is still within the limit and in
        // progress when the other request is answered.
        if (i == 5) {
            EXPECT_EQ(Get(Port(), "/hello").body, "hello");
        }
    }
    ASSERT_TRUE(SendAll(fd, "0\r\n\r\n"));
    const HttpReply streamed = ParseReply(ReadToEnd(fd, 10));
    ::close(fd);
    EXPECT_EQ(streamed.status, 413);
    EXPECT_EQ(Get(Port(), "/hello").body, "hello");
}

TEST_F(ServerHttp, SlowClientsAreCutWhileOthersAreServed) {
    using Clock = std::chrono::steady_clock;
    // Headers that trickle in, never idle long enough for the idle time-out.
    auto trickle = std::async(std::launch::async, [] {
        // Returns the seconds the connection lasted. If connecting fails it returns -1, which the
        // lower bound below rejects.
        const int fd = Connect(Port());
        if (fd < 0) return -1.0;
        const auto start = Clock::now();
        // The last header has no line end, so each further "a" just lengthens its value and the
        // header block is never complete.
        SendAll(fd, "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        // Gives up after 15 seconds, beyond the 12 allowed below, so a server that does not cut
        // the client makes the test fail instead of hang.
        while (Clock::now() - start < std::chrono::seconds(15)) {
            if (!SendAll(fd, "a")) break;
            // 300 ms is well inside the 2-second idle time-out, which leaves the 3-second limit on
            // the whole request to end this connection.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            char byte;
            // Zero means the server has closed its side. With nothing to read the call returns -1
            // at once and the loop goes on.
            if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) break;
        }
        ::close(fd);
        return std::chrono::duration<double>(Clock::now() - start).count();
    });
    // Half a body, then silence.
    auto half = std::async(std::launch::async, [] {
        const int fd = Connect(Port());
        if (fd < 0) return -1.0;
        const auto start = Clock::now();
        // Sends 7 of the 100 bytes it promised.
        SendAll(fd, "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\na=12345");
        ReadToEnd(fd, 15);
        ::close(fd);
        return std::chrono::duration<double>(Clock::now() - start).count();
    });
    // Gives both slow clients time to connect and send their first bytes before the normal request
    // is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Get(Port(), "/hello").body, "hello");
    const double trickled = trickle.get();
    const double halfTime = half.get();
    // The upper bounds leave generous room above the configured 2 and 3 seconds for a busy
    // machine. The lower bound on the trickling client shows that it was given time and not
    // dropped at once.
    EXPECT_LT(trickled, 12.0);
    EXPECT_GT(trickled, 2.0);
    EXPECT_LT(halfTime, 12.0);
    EXPECT_EQ(Get(Port(), "/hello").body, "hello");
}

TEST_F(ServerHttp, BasicLoginsAreVerified) {
    ASSERT_EQ(s_passwdStatus, 0);
    struct stat st{};
    ASSERT_EQ(::stat((s_dir / "data" / "users").c_str(), &st), 0);
    // Owner read and write only, since the file holds password hashes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream users(s_dir / "data" / "users");
    std::string line;
    std::getline(users, line);
    // "$y$" is the crypt prefix of a yescrypt hash, so the password is stored hashed and not as
    // typed.
    EXPECT_EQ(line.rfind("alice:$y$", 0), 0u) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos);

    // Credentials have to be split at the first colon: this gives user alice and password
    // "s3cret:pw", while splitting at the last one would give another user.
    const std::string right = "Authorization: Basic " + Base64("alice:s3cret:pw") + "\r\n";
    const std::string wrong = "Authorization: Basic " + Base64("alice:nope") + "\r\n";
    const std::string unknown = "Authorization: Basic " + Base64("bob:s3cret:pw") + "\r\n";
    struct Case { std::string target; std::string headers; int status; std::string body; };
    // Protection of /admin ignores case and a trailing slash. Credentials that are sent but do not
    // verify are refused even on unprotected targets such as /vars and the style sheet, instead of
    // being treated as an anonymous visit.
    const Case cases[] = {
        {"/admin", "", 401, ""},
        {"/ADMIN", "", 401, ""},
        {"/admin/", "", 401, ""},
        {"/admin", wrong, 401, ""},
        {"/admin", unknown, 401, ""},
        {"/admin", "Authorization: Basic !!!\r\n", 401, ""},
        {"/admin", right, 200, "user=alice"},
        {"/vars", wrong, 401, ""},
        {"/style.css", wrong, 401, ""},
        {"/style.css", right, 200, "p{}"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(Port(), c.target, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.target << " " << c.headers;
        // A browser needs this header to prompt for a login; the realm is the text from the
        // configuration.
        if (c.status == 401) EXPECT_EQ(reply.Header("www-authenticate"), "Basic realm=\"Test realm\", charset=\"UTF-8\"");
        else EXPECT_EQ(reply.body, c.body);
    }
    // /vars needs no login, yet a valid one that is sent along must still set REMOTE_USER.
    const HttpReply vars = Get(Port(), "/vars", right);
    EXPECT_NE(vars.body.find("REMOTE_USER=alice\n"), std::string::npos) << vars.body;
    const std::string log = s_server->Log();
    // Looks for the encoded credentials as well as the plain password, because Base64 can be
    // decoded by whoever reads the log.
    EXPECT_EQ(log.find(Base64("alice:s3cret:pw")), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(ServerHttp, CrossSitePostsAreRefused) {
    const std::string own = "127.0.0.1:" + std::to_string(Port());
    struct Case { std::string headers; int status; };
    // A post with neither header is accepted, and so is one from the address in use or from the
    // public origin. Scheme and port count too: http with the public name fails because the public
    // site is https. A Referer that merely contains the own address in its path is foreign, and a
    // foreign Origin outweighs a matching Referer.
    const Case cases[] = {
        {"", 200},
        {"Origin: http://" + own + "\r\n", 200},
        {"Origin: https://forum.example:8443\r\n", 200},
        {"Referer: http://" + own + "/forum?x=1\r\n", 200},
        {"Origin: http://evil.example\r\n", 403},
        {"Origin: null\r\n", 403},
        {"Origin: http://127.0.0.1:1\r\n", 403},
        {"Origin: http://forum.example:8443\r\n", 403},
        {"Referer: http://evil.example/" + own + "\r\n", 403},
        {"Origin: http://evil.example\r\nReferer: http://" + own + "/\r\n", 403},
    };
    for (const Case& c : cases) EXPECT_EQ(Post(Port(), "/form", "a=1", c.headers).status, c.status) << c.headers;
}

TEST_F(ServerHttp, RedirectsStayOnThisSite) {
    struct Case { std::string to; int status; };
    // The values are percent-encoded to survive the query string. Decoded, "//evil.example/" keeps
    // the scheme but changes the host, and browsers read "/\" the same way and drop a tab between
    // two slashes. The line-break case tries to add a header of its own. The last one has the
    // right name but lacks port 8443, which makes it a different origin.
    const Case cases[] = {
        {"/forum%3FID_FORUM%3D1", 302},
        {"forum", 302},
        {"https%3A%2F%2Fforum.example%3A8443%2Fforum", 302},
        {"%2F%2Fevil.example%2F", 500},
        {"%2F%5Cevil.example", 500},
        {"http%3A%2F%2Fevil.example%2F", 500},
        {"javascript%3Aalert(1)", 500},
        {"%2Fok%0D%0ASet-Cookie%3A%20x%3D1", 500},
        {"%2F%09%2Fevil.example%2Fx", 500},
        {"https%3A%2F%2Fforum.example%2Fforum", 500},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(Port(), "/redirect?to=" + c.to);
        EXPECT_EQ(reply.status, c.status) << c.to;
        if (c.status == 302) {
            EXPECT_FALSE(reply.Header("location").empty());
        }
        // Checked for each case, though it matters for the one with encoded line breaks, which
        // would otherwise put a second header into the reply.
        EXPECT_TRUE(reply.Header("set-cookie").empty());
    }
    // The Host header the client sent is no address of this site: only the public one is.
    const std::string hostOrigin = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(Port()) + "%2Fforum";
    // The same loopback origin is accepted for posts in the cross-site test; redirects are held to
    // the stricter rule.
    EXPECT_EQ(Get(Port(), "/redirect?to=" + hostOrigin).status, 500);
}

// "404%20Not%20Found" decodes to a number with its reason phrase and is used as given. A text
// without a number counts as a page failure.
TEST_F(ServerHttp, PageStatusMustBeAnHttpStatus) {
    EXPECT_EQ(Get(Port(), "/status?s=404%20Not%20Found").status, 404);
    EXPECT_EQ(Get(Port(), "/status?s=banana").status, 500);
}

TEST_F(ServerHttp, OversizedHeadersAreRefused) {
    // 9000 bytes in one header exceed the configured 8192, and the request after it shows that the
    // server keeps answering.
    const HttpReply reply = Get(Port(), "/hello", "X-Big: " + std::string(9000, 'h') + "\r\n");
    EXPECT_TRUE(reply.status == 431 || reply.status == 413) << reply.status;
    EXPECT_EQ(Get(Port(), "/hello").body, "hello");
}

TEST_F(ServerHttp, ConnectionsPerAddressAreBounded) {
    // Each has begun its request: a connection that has sent nothing waits in
    // the kernel (deferred accept) and holds no slot.
    std::vector<int> idle;
    // Eight is the configured maximum per address, so these connections use up all the slots of
    // 127.0.0.1.
    for (int i = 0; i < 8; ++i) {
        idle.push_back(Connect(Port()));
        // The blank line that would end the headers is missing, so the request stays pending and
        // its slot stays taken.
        SendAll(idle.back(), "GET /hello HTTP/1.1\r\n");
    }
    // Long enough for the server to accept all eight, yet well short of the 2-second idle time-out
    // that would release them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const HttpReply refused = Get(Port(), "/hello");
    // Status 0 stands for no usable reply: the ninth connection is turned away without an HTTP
    // answer.
    EXPECT_EQ(refused.status, 0);
    for (int fd : idle) ::close(fd);
    // The server needs a moment to notice the closed sockets and free their slots before the next
    // request can succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Get(Port(), "/hello").body, "hello");
}

// Runs a server of its own, because stopping the shared one would break the other tests.
TEST(ServerStop, StopsCleanlyWhileAPageRuns) {
    char name[] = "/tmp/tolva-stop-test-XXXXXX";
    const stdfs::path dir = ::mkdtemp(name);
    // Long enough to be still running when the stop arrives. The sum is 3000000 * 3000001 / 2 =
    // 4500001500000, so the body also proves that the loop ran to its end.
    WriteFile(dir / "web" / "slow.lua", "local n = 0 for i = 1, 3000000 do n = n + i end Response.Write(n)");
    WriteFile(dir / "tolva.conf", "web_root = web\ncomponents = " TOLVA_COMPONENT_DIR "\nworkers = 2\n");
    ServerProcess server;
    ASSERT_TRUE(server.Start((dir / "tolva.conf").string(), (dir / "log").string())) << server.Log();
    // Requested from another thread, since this one has to call Stop while the reply is
    // outstanding.
    auto pending = std::async(std::launch::async, [&] { return Get(server.Port(), "/slow"); });
    // Lets the request reach a worker first; a stop before that would not test a running page.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An exit status of 0 together with the full reply below means that the server finished the
    // running page before it ended.
    EXPECT_EQ(server.Stop(), 0) << server.Log();
    const HttpReply reply = pending.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "4500001500000");
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tolva::test
