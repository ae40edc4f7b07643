// The upload folder's addresses over real HTTP: tolva-server serving the
// sample site's pages on a database of either engine. A file goes out only
// where the forum's download would hand it out: its forum active, its room
// one of that forum's, a row of the room naming it, and a file that waits
// for the moderator only to its author and the moderators.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/forum_shell/forum_fixture.h"
#include "tests/server/http_client.h"
#include "tests/server/server_process.h"

namespace tolva {
namespace {

namespace stdfs = std::filesystem;
using test::Get;
using test::HttpReply;

void WriteBytes(const stdfs::path& path, const std::string& bytes) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A site on the sample pages: forum 1 moderated with a file room (1) and a
// discussion room (4), forum 2 inactive, forum 3 open with a discussion room
// (3). ann posted what waits; mod is the site's moderator.
class StoredFileSite {
public:
    StoredFileSite(const std::string& engine, const std::string& extraSettings) {
        m_folder = test::MakeTempFolder("stored-file-http");
        m_db = engine == "sqlite" ? test::TestDatabase::Sqlite(m_folder) : test::TestDatabase::Postgres();
        if (!m_db) return;
        LoadRows();
        WriteFiles();
        const std::string site = TOLVA_SOURCE_DIR "/site";
        const stdfs::path conf = m_folder / "tolva.conf";
        WriteBytes(conf, "listen = 127.0.0.1:0\npublic_name = 127.0.0.1\npublic_port = 8080\n"
                         "web_root = " + site + "/web\ncomponents = " TOLVA_COMPONENT_DIR "\n"
                         "registry = " + (m_folder / "registry.reg").string() + "\n"
                         "alias = /TolvaForum/images => " + site + "/images\n"
                         "alias = /TolvaForum/upload => " + (m_folder / "upload").string() + "\n"
                         "upload_alias = /TolvaForum/upload\n"
                         "users_file = " + (m_folder / "users").string() + "\nprotect = /signin\n"
                         "ConnectString = " + m_db->ConnectString() + "\n"
                         "UploadPath = /TolvaForum/upload\nLanguage = EN\n"
                         "MemberMask = 0\nModerators = mod\nModeratorMask = 268435456\n" + extraSettings);
        for (const char* name : {"ann", "bob", "mod"}) {
            if (test::RunServerCommand({"passwd", "--config", conf.string(), name}, std::string(name) + "-pw\n") != 0)
                return;
        }
        m_started = m_server.Start(conf.string(), (m_folder / "server.log").string());
    }
    ~StoredFileSite() {
        if (m_started) m_server.Stop();
        m_db.reset();
        std::error_code ec;
        stdfs::remove_all(m_folder, ec);
    }
    bool HasDatabase() const { return m_db != nullptr; }
    bool Started() const { return m_started; }
    int Port() const { return m_server.Port(); }
    std::string Log() const { return m_server.Log(); }
    const stdfs::path& Folder() const { return m_folder; }

private:
    void LoadRows() {
        for (const char* sql : {
                 "INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, MODERATOR) VALUES (1, 'Moderated', 2, 'mod@example.test')",
                 "INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, MODERATOR) VALUES (2, 'Inactive', 1, NULL)",
                 "INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, MODERATOR) VALUES (3, 'Open', 2, NULL)",
                 "INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (1, 'Files', 2)",
                 "INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (2, 'Old files', 2)",
                 "INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (3, 'Talk', 1)",
                 "INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (4, 'Waiting talk', 1)",
                 "INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 1)",
                 "INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (2, 2)",
                 "INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (3, 3)",
                 "INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 4)",
                 "INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (1, 'ann', 'ann')",
                 "INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (2, 'bob', 'bob')",
                 "INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (3, 'mod', 'mod')",
                 // File-room entries: one waits (ann's), one is approved.
                 "INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, APPROVED) VALUES (10, 1, 'wait.txt', 'N')",
                 "INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, APPROVED) VALUES (11, 2, 'open.txt', 'Y')",
                 "INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (1, 10)",
                 "INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (1, 11)",
                 "INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (20, 2, 'old.txt')",
                 "INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 20)",
                 // A waiting message of ann's with its attachment.
                 "INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, APPROVED) VALUES (40, 40, 1, 'Draft', 'N')",
                 "INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (4, 40)",
                 "INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (41, 1, 'draft.txt')",
                 "INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (40, 41)",
                 // An open message with attachments of several types.
                 "INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (30, 30, 2, 'Files')",
                 "INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (3, 30)",
             }) {
            m_db->Run(sql);
        }
        int id = 31;
        for (const char* name : {"page.html", "pic.png", "run.lua", "a b \xC3\xA9.txt"}) {
            m_db->Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (" + std::to_string(id) + ", 2, '" + name + "')");
            m_db->Run("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (30, " + std::to_string(id) + ")");
            ++id;
        }
    }
    void WriteFiles() {
        const stdfs::path up = m_folder / "upload";
        WriteBytes(up / "Forum1" / "Room1" / "wait.txt", "waiting file");
        WriteBytes(up / "Forum1" / "Room1" / "open.txt", "open file");
        WriteBytes(up / "Forum1" / "Room4" / "draft.txt", "draft file");
        WriteBytes(up / "Forum2" / "Room2" / "old.txt", "old file");
        WriteBytes(up / "Forum3" / "Room3" / "page.html", "<script>alert(1)</script>");
        WriteBytes(up / "Forum3" / "Room3" / "pic.png", "\x89PNG");
        WriteBytes(up / "Forum3" / "Room3" / "run.lua", "Response.Write('ran')\n");
        WriteBytes(up / "Forum3" / "Room3" / "a b \xC3\xA9.txt", "spaced");
        // Files no row of their room names.
        WriteBytes(up / "Forum3" / "Room3" / "stray.txt", "stray file");
        WriteBytes(up / "Forum3" / "Room3" / "PIC.PNG", "other case");
        WriteBytes(up / "Forum1" / "Room3" / "pic.png", "room of another forum");
    }

    stdfs::path m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
    test::ServerProcess m_server;
    bool m_started = false;
};

std::string Login(const std::string& user) {
    return user.empty() ? std::string() : "Authorization: Basic " + test::Base64(user + ":" + user + "-pw") + "\r\n";
}

class StoredFileHttp : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        site = std::make_unique<StoredFileSite>(GetParam(), "");
        if (!site->HasDatabase()) {
            const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
            if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_PG is not set";
            GTEST_SKIP() << "TOLVA_TEST_PG is not set";
        }
        ASSERT_TRUE(site->Started()) << site->Log();
    }
    std::unique_ptr<StoredFileSite> site;
};

TEST_P(StoredFileHttp, WaitingFilesGoOnlyToTheirAuthorAndTheModerators) {
    struct Case { std::string target; std::string user; int status; std::string body; };
    const Case cases[] = {
        {"/TolvaForum/upload/Forum1/Room1/wait.txt", "", 404, ""},
        {"/TolvaForum/upload/Forum1/Room1/wait.txt", "bob", 404, ""},
        {"/TolvaForum/upload/Forum1/Room1/wait.txt", "ann", 200, "waiting file"},
        {"/TolvaForum/upload/Forum1/Room1/wait.txt", "mod", 200, "waiting file"},
        {"/TolvaForum/upload/Forum1/Room4/draft.txt", "", 404, ""},
        {"/TolvaForum/upload/Forum1/Room4/draft.txt", "bob", 404, ""},
        {"/TolvaForum/upload/Forum1/Room4/draft.txt", "ann", 200, "draft file"},
        {"/TolvaForum/upload/Forum1/Room4/draft.txt", "mod", 200, "draft file"},
        {"/TolvaForum/upload/Forum1/Room1/open.txt", "", 200, "open file"},
        {"/TolvaForum/upload/Forum1/Room1/open.txt", "bob", 200, "open file"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(site->Port(), c.target, Login(c.user));
        EXPECT_EQ(reply.status, c.status) << c.target << " as " << c.user;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.body) << c.target << " as " << c.user;
        } else {
            EXPECT_EQ(reply.body.find("waiting file"), std::string::npos);
            EXPECT_EQ(reply.body.find("draft file"), std::string::npos);
        }
    }
}

TEST_P(StoredFileHttp, InactiveForumsOtherForumsRoomsAndFilesOfNoRowAreRefused) {
    for (const std::string user : {"", "mod"}) {
        for (const std::string target : {
                 "/TolvaForum/upload/Forum2/Room2/old.txt",      // inactive forum
                 "/TolvaForum/upload/Forum1/Room3/pic.png",      // room 3 is forum 3's
                 "/TolvaForum/upload/Forum3/Room3/stray.txt",    // no row names it
                 "/TolvaForum/upload/Forum3/Room3/PIC.PNG",      // a row names pic.png only
                 "/TolvaForum/upload/Forum3/Room3/",
                 "/TolvaForum/upload/Forum3/Room3",
                 "/TolvaForum/upload/Forum3",
                 "/TolvaForum/upload/",
                 "/TolvaForum/upload",
             }) {
            const HttpReply reply = Get(site->Port(), target, Login(user));
            EXPECT_EQ(reply.status, 404) << target << " as " << user;
            for (const char* content : {"old file", "room of another forum", "stray file", "other case", "\x89PNG"})
                EXPECT_EQ(reply.body.find(content), std::string::npos) << target << " as " << user;
        }
    }
}

TEST_P(StoredFileHttp, FilesGoOutInertWithTheirTypes) {
    struct Case { std::string target; std::string type; std::string disposition; std::string body; };
    const Case cases[] = {
        {"/TolvaForum/upload/Forum3/Room3/page.html", "text/html; charset=utf-8", "attachment", "<script>alert(1)</script>"},
        {"/TolvaForum/upload/Forum3/Room3/pic.png", "image/png", "", "\x89PNG"},
        // Stored below the upload folder, a page's source is only a file.
        {"/TolvaForum/upload/Forum3/Room3/run.lua", "application/octet-stream", "", "Response.Write('ran')\n"},
        {"/TolvaForum/upload/Forum3/Room3/a%20b%20%C3%A9.txt", "text/plain; charset=utf-8", "", "spaced"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(site->Port(), c.target);
        ASSERT_EQ(reply.status, 200) << c.target << "\n" << site->Log();
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_EQ(reply.Header("content-type"), c.type) << c.target;
        EXPECT_EQ(reply.Header("content-disposition"), c.disposition) << c.target;
        EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff") << c.target;
        EXPECT_EQ(reply.Header("content-security-policy"), "sandbox; frame-ancestors 'self'") << c.target;
        EXPECT_EQ(reply.Header("cache-control"), "private, no-cache") << c.target;
        ASSERT_FALSE(reply.Header("last-modified").empty()) << c.target;
        const HttpReply again = Get(site->Port(), c.target, "If-Modified-Since: " + reply.Header("last-modified") + "\r\n");
        EXPECT_EQ(again.status, 304) << c.target;
        EXPECT_TRUE(again.body.empty()) << c.target;
    }
    // A check comes before the answer that nothing changed.
    const HttpReply waiting = Get(site->Port(), "/TolvaForum/upload/Forum1/Room1/wait.txt",
                                  "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n");
    EXPECT_EQ(waiting.status, 404);

    const HttpReply head = test::Exchange(site->Port(), "HEAD /TolvaForum/upload/Forum1/Room1/open.txt HTTP/1.1\r\n"
                                                        "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), "9");
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(test::Post(site->Port(), "/TolvaForum/upload/Forum1/Room1/open.txt", "a=1").status, 405);
}

TEST_P(StoredFileHttp, PathTricksAreRefusedOrReachTheSameCheckedFile) {
    struct Case { std::string target; int status; };
    const Case cases[] = {
        {"/tolvaforum/UPLOAD/Forum3/Room3/pic.png", 200},          // the alias, as the server matches it
        {"/TolvaForum/upload//Forum3///Room3/pic.png", 200},       // repeated "/" collapse
        {"/TolvaForum/upload/Forum3%2FRoom3%2Fpic.png", 200},      // an escaped "/" is a "/"
        {"/TolvaForum/upload/Forum1%2FRoom1%2Fwait.txt", 404},     // and still checked
        {"/TolvaForum/upload/forum3/room3/pic.png", 404},          // the folders as the layout writes them
        {"/TolvaForum/upload/Forum03/Room3/pic.png", 404},
        {"/TolvaForum/upload/Forum+3/Room3/pic.png", 404},
        {"/TolvaForum/upload/Forum3/Room3/pic.png/", 404},
        {"/TolvaForum/upload/Forum3/Room3/x/../pic.png", 400},
        {"/TolvaForum/upload/Forum3/Room3/%2e%2e/Room3/pic.png", 400},
        {"/TolvaForum/upload/Forum1/Room1/..%2F..%2FForum1%2FRoom1%2Fwait.txt", 400},
        {"/TolvaForum/upload/Forum3/Room3/pic.png%00", 400},
        {"/TolvaForum/upload/Forum3/Room3%5cpic.png", 400},
        {"/TolvaForum/upload/Forum99999999999/Room3/pic.png", 404},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(site->Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body.find("waiting file"), std::string::npos) << c.target;
    }
}

// The moderator who follows a mailed link without a login is offered the
// sign-in, which leads back to the file, now handed out.
TEST_P(StoredFileHttp, AGuestIsOfferedTheSignInThatLeadsBackToTheFile) {
    const HttpReply guest = Get(site->Port(), "/TolvaForum/upload/Forum1/Room1/wait.txt");
    ASSERT_EQ(guest.status, 404);
    const std::string link = "/signin?back=%2FTolvaForum%2Fupload%2FForum1%2FRoom1%2Fwait.txt";
    EXPECT_NE(guest.body.find("href='" + link + "'"), std::string::npos) << guest.body;
    // A guest is offered the same for a file that does not exist at all.
    const HttpReply missing = Get(site->Port(), "/TolvaForum/upload/Forum1/Room1/none.txt");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("/signin?back="), std::string::npos);

    const HttpReply signIn = Get(site->Port(), link, Login("mod"));
    ASSERT_EQ(signIn.status, 302) << signIn.body;
    EXPECT_EQ(signIn.Header("location"), "/TolvaForum/upload/Forum1/Room1/wait.txt");
    const HttpReply file = Get(site->Port(), signIn.Header("location"), Login("mod"));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "waiting file");
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredFileHttp, ::testing::Values("sqlite", "postgresql"));

// An operator may serve the folder as it lies: inert still, but without the
// checks, so what waits is anyone's by its address.
TEST(StoredFileHttpPlain, AnEmptyUploadPageServesTheFolderWithoutChecks) {
    StoredFileSite site("sqlite", "upload_page =\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const HttpReply reply = Get(site.Port(), "/TolvaForum/upload/Forum1/Room1/wait.txt");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "waiting file");
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.Header("content-security-policy"), "sandbox; frame-ancestors 'self'");
}

// A database that cannot be read is no answer about rights: nothing is sent.
TEST(StoredFileHttpPlain, NoDatabaseServesNoFile) {
    StoredFileSite site("sqlite", "ConnectString = sqlite:/nonexistent/tolva/forum.db\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    const HttpReply reply = Get(site.Port(), "/TolvaForum/upload/Forum1/Room1/open.txt");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.Header("retry-after"), "30");
    EXPECT_EQ(reply.body.find("open file"), std::string::npos);
}

// A page route that the web root lacks serves nothing of the folder.
TEST(StoredFileHttpPlain, AMissingUploadPageServesNoFile) {
    StoredFileSite site("sqlite", "upload_page = /no-such-page\n");
    ASSERT_TRUE(site.Started()) << site.Log();
    EXPECT_EQ(Get(site.Port(), "/TolvaForum/upload/Forum1/Room1/open.txt").status, 404);
}

}  // namespace
}  // namespace tolva
