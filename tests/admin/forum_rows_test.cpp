// Saving and deleting forums and rooms on both engines: what rows and
// folders each request leaves, the cascade of a forum's contents, deletes
// and saves made to fail halfway, concurrent saves, and the values a save
// refuses.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/room_counts.h"
#include "tests/admin/admin_fixture.h"

namespace tolva {
namespace {

namespace stdfs = std::filesystem;
using test::AdminPage;

// Runs each test once per engine on a fresh folder and freshly loaded rows. The tests count on
// what LoadForumRows stores: forums 1 and 2, rooms 1 and 2 in forum 1 and room 3 in forum 2, with
// forum 1 titled Q&A, in status 2 and with default room 1. The next forum is therefore expected to
// be 3 and the next room 4, and a change to those rows changes the expected ids and counts all
// through the tests.
class AdminRows : public ::testing::TestWithParam<data::Engine> {
protected:
    // The registry is set to one without the administration's key before any page starts, so the
    // connection string and upload path that Run sets do not compete with values stored there.
    void SetUp() override {
        m_folder = test::MakeTempFolder("admin-rows");
        test::UseAdminRegistry(m_folder, {}, false);
        m_db = GetParam() == data::Engine::SQLite ? test::TestDatabase::Sqlite(m_folder) : test::TestDatabase::Postgres();
        TOLVA_REQUIRE_PG(m_db);
        test::LoadForumRows(*m_db);
        m_upload = m_folder / "upload";
        stdfs::create_directories(m_upload);
    }
    bool IsPostgres() const { return GetParam() == data::Engine::PostgreSQL; }

    // Sends one whole request through a new administration object. The alias maps the virtual
    // upload path to m_upload, so folders the handler makes turn up where Folder looks for them.
    // The properties have to be set before ShowForumAdm, because that call does the work of the
    // request. An empty field list gives an empty form, and then the request has no body.
    AdminPage Run(const std::string& method, const std::string& query,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
        test::AdminPageOptions options;
        options.method = method;
        options.query = query;
        options.form = test::FormOf(fields);
        options.aliases = {{"/TolvaForum/upload", m_upload.string()}};
        AdminPage page = test::StartAdminPage(options);
        page.adm->ConnectString(m_db->ConnectString());
        page.adm->UploadPath("/TolvaForum/upload");
        page.adm->ShowForumAdm();
        return page;
    }
    // The action travels in the query string and the fields in the body, which is how the tests
    // make every change they expect to be accepted.
    AdminPage Post(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields) {
        return Run("POST", query, fields);
    }
    AdminPage SaveForum(const std::vector<std::pair<std::string, std::string>>& fields) {
        return Post("QUERY=FORUMADM_SAVEFORUM", fields);
    }
    int64_t Count(const std::string& sql) const { return m_db->Count(sql); }
    std::string Text(const std::string& sql) const {
        const Variant v = m_db->Scalar(sql);
        return v.IsNull() ? "<null>" : v.IsEmpty() ? "<none>" : v.ToString();
    }
    // Looks the label up in the page's own label set, so the check does not depend on the wording
    // of the message. The tests expect label 1 for a value that is no number, 2 for a delete that
    // fails or finds no forum, 3 for a folder or file that cannot be made or removed, and 4 for a
    // save that is refused or cannot be stored.
    static bool IsErrorPage(const AdminPage& page, const std::string& label) {
        return page.Body().find("<strong>" + page.adm->GetLabels()->Text(label.c_str()) + "</strong>") != std::string::npos &&
               page.Body().find("<strong>INFORMATION</strong>") != std::string::npos;
    }
    // Only builds the path and creates nothing: Folder(3, 4) is Forum3/Room4 below the upload
    // folder, and Folder(3) is the forum's own folder.
    stdfs::path Folder(int forum, std::optional<int> room = std::nullopt) const {
        stdfs::path p = m_upload / ("Forum" + std::to_string(forum));
        return room ? p / ("Room" + std::to_string(*room)) : p;
    }
    // A forum with a discussion room holding a thread, a reply with an
    // attachment, and a file room holding a stored file and a web link, with
    // their kept counts and the files on disk. Ids start from base.
    void AddShapedForum(int forum, int base) {
        auto c = m_db->Open();
        // With base 100 the rooms are 100 (discussion) and 101 (files), the messages 100 and 101,
        // and the links 100 (attachment), 101 (stored file) and 102 (web link). Rooms, messages
        // and links share numbers on purpose, each in its own table. Two shapes in one test need
        // bases at least 3 apart, or their link ids collide.
        const std::string f = std::to_string(forum), disc = std::to_string(base), files = std::to_string(base + 1);
        const std::string m1 = std::to_string(base), m2 = std::to_string(base + 1);
        const std::string attach = std::to_string(base), file = std::to_string(base + 1), web = std::to_string(base + 2);
        c->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM) VALUES (" + f + ", 'Shaped " + f +
                   "', 2, " + disc + ")");
        c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (" + disc + ", 'Talk', 1)");
        c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (" + files + ", 'Files', 2)");
        c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (" + f + ", " + disc + ")");
        c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (" + f + ", " + files + ")");
        // The thread has no parent and is its own root, and the reply names the thread as both
        // parent and root. A delete that follows only one of these columns, or only top-level
        // messages, would leave the reply behind.
        c->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (" + m1 +
                   ", NULL, " + m1 + ", -1, 'thread')");
        c->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (" + m2 +
                   ", " + m1 + ", " + m1 + ", -1, 'reply')");
        c->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (" + disc + ", " + m1 + ")");
        c->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (" + disc + ", " + m2 + ")");
        c->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (" + attach + ", -1, 'a.txt')");
        // The attachment hangs on the reply and not on the thread, so it is reached from the room
        // only through ROOM_MESSAGE and then MESSAGE_LINK, while the file room's links are reached
        // through ROOM_LINK.
        c->Execute("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (" + m2 + ", " + attach + ")");
        c->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (" + file + ", -1, 'f.txt')");
        c->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF) VALUES (" + web + ", -1, 'http://example.org/')");
        c->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (" + files + ", " + file + ")");
        c->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (" + files + ", " + web + ")");
        // The recounts come after the inserts, so the kept counts describe the finished rooms.
        RecountRoom(*c, base);
        RecountRoom(*c, base + 1);
        c->Close();
        stdfs::create_directories(Folder(forum, base));
        stdfs::create_directories(Folder(forum, base + 1));
        // The file names match the FILENAME values stored above, each in the folder of the room
        // that owns it. The web link has an HREF and no file.
        test::WriteFile((Folder(forum, base) / "a.txt").string(), "attachment");
        test::WriteFile((Folder(forum, base + 1) / "f.txt").string(), "file");
    }
    // Rows of any table that name one of the shaped forum's ids.
    int64_t RowsOfShape(int forum, int base) const {
        // Join tables are matched on either side, so a row that lost only one of its two ends
        // still counts. For a fresh shape the sum is 1 forum, 2 forum-room rows, 2 rooms, 2
        // messages, 2 room-message rows, 1 message-link row, 3 links and 2 room-link rows, 15 in
        // all, plus the rows in ROOM_COUNT. The tests compare sums taken before and after a
        // request, so they need no fixed total.
        const std::string f = std::to_string(forum);
        const std::string ids = std::to_string(base) + ", " + std::to_string(base + 1);
        const std::string links = ids + ", " + std::to_string(base + 2);
        return Count("SELECT COUNT(*) FROM FORUM WHERE ID_FORUM = " + f) +
               Count("SELECT COUNT(*) FROM FORUM_ROOM WHERE ID_FORUM = " + f + " OR ID_ROOM IN (" + ids + ")") +
               Count("SELECT COUNT(*) FROM ROOM WHERE ID_ROOM IN (" + ids + ")") +
               Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE ID_ROOM IN (" + ids + ")") +
               Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (" + ids + ")") +
               Count("SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM IN (" + ids + ") OR ID_MESSAGE IN (" + ids + ")") +
               Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE IN (" + ids + ") OR ID_LINK IN (" + links + ")") +
               Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK IN (" + links + ")") +
               Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM IN (" + ids + ") OR ID_LINK IN (" + links + ")");
    }
    // Makes the next statement of that kind on the table fail, as a broken
    // disk or a lost server would, so a handler's transaction meets a failure.
    void FailOn(const std::string& table, const std::string& event) {
        // PostgreSQL needs a function for the trigger to call, while SQLite takes the body inline.
        // Both triggers fire per row, so a statement that touches no row of the table still
        // succeeds. The trigger stays for the rest of the test and its name comes from the table
        // alone, so a test can call this once per table.
        if (IsPostgres()) {
            m_db->Run("CREATE FUNCTION refuse_" + table + "() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END; $$ LANGUAGE plpgsql");
            m_db->Run("CREATE TRIGGER refuse_" + table + " BEFORE " + event + " ON " + table +
                      " FOR EACH ROW EXECUTE FUNCTION refuse_" + table + "()");
        } else {
            // ABORT undoes the failing statement but leaves SQLite's transaction open, whereas
            // PostgreSQL refuses further work in a transaction after an error. Earlier statements
            // of the handler vanish on both engines only if it rolls back.
            m_db->Run("CREATE TRIGGER refuse_" + table + " BEFORE " + event + " ON " + table +
                      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
    }

    // Posts the request on a thread while another connection, in a
    // transaction of its own, holds what hold takes (writer locks and the
    // rows it changes); once the request waits for that transaction, finish
    // runs in it and it commits. PostgreSQL says when a session waits on the
    // holder; SQLite cannot, so there the request gets a generous second to
    // reach its wait. A request that never waits is let through at once, so
    // what it stored meanwhile shows in the rows.
    AdminPage PostWhileHeld(const std::function<void(data::Connection&)>& hold, const std::string& query,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::function<void(data::Connection&)>& finish = {}) {
        // The holder takes its locks before the request thread exists, so the request cannot get
        // in first.
        auto holder = m_db->Open();
        holder->BeginTrans();
        hold(*holder);
        // The flag is atomic because the polling loop reads it while the request runs. page is a
        // plain object written by that thread, so it may be read only after the join.
        std::atomic<bool> done{false};
        AdminPage page;
        std::thread request([&] {
            page = Post(query, fields);
            done = true;
        });
        // On PostgreSQL the minute is an upper limit that a request which waits or answers does
        // not reach. On SQLite the second is the whole wait, cut short only when the request
        // finishes.
        const auto deadline = std::chrono::steady_clock::now() + (IsPostgres() ? std::chrono::seconds(60) : std::chrono::seconds(1));
        bool blnWaiting = false;
        // A third connection does the polling. It has no transaction open, so each query sees the
        // sessions as they are at that moment, and it does not disturb the holder's transaction.
        auto watcher = m_db->Open();
        // The function reports the session that runs it, so it has to be asked on the holder's
        // connection and not on the watcher's.
        const Variant pid = IsPostgres() ? holder->Scalar("SELECT pg_backend_pid()") : Variant();
        while (!done && !blnWaiting && std::chrono::steady_clock::now() < deadline) {
            // A session counts as waiting once the holder's process id is among those that block
            // it. On SQLite blnWaiting stays false and the loop ends by answer or by time.
            if (IsPostgres())
                blnWaiting = watcher->Scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE ? = ANY(pg_blocking_pids(pid))",
                                             {pid}).ToInt32() > 0;
            if (!blnWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        watcher->Close();
        // The time ran out without a wait or an answer. The failure is recorded but the code goes
        // on, since the holder still has to let go before the request can be joined.
        if (IsPostgres() && !done && !blnWaiting) ADD_FAILURE() << "the request neither waited nor answered";
        // An error here, for example a deadlock that the server ends by failing the holder,
        // becomes a test failure instead of leaving the function. Leaving with the thread still
        // joinable would terminate the whole test program.
        try {
            if (finish) finish(*holder);
            holder->CommitTrans();
        } catch (const ComError& e) {
            ADD_FAILURE() << "the holder could not end its transaction: " << e.what();
            // The failed call may already have ended the transaction, so a rollback is tried only
            // while one is open. It also releases the locks the request may be waiting for.
            if (holder->InTransaction()) holder->RollbackTrans();
        }
        // The join has to come after the commit or rollback. Placed earlier, it would wait for a
        // request that itself waits for the holder.
        request.join();
        holder->Close();
        return page;
    }
    // Forum 1's edit form saved, titled "Saved", with template 1 and this
    // default room, while hold's rows are held.
    AdminPage SaveForumOneWhileHeld(const std::function<void(data::Connection&)>& hold, const std::string& defaultRoom) {
        return PostWhileHeld(hold, "QUERY=FORUMADM_SAVEFORUM",
                             {{"ID_FORUM", "1"},
                              {"TITLE", "Saved"},
                              {"ID_FORUM_STATUS", "2"},
                              {"ID_TEMPLATE", "1"},
                              {"DEFAULT_ROOM", defaultRoom}});
    }

    stdfs::path m_folder;
    stdfs::path m_upload;
    std::unique_ptr<test::TestDatabase> m_db;
};

// Order matters here: tests change fields by position, 0 for ID_FORUM and 5 for DEFAULT_ROOM. The
// id -1 asks for a new forum and default room -1 names no room. Status 4 is chosen because it
// stamps a close date on an existing forum but must not on a new one.
std::vector<std::pair<std::string, std::string>> NewForumFields(const std::string& title) {
    return {{"ID_FORUM", "-1"}, {"TITLE", title}, {"ID_FORUM_STATUS", "4"}, {"ID_TEMPLATE", "1"},
            {"MODERATOR", "mod@example.org"}, {"DEFAULT_ROOM", "-1"}, {"TRI", "3"}, {"SENSTRI", "0"}};
}

// Two forums and three rooms are loaded, so the save is expected to make forum 3 with room 4. One
// request has to leave the forum row, its first room, the row joining them and the folder on disk.
TEST_P(AdminRows, NewForumIsWholeAtOnce) {
    AdminPage page = SaveForum(NewForumFields("New <forum>"));
    ASSERT_EQ(Count("SELECT COUNT(*) FROM FORUM WHERE ID_FORUM = 3"), 1) << page.Body();
    // The title is stored as typed, with its angle brackets and without any escaping.
    EXPECT_EQ(Text("SELECT TITLE FROM FORUM WHERE ID_FORUM = 3"), "New <forum>");
    EXPECT_EQ(Text("SELECT MODERATOR FROM FORUM WHERE ID_FORUM = 3"), "mod@example.org");
    EXPECT_EQ(Text("SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM = 3"), "1");
    EXPECT_EQ(Text("SELECT DATE_CLOSE FROM FORUM WHERE ID_FORUM = 3"), "<null>");   // status 4, but new
    EXPECT_NE(Text("SELECT DATE_CREATION FROM FORUM WHERE ID_FORUM = 3"), "<null>");
    // The first room: a discussion room titled "Default Room", the default.
    EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 3"), "4");
    EXPECT_EQ(Text("SELECT TITLE FROM ROOM WHERE ID_ROOM = 4"), "Default Room");
    EXPECT_EQ(Text("SELECT ID_TYPE_ROOM FROM ROOM WHERE ID_ROOM = 4"), "1");
    EXPECT_EQ(Text("SELECT ID_FORUM FROM FORUM_ROOM WHERE ID_ROOM = 4"), "3");
    EXPECT_TRUE(stdfs::is_directory(Folder(3, 4)));
    // The answer selects the forum and reloads the list with its sort.
    EXPECT_NE(page.Body().find("Info.ID_FORUM.value = '3'"), std::string::npos);
    EXPECT_NE(page.Body().find("name='TRI' value='3'"), std::string::npos);
    // A new forum asks for the list to be reloaded, while the saves of an existing forum below
    // answer no.
    EXPECT_NE(page.Body().find("name=REFRESH value='yes'"), std::string::npos);
    EXPECT_EQ(page.Body().find("FIRSTROOM"), std::string::npos);

    // Saved again, the forum is changed, not made twice; status 4 stamps the day.
    auto again = NewForumFields("Renamed");
    // Position 0 is ID_FORUM, so this posts the same form for the forum just made.
    again[0].second = "3";
    SaveForum(again);
    // Two loaded forums and the one made above. A fourth would mean the second save inserted
    // instead of updating.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 3);
    EXPECT_NE(Text("SELECT DATE_CLOSE FROM FORUM WHERE ID_FORUM = 3"), "<null>");
}

TEST_P(AdminRows, SavesOfAnExistingForumWriteWhatTheFormSays) {
    // The changes replace fields of a complete base form by name, and a name that the base form
    // lacks is passed over without notice. The column is any SQL expression over the forum's row,
    // which lets a case test a date for presence or join two columns.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> changes;
        const char* column;
        const char* expected;
    };
    const Case cases[] = {
        {"status 4 stamps the close date", {{"ID_FORUM_STATUS", "4"}}, "CASE WHEN DATE_CLOSE IS NULL THEN 'no' ELSE 'yes' END", "yes"},
        {"another status clears it", {{"ID_FORUM_STATUS", "3"}}, "CASE WHEN DATE_CLOSE IS NULL THEN 'no' ELSE 'yes' END", "no"},
        {"no template", {{"ID_TEMPLATE", "-1"}}, "ID_TEMPLATE", "<null>"},
        {"default room -1 keeps it", {{"DEFAULT_ROOM", "-1"}}, "DEFAULT_ROOM", "1"},
        {"an empty default room keeps it", {{"DEFAULT_ROOM", ""}}, "DEFAULT_ROOM", "1"},
        {"a room of the forum", {{"DEFAULT_ROOM", "2"}}, "DEFAULT_ROOM", "2"},
        {"an empty moderator is none", {{"MODERATOR", ""}}, "MODERATOR", "<null>"},
        {"blanks are kept", {{"MODERATOR", "  "}, {"TITLE", "   "}}, "TITLE || MODERATOR", "     "},
        {"a title with quotes stays as typed", {{"TITLE", "say \"hi\" & 'bye'"}}, "TITLE", "say \"hi\" & 'bye'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same row, whatever the one before it stored. The status is
        // already 4 and the date NULL, so the first case also shows that the stamp does not depend
        // on the status changing.
        m_db->Run("UPDATE FORUM SET TITLE = 'Q&A', ID_FORUM_STATUS = 4, DEFAULT_ROOM = 1, ID_TEMPLATE = 1, "
                  "MODERATOR = 'm@x', DATE_CLOSE = NULL WHERE ID_FORUM = 1");
        std::vector<std::pair<std::string, std::string>> fields = {
            {"ID_FORUM", "1"}, {"TITLE", "Q&A"}, {"ID_FORUM_STATUS", "2"}, {"ID_TEMPLATE", "1"},
            {"MODERATOR", "m@x"}, {"DEFAULT_ROOM", "1"}};
        for (const auto& [name, value] : c.changes) {
            for (auto& field : fields) if (field.first == name) field.second = value;
        }
        AdminPage page = SaveForum(fields);
        // In the blanks case a title of three spaces and a moderator of two join to five. Trimming
        // either would shorten the text, and storing either as NULL would make the joined value
        // NULL.
        EXPECT_EQ(Text(std::string("SELECT ") + c.column + " FROM FORUM WHERE ID_FORUM = 1"), c.expected) << page.Body();
        EXPECT_NE(page.Body().find("name=REFRESH value='no'"), std::string::npos);
    }
}

// Each case spoils one field of an otherwise valid form and sends the title Changed with it, so a
// save that wrote part of the row before refusing would show. Room 3 exists but belongs to forum
// 2, which tells a check for the forum's own rooms from a check that the room merely exists.
TEST_P(AdminRows, SaveRefusesValuesThatNameNothingOfTheForum) {
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
        {"a room of another forum", {{"DEFAULT_ROOM", "3"}}},
        {"a room that does not exist", {{"DEFAULT_ROOM", "99"}}},
        {"a template that does not exist", {{"ID_TEMPLATE", "99"}}},
        {"a status that does not exist", {{"ID_FORUM_STATUS", "9"}}},
        {"a status that is no number", {{"ID_FORUM_STATUS", "two"}}},
        {"an id that is no number", {{"ID_FORUM", "1 OR 1=1"}}},
    };
    for (const auto& [name, changes] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::pair<std::string, std::string>> fields = {
            {"ID_FORUM", "1"}, {"TITLE", "Changed"}, {"ID_FORUM_STATUS", "2"}, {"ID_TEMPLATE", "1"}, {"DEFAULT_ROOM", "1"}};
        for (const auto& [field, value] : changes) {
            for (auto& f : fields) if (f.first == field) f.second = value;
        }
        AdminPage page = SaveForum(fields);
        // The expected label is picked by the words of the case's name: "no number" means label 1
        // and the rest expect 4. Rewording a name can therefore change what the case expects.
        EXPECT_TRUE(IsErrorPage(page, std::string(name).find("no number") != std::string::npos ? "1" : "4")) << page.Body();
        EXPECT_EQ(Text("SELECT TITLE FROM FORUM WHERE ID_FORUM = 1"), "Q&A");
        EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 1"), "1");
    }
    // A new forum cannot name a default room of its own yet.
    auto fields = NewForumFields("New");
    // Position 5 is DEFAULT_ROOM. Room 1 exists, but it is a room of forum 1.
    fields[5].second = "1";
    EXPECT_TRUE(IsErrorPage(SaveForum(fields), "4"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2);
}

// The form sends status 1 while 2 is stored, so a status that is still 2 afterwards proves that no
// other field was saved either. The answer sends the browser back to the edit form of the same
// forum.
TEST_P(AdminRows, AnEmptyTitleStoresNothingAndReopensTheForm) {
    AdminPage page = SaveForum({{"ID_FORUM", "1"}, {"TITLE", ""}, {"ID_FORUM_STATUS", "1"}, {"ID_TEMPLATE", "-1"}});
    EXPECT_NE(page.Body().find("t.QUERY.value = 'FORUMADM_AFFICHEFORUM'"), std::string::npos);
    EXPECT_NE(page.Body().find("t.ID_FORUM.value = '1'"), std::string::npos);
    EXPECT_EQ(Text("SELECT ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM = 1"), "2");
}

// Everything a handler would need is in the query string and the body is empty. The refusal
// therefore comes from the method and not from missing values, and the row counts confirm that
// nothing ran before the status was set.
TEST_P(AdminRows, ChangesComeOnlyFromAPost) {
    for (const std::string& query :
         {std::string("QUERY=FORUMADM_SAVEFORUM&ID_FORUM=-1&TITLE=x&ID_FORUM_STATUS=2&ID_TEMPLATE=-1"),
          std::string("QUERY=FORUMADM_DELFORUM&ID_FORUM=1"),
          std::string("QUERY=FORUMADM_SAVEROOM&ID_ROOM=-1&ID_FORUM=1&ID_TYPE_ROOM=1&TITLE=x"),
          std::string("QUERY=FORUMADM_DELROOM&ID_ROOM=1&ID_FORUM=1")}) {
        SCOPED_TRACE(query);
        AdminPage page = Run("GET", query, {});
        EXPECT_EQ(page.response->Status(), "405 Method Not Allowed");
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 3);
}

// The four saves race for the next forum id and the next room id, each through its own page
// object. Two that took the same number would show as a missing forum, a repeated default room or
// a missing folder.
TEST_P(AdminRows, ConcurrentNewForumsGetDistinctIdsAndFolders) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i] { SaveForum(NewForumFields("Concurrent " + std::to_string(i))); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2 + kThreads);
    // Counting distinct default rooms catches two forums that share one room, which a plain row
    // count would miss.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT DEFAULT_ROOM) FROM FORUM WHERE ID_FORUM > 2"), kThreads);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM_ROOM WHERE ID_FORUM > 2"), kThreads);
    // The ids are expected without gaps: with four threads, forums 3 to 6.
    for (int forum = 3; forum < 3 + kThreads; ++forum) {
        const int room = m_db->Scalar("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = " + std::to_string(forum)).ToInt32();
        EXPECT_TRUE(stdfs::is_directory(Folder(forum, room))) << forum;
    }
}

TEST_P(AdminRows, ANewForumThatCannotBeMadeWholeLeavesNothing) {
    // Its folder cannot be made: a file stands where the folder would go.
    test::WriteFile(Folder(3).string(), "in the way");
    AdminPage page = SaveForum(NewForumFields("Blocked"));
    // Label 3 is the folder error. The rows have to be gone as well, whichever of the two the
    // handler makes first.
    EXPECT_TRUE(IsErrorPage(page, "3")) << page.Body();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 3);
    // With the obstacle removed the next save gets past its folder step and fails at the rows
    // instead.
    stdfs::remove(Folder(3));

    // Its rows cannot all be stored: the folders made for it go again.
    FailOn("FORUM_ROOM", "INSERT");
    page = SaveForum(NewForumFields("Half"));
    // The folder could be made this time, so the answer is the save error 4 and not the folder
    // error 3.
    EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 3);
    EXPECT_FALSE(stdfs::exists(Folder(3)));
    // Nor can a room of an existing forum: no room row and no folder stay.
    page = Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "-1"}, {"ID_FORUM", "1"}, {"ID_TYPE_ROOM", "2"}, {"TITLE", "R"}});
    // The trigger on FORUM_ROOM is still in force, so this save fails where the new room is joined
    // to forum 1.
    EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 3);
    EXPECT_FALSE(stdfs::exists(Folder(1, 4)));
}

// Two forums of the same shape are stored and one is deleted. The other is the control: its row
// total and its file must come through unchanged.
TEST_P(AdminRows, DeletingAForumRemovesEveryRowAndFileOfItAndNothingElse) {
    AddShapedForum(10, 100);
    AddShapedForum(20, 200);
    const int64_t rows = RowsOfShape(20, 200);
    // Equal totals before the delete show that the ids of the two shapes do not overlap, so the
    // zero and the unchanged total below each speak for one forum.
    ASSERT_EQ(RowsOfShape(10, 100), rows);
    AdminPage page = Post("QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "10"}, {"TRI", "2"}, {"SENSTRI", "1"}});
    EXPECT_EQ(RowsOfShape(10, 100), 0) << page.Body();
    EXPECT_EQ(RowsOfShape(20, 200), rows);
    EXPECT_FALSE(stdfs::exists(Folder(10)));
    EXPECT_TRUE(stdfs::exists(Folder(20, 201) / "f.txt"));
    // The answer empties the selected forum, since the one that was selected no longer exists, and
    // passes the list's sort on.
    EXPECT_NE(page.Body().find("Info.ID_FORUM.value=''"), std::string::npos);
    EXPECT_NE(page.Body().find("name='TRI' value='2'"), std::string::npos);

    // A reused id inherits nothing: the next message takes 102 and has no attachment.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE = 101"), 0);
}

// The trigger stops the delete at the ROOM table, when rows of other tables may already be gone,
// so only a rollback brings the total back. The files must still be there too, which means a
// handler may not remove them until its rows are sure to go.
TEST_P(AdminRows, ADeleteThatFailsHalfwayLeavesRowsAndFiles) {
    AddShapedForum(10, 100);
    const int64_t rows = RowsOfShape(10, 100);
    FailOn("ROOM", "DELETE");
    AdminPage page = Post("QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "10"}});
    EXPECT_TRUE(IsErrorPage(page, "2")) << page.Body();
    EXPECT_EQ(RowsOfShape(10, 100), rows);
    EXPECT_TRUE(stdfs::exists(Folder(10, 100) / "a.txt"));

    // The same trigger is still in place, so deleting a single room meets the same failure, and it
    // is held to the same result.
    page = Post("QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "100"}, {"ID_FORUM", "10"}});
    EXPECT_TRUE(IsErrorPage(page, "2")) << page.Body();
    EXPECT_EQ(RowsOfShape(10, 100), rows);
    EXPECT_TRUE(stdfs::exists(Folder(10, 100) / "a.txt"));
}

// A read-only file is never deleted by a forum's or a room's delete, so its
// rows stay with it: the folder error, and nothing of the forum is gone.
TEST_P(AdminRows, AReadOnlyFileKeepsItsForumOrRoomWhole) {
    struct Case {
        const char* what;
        std::string query;
        std::vector<std::pair<std::string, std::string>> fields;
        // The one file made read-only for the case. For the forum delete it lies in the second
        // room, so a handler that removes files as it walks the folders would lose a.txt from the
        // first room before it met the lock.
        stdfs::path locked;
    };
    AddShapedForum(10, 100);
    const int64_t rows = RowsOfShape(10, 100);
    const Case cases[] = {
        {"forum, file deep in a room", "QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "10"}}, Folder(10, 101) / "f.txt"},
        {"room, its attachment", "QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "100"}, {"ID_FORUM", "10"}},
         Folder(10, 100) / "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On POSIX systems removing a file needs write permission on its folder and not on the
        // file. The system would let the delete through, so the refusal has to come from a check
        // of the file's own mode.
        stdfs::permissions(c.locked, stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
        const AdminPage page = Post(c.query, c.fields);
        EXPECT_TRUE(IsErrorPage(page, "3")) << page.Body();
        // Neither rows nor files may be partly gone, so the total and both files are checked
        // whichever of them was locked.
        EXPECT_EQ(RowsOfShape(10, 100), rows);
        EXPECT_TRUE(stdfs::exists(Folder(10, 100) / "a.txt"));
        EXPECT_TRUE(stdfs::exists(Folder(10, 101) / "f.txt"));
        // Unlocked again, so the next case meets only its own locked file and the last delete
        // finds none.
        stdfs::permissions(c.locked, stdfs::perms::owner_read | stdfs::perms::owner_write);
    }
    // Once writable again, the delete goes through.
    const AdminPage page = Post("QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "10"}});
    EXPECT_EQ(RowsOfShape(10, 100), 0) << page.Body();
    EXPECT_FALSE(stdfs::exists(Folder(10)));
}

// Only the folder exists and no row does. A delete that removed the folder without first finding
// the forum's row would be caught here.
TEST_P(AdminRows, DeletingAForumThatIsNotThereChangesNothing) {
    stdfs::create_directories(Folder(9));
    AdminPage page = Post("QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "9"}});
    EXPECT_TRUE(IsErrorPage(page, "2"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2);
    EXPECT_TRUE(stdfs::exists(Folder(9)));
}

// Covers three deletes in turn: a default room with another one left, the last room, and a room id
// that does not exist.
TEST_P(AdminRows, DeletingARoomRemovesItsContentsAndRepairsTheDefaultRoom) {
    AddShapedForum(10, 100);
    // The request names another forum: the room's own forum is repaired.
    AdminPage page = Post("QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "100"}, {"ID_FORUM", "1"}});
    EXPECT_NE(page.Body().find("FICHE.ID_FORUM.value='10'"), std::string::npos) << page.Body();
    // The default was room 100, the one deleted, so it moves to 101, the room that is left.
    EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 10"), "101");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (100, 101)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = 100"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE ID_ROOM = 100"), 0);
    // These two links belong to room 101. The delete may take only what hangs on room 100: its two
    // messages, the attachment link, its count row and its folder.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK IN (101, 102)"), 2);
    EXPECT_FALSE(stdfs::exists(Folder(10, 100)));
    EXPECT_TRUE(stdfs::exists(Folder(10, 101) / "f.txt"));
    // Forum 1 was named in the request but does not own the room, so its default must not move.
    EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 1"), "1");

    // The last room: no default is left.
    Post("QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "101"}, {"ID_FORUM", "10"}});
    EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 10"), "<null>");
    EXPECT_EQ(RowsOfShape(10, 100), 1);   // the forum row alone

    // A room that is not there only closes the window.
    page = Post("QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "555"}, {"ID_FORUM", "10"}});
    EXPECT_NE(page.Body().find("onload='window.close();'"), std::string::npos);
}

// A stored default counts only if it names a room that exists and belongs to the forum. Room 3 is
// a room of forum 2 and 77 is no room at all, so both are replaced as if there were no default,
// while room 2 is forum 1's own and stays.
TEST_P(AdminRows, ANewRoomBecomesTheDefaultOnlyWhenTheForumHasNone) {
    struct Case {
        const char* name;
        const char* storedDefault;
        const char* expected;   // "new" for the new room's id
    };
    const Case cases[] = {
        {"no default", "NULL", "new"},
        {"a default of another forum", "3", "new"},
        {"a deleted room", "77", "new"},
        {"a room of its own", "2", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored default is pasted in as SQL text, which is how the word NULL becomes a real
        // NULL. The rooms made by earlier cases stay in the forum, and only its default is set
        // anew.
        m_db->Run(std::string("UPDATE FORUM SET DEFAULT_ROOM = ") + c.storedDefault + " WHERE ID_FORUM = 1");
        AdminPage page =
            Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "-1"}, {"ID_FORUM", "1"}, {"ID_TYPE_ROOM", "2"}, {"TITLE", "Docs"}});
        // New ids rise, so the highest one is the room this request made. It also stands in for
        // "new" in the expected values.
        const std::string room = Text("SELECT MAX(ID_ROOM) FROM ROOM");
        EXPECT_EQ(Text("SELECT ID_FORUM FROM FORUM_ROOM WHERE ID_ROOM = " + room), "1") << page.Body();
        EXPECT_EQ(Text("SELECT ID_TYPE_ROOM FROM ROOM WHERE ID_ROOM = " + room), "2");
        EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 1"),
                  std::string(c.expected) == "new" ? room : std::string(c.expected));
        EXPECT_TRUE(stdfs::is_directory(Folder(1, std::stoi(room))));
        EXPECT_NE(page.Body().find("window.close();"), std::string::npos);
    }
}

TEST_P(AdminRows, RetitlingKeepsTypeAndForumAndTheFirstRoomRequestAnswersEmpty) {
    // Room 2 is a file room (type 2) of forum 1, and the form claims forum 2 and type 1. For an
    // existing room only the title is taken, and an empty title is stored as NULL.
    AdminPage page = Post("QUERY=FORUMADM_SAVEROOM",
                          {{"ID_ROOM", "2"}, {"ID_FORUM", "2"}, {"ID_TYPE_ROOM", "1"}, {"TITLE", ""}, {"POPUP", "YES"}});
    EXPECT_EQ(Text("SELECT TITLE FROM ROOM WHERE ID_ROOM = 2"), "<null>");
    EXPECT_EQ(Text("SELECT ID_TYPE_ROOM FROM ROOM WHERE ID_ROOM = 2"), "2");
    EXPECT_EQ(Text("SELECT ID_FORUM FROM FORUM_ROOM WHERE ID_ROOM = 2"), "1");
    // POPUP with the value YES gets an answer that does not close the window. The next request
    // sends it in lower case and gets the usual answer that fills in the forum.
    EXPECT_EQ(page.Body().find("window.close"), std::string::npos);

    // No ID_FORUM is sent this time, so the 1 in the answer has to come from the room's stored
    // forum.
    page = Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "2"}, {"TITLE", "Files again"}, {"POPUP", "yes"}});
    EXPECT_EQ(Text("SELECT TITLE FROM ROOM WHERE ID_ROOM = 2"), "Files again");
    EXPECT_NE(page.Body().find("FICHE.ID_FORUM.value='1'"), std::string::npos);

    // A room id that names no room makes a new room with the next id.
    Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "40"}, {"ID_FORUM", "2"}, {"ID_TYPE_ROOM", "1"}, {"TITLE", "New"}});
    // Three rooms are loaded, so the new one is 4. The 40 that was asked for is not used.
    EXPECT_EQ(Text("SELECT ID_FORUM FROM FORUM_ROOM WHERE ID_ROOM = 4"), "2");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM WHERE ID_ROOM = 40"), 0);
    // A new room of a forum or a type that does not exist is refused.
    EXPECT_TRUE(IsErrorPage(
        Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "-1"}, {"ID_FORUM", "99"}, {"ID_TYPE_ROOM", "1"}, {"TITLE", "x"}}), "4"));
    EXPECT_TRUE(IsErrorPage(
        Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "-1"}, {"ID_FORUM", "1"}, {"ID_TYPE_ROOM", "0"}, {"TITLE", "x"}}), "4"));
    // Three loaded rooms and the one made for forum 2. The two refused requests added none.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 4);
}

// A save and a delete of what it names never interleave: the delete holds
// its locks and has changed its rows, uncommitted, when the save arrives.
TEST_P(AdminRows, ASaveNamingATemplateBeingDeletedWaitsAndIsRefused) {
    // The form names template 1, which still exists for other connections until the holder
    // commits. A save that checked the template before its wait would accept it and store an id
    // that is gone a moment later.
    AdminPage page = SaveForumOneWhileHeld(
        [](data::Connection& c) {
            // The lock comes first, then the template goes and the forums that used it lose it,
            // all in one transaction that the save must wait out.
            c.LockForWriters("TEMPLATE");
            c.Execute("DELETE FROM TEMPLATE WHERE ID_TEMPLATE = 1");
            c.Execute("UPDATE FORUM SET ID_TEMPLATE = NULL WHERE ID_TEMPLATE = 1");
        },
        "1");
    EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
    // The NULL was written by the holder. A 1 here would mean the save had put the deleted
    // template back.
    EXPECT_EQ(Text("SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM = 1"), "<null>");
    EXPECT_EQ(Text("SELECT TITLE FROM FORUM WHERE ID_FORUM = 1"), "Q&A");
}

// Room 2 belongs to forum 1 but is not its default, so the holder needs no repair of the forum's
// row. The save has to look for the room after its wait: until the commit other connections still
// see room 2, and a check made earlier would store a default that names nothing.
TEST_P(AdminRows, ASaveNamingARoomBeingDeletedAsDefaultWaitsAndIsRefused) {
    AdminPage page = SaveForumOneWhileHeld(
        [](data::Connection& c) {
            c.LockForWriters("ROOM");
            c.Execute("DELETE FROM FORUM_ROOM WHERE ID_ROOM = 2");
            c.Execute("DELETE FROM ROOM WHERE ID_ROOM = 2");
        },
        "2");
    EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
    EXPECT_EQ(Text("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 1"), "1");
}

// The whole of forum 2 goes while a request to add a room to it waits. Let through too early, the
// request would leave a room joined to a forum that no longer exists.
TEST_P(AdminRows, ANewRoomOfAForumBeingDeletedWaitsAndIsRefused) {
    AdminPage page = PostWhileHeld(
        [](data::Connection& c) {
            c.LockForWriters("FORUM");
            c.Execute("DELETE FROM ROOM WHERE ID_ROOM = 3");
            c.Execute("DELETE FROM FORUM_ROOM WHERE ID_FORUM = 2");
            c.Execute("DELETE FROM FORUM WHERE ID_FORUM = 2");
        },
        "QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "-1"}, {"ID_FORUM", "2"}, {"ID_TYPE_ROOM", "1"}, {"TITLE", "Late"}});
    EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM_ROOM WHERE ID_FORUM = 2"), 0);
    // Three rooms were loaded and the holder deleted room 3, so two remain and the late room is
    // not among them.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 2);
    // The refused request may not leave a folder for the forum either.
    EXPECT_FALSE(stdfs::exists(Folder(2)));
}

// A post holds MESSAGE and then takes LINK for its attachment or entry. A
// room or forum delete waits for the post before it holds either, so the
// post's second lock never meets the delete (which would be a deadlock, and
// the server would end one of them), and the delete then takes the post's
// rows with the room.
TEST_P(AdminRows, RoomAndForumDeletesWaitForAPostBeforeTakingAnyOfItsLocks) {
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* gone;   // counts 0 after the delete
    };
    const Case cases[] = {
        {"room delete", "QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "1"}, {"ID_FORUM", "1"}},
         "SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = 1"},
        {"forum delete", "QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "2"}},
         "SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM = 3"},
    };
    // Raised before each use, so the cases work with 101 and 102. The same number serves as
    // message id and link id.
    int32_t lngMessage = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The room that receives the post: room 1 for the room delete, and room 3, the room of
        // forum 2, for the forum delete.
        const std::string room = std::string(c.name) == "room delete" ? "1" : "3";
        const std::string id = std::to_string(++lngMessage);
        AdminPage page = PostWhileHeld(
            [&](data::Connection& h) {
                // Only MESSAGE is locked at first, as in a post that has stored its text and not
                // yet reached its attachment.
                h.LockForWriters("MESSAGE");
                h.Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (" + id + ", " + id +
                          ", -1, 'in flight')");
                h.Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (" + room + ", " + id + ")");
            },
            c.query, c.fields,
            [&](data::Connection& h) {
                // Runs while the delete is already waiting. If the delete had taken LINK before it
                // began to wait, each side would now hold what the other needs, and the holder's
                // error would be reported by PostWhileHeld.
                h.LockForWriters("LINK");
                h.Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME) VALUES (" + id + ", -1, 'a.txt')");
                h.Execute("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (" + id + ", " + id + ")");
            });
        EXPECT_FALSE(IsErrorPage(page, "2")) << page.Body();
        EXPECT_EQ(Count(c.gone), 0);
        // The message, link and join row were committed after the delete request had started. They
        // can be gone only if the delete reads what the room contains after its wait and not
        // before.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE = " + id), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = " + id), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE = " + id), 0);
    }
}

// The form was opened while forum 1 used a template; that template was then
// deleted and another made. The new template has an id of its own, so the
// form names a template that is gone, and the save says so.
TEST_P(AdminRows, AFormOpenedBeforeItsTemplateWasDeletedAndAnotherMadeIsRefused) {
    Post("QUERY=TEMPLATE_SAVE", {{"ID_TEMPLATE", "-1"}, {"TITLE", "First"}, {"PATH", "first"}});
    // The template just saved has the highest id.
    const std::string used = Text("SELECT MAX(ID_TEMPLATE) FROM TEMPLATE");
    // The same form is posted twice without change, once while its template exists and once after
    // the template was deleted and another made.
    const std::vector<std::pair<std::string, std::string>> form = {
        {"ID_FORUM", "1"}, {"TITLE", "Q&A"}, {"ID_FORUM_STATUS", "2"}, {"ID_TEMPLATE", used}, {"DEFAULT_ROOM", "1"}};
    SaveForum(form);
    // The first save has to succeed, or the refusal at the end would prove nothing about the
    // deleted template.
    ASSERT_EQ(Text("SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM = 1"), used);

    Post("QUERY=TEMPLATE_DEL", {{"ID_TEMPLATE", used}});
    Post("QUERY=TEMPLATE_SAVE", {{"ID_TEMPLATE", "-1"}, {"TITLE", "Second"}, {"PATH", "second"}});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE = " + used), 0) << "the new template took the deleted id";

    AdminPage page = SaveForum(form);
    EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
    // Deleting the template cleared it from the forum, and the refused save did not write the old
    // id back.
    EXPECT_EQ(Text("SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM = 1"), "<null>");
}

// A forum's folder that its delete could not remove stays on disk; a forum
// made later never takes its id, so it never takes that folder or its files.
TEST_P(AdminRows, ANewForumNeverTakesTheFolderADeletedForumLeftBehind) {
    SaveForum(NewForumFields("Soon gone"));
    ASSERT_EQ(Count("SELECT COUNT(*) FROM FORUM WHERE ID_FORUM = 3"), 1);
    // Kept so that the leftover folder can be rebuilt under the exact room id, and so that the
    // next room's id can be compared with it.
    const int room = m_db->Scalar("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM = 3").ToInt32();
    Post("QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "3"}});
    ASSERT_EQ(Count("SELECT COUNT(*) FROM FORUM WHERE ID_FORUM = 3"), 0);
    // What a delete whose folder could not be removed leaves behind.
    stdfs::create_directories(Folder(3, room));
    // The file marks the folder as the old forum's. It must stay where it is and must not appear
    // below the new forum.
    test::WriteFile((Folder(3, room) / "left.txt").string(), "still public");

    AdminPage page = SaveForum(NewForumFields("Newer"));
    // Found by title, since the id is the very thing under test.
    const Variant made = m_db->Scalar("SELECT ID_FORUM FROM FORUM WHERE TITLE = 'Newer'");
    ASSERT_FALSE(made.IsEmpty()) << page.Body();
    // After the delete the highest stored ids are again 2 for forums and 3 for rooms. Taking the
    // highest plus one would give forum 3 and room 4 a second time, and with them the old folder,
    // so used ids have to be remembered beyond the life of their rows.
    EXPECT_GT(made.ToInt32(), 3);
    const int newRoom = m_db->Scalar("SELECT DEFAULT_ROOM FROM FORUM WHERE TITLE = 'Newer'").ToInt32();
    EXPECT_GT(newRoom, room);
    EXPECT_FALSE(stdfs::exists(Folder(made.ToInt32(), newRoom) / "left.txt"));
    EXPECT_TRUE(stdfs::exists(Folder(3, room) / "left.txt"));
}

// SQLite would store a text of any length; every engine refuses one longer
// than its column with the save's own error and keeps what was stored.
TEST_P(AdminRows, TextsLongerThanTheirColumnsAreRefusedAndTextsThatFitAreStored) {
    // One character past the limit of 250 that the texts below just meet.
    const std::string over(251, 'x');
    std::string fits;
    for (int i = 0; i < 250; ++i) fits += "\xC3\xA9";   // 250 characters, 500 bytes
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // Title and moderator of a forum and the title of a room are each tried on a new row and on an
    // existing one, because insert and update each have to apply the limit.
    const Case refused[] = {
        {"a new forum's title", "QUERY=FORUMADM_SAVEFORUM",
         {{"ID_FORUM", "-1"}, {"TITLE", over}, {"ID_FORUM_STATUS", "2"}, {"ID_TEMPLATE", "1"}, {"DEFAULT_ROOM", "-1"}}},
        {"a new forum's moderator", "QUERY=FORUMADM_SAVEFORUM",
         {{"ID_FORUM", "-1"}, {"TITLE", "T"}, {"ID_FORUM_STATUS", "2"}, {"MODERATOR", over + "@x"}, {"DEFAULT_ROOM", "-1"}}},
        {"a forum's title", "QUERY=FORUMADM_SAVEFORUM",
         {{"ID_FORUM", "1"}, {"TITLE", over}, {"ID_FORUM_STATUS", "2"}, {"ID_TEMPLATE", "1"}, {"DEFAULT_ROOM", "1"}}},
        {"a forum's moderator", "QUERY=FORUMADM_SAVEFORUM",
         {{"ID_FORUM", "1"}, {"TITLE", "Q&A"}, {"ID_FORUM_STATUS", "2"}, {"MODERATOR", over}, {"DEFAULT_ROOM", "1"}}},
        {"a new room's title", "QUERY=FORUMADM_SAVEROOM",
         {{"ID_ROOM", "-1"}, {"ID_FORUM", "1"}, {"ID_TYPE_ROOM", "1"}, {"TITLE", over}}},
        {"a room's title", "QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "1"}, {"TITLE", over}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        AdminPage page = Post(c.query, c.fields);
        EXPECT_TRUE(IsErrorPage(page, "4")) << page.Body();
        // The same checks follow each case: no row was added, and forum 1 and room 1 keep their
        // loaded texts, so nothing was cut to length and stored.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM FORUM"), 2);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM"), 3);
        EXPECT_EQ(Text("SELECT TITLE FROM FORUM WHERE ID_FORUM = 1"), "Q&A");
        EXPECT_EQ(Text("SELECT MODERATOR FROM FORUM WHERE ID_FORUM = 1"), "<null>");
        EXPECT_EQ(Text("SELECT TITLE FROM ROOM WHERE ID_ROOM = 1"), "Talk");
    }
    // Lengths count characters, not bytes.
    Post("QUERY=FORUMADM_SAVEFORUM",
         {{"ID_FORUM", "1"}, {"TITLE", fits}, {"ID_FORUM_STATUS", "2"}, {"MODERATOR", fits}, {"DEFAULT_ROOM", "1"}});
    // A limit counted in bytes would refuse this text, which is 500 bytes long. A cut at 250 bytes
    // would show as a difference.
    EXPECT_EQ(Text("SELECT TITLE FROM FORUM WHERE ID_FORUM = 1"), fits);
    EXPECT_EQ(Text("SELECT MODERATOR FROM FORUM WHERE ID_FORUM = 1"), fits);
    Post("QUERY=FORUMADM_SAVEROOM", {{"ID_ROOM", "1"}, {"TITLE", fits}});
    EXPECT_EQ(Text("SELECT TITLE FROM ROOM WHERE ID_ROOM = 1"), fits);
}

// Every test of the class runs once per engine, and the lambda puts the engine into the test's
// name, which then ends in /sqlite or /postgresql. GoogleTest accepts only letters, digits and
// underscores in such a suffix, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Engines, AdminRows, ::testing::Values(data::Engine::SQLite, data::Engine::PostgreSQL),
                         [](const auto& info) { return info.param == data::Engine::SQLite ? "sqlite" : "postgresql"; });

}  // namespace
}  // namespace tolva
