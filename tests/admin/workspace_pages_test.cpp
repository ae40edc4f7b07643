// The pages of the forum workspace as the browser gets them: the list's
// filters and sorts, hostile texts kept as text in every place, the
// controller's settings, the preview redirect and the room form.
#include "tests/admin/admin_fixture.h"

namespace tolva {
namespace {

using test::AdminPage;

// Each test gets its own fixture object and a new SetUp, so a test may rewrite or even drop tables
// without touching the next one. Requests within one test share m_db, so a later page sees what
// earlier SQL changed.
class AdminPages : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("admin-pages");
        test::UseAdminRegistry(m_folder, {}, false);
        m_db = test::TestDatabase::Sqlite(m_folder);
        // The tests lean on these rows: forum 1 is "Q&A" and uses template 1, forum 2 is "Other
        // forum" and has no template. Changing them changes the id orders and page texts expected
        // below.
        test::LoadForumRows(*m_db);
    }
    // The connection string has to be set before ShowForumAdm, because that call answers the whole
    // request; the returned page then holds the finished body.
    AdminPage Get(const std::string& query) {
        AdminPage page = test::StartAdminGet(query);
        page.adm->ConnectString(m_db->ConnectString());
        page.adm->ShowForumAdm();
        return page;
    }
    // The forum ids of the list's rows, in their order.
    std::string ListedIds(const std::string& query) {
        const std::string body = Get("QUERY=FORUMADM_LISTE&" + query).Body();
        std::string ids;
        for (size_t at = body.find("dispFiche('"); at != std::string::npos; at = body.find("dispFiche('", at + 1)) {
            // The searched text is 11 characters long, so start is the first character of the
            // argument. For dispFiche('12') the id is what lies between start and the next quote,
            // "12".
            const size_t start = at + 11;
            // Calls that are not rows are passed over: an empty argument here, and below anything
            // with a character other than a digit, so -1 would not count as a listed forum.
            if (body.compare(start, 2, "' ") == 0 || body[start] == '\'') continue;
            const std::string id = body.substr(start, body.find('\'', start) - start);
            if (id.find_first_not_of("0123456789") != std::string::npos) continue;
            ids += (ids.empty() ? "" : ",") + id;
        }
        return ids;
    }
    std::filesystem::path m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

TEST_F(AdminPages, ListFiltersByStatusAndTitle) {
    // The doubled quote is SQL escaping, so the stored title is l'eau 100%. It sorts after "Other
    // forum" and "Q&A" only because the order goes by character code: capital O and Q come before
    // small l. That gives 2,1,3.
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DATE_CREATION) VALUES (3, 'l''eau 100%', 3, '2024-01-05')");
    // Forum 4 has a status that the list cannot name, and it appears in none of the expected
    // lists, not even the unfiltered ones.
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS) VALUES (4, 'No status', 77)");
    // A missing, empty, blank or -1 status means no filter, while a status that is no number lists
    // nothing. In Q_A the underscore stands for one character and so finds "Q&A". The last
    // criterion decodes to a quote followed by an OR condition; it is searched for as plain text
    // and matches no title. An empty expectation says only that no row was listed, whatever
    // message the page shows.
    const std::pair<const char*, const char*> cases[] = {
        {"", "2,1,3"},
        {"ID_FORUM_STATUS=", "2,1,3"},
        {"ID_FORUM_STATUS=%20%20", "2,1,3"},
        {"ID_FORUM_STATUS=-1", "2,1,3"},
        {"ID_FORUM_STATUS=3", "3"},
        {"ID_FORUM_STATUS=abc", ""},
        {"CRITERE=l%27eau", "3"},
        {"CRITERE=100%25", "3"},
        {"CRITERE=Q_A", "1"},
        {"CRITERE=%27%20OR%20%271%27%3D%271", ""},
    };
    for (const auto& [query, ids] : cases) {
        EXPECT_EQ(ListedIds(std::string("TRI=1&SENSTRI=1&") + query), ids) << query;
    }
    // The count given to the headers is the count after the filters.
    EXPECT_NE(Get("QUERY=FORUMADM_LISTE&ID_FORUM_STATUS=3").Body().find("Affiche_Entete(1)"), std::string::npos);
}

TEST_F(AdminPages, ListSortsByEachColumnBothWays) {
    // With these dates and the status below, forum 2 comes first in ascending order for title,
    // date and status name alike; SENSTRI=1 is ascending and 0 descending. Status is sorted by its
    // text, not its number: forum 2 has the number 3 but its text begins with C.
    m_db->Run("UPDATE FORUM SET DATE_CREATION = '2024-02-01' WHERE ID_FORUM = 1");
    m_db->Run("UPDATE FORUM SET DATE_CREATION = '2024-01-01', ID_FORUM_STATUS = 3 WHERE ID_FORUM = 2");
    const std::pair<const char*, const char*> cases[] = {
        {"TRI=1&SENSTRI=1", "2,1"},   // "Other forum" before "Q&A"
        {"TRI=1&SENSTRI=0", "1,2"},
        {"TRI=2&SENSTRI=1", "2,1"},
        {"TRI=2&SENSTRI=0", "1,2"},
        {"TRI=3&SENSTRI=1", "2,1"},   // "Closed to new posts" before "Open"
        {"TRI=3&SENSTRI=0", "1,2"},
        {"TRI=x&SENSTRI=y", "2,1"},   // not numbers: title ascending
    };
    for (const auto& [query, ids] : cases) EXPECT_EQ(ListedIds(query), ids) << query;
}

TEST_F(AdminPages, ListNamesTheEmptyAndTheFailedCaseApart) {
    AdminPage empty = Get("QUERY=FORUMADM_LISTE&CRITERE=nothing&REFRESH=no");
    EXPECT_NE(empty.Body().find("No entry to show."), std::string::npos);
    EXPECT_NE(empty.Body().find("Affiche_Entete(0)"), std::string::npos);
    // The list needs this table, so dropping it makes the query itself fail. It must come after
    // the empty case, since no list can be read from this database afterwards.
    m_db->Run("DROP TABLE FORUM_STATUS");
    AdminPage failed = Get("QUERY=FORUMADM_LISTE");
    EXPECT_NE(failed.Body().find("<b>The DataBase is not available. Please try later.</b>"), std::string::npos);
    EXPECT_EQ(failed.Body().find("No entry to show."), std::string::npos);
}

TEST_F(AdminPages, HostileTextsStayTextInEveryPlace) {
    const std::string hostile = "x'\"><script>alert(1)</script>";
    // Quotes are doubled for SQL, so the stored title is fx'"> followed by the script element. The
    // other fields start with m, r, t or p, which shows in a failing body which text got through.
    m_db->Run("UPDATE FORUM SET TITLE = 'f" + std::string("x''\"><script>alert(1)</script>") +
              "', MODERATOR = 'm''\"><script>alert(1)</script>' WHERE ID_FORUM = 1");
    m_db->Run("UPDATE ROOM SET TITLE = 'r''\"><script>alert(1)</script>' WHERE ID_ROOM = 1");
    m_db->Run("UPDATE TEMPLATE SET TITLE = 't''\"><script>alert(1)</script>', PATH = 'p''\"><script>' WHERE ID_TEMPLATE = 1");
    for (const std::string& query :
         {std::string("QUERY=FORUMADM_LISTE"), std::string("QUERY=FORUMADM_AFFICHEFORUM&ID_FORUM=1"),
          std::string("QUERY=FORUMADM_SEARCH&CRITERE=x%27%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E&TRI=%27%3E%3Cscript%3E"),
          std::string("QUERY=FORUMADM_LISTE&TRI=%27%3E%3Cscript%3E&SENSTRI=%22%3E%3Cscript%3E"),
          std::string("QUERY=FORUMADM_AFFICHEROOM&TYPE=MODIF&ID_ROOM=1&ID_FORUM=1")}) {
        SCOPED_TRACE(query);
        const std::string body = Get(query).Body();
        // The search is exact, so a bare lower-case script tag of the page's own would fail here
        // too; the page's scripts must open with attributes or another letter case.
        EXPECT_EQ(body.find("<script>"), std::string::npos) << body;
        // Only the forum title and the search criterion contain x before the quote, so this check
        // watches those two for a quote that ends its attribute. The check above covers every
        // text.
        EXPECT_EQ(body.find("x'\"><"), std::string::npos);
    }
    // The form keeps the typed quote: encoded, never rewritten to an apostrophe.
    const std::string form = Get("QUERY=FORUMADM_AFFICHEFORUM&ID_FORUM=1").Body();
    EXPECT_NE(form.find("value=\"fx&#39;&quot;&gt;&lt;script&gt;"), std::string::npos) << form;
}

// A colour that a hosting page sets is written into the lists' and the
// toolbar's style sheets with the characters a colour is written with only:
// it cannot end its rule or add one.
TEST_F(AdminPages, ColourSettingsCannotAddStyleRules) {
    const std::string hostile = "red;background:url(x)} .msgunselected {display:none";
    for (const char* query : {"QUERY=FORUMADM_LISTE", "QUERY=TEMPLATE_LISTE", "QUERY=FORUMADM_PARAM", "QUERY=TEMPLATE_PARAM"}) {
        SCOPED_TRACE(query);
        AdminPage page = test::StartAdminGet(query);
        page.adm->ConnectString(m_db->ConnectString());
        // All six keys are set on every page, so whichever of them a page writes carries the
        // hostile value. They must be set before ShowForumAdm writes the style sheet.
        for (const char* key : {"FILELIST_DESC_SELECTED_FONT", "FILELIST_DESC_FONT", "TOOLBAR_LINK_ENABLE",
                                "TOOLBAR_LINK_VISITED", "TOOLBAR_LINK_HOVER", "TOOLBAR_LINK_ACTIVE"}) {
            page.adm->Colors()->Set(key, Variant(hostile));
        }
        page.adm->ShowForumAdm();
        const std::string body = page.Body();
        // The letters stay and the punctuation and spaces go: "red;background:url(x)" becomes
        // "redbackgroundurlx". What is left is one meaningless word inside the same declaration,
        // with no semicolon or brace to end it.
        EXPECT_NE(body.find("color: redbackgroundurlxmsgunselecteddisplaynone;"), std::string::npos) << body;
        EXPECT_EQ(body.find("url(x)"), std::string::npos);
        EXPECT_EQ(body.find("{display:none"), std::string::npos);
    }
}

TEST_F(AdminPages, ListCutsLongTitlesByCharacters) {
    const std::string fifty(50, 'a');
    std::string accented;
    // An accented letter takes two bytes in UTF-8, so this title has 51 characters but 102 bytes,
    // one character over the limit of 50.
    for (int i = 0; i < 51; ++i) accented += "é";
    m_db->Run("UPDATE FORUM SET TITLE = '" + fifty + "' WHERE ID_FORUM = 1");
    m_db->Run("UPDATE FORUM SET TITLE = '" + accented + "' WHERE ID_FORUM = 2");
    const std::string body = Get("QUERY=FORUMADM_LISTE").Body();
    EXPECT_NE(body.find(">" + fifty + "<"), std::string::npos);
    // A title that is too long keeps 47 characters and gets three dots, 50 in all. substr counts
    // bytes, hence 47 * 2 = 94; cutting at an odd byte would split a letter.
    EXPECT_NE(body.find(">" + accented.substr(0, 47 * 2) + "...<"), std::string::npos);
}

TEST_F(AdminPages, ControllerKeepsTheDefaultSortInRange) {
    // Field and order are checked apart from the query string, which names no sort here. Out of
    // range values such as 7 and 2, or -1 and -1, both fall back to 1, while 0 is a valid order
    // and must not be taken for a missing one.
    const struct {
        int16_t field, order;
        const char* tri;
        const char* sens;
    } cases[] = {{1, 1, "1", "1"}, {3, 0, "3", "0"}, {7, 2, "1", "1"}, {-1, -1, "1", "1"}, {2, 0, "2", "0"}};
    for (const auto& c : cases) {
        AdminPage page = test::StartAdminGet("QUERY=FORUMADM_PARAM");
        page.adm->DefaultSortField(c.field);
        page.adm->DefaultSortOrder(c.order);
        page.adm->ShowForumAdm();
        EXPECT_NE(page.Body().find(std::string("name='TRI' value='") + c.tri + "'"), std::string::npos) << c.field;
        EXPECT_NE(page.Body().find(std::string("name='SENSTRI' value='") + c.sens + "'"), std::string::npos) << c.order;
    }
    // This page is answered without a connection string, as are those in the loop: the controller
    // does not need the database.
    AdminPage page = test::StartAdminGet("QUERY=FORUMADM_PARAM");
    page.adm->ShowForumAdm();
    // Without AdminTemplatePath, Manage is never a link.
    EXPECT_NE(page.Body().find("ManageForum"), std::string::npos);
    EXPECT_NE(page.Body().find("h += (false) ? "), std::string::npos);
    EXPECT_NE(page.Body().find("onload=\"Init();waitforload();\""), std::string::npos);
}

TEST_F(AdminPages, PreviewGoesOnlyToAPageOfThisSite) {
    struct Case {
        const char* path;        // the template's PATH; nullptr for Null
        const char* kind;
        const char* manage;      // AdminTemplatePath
        const char* expected;    // nullptr: refused
    };
    // A relative path gets a leading slash, which also turns a javascript: text into a harmless
    // path. A full address passes only if scheme, host and port are those of the request; the
    // scheme's letter case does not matter, and a host that merely begins with the right one is
    // refused. Two slashes, or a slash and a backslash, are refused because browsers read both as
    // the start of another host. MANAGE takes its target from AdminTemplatePath and does not fall
    // back to the template's path.
    const Case cases[] = {
        {"forum/page", "PREVIEW", "", "/forum/page?ID_FORUM=1"},
        {"/forum", "PREVIEW", "", "/forum?ID_FORUM=1"},
        {nullptr, "PREVIEW", "", "/?ID_FORUM=1"},
        {"HTTP://127.0.0.1:8080/forum", "PREVIEW", "", "HTTP://127.0.0.1:8080/forum?ID_FORUM=1"},
        {"https://127.0.0.1/forum", "PREVIEW", "", nullptr},  // another scheme and port: another site
        {"http://evil.example/forum", "PREVIEW", "", nullptr},
        {"http://127.0.0.1.evil.example/", "PREVIEW", "", nullptr},
        {"//evil.example/forum", "PREVIEW", "", nullptr},
        {"/\\evil.example/forum", "PREVIEW", "", nullptr},
        {"javascript:alert(1)", "PREVIEW", "", "/javascript:alert(1)?ID_FORUM=1"},
        {"f'<x>", "PREVIEW", "", "/f&#39;&lt;x&gt;?ID_FORUM=1"},
        {"forum", "MANAGE", "manage/one", "/manage/one?ID_FORUM=1"},
        {"forum", "MANAGE", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        std::string path = c.path ? c.path : "";
        // Doubles each quote for the SQL literal. The search goes on at at + 2, past both quotes;
        // at + 1 would find the second one again and never end.
        for (size_t at = path.find('\''); at != std::string::npos; at = path.find('\'', at + 2)) path.insert(at, "'");
        if (c.path) m_db->Run("UPDATE TEMPLATE SET PATH = '" + path + "' WHERE ID_TEMPLATE = 1");
        else m_db->Run("UPDATE TEMPLATE SET PATH = NULL WHERE ID_TEMPLATE = 1");
        // The URL parameter always names a foreign site, so any redirect that took it from the
        // request would miss the expected text.
        AdminPage page = test::StartAdminGet(std::string("QUERY=FORUMADM_PREVIEW&ID_FORUM=1&URL=http://evil.example/&KIND=") + c.kind);
        page.adm->ConnectString(m_db->ConnectString());
        page.adm->AdminTemplatePath(c.manage);
        page.adm->ShowForumAdm();
        if (c.expected) {
            // The whole body is compared, so nothing else may be written around the redirect. The
            // target stands in a single-quoted attribute, which is why a quote in the path must
            // arrive as &#39;.
            EXPECT_EQ(page.Body(), std::string("<HTML><META HTTP-EQUIV='REFRESH' CONTENT='0;URL=") + c.expected +
                                       "'><BODY BGCOLOR='#FFFFFF'></BODY></HTML>");
        } else {
            EXPECT_EQ(page.Body().find("REFRESH"), std::string::npos) << page.Body();
            EXPECT_NE(page.Body().find("There is no template associated with this forum."), std::string::npos);
        }
    }
    // A forum without a template has nothing to preview.
    AdminPage none = Get("QUERY=FORUMADM_PREVIEW&ID_FORUM=2&KIND=PREVIEW");
    EXPECT_EQ(none.Body().find("REFRESH"), std::string::npos);
}

TEST_F(AdminPages, RoomFormShowsTheRoomOfItsForumOrSaysItIsGone) {
    // TYPE is read in any letter case. Room 1 belongs to forum 1, so asking for it under forum 2
    // gets the same answer as a room that does not exist.
    const struct {
        const char* query;
        const char* shows;
    } cases[] = {
        {"ID_FORUM=1&ID_TYPE_ROOM=2", "Files Room"},
        {"ID_FORUM=1&ID_TYPE_ROOM=1&TYPE=new", "New discussion room"},
        {"ID_FORUM=1&ID_ROOM=2&TYPE=modif", "value=\"Files\""},
        {"ID_FORUM=1&ID_ROOM=99&TYPE=MODIF", "This room no longer exists."},
        {"ID_FORUM=2&ID_ROOM=1&TYPE=MODIF", "This room no longer exists."},
        {"ID_FORUM=1&ID_ROOM=x", "The DataBase is not available."},
    };
    for (const auto& c : cases) {
        const std::string body = Get(std::string("QUERY=FORUMADM_AFFICHEROOM&") + c.query).Body();
        EXPECT_NE(body.find(c.shows), std::string::npos) << c.query << "\n" << body;
    }
    // Only a room that is already stored offers DELETE; the form for a new room, checked next, has
    // nothing to delete.
    EXPECT_NE(Get("QUERY=FORUMADM_AFFICHEROOM&ID_FORUM=1&ID_ROOM=2&TYPE=MODIF").Body().find("name='DELETE'"),
              std::string::npos);
    EXPECT_EQ(Get("QUERY=FORUMADM_AFFICHEROOM&ID_FORUM=1&ID_TYPE_ROOM=1").Body().find("name='DELETE'"), std::string::npos);
}

TEST_F(AdminPages, ForumFormOffersTheForumsRoomsAndItsDefault) {
    const std::string body = Get("QUERY=FORUMADM_AFFICHEFORUM&ID_FORUM=1").Body();
    EXPECT_NE(body.find("name='DEFAULT_ROOM' value='1'"), std::string::npos);
    EXPECT_NE(body.find("name='RD' value='1' checked"), std::string::npos);
    EXPECT_NE(body.find("openRoom(1,2)"), std::string::npos);
    EXPECT_EQ(body.find("openRoom(1,3)"), std::string::npos);
    EXPECT_NE(body.find("name='URL' value='forum'"), std::string::npos);

    // The id -1 asks for a blank form: no default room yet, and the default status already chosen.
    // An empty id is not taken as a new forum but answered with the error message.
    const std::string fresh = Get("QUERY=FORUMADM_AFFICHEFORUM&ID_FORUM=-1").Body();
    EXPECT_NE(fresh.find("name='DEFAULT_ROOM' value='-1'"), std::string::npos);
    EXPECT_NE(fresh.find("<option value='1' selected>"), std::string::npos);   // DefaultForumStatus 1
    EXPECT_NE(Get("QUERY=FORUMADM_AFFICHEFORUM&ID_FORUM=").Body().find("The DataBase is not available."),
              std::string::npos);
}

}  // namespace
}  // namespace tolva
