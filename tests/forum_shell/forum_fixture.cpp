/*
 * Builds the surroundings that the forum tests run in: temporary folders, a registry file, a
 * database with the schema and sample rows, and a page with a forum object on it. A test usually
 * makes its folder first, points the registry at a file in it, creates the database there and
 * loads the rows, and only then starts a page. Folders, registry files, SQLite files and
 * PostgreSQL schemas draw their numbers from one shared counter, so their names do not clash
 * within a process. Database helpers open a connection for a call and close it again, so nothing
 * but stored data passes between calls.
 */
#include "tests/forum_shell/forum_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"

namespace tolva::test {

namespace {
// Atomic because tests may start pages from several threads, and a page without a web root of its
// own takes a number for its folder.
std::atomic<int> g_counter{0};
}

std::string SourcePath(const std::string& relative) { return std::string(TOLVA_SOURCE_DIR) + "/" + relative; }

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces existing content. The folder must exist already, since opening a stream does not create
// it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::filesystem::path MakeTempFolder(const std::string& tag) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("tolva-forum-shell-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++));
    // Process ids are reused, so a folder left by an earlier run could have this very name; it is
    // emptied before use.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Without the key the lines are ignored and the file holds the header alone, which stands for a
// machine with no forum settings.
void UseForumRegistry(const std::filesystem::path& folder, const std::vector<std::string>& lines, bool withKey) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (withKey) {
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n";
        for (const std::string& line : lines) text += line + "\r\n";
    }
    // A new file each time, so the registry never serves an older reading.
    const auto path = folder / ("registry-" + std::to_string(g_counter++) + ".reg");
    WriteFile(path.string(), text);
    registry::SetRegistryFile(path.string());
}

// m_schema stays empty here, which tells the destructor that there is no schema to drop; the file
// stays in the folder.
std::unique_ptr<TestDatabase> TestDatabase::Sqlite(const std::filesystem::path& folder) {
    auto db = std::unique_ptr<TestDatabase>(new TestDatabase());
    db->m_connectString = "sqlite:" + (folder / ("forum-" + std::to_string(g_counter++) + ".db")).string();
    data::CreateDatabase(db->m_connectString);
    auto connection = db->Open();
    data::ExecuteScript(*connection, ReadFile(SourcePath("site/schema/sqlite.sql")));
    connection->Close();
    return db;
}

std::unique_ptr<TestDatabase> TestDatabase::Postgres() {
    const char* url = std::getenv("TOLVA_TEST_PG");
    // An unset and an empty variable are treated alike, and the caller has to test for null before
    // using the result.
    if (!url || !*url) return nullptr;
    auto db = std::unique_ptr<TestDatabase>(new TestDatabase());
    db->m_adminConnectString = url;
    db->m_schema = "forum_shell_" + std::to_string(getpid()) + "_" + std::to_string(g_counter++);
    const std::string base = url;
    // Puts the test's schema on the search path of each connection, so unqualified table names
    // land there. For a URL ending in /db the result ends in
    // /db?options=-csearch_path%3Dforum_shell_42_0; if the URL has a question mark already, an
    // ampersand joins the option. The equals sign is written %3D because it is inside a parameter
    // value.
    db->m_connectString = base + (base.find('?') == std::string::npos ? "?" : "&") +
                          "options=-csearch_path%3D" + db->m_schema;
    // The schema must exist before the script creates tables in it, so this connection uses the
    // plain URL. The drop comes first in case an earlier process with the same id left its schema
    // behind.
    auto admin = data::Connection::Create();
    admin->Open(db->m_adminConnectString);
    admin->Execute("DROP SCHEMA IF EXISTS " + db->m_schema + " CASCADE");
    admin->Execute("CREATE SCHEMA " + db->m_schema);
    admin->Close();
    auto connection = db->Open();
    data::ExecuteScript(*connection, ReadFile(SourcePath("site/schema/postgresql.sql")));
    connection->Close();
    return db;
}

TestDatabase::~TestDatabase() {
    if (m_schema.empty()) return;
    try {
        auto admin = data::Connection::Create();
        admin->Open(m_adminConnectString);
        admin->Execute("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        admin->Close();
    } catch (const std::exception&) {
    }
}

// Returns a new connection on each call; the callers here close it themselves.
data::ConnectionPtr TestDatabase::Open() const {
    auto connection = data::Connection::Create();
    connection->Open(m_connectString);
    return connection;
}

// The connection lasts for one call, so a transaction or temporary table cannot carry over to the
// next.
void TestDatabase::Run(const std::string& sql) const {
    auto connection = Open();
    connection->Execute(sql);
    connection->Close();
}

Variant TestDatabase::Scalar(const std::string& sql) const {
    auto connection = Open();
    Variant value = connection->Scalar(sql);
    connection->Close();
    return value;
}

int64_t TestDatabase::Count(const std::string& sql) const {
    // The value passes through 32 bits, so counts must stay within that range.
    return Scalar(sql).ToInt32();
}

Page StartPage(const PageOptions& options) {
    Page page;
    Request::Init init;
    init.queryString = options.query;
    init.serverVariables["SCRIPT_NAME"] = options.scriptName;
    init.serverVariables["HTTP_USER_AGENT"] = options.userAgent;
    page.request = std::make_shared<Request>(std::move(init));
    page.response = std::make_shared<Response>();
    Server::Init serverInit;
    serverInit.webRoot = options.webRoot.empty() ? MakeTempFolder("web").string() : options.webRoot;
    serverInit.aliases = options.aliases;
    page.server = std::make_shared<Server>(std::move(serverInit));
    // The context needs the three objects above, and the forum object can start only once the
    // context exists.
    page.context = std::make_shared<ScriptingContext>(page.request, page.response, page.server);
    page.forum = std::make_shared<TolvaForum>();
    page.forum->OnStartPage(page.context);
    return page;
}

void LoadReplyChain(const TestDatabase& db, int32_t lngRoot, int32_t lngDepth) {
    const std::string root = std::to_string(lngRoot);
    // Added in 64 bits, so a root near the top of the 32-bit range does not overflow.
    const std::string last = std::to_string(int64_t(lngRoot) + lngDepth);
    // For root 10 and depth 3 the chain yields 11, 12 and 13, with parents 10, 11 and 12. The
    // first id is produced before the limit is tested, so the depth must be at least 1. The ids
    // must be free, and the root must be stored, since author and date are copied from its row.
    db.Run("WITH RECURSIVE CHAIN(ID) AS (SELECT " + root + " + 1 UNION ALL SELECT ID + 1 FROM CHAIN WHERE ID < " + last +
           ") INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY,"
           " DATE_CREATION, NOTIFICATION) SELECT CHAIN.ID, CHAIN.ID - 1, " + root +
           ", M.ID_AUTHOR, 'reply ' || CAST(CHAIN.ID AS VARCHAR(12)), 'deep', M.DATE_CREATION, 'N'"
           " FROM CHAIN CROSS JOIN MESSAGE M WHERE M.ID_MESSAGE = " + root);
    // Runs second because it selects the replies just inserted, by their id range, and puts them
    // in each room that holds the root.
    db.Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) SELECT R.ID_ROOM, M.ID_MESSAGE FROM MESSAGE M"
           " CROSS JOIN ROOM_MESSAGE R WHERE R.ID_MESSAGE = " + root + " AND M.ID_MESSAGE > " + root +
           " AND M.ID_MESSAGE <= " + last);
}

void LoadForumRows(const TestDatabase& db) {
    auto c = db.Open();
    // The title Q&A shows whether a page encodes it: &amp; in HTML, %26 in an address. The two
    // forums also differ in their missing values: forum 1 has a NULL moderator and a template,
    // forum 2 a blank moderator and no template.
    c->Execute("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (1, 'Forum page', 'forum')");
    c->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM, MODERATOR, ID_TEMPLATE) "
               "VALUES (1, 'Q&A', 2, 1, NULL, 1)");
    c->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM, MODERATOR, ID_TEMPLATE) "
               "VALUES (2, 'Other forum', 2, 3, '  ', NULL)");
    c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (1, 'Talk', 1)");
    c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (2, 'Files', 2)");
    c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (3, 'Elsewhere', 1)");
    c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 1)");
    c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 2)");
    c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (2, 3)");
    c->Close();
}

}  // namespace tolva::test
