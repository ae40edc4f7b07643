// The room selection: which room opens, and with which controller.
#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

using test::PageOptions;
using test::StartPage;

// Sends SET_ROOM requests to the forum and checks the page that comes back. That page is either a
// form that submits itself, carrying the chosen room and the QUERY of the next controller, or an
// error text without a form. SetUp adds rooms and forums for the edge cases to the sample
// database, and Select starts a fresh page for each request, so one case leaves no page state to
// the next.
class RoomSelection : public test::SampleForumTest {
protected:
    void SetUp() override {
        OpenSampleForum("setroom");
        // Room 4 has type 3 and room 5 has none. Both are tied to forum 1, so that the type alone
        // decides which controller they get.
        m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (4, 'Odd', 3)");
        m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (5, 'Untyped', NULL)");
        m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 4)");
        m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 5)");
        m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM) VALUES (6, 'No room', 2, NULL)");
        // Forum 7 has a default room that exists and is tied to it, which leaves its status 1 as
        // the reason for the refusal.
        m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM) VALUES (7, 'Off', 1, 8)");
        m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (8, 'Off room', 1)");
        m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (7, 8)");
    }
    // Builds the whole request from the given fields. An empty connect string stands for the
    // sample database; the refusal test passes an unreachable one.
    std::string Select(const std::string& fields, const std::string& connect = {}) {
        PageOptions options;
        options.query = "QUERY=SET_ROOM&" + fields;
        auto page = StartPage(options);
        page.forum->ConnectString(connect.empty() ? m_db->ConnectString() : connect);
        page.forum->ShowForum();
        return page.Body();
    }
};

// The value goes in as given, so a caller has to pass it already escaped for HTML.
std::string Field(const std::string& name, const std::string& value) {
    return "<input type=hidden name=" + name + " value='" + value + "'>\r\n";
}

TEST_F(RoomSelection, RoomAndController) {
    struct Case { std::string fields; std::string room; std::string status; std::string query; };
    // A missing, non-numeric or zero ID_ROOM falls back to the forum's default room 1. Rooms 2 and
    // 4 lead to the link controller, room 5 with its NULL type to the message controller.
    const Case cases[] = {
        {"FORUM=1&ID_MSG_PARENT=0&ID_AUTHOR=3", "1", "2", "FORUM_MSG_PARAM"},
        {"FORUM=1&ID_ROOM=abc&ID_AUTHOR=3", "1", "2", "FORUM_MSG_PARAM"},
        {"FORUM=1&ID_ROOM=0&ID_AUTHOR=3", "1", "2", "FORUM_MSG_PARAM"},
        {"FORUM=1&ID_ROOM=2&ID_AUTHOR=3", "2", "2", "FORUM_LINK_PARAM"},
        {"FORUM=1&ID_ROOM=4&ID_AUTHOR=3", "4", "2", "FORUM_LINK_PARAM"},
        {"FORUM=1&ID_ROOM=5&ID_AUTHOR=3", "5", "2", "FORUM_MSG_PARAM"},
        // The client's status is not trusted: the forum row's is written.
        {"FORUM=1&ID_ROOM=2&ID_FORUM_STATUS=3&ID_AUTHOR=3", "2", "2", "FORUM_LINK_PARAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string body = Select(c.fields);
        // The fields are matched as one run, so their order counts too. Fields the request lacks
        // are still written, with an empty value, and the ID_MSG_PARENT=0 of the first case also
        // comes back empty.
        EXPECT_NE(body.find("<form name=Info action='/forum'>\r\n" + Field("FORUM", "1") + Field("ID_ROOM", c.room) +
                            Field("ID_FORUM_STATUS", c.status) + Field("ID_MSG_PARENT", "") + Field("ID_AUTHOR", "3") +
                            Field("POPUP", "") + Field("ACCESSMASK", "") + Field("TITRE", "") +
                            Field("QUERY", c.query) + "</form>\r\n</BODY>\r\n</HTML>\r\n"),
                  std::string::npos)
            << body;
        // Searching backwards from position 0 can match nowhere but at the very start, so this
        // checks that the body begins with the submitting script.
        EXPECT_EQ(body.rfind("<html>\r\n<script>\r\nfunction init() {document.Info.submit();}\r\n</script>\r\n"
                             "<body bgcolor='#FFCC66' text='#FFCC66' onload=\"init();\"><form",
                             0),
                  0u);
    }
}

TEST_F(RoomSelection, Refusals) {
    // An unknown forum and a number that does not parse end like a forum without a default room.
    // Naming room 8 outright does not get past the inactive status of forum 7.
    const std::pair<const char*, const char*> cases[] = {
        {"FORUM=1&ID_ROOM=77", "This forum has neither files room, nor discussion room!"},
        {"FORUM=1&ID_ROOM=3", "This forum has neither files room, nor discussion room!"},
        {"FORUM=2&ID_ROOM=1", "This forum has neither files room, nor discussion room!"},
        {"FORUM=6", "No default room."},
        {"FORUM=99", "No default room."},
        {"FORUM=abc", "No default room."},
        {"FORUM=7", "Open Forum Error : This forum is inactive"},
        {"FORUM=7&ID_ROOM=8", "Open Forum Error : This forum is inactive"},
    };
    for (const auto& [fields, error] : cases) {
        SCOPED_TRACE(fields);
        const std::string body = Select(fields);
        EXPECT_NE(body.find(std::string("<strong>") + error + "</strong>"), std::string::npos) << body;
        // With no form on the page there is nothing to submit, so the browser stays on the error.
        EXPECT_EQ(body.find("<form"), std::string::npos);
    }
    const std::string down = Select("FORUM=1", "sqlite:" + (m_folder / "no" / "such.db").string());
    EXPECT_NE(down.find("The DataBase is not available. Please, try later."), std::string::npos);
}

TEST_F(RoomSelection, TextFieldsTravelUnchanged) {
    // The text is decoded from the URL and then escaped for HTML: %27 becomes an apostrophe and is
    // written as &#39;. Left bare, it would end the single-quoted value early.
    const std::string body = Select("FORUM=1&POPUP=YES&ACCESSMASK=268435456&TITRE=It%27s+%3Cme%3E+%26+%22you%22");
    EXPECT_NE(body.find(Field("POPUP", "YES") + Field("ACCESSMASK", "268435456") +
                        Field("TITRE", "It&#39;s &lt;me&gt; &amp; &quot;you&quot;")),
              std::string::npos)
        << body;
}

}  // namespace
}  // namespace tolva
