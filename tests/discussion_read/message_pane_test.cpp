// The reading pane: one message with author, date, attachment, subject and
// body, shown only within its own room and forum.
#include "tests/discussion_read/read_fixture.h"

namespace tolva::test {
namespace {

// Checks the HTML that the FORUM_MSG_DISPLAY query returns, on SQLite and on PostgreSQL. A test
// first writes users, messages and links through the fixture's own connection, then calls Pane,
// which builds a fresh page from the given settings, runs ShowForum and returns the body. The
// expectations look for exact pieces of markup, so spaces, quotes and line ends count. Rows and
// forum changes stay in the database for the rest of a test, so the order of its steps matters,
// while settings last for one request only.
class MessagePane : public ReadRoom {
protected:
    // The author is fixed at 1, so a test adds user 1 before it attaches. The name and type are
    // Variants so that a test can store NULL.
    void Attach(int message, int link, const Variant& fileName, const Variant& contentType) {
        m_connection->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILECONTENTTYPE) VALUES (?, 1, ?, ?)",
                              {Variant(int32_t(link)), fileName, contentType});
        m_connection->Execute("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (?, ?)",
                              {Variant(int32_t(message)), Variant(int32_t(link))});
    }
    // Compared as a whole page, so one changed byte fails the test. The script is in the head even
    // when no message is shown.
    static std::string MissingPage() {
        return "<html>\r\n<head>\r\n<style>A {text-decoration:none}</style>\r\n<script>\r\n"
               "function fdownload() {document.FDOWNLOAD.submit();}\r\n</script>\r\n</head>\r\n"
               "<body bgcolor='#E6E6E6'>\r\n</body>\r\n</html>\r\n";
    }
};

TEST_P(MessagePane, ShowsTheMessage) {
    User(1, "Ann", "Lee", Variant("ann@example.org"));
    // A null first name leaves its place empty but keeps the two joining spaces, giving "  Solo".
    // A null email gives plain black text in place of the mailto link.
    User(2, Variant::Null(), "Solo", Variant::Null());
    Thread(1, 1, "Hello <there>", "2024-03-04 05:06:07", "line one\r\nline two & more");
    // A subject of 250 characters must come out whole, unlike a long attachment name, which is
    // cut.
    Thread(2, 2, std::string(250, 'x'), "2024-03-05 05:06:07", "b");
    std::string body = Pane("ID_MESSAGE=1&ID_FORUM=1&ID_ROOM=1");
    EXPECT_TRUE(Has(body, "<a href='mailto:ann@example.org'><font face='helv,helvetica' size=1 color='#0000FF'>Ann  Lee</font></a>"))
        << body;
    EXPECT_TRUE(Has(body, "&nbsp;Author :&nbsp;"));
    // The date is written month first: 2024-03-04 becomes 03/04/2024.
    EXPECT_TRUE(Has(body, "color='black'>03/04/2024 05:06:07</font>"));
    EXPECT_TRUE(Has(body, "color='black'>Hello &lt;there&gt;</font>"));
    // The text is escaped, yet each CRLF becomes a real <br> tag and a newline.
    EXPECT_TRUE(Has(body, "line one<br>\nline two &amp; more"));
    // A message without an attachment still gets the form, with both file fields empty.
    EXPECT_TRUE(Has(body, "<form name=FDOWNLOAD method=POST action='/forum?QUERY=FORUM_DOWNLOAD'>\r\n" +
                              Hidden("CONTENTTYPE", "") + "\r\n" + Hidden("FILENAME", "") + "\r\n" +
                              Hidden("ID_ROOM", "1") + "\r\n" + Hidden("ID_FORUM", "1") + "\r\n</form>"));
    // The search includes the end of the link's attribute, because the script in the head also
    // contains the word fdownload.
    EXPECT_FALSE(Has(body, "fdownload();'>"));

    body = Pane("ID_MESSAGE=2&ID_FORUM=1&ID_ROOM=1");
    EXPECT_TRUE(Has(body, "color='black'>  Solo</font>"));
    EXPECT_TRUE(Has(body, std::string(250, 'x')));

    Settings raw;
    raw.htmlEncode = false;
    // With encoding off, the markup passes through unchanged but line ends still become <br>.
    body = Pane("ID_MESSAGE=1&ID_FORUM=1&ID_ROOM=1", raw);
    EXPECT_TRUE(Has(body, "Hello <there>"));
    EXPECT_TRUE(Has(body, "line one<br>\nline two & more"));
}

TEST_P(MessagePane, MissingAndForeignMessages) {
    User(1, "Ann", "Lee", Variant::Null(), "ann");
    User(2, "Bob", "Roe", Variant::Null(), "bob");
    Thread(1, 1, "here", "2024-03-04 05:06:07");
    Thread(2, 99, "no author row", "2024-03-04 05:06:07");
    Thread(3, 1, "elsewhere", "2024-03-04 05:06:07", "b", Variant::Null(), 3);
    Thread(4, 1, "waits", "2024-03-04 05:06:07", "b", Variant("N"));
    struct Case { std::string fields; std::string user; bool shown; };
    // A message shows only when its id, room and forum all agree: message 3 lies in room 3 of
    // forum 2, so either wrong pairing gives the empty page.
    const Case cases[] = {
        {"ID_MESSAGE=0&ID_FORUM=1&ID_ROOM=1", "", false},
        {"ID_MESSAGE=abc&ID_FORUM=1&ID_ROOM=1", "", false},
        {"ID_FORUM=1&ID_ROOM=1", "", false},
        {"ID_MESSAGE=1&ID_FORUM=1&ID_ROOM=1", "", true},
        {"ID_MESSAGE=2&ID_FORUM=1&ID_ROOM=1", "", false},      // author without a USERS row
        {"ID_MESSAGE=3&ID_FORUM=1&ID_ROOM=1", "", false},      // a message of another room
        {"ID_MESSAGE=3&ID_FORUM=1&ID_ROOM=3", "", false},      // a room of another forum
        {"ID_MESSAGE=3&ID_FORUM=2&ID_ROOM=3", "", true},
        {"ID_MESSAGE=1&ID_FORUM=x&ID_ROOM=1", "", false},
        {"ID_MESSAGE=4&ID_FORUM=1&ID_ROOM=1", "", true},       // no moderator: what waits is shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Settings s;
        s.username = c.user;
        const std::string body = Pane(c.fields, s);
        if (c.shown) {
            EXPECT_TRUE(Has(body, "<form name=FDOWNLOAD")) << body;
        } else {
            EXPECT_EQ(body, MissingPage());
        }
    }

    // This must follow the table, whose last case expects message 4 while the forum has no
    // moderator. Now only its author, ann, sees it: bob is a user but not the author, and nobody
    // has no row.
    Moderate(1);
    const std::pair<std::string, bool> viewers[] = {{"", false}, {"bob", false}, {"nobody", false}, {"ann", true}};
    for (const auto& [user, shown] : viewers) {
        SCOPED_TRACE(user);
        Settings s;
        s.username = user;
        const std::string body = Pane("ID_MESSAGE=4&ID_FORUM=1&ID_ROOM=1", s);
        EXPECT_EQ(Has(body, "waits"), shown);
    }
    // Kept for last, since an inactive forum answers with the error even for message 1.
    m_db->Run("UPDATE FORUM SET ID_FORUM_STATUS = 1 WHERE ID_FORUM = 1");
    EXPECT_TRUE(Has(Pane("ID_MESSAGE=1&ID_FORUM=1&ID_ROOM=1"), "Open Forum Error : This forum is inactive"));
}

TEST_P(MessagePane, AttachmentBySiteAndBrowser) {
    User(1, "Ann", "Lee", Variant::Null());
    Thread(1, 1, "with file", "2024-03-04 05:06:07");
    Thread(2, 1, "long name", "2024-03-04 05:06:07");
    Thread(3, 1, "hostile name", "2024-03-04 05:06:07");
    Attach(1, 1, Variant("a b.doc"), Variant("application/msword"));
    // 76 letters and ".txt" make 80 characters. The label shows the first 72 and "...", while the
    // link address and the hidden field keep the full name.
    const std::string longName = std::string(76, 'n') + ".txt";
    Attach(2, 2, Variant(longName), Variant::Null());
    Attach(3, 3, Variant("x'><script>alert(1)</script>.txt"), Variant("text/plain"));

    const std::string chrome = "Mozilla/5.0 Chrome/120";
    const std::string msie = "Mozilla/4.0 (compatible; MSIE 6.0)";
    struct Case { std::string upload; std::string agent; bool link; bool download; };
    // The upload path alone decides whether the name is a link. The agent alone decides the
    // download link, which is missing only for upper-case "MSIE"; the lower-case row gets both.
    const Case cases[] = {
        {"/TolvaForum/upload", msie, true, false},
        {"/TolvaForum/upload", chrome, true, true},
        {"C:\\upload", msie, false, false},
        {"C:\\upload", chrome, false, true},
        {"/TolvaForum/upload", "Mozilla/4.0 (compatible; msie 6.0)", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upload + " " + c.agent);
        Settings s;
        s.uploadPath = c.upload;
        s.userAgent = c.agent;
        const std::string body = Pane("ID_MESSAGE=1&ID_FORUM=1&ID_ROOM=1", s);
        EXPECT_EQ(Has(body, "<a href='/TolvaForum/upload/Forum1/Room1/a%20b.doc' target='NEW'><font face='helv,helvetica' size=1 color='#0000FF'>a b.doc</font></a>"),
                  c.link)
            << body;
        // The name appears either as a link or as plain black text, never both.
        EXPECT_EQ(Has(body, "color='black'>a b.doc</font>"), !c.link);
        EXPECT_EQ(Has(body, "<a href='javascript:fdownload();'><font face='helv,helvetica' size=1 color='#0000FF'> [Download file]</font></a>"),
                  c.download);
        // The form carries the type and name in each case, even where no download link is written.
        EXPECT_TRUE(Has(body, Hidden("CONTENTTYPE", "application/msword") + "\r\n" + Hidden("FILENAME", "a b.doc")));
    }

    const std::string body = Pane("ID_MESSAGE=2&ID_FORUM=1&ID_ROOM=1");
    EXPECT_TRUE(Has(body, ">" + std::string(72, 'n') + "...</font></a>"));
    EXPECT_TRUE(Has(body, Hidden("FILENAME", longName)));
    EXPECT_TRUE(Has(body, "/Room1/" + longName + "'"));

    const std::string hostile = Pane("ID_MESSAGE=3&ID_FORUM=1&ID_ROOM=1");
    EXPECT_FALSE(Has(hostile, "<script>alert")) << hostile;
    // The quote must be escaped too, or it would end the value attribute early.
    EXPECT_TRUE(Has(hostile, Hidden("FILENAME", "x&#39;&gt;&lt;script&gt;alert(1)&lt;/script&gt;.txt")));
}

TEST_P(MessagePane, DatabaseNotAvailable) {
    Settings gone;
    // The folder "missing" is not created, so SQLite cannot make the file. The PostgreSQL run uses
    // this same connect string.
    gone.connect = "sqlite:" + (m_folder / "missing" / "none.db").string();
    const std::string body = Pane("ID_MESSAGE=1&ID_FORUM=1&ID_ROOM=1", gone);
    EXPECT_TRUE(Has(body, "The DataBase is not available. Please, try later."));
    // Here the bare word is enough: unlike the page for a missing message, this one has no
    // download script either.
    EXPECT_FALSE(Has(body, "fdownload"));
}

// SetUp compares the value with "postgresql" and takes SQLite for any other text, so a misspelt
// name would quietly test SQLite twice.
INSTANTIATE_TEST_SUITE_P(Engines, MessagePane, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace tolva::test
