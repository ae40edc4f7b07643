// The detail pane of one entry: its fields, the download form, links only
// for harmless addresses, and what it shows of a waiting entry and of an
// entry outside the request's room.
#include "tests/library/library_fixture.h"

namespace tolva::library_test {
namespace {

using LinkDisplay = FileRoomTest;

Answer Pane(FileRoomTest& t, int id, const char* forum = "1", const char* room = "2",
            const std::function<void(TolvaForum&)>& setup = {}) {
    return t.Request("FORUM_LINK_DISPLAY", {{"ID_LINK", std::to_string(id)}, {"ID_FORUM", forum}, {"ID_ROOM", room}}, setup);
}

// The pane counts as empty when the download form is missing. An entry that is just a link has the
// form too, so this works for both kinds.
bool Empty(const Answer& a) { return a.body.find("FDOWNLOAD method") == std::string::npos; }

TEST_P(LinkDisplay, FileEntryShowsItsFieldsAndDownloadForm) {
    // The carriage return must come out as a line break and the tag as text; the file name mixes
    // characters that HTML and URLs treat differently.
    AddEntry(1, 10, "Two\rlines <b>", "it's #1 ?100%.txt");
    site->Db().Run("UPDATE LINK SET FILESIZE = 1025, FILECONTENTTYPE = 'text/plain' WHERE ID_LINK = 1");
    const Answer answer = Pane(*this, 1);
    EXPECT_NE(answer.body.find("Two<br>lines &lt;b&gt;"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("name=FILENAME value='it&#39;s #1 ?100%.txt'"), std::string::npos);
    // In a path a bare # would start a fragment and a bare ? a query, so they become %23 and %3F,
    // and the percent sign itself %25. The form value above needs just its apostrophe escaped.
    EXPECT_NE(answer.body.find("href='/TolvaForum/upload/Forum1/Room2/it%27s%20%231%20%3F100%25.txt' TARGET=NEW"),
              std::string::npos);
    EXPECT_NE(answer.body.find("javascript:fdownload();"), std::string::npos);
    EXPECT_NE(answer.body.find(">1</font>"), std::string::npos);   // 1025 bytes show 1 KB
    EXPECT_NE(answer.body.find("mailto:ann"), std::string::npos);
    // An old browser gets no download link.
    Call call;
    // Built by hand because Request has no parameter for server variables.
    call.multipart = false;
    call.fields = {{"QUERY", "FORUM_LINK_DISPLAY"}, {"ID_LINK", "1"}, {"ID_FORUM", "1"}, {"ID_ROOM", "2"}};
    call.serverVariables = {{"HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0)"}};
    const Answer old = site->Serve(call);
    EXPECT_EQ(old.body.find("fdownload();'"), std::string::npos);
    // The direct link to the file stays; just the script download is left out.
    EXPECT_NE(old.body.find("TARGET=NEW"), std::string::npos);
}

TEST_P(LinkDisplay, OnlyHarmlessAddressesBecomeLinks) {
    struct Case {
        const char* href;
        const char* link;   // the href written, or null for text only
    };
    // The fourth address keeps its blank and its quote as %20 and %22, so the quote cannot end the
    // attribute. The refused ones include capitals and blanks in front of the scheme.
    const Case cases[] = {
        {"https://example.test/a?b=1&c=d#e", "href=\"https://example.test/a?b=1&amp;c=d#e\" TARGET=NEW"},
        {"mailto:ann@example.test", "href=\"mailto:ann@example.test\""},
        {"docs/readme.html", "href=\"docs/readme.html\""},
        {"https://example.test/a b\"onclick=", "href=\"https://example.test/a%20b%22onclick=\""},
        {"javascript:alert(1)", nullptr},
        {"  JavaScript:alert(1)", nullptr},
        {"vbscript:x", nullptr},
        {"data:text/html,<script>alert(1)</script>", nullptr},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        AddEntry(++id, 10, "Link", "", c.href);
        const Answer answer = Pane(*this, id);
        EXPECT_EQ(answer.body.find("<script>alert"), std::string::npos);
        if (c.link) {
            EXPECT_NE(answer.body.find(c.link), std::string::npos) << answer.body;
        } else {
            // These entries have no file, so this text could come just from the address being
            // written as a link.
            EXPECT_EQ(answer.body.find("TARGET=NEW"), std::string::npos) << answer.body;
        }
    }
}

TEST_P(LinkDisplay, WaitingEntryOnlyForItsAuthorAndEntriesOnlyInTheirRoom) {
    site->AddUser(20, "bob", "bob@example.test");
    // N marks the entry as waiting. Entry 2 leaves the approval null and is shown below, even to a
    // user who is not its author.
    AddEntry(1, 10, "Ann's waiting file", "", "https://e.test", 2, "N");
    AddEntry(2, 20, "Bob's", "", "https://e.test");
    AddEntry(3, 10, "Talk room row", "", "https://e.test", 1);
    Moderate("mod@example.test");
    EXPECT_FALSE(Empty(Pane(*this, 1)));
    EXPECT_TRUE(Empty(Pane(*this, 1, "1", "2", [](TolvaForum& f) { f.USERNAME("bob"); })));
    EXPECT_TRUE(Empty(Pane(*this, 1, "1", "2", [](TolvaForum& f) { f.USERNAME(""); })));
    EXPECT_FALSE(Empty(Pane(*this, 2)));
    // Entry 2 lies in forum 1, room 2; the pairs give a wrong forum, a wrong room, and both wrong.
    for (const auto& [forum, room] : {std::pair{"2", "2"}, std::pair{"1", "1"}, std::pair{"2", "3"}}) {
        EXPECT_TRUE(Empty(Pane(*this, 2, forum, room)));
    }
    // The row does place entry 3 in room 1, but that is a discussion room, so the pane stays empty
    // there.
    EXPECT_TRUE(Empty(Pane(*this, 3, "1", "1")));
    for (int id : {0, -1, 99}) EXPECT_TRUE(Empty(Pane(*this, id)));
    // Entry 2 was shown further up with the same request, so the empty pane now comes from the
    // forum's status.
    site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS = 1 WHERE ID_FORUM = 1");
    EXPECT_TRUE(Empty(Pane(*this, 2)));
}

TEST_P(LinkDisplay, DownloadServesAnEntryOfTheRoom) {
    test::WriteFile((FileRoom() / "notes été.txt").string(), "the notes");
    AddEntry(1, 10, "Notes", "notes été.txt");
    // The accented name has to survive the url-encoded field and match the row and the file on
    // disk. The whole body is compared, so nothing may be added to the bytes.
    const Answer answer = Request("FORUM_DOWNLOAD", {{"ID_FORUM", "1"}, {"ID_ROOM", "2"}, {"FILENAME", "notes été.txt"}});
    EXPECT_EQ(answer.body, "the notes");
}

INSTANTIATE_TEST_SUITE_P(Engines, LinkDisplay, ::testing::ValuesIn(posting::Engines()));

}  // namespace
}  // namespace tolva::library_test
