// The discussion room's controller page (QUERY "FORUM_MSG_PARAM") through the
// forum object on a real database: the forms that hold the room state, the
// toolbar buttons the server lets become active, the room selector and the
// encoding of everything the request brings.
#include <map>
#include <regex>

#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

using test::PageOptions;
using test::StartPage;

std::string HtmlDecode(std::string text) {
    // The ampersand comes last. "&amp;lt;" stands for the text "&lt;"; decoding "&amp;" first
    // would produce a new "&lt;" that the next pass turned into "<".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, c] : entities) {
        // The search goes on after the character just put in, so a produced "&" isn't read again:
        // "&amp;amp;" becomes "&amp;" and stays so.
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), c);
        }
    }
    return text;
}

// The hidden fields of a form the server wrote, in order, values decoded.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body, const std::string& form) {
    std::vector<std::pair<std::string, std::string>> fields;
    // The space after the name stops a form whose name merely begins the same way from matching. A
    // form that isn't found gives an empty list.
    const size_t start = body.find("<form name=" + form + " ");
    if (start == std::string::npos) return fields;
    const size_t end = body.find("</form>", start);
    const std::string text = body.substr(start, end - start);
    // The pattern follows the server's exact spelling, with the value in single quotes. A raw
    // single quote inside a value ends the match early, so a field with broken encoding drops out
    // of the list and the comparison fails.
    static const std::regex hidden("<input type=hidden name=(\\w+) value='([^']*)'>");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), hidden); it != std::sregex_iterator(); ++it) {
        fields.emplace_back((*it)[1], HtmlDecode((*it)[2]));
    }
    return fields;
}

// Loses the order, and of two fields with one name keeps the last. For a missing form the map is
// empty, so at() in the tests throws.
std::map<std::string, std::string> FieldMap(const std::string& body, const std::string& form) {
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : FormFields(body, form)) map[name] = value;
    return map;
}

bool Has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

class ParamFrame : public test::SampleForumTest {
protected:
    void SetUp() override {
        OpenSampleForum("msgparam");
    }
    struct Options {
        // Empty stands for the sample database; ErrorPages puts a path here that can't be opened.
        std::string connect;
        int16_t sortField = 3;
        int16_t sortOrder = 0;
        bool attachment = true;
    };
    // The settings must be in place before ShowForum writes the page. The given fields are
    // appended to the query as they stand, so callers percent-encode them.
    std::string Open(const std::string& fields, const Options& o) {
        PageOptions options;
        options.query = "QUERY=FORUM_MSG_PARAM&" + fields;
        auto page = StartPage(options);
        page.forum->ConnectString(o.connect.empty() ? m_db->ConnectString() : o.connect);
        page.forum->ImagesPath("/img");
        page.forum->DefaultSortField(o.sortField);
        page.forum->DefaultSortOrder(o.sortOrder);
        page.forum->EnableAttachment(o.attachment);
        page.forum->ShowForum();
        return page.Body();
    }
    std::string Open(const std::string& fields) { return Open(fields, Options{}); }
    // Renders the expected error page directly through ShowError, so tests can compare whole pages
    // without repeating the markup. The image path is the same as in Open because the two pages
    // must match exactly.
    std::string ErrorPage(const std::string& label) {
        auto page = StartPage(PageOptions{});
        page.forum->ImagesPath("/img");
        TolvaForumTestPeer::ShowError(*page.forum, page.forum->GetLabels()->Text(label));
        return page.Body();
    }
};

TEST_F(ParamFrame, FormsCarryTheRoomState) {
    const std::string body =
        Open("FORUM=1&ID_ROOM=1&ID_FORUM_STATUS=2&ID_AUTHOR=7&POPUP=YES&ACCESSMASK=0&TITRE=Q%26A&ID_MSG_PARENT=");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The lists are compared in order, so a moved or extra hidden field fails as well. TRI and
    // SENSTRI aren't in the request; their 3 and 0 are the defaults from Options. TITRE is sent
    // but appears in none of the three forms.
    EXPECT_EQ(FormFields(body, "FORMLIST"),
              (Fields{{"QUERY", "FORUM_MSG_LIST"}, {"CRITERIA", ""}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"},
                      {"POPUP", "YES"}, {"ACCESSMASK", "0"}, {"ID_MESSAGE", "-1"}, {"REFRESHFRAMES", ""},
                      {"INIT", "1"}}));
    EXPECT_EQ(FormFields(body, "Info"),
              (Fields{{"QUERY", "SET_ROOM"}, {"FORUM", "1"}, {"ID_ROOM", "1"}, {"ID_MSG_PARENT", ""},
                      {"ID_AUTHOR", "7"}, {"STATE", ""}, {"SENSTRI", "0"}, {"TRI", "3"}, {"POPUP", "YES"},
                      {"ACCESSMASK", "0"}, {"ID_FORUM_STATUS", "2"}}));
    EXPECT_EQ(FormFields(body, "FORMMENU"),
              (Fields{{"QUERY", "FORUM_MSG_LIST"}, {"ID_FORUM", "1"}, {"POPUP", "YES"}, {"ACCESSMASK", "0"},
                      {"ID_MESSAGE", "0"}, {"REFRESHFRAMES", ""}, {"PAGE", ""}, {"INIT", "1"}}));
    EXPECT_TRUE(Has(body, "<form name=FORMLIST method=POST action='/forum' target=FLIST"));
    EXPECT_TRUE(Has(body, "<form name=Info method=GET action='/forum'"));
    EXPECT_TRUE(Has(body, "<form name=FORMMENU method=POST action='/forum' target=FLIST"));
    EXPECT_TRUE(Has(body, "<input type=text name=CRITERIA size=16 maxlength=50>"));
    EXPECT_TRUE(Has(body, "onload=\"Init();\""));
    // The anti-double-click script sits between the two controller blocks.
    const size_t first = body.find("function EnvoyerMessage()");
    // A text that isn't found gives npos, the largest size_t, so a missing second or third marker
    // fails the comparison with the one after it.
    const size_t guard = body.find("function noMultiClick(str)");
    const size_t second = body.find("function Affiche_Barre(strTraitement)");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, guard);
    EXPECT_LT(guard, second);
    EXPECT_LT(second, body.find("</head>"));
    const std::string end = "</table>\r\n</form>\r\n</body>\r\n</html>\r\n";
    EXPECT_EQ(body.substr(body.size() - end.size()), end);
}

// TRI and SENSTRI from the request win when they read as integers; otherwise each falls back to
// its setting. The direction is reduced to 0 or 1: a request of 7 and a setting of -1 both give 1.
// With "&TRI=abc&SENSTRI=" and settings 2 and 1, the form carries 2 and 1.
TEST_F(ParamFrame, SortStartsFromTheSettingsOrTheRequest) {
    struct Case {
        std::string fields;
        int16_t field, order;
        std::string tri, senstri;
    };
    const Case cases[] = {
        {"", 3, 0, "3", "0"},
        {"", 2, 5, "2", "1"},   // any order but 0 is ascending
        {"", 1, -1, "1", "1"},
        {"", 4, 0, "4", "0"},   // outside the columns: no arrow in the browser, still carried
        {"&TRI=1&SENSTRI=1", 3, 0, "1", "1"},
        {"&TRI=2&SENSTRI=0", 3, 1, "2", "0"},
        {"&TRI=2&SENSTRI=7", 3, 0, "2", "1"},
        {"&TRI=abc&SENSTRI=", 2, 1, "2", "1"},   // unreadable: the settings
        {"&TRI=1.5&SENSTRI=x", 3, 0, "3", "0"},
        {"&TRI=%27%3Balert(1)", 3, 0, "3", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields + " field " + std::to_string(c.field) + " order " + std::to_string(c.order));
        Options o;
        o.sortField = c.field;
        o.sortOrder = c.order;
        const auto info = FieldMap(Open("FORUM=1&ID_ROOM=1&ACCESSMASK=0" + c.fields, o), "Info");
        EXPECT_EQ(info.at("TRI"), c.tri);
        EXPECT_EQ(info.at("SENSTRI"), c.senstri);
    }
}

// Which toolbar images the script can ever draw: an active image is written
// only for a button that may become active, Delete and Close only when they exist.
TEST_F(ParamFrame, ToolbarOffersWhatMaskStatusAndPopUpAllow) {
    struct Case {
        std::string mask;
        int status;
        std::string popup;
        bool newActive, replyActive, deleteExists, close;
    };
    const Case cases[] = {
        {"-2147483648", 2, "", false, false, false, false},
        {"536870912", 2, "", false, true, false, false},
        {"268435456", 2, "", true, true, true, false},
        {"0", 2, "", true, true, false, false},
        {"268435457", 2, "", true, true, false, false},
        {"", 2, "", false, false, false, false},
        {"junk", 2, "YES", false, false, false, true},
        {"268435456", 3, "", false, true, true, false},
        {"0", 3, "YES", false, true, false, true},
        {"0", 2, "yes", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask '" + c.mask + "' status " + std::to_string(c.status) + " popup '" + c.popup + "'");
        // The status is set in the forum's row while the request below always claims 2, so the
        // cases with status 3 show that the row decides. There mask 0 loses the new-message button
        // but keeps reply.
        m_db->Run("UPDATE FORUM SET ID_FORUM_STATUS=" + std::to_string(c.status) + " WHERE ID_FORUM=1");
        const std::string body = Open("FORUM=1&ID_ROOM=1&ID_FORUM_STATUS=2&ACCESSMASK=" + c.mask + "&POPUP=" + c.popup);
        EXPECT_EQ(Has(body, "/img/newmsga.gif"), c.newActive);
        EXPECT_EQ(Has(body, "/img/sendmsga.gif"), c.newActive);
        EXPECT_EQ(Has(body, "/img/repmsga.gif"), c.replyActive);
        // The inactive new-message image is required only when the button can't become active,
        // while the inactive send and reply images must be there in each case.
        EXPECT_TRUE(Has(body, "/img/newmsgd.gif") || c.newActive);
        EXPECT_TRUE(Has(body, "/img/sendmsgd.gif"));
        EXPECT_TRUE(Has(body, "/img/repmsgd.gif"));
        EXPECT_EQ(Has(body, "/img/deletea.gif"), c.deleteExists);
        EXPECT_EQ(Has(body, "/img/deleted.gif"), c.deleteExists);
        EXPECT_EQ(Has(body, "javascript:parent.FPARAM.Supprimer()"), c.deleteExists);
        EXPECT_EQ(Has(body, "/img/close.gif"), c.close);
        EXPECT_EQ(Has(body, "javascript: parent.close();"), c.close);
        // The status in Info is the forum's own, whatever the client said.
        EXPECT_EQ(FieldMap(body, "Info").at("ID_FORUM_STATUS"), std::to_string(c.status));
    }
}

// With attachments off only the part that reads FILENAME goes; ShowWaitPost itself must stay
// defined.
TEST_F(ParamFrame, WaitWindowOnlyWithAttachments) {
    Options o;
    EXPECT_TRUE(Has(Open("FORUM=1&ID_ROOM=1&ACCESSMASK=0", o), "Data.FILENAME"));
    o.attachment = false;
    const std::string body = Open("FORUM=1&ID_ROOM=1&ACCESSMASK=0", o);
    EXPECT_FALSE(Has(body, "FILENAME"));
    EXPECT_TRUE(Has(body, "function ShowWaitPost()"));
}

TEST_F(ParamFrame, RoomSelectorListsOnlyTheForumsRooms) {
    // The doubled quote is SQL escaping, so the stored title is A <b>"&'room. It holds the five
    // characters that need an HTML entity.
    m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (9, 'A <b>\"&''room', 1)");
    m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 9)");
    const std::string body = Open("FORUM=1&ID_ROOM=2&ACCESSMASK=0");
    const size_t start = body.find("<select name=ID_ROOM onchange=\"changeRoom();\">");
    ASSERT_NE(start, std::string::npos);
    const std::string select = body.substr(start, body.find("</select>", start) - start);
    // The rooms come in order of title, not of ID: 9, 2, 1. The selected one is the room from the
    // request, and the cut ends just before the closing select tag.
    EXPECT_EQ(select,
              "<select name=ID_ROOM onchange=\"changeRoom();\">\r\n"
              "<option value=\"9\">A &lt;b&gt;&quot;&amp;&#39;room</option>\r\n"
              "<option value=\"2\" selected>Files</option>\r\n"
              "<option value=\"1\">Talk</option>\r\n");
    EXPECT_FALSE(Has(body, "Elsewhere"));
}

TEST_F(ParamFrame, ErrorPages) {
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM) VALUES (6, 'No room', 2, NULL)");
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM) VALUES (7, 'Off', 1, 8)");
    m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (8, 'Off room', 1)");
    m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (7, 8)");
    // A room without its forum row lists nothing either.
    m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (10, 'Orphan', 1)");
    m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (11, 10)");
    // The folder "none" is not created, and SQLite doesn't create missing folders, so opening this
    // database fails.
    const std::string missingDb = "sqlite:" + (m_folder / "none" / "x.db").string();
    struct Case { std::string fields; std::string label; std::string connect; };
    // Three outcomes are told apart: label 1 when the database can't be opened, 13 when forum and
    // room don't belong together or don't exist, and 12 when the pair is valid but the forum has
    // status 1. Forum 7 needs its own room for that; without one it would end at 13.
    const Case cases[] = {
        {"FORUM=1&ID_ROOM=1", "1", missingDb},
        {"FORUM=99&ID_ROOM=1", "13", ""},
        {"FORUM=6&ID_ROOM=1", "13", ""},          // a forum without rooms
        {"ID_ROOM=1", "13", ""},                  // no forum counts as 0
        {"FORUM=abc&ID_ROOM=1", "13", ""},
        {"FORUM=1&ID_ROOM=3", "13", ""},          // a room of another forum
        {"FORUM=1", "13", ""},                    // room 0 is no room of the forum
        {"FORUM=1&ID_ROOM=77", "13", ""},
        {"FORUM=11&ID_ROOM=10", "13", ""},
        {"FORUM=7&ID_ROOM=8", "12", ""},          // an inactive forum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Options o;
        o.connect = c.connect;
        EXPECT_EQ(Open(c.fields + "&ACCESSMASK=0", o), ErrorPage(c.label));
    }
}

// Every request text lands in forms, script strings and attributes inside
// script strings: none can end its place; ids are integers.
TEST_F(ParamFrame, HostileRequestFieldsAreEncodedForTheirPlace) {
    const std::string hostile = "x'\"><script>alert(1)</script>\\\r\n";
    // The same text as above in percent-encoding, so the server receives exactly that text, line
    // break included, and the decoded fields can be compared with it.
    const std::string encoded = "x%27%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%5C%0D%0A";
    const std::string body = Open("FORUM=1&ID_ROOM=1&ID_AUTHOR=3%3Balert(1)&ID_FORUM_STATUS=%27&POPUP=" + encoded +
                                  "&ACCESSMASK=" + encoded + "&TRI=" + encoded + "&SENSTRI=" + encoded);
    EXPECT_FALSE(Has(body, "<script>alert")) << body;
    EXPECT_FALSE(Has(body, "alert(1)</script>"));
    for (const char* form : {"FORMLIST", "Info", "FORMMENU"}) {
        SCOPED_TRACE(form);
        const auto fields = FieldMap(body, form);
        // Equality after decoding shows that the text is encoded, not shortened or filtered.
        EXPECT_EQ(fields.at("POPUP"), hostile);
        EXPECT_EQ(fields.at("ACCESSMASK"), hostile);
    }
    const auto info = FieldMap(body, "Info");
    // The request sends "3;alert(1)". The leading 3 is not taken from it: a value that isn't an
    // integer as a whole counts as 0.
    EXPECT_EQ(info.at("ID_AUTHOR"), "0");
    EXPECT_EQ(info.at("TRI"), "3");
    EXPECT_EQ(info.at("SENSTRI"), "0");
    EXPECT_TRUE(Has(body, "document.Info.ID_AUTHOR.value = 0;"));
    // Quotes and the backslash get a backslash, angle brackets become \x3C and \x3E so that no
    // closing script tag can form, and the line break becomes the escapes \r\n.
    EXPECT_TRUE(Has(body, "document.Info.ACCESSMASK.value = 'x\\'\\\"\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E\\\\\\r\\n';"));
    // In the toolbar's forms the text is an attribute inside a script string.
    EXPECT_TRUE(Has(body, "name=\"ACCESSMASK\" value=\"x&#39;&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\\\\\\r\\n\""));
    // No line of the script is broken by the text.
    EXPECT_FALSE(Has(body, "\\\r\n';"));
}

TEST_F(ParamFrame, HostileSettingsAndScriptNameStayInTheirPlace) {
    PageOptions options;
    options.query = "QUERY=FORUM_MSG_PARAM&FORUM=1&ID_ROOM=1&ACCESSMASK=0";
    options.scriptName = "/f'o\"rum";
    auto page = StartPage(options);
    page.forum->ConnectString(m_db->ConnectString());
    page.forum->ImagesPath("/i'mg\"</script>");
    page.forum->Colors()->Set("TOOLBAR_BG", Variant("red'</script>"));
    page.forum->ShowForum();
    const std::string body = page.Body();
    // The image path and the colour both carry a closing script tag. Written raw at the end of a
    // single-quoted string, it would show up here followed by the quote.
    EXPECT_FALSE(Has(body, "</script>'")) << body;
    EXPECT_FALSE(Has(body, "i'mg"));
    EXPECT_FALSE(Has(body, "f'o"));
    // Both kinds of quote in the script name are encoded, so the same text holds in an attribute
    // delimited by single quotes and in one delimited by double quotes.
    EXPECT_TRUE(Has(body, "action='/f&#39;o&quot;rum'"));
    EXPECT_TRUE(Has(body, "action=\"/f&#39;o&quot;rum\""));
}

// Doesn't build on the sample forum fixture, so the test sets up its own database, folder and
// registry.
class ParamFramePostgres : public ::testing::Test {};

TEST_F(ParamFramePostgres, ListsRoomsAndStatus) {
    auto db = test::TestDatabase::Postgres();
    // Has to stand before the first use of db, which is dereferenced below.
    TOLVA_REQUIRE_PG(db);
    auto folder = test::MakeTempFolder("msgparam-pg");
    test::UseForumRegistry(folder, {}, false);
    test::LoadForumRows(*db);
    db->Run("UPDATE FORUM SET ID_FORUM_STATUS=3 WHERE ID_FORUM=1");
    PageOptions options;
    options.query = "QUERY=FORUM_MSG_PARAM&FORUM=1&ID_ROOM=1&ACCESSMASK=268435456";
    auto page = StartPage(options);
    page.forum->ConnectString(db->ConnectString());
    page.forum->ShowForum();
    const std::string body = page.Body();
    // The order by title has to match the SQLite one: Files, room 2, comes before Talk, room 1.
    EXPECT_TRUE(Has(body, "<option value=\"2\">Files</option>\r\n<option value=\"1\" selected>Talk</option>\r\n"));
    EXPECT_EQ(FieldMap(body, "Info").at("ID_FORUM_STATUS"), "3");
    // Status 3 comes from the updated row and takes away the new-message button, while the mask
    // still grants Delete.
    EXPECT_FALSE(Has(body, "newmsga.gif"));
    EXPECT_TRUE(Has(body, "deletea.gif"));
}

}  // namespace
}  // namespace tolva
