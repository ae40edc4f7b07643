// The shared helpers, the upload folder layout and the delete orders.
#include "tests/forum_shell/forum_fixture.h"

#include "platform/automation/error.h"

namespace tolva {
namespace {

using Peer = TolvaForumTestPeer;
using test::PageOptions;
using test::StartPage;

// Calls the forum's internal helpers directly through Peer, on a sample database and a temporary
// folder, and compares the returned rows, the page text and the files left on disk. SetUp starts
// one page, gives its forum the connect string and opens m_connection; the tests insert their rows
// over that same connection and pass it to the helpers that take one. Helpers without a connection
// argument depend on the forum's connect string instead, which some tests replace to make the
// database unreachable. DeleteOrders adds a message thread with stored files on top of this
// set-up.
class ForumHelpers : public test::SampleForumTest {
protected:
    void SetUp() override {
        OpenSampleForum("helpers");
        PageOptions options;
        options.webRoot = (m_folder / "web").string();
        // The alias key is the forum's default upload path, so that virtual path resolves into the
        // test's own folder. The layout and delete tests look for their files there.
        options.aliases = {{"/TolvaForum/upload", (m_folder / "upload").string()}};
        std::filesystem::create_directories(m_folder / "web");
        m_page = StartPage(options);
        // The connect string has to be set first: OpenConnection gets no other source for it, and
        // fills the still empty m_connection.
        m_page.forum->ConnectString(m_db->ConnectString());
        Peer::OpenConnection(*m_page.forum, m_connection);
    }
    void TearDown() override {
        // Googletest runs TearDown even when SetUp failed part way, and then m_connection may
        // still be null.
        if (m_connection) m_connection->Close();
    }
    TolvaForum& Forum() { return *m_page.forum; }
    test::Page m_page;
    data::ConnectionPtr m_connection;
};

TEST_F(ForumHelpers, NextIdTakesTheLargestPlusOneUnderTheLock) {
    // An empty table starts at 1, as there is no largest id to add to.
    EXPECT_EQ(Peer::NextId(Forum(), m_connection, "LINK", "ID_LINK"), 1);
    // NextId returns with its transaction still open, as checked below, so that the caller can
    // insert under it. This test inserts nothing with the id and has to end the transaction
    // itself.
    m_connection->RollbackTrans();
    for (int id : {1, 2, 7}) m_connection->Execute("INSERT INTO LINK (ID_LINK) VALUES (" + std::to_string(id) + ")");
    // The largest of 1, 2 and 7 decides: 7 + 1 = 8. The gap from 3 to 6 is not filled.
    EXPECT_EQ(Peer::NextId(Forum(), m_connection, "LINK", "ID_LINK"), 8);
    EXPECT_TRUE(m_connection->InTransaction());
    m_connection->RollbackTrans();
    // 2147483647 is the largest 32-bit signed id, so adding one no longer fits and must raise an
    // overflow error instead of wrapping to a negative id.
    m_connection->Execute("INSERT INTO LINK (ID_LINK) VALUES (2147483647)");
    try {
        Peer::NextId(Forum(), m_connection, "LINK", "ID_LINK");
        ADD_FAILURE() << "an id past the largest was given";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kErrOverflow);
    }
}

TEST_F(ForumHelpers, RowFieldSets) {
    m_connection->Execute("INSERT INTO USERS (ID_USER, USERNAME, LASTNAME, EMAIL) VALUES (4, 'ann', 'Smith', NULL)");
    // Message 10 is its own root and names no parent, so ID_MESSAGE_PARENT is NULL in the row read
    // back.
    m_connection->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, NOTIFICATION) "
                          "VALUES (10, 10, 4, 'Hello', 'Y')");
    m_connection->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF) VALUES (20, 4, 'http://x')");
    // Author 99 has no USERS row. This tells a message without an author apart from a message that
    // does not exist.
    m_connection->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (11, 11, 99, 'Orphan')");

    auto message = Peer::GetMessageFields(Forum(), m_connection, 10);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Text("SUBJECT"), "Hello");
    // A NULL column is still present in the field set and holds a null value; a row that does not
    // exist gives a null pointer for the whole set, as id 12 shows.
    EXPECT_TRUE(message->Item("ID_MESSAGE_PARENT").IsNull());
    EXPECT_EQ(Peer::GetMessageFields(Forum(), m_connection, 12), nullptr);

    // The kind is compared without regard to case. All three spellings look id 10 up as a message
    // and follow its ID_AUTHOR to user 4.
    for (const char* kind : {"MSG", "msg", "Msg"}) {
        auto author = Peer::GetAuthorFields(Forum(), m_connection, kind, 10);
        ASSERT_TRUE(author) << kind;
        EXPECT_EQ(author->Text("USERNAME"), "ann");
        EXPECT_TRUE(author->Item("EMAIL").IsNull());
        // The key list and its order are fixed: FIRSTNAME was never inserted and EMAIL is NULL,
        // yet both are listed.
        EXPECT_EQ(author->Keys(), (std::vector<std::string>{"ID_USER", "USERNAME", "LASTNAME", "FIRSTNAME", "EMAIL"}));
    }
    // A kind other than MSG, even an unknown word, is looked up as a link. Id 20 exists in LINK
    // and not in MESSAGE, so finding user 4 proves which table was read.
    for (const char* kind : {"LINK", "anything"}) {
        auto author = Peer::GetAuthorFields(Forum(), m_connection, kind, 20);
        ASSERT_TRUE(author) << kind;
        EXPECT_EQ(author->Item("ID_USER").ToInt32(), 4);
    }
    EXPECT_EQ(Peer::GetAuthorFields(Forum(), m_connection, "MSG", 11), nullptr);
    // The same id 20 asked for as a message finds nothing, so there is no fallback from one table
    // to the other.
    EXPECT_EQ(Peer::GetAuthorFields(Forum(), m_connection, "MSG", 20), nullptr);
}

TEST_F(ForumHelpers, NotificationFlag) {
    // The first member is an SQL literal with its own quotes, which lets NULL go in unquoted.
    // Empty text counts as on, while NULL and an N in either case count as off.
    const std::pair<const char*, bool> cases[] = {{"'Y'", true}, {"''", true}, {"'N'", false}, {"'n'", false}, {"NULL", false}};
    int id = 30;
    for (const auto& [value, expected] : cases) {
        m_connection->Execute("INSERT INTO MESSAGE (ID_MESSAGE, NOTIFICATION) VALUES (" + std::to_string(id) + ", " + value + ")");
        EXPECT_EQ(Peer::IsNotificationOn(Forum(), m_connection, id), expected) << value;
        ++id;
    }
    // A message that does not exist reads as off and raises no error.
    EXPECT_FALSE(Peer::IsNotificationOn(Forum(), m_connection, 999));
}

TEST_F(ForumHelpers, ModeratorTitleAndTemplate) {
    // Forums 3 to 5 each cover an edge: a NULL title with a blank before the moderator, an empty
    // moderator with a NULL template path, and a template path that already begins with a slash.
    m_connection->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, MODERATOR, ID_TEMPLATE) VALUES (3, NULL, ' mod@x', 2)");
    m_connection->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, MODERATOR, ID_TEMPLATE) VALUES (4, 'T', '', 3)");
    m_connection->Execute("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (2, 'Sub', 'sub/page')");
    m_connection->Execute("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (3, 'Null', NULL)");
    m_connection->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, ID_TEMPLATE) VALUES (5, 'Rooted', 4)");
    m_connection->Execute("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (4, 'Rooted', '/lead/page')");
    EXPECT_EQ(Peer::GetForumModerator(Forum(), m_connection, 1), "");
    EXPECT_EQ(Peer::GetForumModerator(Forum(), m_connection, 2), "");
    // The address comes back as stored, with its leading blank; a missing forum such as 99 gives
    // empty text, just like an empty moderator.
    EXPECT_EQ(Peer::GetForumModerator(Forum(), m_connection, 3), " mod@x");
    EXPECT_EQ(Peer::GetForumModerator(Forum(), m_connection, 4), "");
    EXPECT_EQ(Peer::GetForumModerator(Forum(), m_connection, 99), "");

    EXPECT_EQ(Peer::GetForumTitle(Forum(), 1), "Q&A");
    EXPECT_EQ(Peer::GetForumTitle(Forum(), 3), "");
    EXPECT_EQ(Peer::GetForumTitle(Forum(), 99), "");

    // A slash is put in front only where the path lacks one: 'sub/page' becomes "/sub/page" and
    // '/lead/page' stays. Forum 4 has a template whose path is NULL, which leaves the bare "/",
    // unlike forum 2, where the result is empty.
    EXPECT_EQ(Peer::GetTemplatePath(Forum(), 1), "/forum");
    EXPECT_EQ(Peer::GetTemplatePath(Forum(), 2), "");
    EXPECT_EQ(Peer::GetTemplatePath(Forum(), 3), "/sub/page");
    EXPECT_EQ(Peer::GetTemplatePath(Forum(), 4), "/");
    EXPECT_EQ(Peer::GetTemplatePath(Forum(), 5), "/lead/page");
    // None of the lookups so far may write to the page, not even for a missing forum. This has to
    // be checked before the next step, which does write an error.
    EXPECT_EQ(m_page.Body(), "");

    // SQLite creates a missing file but not a missing folder, so this open fails. The title lookup
    // takes no connection argument and therefore meets the new string, although m_connection is
    // still open.
    Forum().ConnectString("sqlite:" + (m_folder / "none" / "x.db").string());
    EXPECT_EQ(Peer::GetForumTitle(Forum(), 1), "");
    EXPECT_NE(m_page.Body().find("The DataBase is not available. Please, try later."), std::string::npos);
}

// Whichever handler finds the database gone answers with the label-1 page
// as 503 with Retry-After, so a proxy's health check sees it; other error
// pages keep their 200.
TEST_F(ForumHelpers, DatabaseNotAvailableIsAnsweredWith503) {
    const std::string gone = "sqlite:" + (m_folder / "none" / "x.db").string();
    const char* const queries[] = {
        "ID_FORUM=1",
        "QUERY=SET_ROOM&ID_FORUM=1&ID_ROOM=1",
        "QUERY=FORUM_MSG_PARAM&ID_FORUM=1&ID_ROOM=1",
        "QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1",
        "QUERY=FORUM_MSG_DISPLAY&ID_FORUM=1&ID_ROOM=1&ID_MESSAGE=1",
        "QUERY=FORUM_MSG_NEW&ID_FORUM=1&ID_ROOM=1",
        "QUERY=FORUM_LINK_PARAM&ID_FORUM=1&ID_ROOM=2",
        "QUERY=FORUM_LINK_LIST&ID_FORUM=1&ID_ROOM=2",
        "QUERY=FORUM_LINK_DISPLAY&ID_FORUM=1&ID_ROOM=2&ID_LINK=1",
        "QUERY=FORUM_LINK_NEW&ID_FORUM=1&ID_ROOM=2",
    };
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        test::PageOptions options;
        options.query = query;
        test::Page page = test::StartPage(options);
        page.forum->ConnectString(gone);
        page.forum->USERNAME("ann");
        // A handler may throw once the error page is written. The exception is dropped because the
        // checks below judge the response alone.
        try {
            page.forum->ShowForum();
        } catch (const std::exception&) {
        }
        EXPECT_NE(page.Body().find("The DataBase is not available. Please, try later."), std::string::npos)
            << page.Body();
        EXPECT_EQ(page.response->Status(), "503 Service Unavailable");
        bool blnRetryAfter = false;
        // The headers may come in any order, so the flag collects a match over all of them; name
        // and value must both fit on the same header.
        for (const auto& [name, value] : page.response->Headers()) blnRetryAfter |= name == "Retry-After" && value == "30";
        EXPECT_TRUE(blnRetryAfter);
    }
    // The counterpart: the same kind of page with an ordinary message, on the fixture's own
    // response, leaves the status alone.
    Peer::ShowError(Forum(), "Message");
    EXPECT_EQ(m_page.response->Status(), "200 OK");
}

TEST_F(ForumHelpers, ErrorPageAndNoMultiClickScript) {
    Peer::ShowError(Forum(), "Message");
    // The whole body is compared, CRLF line ends included, so a change to any byte of the markup
    // shows here.
    EXPECT_EQ(m_page.Body(),
              "<HTML>\r\n"
              "<BODY bgcolor='white' vlink=#0000FF>\r\n"
              "<table border='0' cellpadding='0' cellspacing='0' width='540' bgcolor='white'>\r\n"
              "<tr>\r\n"
              "<td width='430'><table cellpadding='0' cellspacing='0' border='0' width='550' bgcolor='#FFCC99'>\r\n"
              "<tr><td width='100%' bgcolor='#FFCC99'><img src='/TolvaForum/images/null.gif' width='4' height='1'>"
              "<font color='#CD3333' size='2' face='Arial'><strong>Information</strong></font>\r\n"
              "</td></tr>\r\n"
              "</table>\r\n"
              "</td>\r\n"
              "</tr>\r\n"
              "<tr><td>&nbsp;</td></tr>\r\n"
              "<tr><td bgcolor='white'><font color='#FF0000' size='2' face='Arial'><strong>Message</strong></font></td></tr>\r\n"
              "</table>\r\n"
              "</BODY>\r\n"
              "</HTML>\r\n");
    // The error page is still in the response body; without clearing it the next comparison would
    // see both outputs.
    m_page.response->Clear();
    Peer::WriteNoMultiClickScript(Forum());
    // The script's function returns the flag as it stood before the call: a first 'set' gives
    // false, a second one before the timer's 'release' gives true.
    EXPECT_EQ(m_page.Body(),
              "<SCRIPT>\r\nvar isClicked= false\r\nfunction noMultiClick(str)\r\n{\r\nvar isClickedTmp=isClicked\r\n"
              "if (str=='set') isClicked=true\r\nelse isClicked=false\r\n"
              "setTimeout(\"noMultiClick('release')\",1000);\r\nreturn isClickedTmp;}\r\n</SCRIPT>\r\n");
}

TEST_F(ForumHelpers, UploadFolderLayout) {
    const std::string upload = (m_folder / "upload").string();
    EXPECT_EQ(Peer::RoomFolderPath(Forum(), 12, 7), upload + "/Forum12/Room7");
    // The physical path starts from the folder the alias maps to, while the address below keeps
    // the virtual path and percent-encodes the blank as %20.
    EXPECT_EQ(Peer::StoredFilePath(Forum(), 12, 7, "a.doc").value(), upload + "/Forum12/Room7/a.doc");
    EXPECT_EQ(Peer::StoredFileAddress(Forum(), 12, 7, "a b.doc"), "/TolvaForum/upload/Forum12/Room7/a%20b.doc");
    // A stored name must be one plain file name. Empty text, dot names, either slash, a colon and
    // a control character are refused by both helpers: one returns no value, the other empty text.
    for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "c:x", "a\x01"}) {
        EXPECT_FALSE(Peer::StoredFilePath(Forum(), 12, 7, name).has_value()) << name;
        EXPECT_EQ(Peer::StoredFileAddress(Forum(), 12, 7, name), "") << name;
    }
    // A folder given without "/" is physical; "\" is read as "/".
    Forum().UploadPath("C:\\srv\\files");
    EXPECT_EQ(Peer::StoredFilePath(Forum(), 1, 2, "f.txt").value(), "C:/srv/files/Forum1/Room2/f.txt");
    // A physical folder has no web address, so the result is empty although the file name itself
    // is acceptable.
    EXPECT_EQ(Peer::StoredFileAddress(Forum(), 1, 2, "f.txt"), "");
}

// Gives the delete tests a four-message thread in room 1 of forum 1, with its rows and files in
// place. The base SetUp must run first, since the folder and the connection used here come from
// it.
class DeleteOrders : public ForumHelpers {
protected:
    void SetUp() override {
        ForumHelpers::SetUp();
        m_room = m_folder / "upload" / "Forum1" / "Room1";
        std::filesystem::create_directories(m_room);
        // Thread 1 -> 2 -> 3, and 4 beside; 2 and 4 carry attachments.
        for (const auto& [id, parent] : std::vector<std::pair<int, const char*>>{{1, "NULL"}, {2, "1"}, {3, "2"}, {4, "1"}}) {
            m_connection->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR) VALUES (" +
                                  std::to_string(id) + ", " + parent + ", 1, 1)");
            m_connection->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, " + std::to_string(id) + ")");
        }
        Attach(2, 20, "two.txt");
        Attach(4, 40, "four.txt");
    }
    // An attachment is three things that have to vanish together: the LINK row, the MESSAGE_LINK
    // row that ties it to its message, and the file in the room's folder.
    void Attach(int message, int link, const std::string& name) {
        m_connection->Execute("INSERT INTO LINK (ID_LINK, FILENAME) VALUES (" + std::to_string(link) + ", '" + name + "')");
        m_connection->Execute("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (" + std::to_string(message) + ", " +
                              std::to_string(link) + ")");
        test::WriteFile((m_room / name).string(), "x");
    }
    int64_t Count(const std::string& table) { return m_db->Count("SELECT COUNT(*) FROM " + table); }
    std::filesystem::path m_room;
};

TEST_F(DeleteOrders, MessageWithRepliesLeavesNothingBehind) {
    // Starting at root 1 the delete must reach 2 and 4 directly and 3 through 2, and take links 20
    // and 40 along.
    EXPECT_TRUE(Peer::DeleteMessageWithReplies(Forum(), m_connection, 1));
    for (const char* table : {"MESSAGE", "ROOM_MESSAGE", "MESSAGE_LINK", "LINK"}) EXPECT_EQ(Count(table), 0) << table;
    EXPECT_FALSE(std::filesystem::exists(m_room / "two.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_room / "four.txt"));
}

TEST_F(DeleteOrders, ReplyLoopIsWalkedOnce) {
    // Message 1 now hangs under 3, which closes the ring 1, 2, 3. Starting at 2 the walk meets 3,
    // then 1, then 4 and 2 again; it must not follow 2 a second time, or it would never end.
    m_connection->Execute("UPDATE MESSAGE SET ID_MESSAGE_PARENT = 3 WHERE ID_MESSAGE = 1");
    EXPECT_TRUE(Peer::DeleteMessageWithReplies(Forum(), m_connection, 2));
    EXPECT_EQ(Count("MESSAGE"), 0);
}

TEST_F(DeleteOrders, FileRoomEntry) {
    std::filesystem::create_directories(m_folder / "upload" / "Forum1" / "Room2");
    m_connection->Execute("INSERT INTO LINK (ID_LINK, FILENAME) VALUES (50, 'entry.pdf')");
    m_connection->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 50)");
    // Seen from Forum1/Room2 this name climbs two levels to upload/escape.txt, where a real file
    // is placed below.
    m_connection->Execute("INSERT INTO LINK (ID_LINK, FILENAME) VALUES (51, '../../escape.txt')");
    m_connection->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 51)");
    test::WriteFile((m_folder / "upload" / "Forum1" / "Room2" / "entry.pdf").string(), "pdf");
    test::WriteFile((m_folder / "upload" / "escape.txt").string(), "keep");

    EXPECT_TRUE(Peer::DeleteLinkEntry(Forum(), m_connection, 50));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "upload" / "Forum1" / "Room2" / "entry.pdf"));
    // The rows of entry 51 are deleted and the call succeeds, but the file outside the room's
    // folder stays.
    EXPECT_TRUE(Peer::DeleteLinkEntry(Forum(), m_connection, 51));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "upload" / "escape.txt"));
    EXPECT_EQ(Count("ROOM_LINK"), 0);
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK >= 50"), 0);
}

}  // namespace
}  // namespace tolva
