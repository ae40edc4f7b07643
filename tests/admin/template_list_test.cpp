// The template list, form and controller pages: the order of the rows for
// each sort the requests and the settings can ask for (on both engines, whose
// Null and tie orders differ unless the query settles them), the callbacks to
// the controller, names and paths shown exactly as stored, and the
// controller's first sort, which the first list must share.
#include <regex>

#include "tests/admin/admin_fixture.h"

namespace tolva {
namespace {

using data::Engine;
using test::AdminPage;

class TemplatePages : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("template-pages");
        UseSortSettings({});
        m_db = GetParam() == Engine::SQLite ? test::TestDatabase::Sqlite(m_folder) : test::TestDatabase::Postgres();
    }
    void UseSortSettings(const std::vector<std::string>& lines) {
        test::UseAdminRegistry(m_folder, lines, !lines.empty());
    }
    AdminPage Get(const std::string& query) {
        AdminPage page = test::StartAdminGet(query);
        page.adm->ConnectString(m_db->ConnectString());
        page.adm->ShowForumAdm();
        return page;
    }
    // The ids of the rows in the order the list writes them.
    static std::string RowOrder(const AdminPage& page) {
        static const std::regex row("<span id='div([0-9]+)'");
        std::string order;
        const std::string body = page.Body();
        for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it) {
            if (!order.empty()) order += ",";
            order += (*it)[1].str();
        }
        return order;
    }

    std::filesystem::path m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

bool Has(const AdminPage& page, const std::string& text) { return page.Body().find(text) != std::string::npos; }

TEST_P(TemplatePages, ListOrderFollowsTheRequestOrTheSettings) {
    TOLVA_REQUIRE_PG(m_db);
    // Two names and two paths tie, one path is Null.
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (1, 'b', 'p2')");
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (2, 'a', NULL)");
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (3, 'c', 'p1')");
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (4, 'a', 'p1')");
    struct Case {
        const char* query;
        std::vector<std::string> settings;
        const char* order;    // "" when the order is the engine's own
    } cases[] = {
        {"", {}, "2,4,1,3"},                                    // by name, ascending
        {"&TRI=1&SENSTRI=0", {}, "3,1,2,4"},
        {"&TRI=2&SENSTRI=1", {}, "2,3,4,1"},                    // a Null path sorts as empty
        {"&TRI=2&SENSTRI=0", {}, "1,3,4,2"},
        {"&TRI=3&SENSTRI=1", {}, "2,4,1,3"},                    // past the last column: the name
        {"&TRI=2.5&SENSTRI=0", {}, "3,1,2,4"},
        {"&TRI=x&SENSTRI=y", {"\"DefaultSortField\"=dword:00000002", "\"DefaultSortOrder\"=dword:00000000"},
         "1,3,4,2"},
        {"&TRI=x", {"\"DefaultSortField\"=dword:00000003"}, "2,4,1,3"},
        {"&TRI=0", {}, ""},
        {"&TRI=-1", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        UseSortSettings(c.settings);
        AdminPage page = Get(std::string("QUERY=TEMPLATE_LISTE") + c.query);
        const std::string order = RowOrder(page);
        if (*c.order) {
            EXPECT_EQ(order, c.order);
        } else {
            EXPECT_EQ(order.size(), 7u) << order;
        }
        EXPECT_TRUE(Has(page, "parent.FPARAM.Affiche_Entete(4);")) << page.Body();
    }
}

TEST_P(TemplatePages, ListCallsBackUnlessAskedNotToAndShowsTextAsStored) {
    TOLVA_REQUIRE_PG(m_db);
    AdminPage empty = Get("QUERY=TEMPLATE_LISTE&REFRESH=no");
    EXPECT_TRUE(Has(empty, "No entry to show."));
    EXPECT_TRUE(Has(empty, "parent.FPARAM.Affiche_Entete(0);"));
    EXPECT_TRUE(Has(empty, "parent.FPARAM.Affiche_Barre('VISU');"));
    EXPECT_TRUE(Has(empty, "<form name='FICHE'") && Has(empty, "<form name='SHOW'"));

    const std::string strFifty(50, 'n');
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (1, '" + strFifty + "', NULL)");
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (2, '<b>\"x\"</b>', 'a\"b&amp;c')");
    AdminPage quiet = Get("QUERY=TEMPLATE_LISTE&REFRESH=no");
    EXPECT_FALSE(Has(quiet, "Affiche_Entete("));
    EXPECT_FALSE(Has(quiet, "Affiche_Barre('VISU');\r\n</SCRIPT>"));
    AdminPage loud = Get("QUERY=TEMPLATE_LISTE&REFRESH=No");
    EXPECT_TRUE(Has(loud, "parent.FPARAM.Affiche_Entete(2);"));
    EXPECT_TRUE(Has(loud, ">" + strFifty + "</font>"));
    EXPECT_TRUE(Has(loud, ">&lt;b&gt;&quot;x&quot;&lt;/b&gt;</font>")) << loud.Body();
    EXPECT_TRUE(Has(loud, "a&quot;b&amp;amp;c</font>"));
    EXPECT_FALSE(Has(loud, "<b>\"x\""));
    if (GetParam() == Engine::SQLite) {
        // A name stored wider than the column (only SQLite lets it in) is
        // cut to 47 characters and "..." before it is encoded.
        m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (3, '&" + strFifty + "', NULL)");
        EXPECT_TRUE(Has(Get("QUERY=TEMPLATE_LISTE"), ">&amp;" + strFifty.substr(0, 46) + "...</font>"));
        m_db->Run("DELETE FROM TEMPLATE WHERE ID_TEMPLATE=3");
    }

    // The form shows the stored path exactly: encoded, never rewritten.
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_TEMPLATE) VALUES (1, 'A', 2)");
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_TEMPLATE) VALUES (2, 'B', 2)");
    AdminPage form = Get("QUERY=TEMPLATE_AFFICHE&ID_TEMPLATE=2");
    EXPECT_TRUE(Has(form, "name=PATH size=55 maxlength=250 value=\"a&quot;b&amp;amp;c\"")) << form.Body();
    EXPECT_TRUE(Has(form, "name=TITLE size=55 maxlength=50 value=\"&lt;b&gt;&quot;x&quot;&lt;/b&gt;\""));
    EXPECT_TRUE(Has(form, "name=NBFORUM value=\"2\""));
    AdminPage fresh = Get("QUERY=TEMPLATE_AFFICHE&ID_TEMPLATE=-1");
    EXPECT_TRUE(Has(fresh, "name=ID_TEMPLATE value=\"-1\"") && Has(fresh, "name=NBFORUM value=\"0\""));
    EXPECT_TRUE(Has(fresh, "name=TITLE size=55 maxlength=50 value=\"\""));
    // A list whose query fails says so, and still lets the controller work.
    m_db->Run("ALTER TABLE TEMPLATE RENAME TO TEMPLATE_AWAY");
    AdminPage failed = Get("QUERY=TEMPLATE_LISTE");
    m_db->Run("ALTER TABLE TEMPLATE_AWAY RENAME TO TEMPLATE");
    EXPECT_TRUE(Has(failed, "<b>The DataBase is not available. Please try later.</b>")) << failed.Body();
    EXPECT_FALSE(Has(failed, "No entry to show."));
    EXPECT_TRUE(Has(failed, "parent.FPARAM.Affiche_Entete(0);") && Has(failed, "<form name='SHOW'"));

    AdminPage wrong = Get("QUERY=TEMPLATE_AFFICHE&ID_TEMPLATE=two");
    EXPECT_TRUE(Has(wrong, "The DataBase is not available. Please try later."));
    EXPECT_FALSE(Has(wrong, "FORM1"));
}

INSTANTIATE_TEST_SUITE_P(Engines, TemplatePages, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::SQLite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

// The controller's first sort comes from the settings, by the rule the list
// uses when a request brings no sort, and travels with the first list.
TEST(TemplateController, FirstSortFollowsTheSettings) {
    const auto folder = test::MakeTempFolder("template-controller");
    struct Case {
        std::vector<std::string> settings;
        const char* tri;
        const char* senstri;
    } cases[] = {
        {{}, "1", "1"},
        {{"\"DefaultSortField\"=dword:00000002", "\"DefaultSortOrder\"=dword:00000000"}, "2", "0"},
        {{"\"DefaultSortField\"=dword:00000003", "\"DefaultSortOrder\"=dword:00000002"}, "1", "1"},
        {{"\"DefaultSortField\"=\"-4\"", "\"DefaultSortOrder\"=\"-1\""}, "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tri);
        test::UseAdminRegistry(folder, c.settings, !c.settings.empty());
        AdminPage page = test::StartAdminGet("QUERY=TEMPLATE_PARAM");
        page.adm->ShowForumAdm();
        EXPECT_TRUE(Has(page, std::string("<input type='hidden' name='TRI' value='") + c.tri + "'>")) << page.Body();
        EXPECT_TRUE(Has(page, std::string("<input type='hidden' name='SENSTRI' value='") + c.senstri + "'>"));
        EXPECT_TRUE(Has(page, "document.SHOWLIST.TRI.value = document.Info.TRI.value;"));
        // The workspace starts before the tab is marked.
        EXPECT_TRUE(Has(page, "onload=\"Init();waitforload();\""));
    }
}

}  // namespace
}  // namespace tolva
