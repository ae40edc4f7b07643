// Saving and deleting a template, on SQLite and on PostgreSQL: what is
// stored, what the answer page tells the controller and the list, what is
// refused, and that a delete leaves no forum pointing at the freed id.
#include <thread>

#include "tests/admin/admin_fixture.h"

namespace tolva {
namespace {

using data::Engine;
using test::AdminPage;
using test::FormOf;

class TemplateSave : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("template-save");
        test::UseAdminRegistry(m_folder, {}, false);
        if (GetParam() == Engine::SQLite) {
            m_db = test::TestDatabase::Sqlite(m_folder);
        } else {
            m_db = test::TestDatabase::Postgres();
        }
    }

    // One request through the object, as the site's page makes it.
    AdminPage Send(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields,
                   bool blnPost = true) {
        test::AdminPageOptions options;
        options.method = blnPost ? "POST" : "GET";
        options.query = "QUERY=" + query;
        if (blnPost) {
            options.form = FormOf(fields);
        } else {
            for (const auto& [name, value] : fields) options.query += "&" + FormOf({{name, value}});
        }
        AdminPage page = test::StartAdminPage(options);
        page.adm->ConnectString(m_db->ConnectString());
        page.adm->ShowForumAdm();
        return page;
    }
    AdminPage Save(const std::string& id, const std::string& title, const std::string& path) {
        return Send("TEMPLATE_SAVE", {{"ID_TEMPLATE", id}, {"TITLE", title}, {"PATH", path}, {"TRI", "2"}, {"SENSTRI", "0"}});
    }
    std::string Cell(const std::string& sql) const {
        const Variant value = m_db->Scalar(sql);
        return value.IsNull() ? "NULL" : value.IsEmpty() ? "(none)" : value.ToString();
    }

    std::filesystem::path m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

bool Has(const AdminPage& page, const std::string& text) { return page.Body().find(text) != std::string::npos; }

TEST_P(TemplateSave, NewRowsTakeTheNextIdAndUpdatesKeepTheirs) {
    TOLVA_REQUIRE_PG(m_db);
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (7, 'Seven', 'seven')");

    AdminPage added = Save("-1", "Lead page", "");
    EXPECT_EQ(Cell("SELECT TITLE FROM TEMPLATE WHERE ID_TEMPLATE=8"), "Lead page");
    EXPECT_EQ(Cell("SELECT PATH FROM TEMPLATE WHERE ID_TEMPLATE=8"), "NULL");
    // The answer selects the new template and has the list call back.
    EXPECT_TRUE(Has(added, "Info.ID_TEMPLATE.value='8';document.ROOM.submit();")) << added.Body();
    EXPECT_TRUE(Has(added, "name=REFRESH value='yes'"));
    EXPECT_TRUE(Has(added, "name='TRI' value='2'") && Has(added, "name='SENSTRI' value='0'"));

    // A path with a quote and an ampersand, and an empty name, are stored as sent.
    const std::string strOdd = "pages/a\"b&amp;c & 'd'";
    AdminPage updated = Save("8", "", strOdd);
    EXPECT_EQ(Cell("SELECT PATH FROM TEMPLATE WHERE ID_TEMPLATE=8"), strOdd);
    EXPECT_EQ(Cell("SELECT TITLE FROM TEMPLATE WHERE ID_TEMPLATE=8"), "");
    EXPECT_TRUE(Has(updated, "Info.ID_TEMPLATE.value='8'"));
    EXPECT_TRUE(Has(updated, "name=REFRESH value='no'"));

    // An id that names no row any more (deleted meanwhile) gets a new row.
    Save("42", "Late", "late");
    EXPECT_EQ(Cell("SELECT TITLE FROM TEMPLATE WHERE ID_TEMPLATE=9"), "Late");
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE=42"), 0);
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE"), 3);
}

// What is refused stores nothing and says so, on a page that is no answer of
// a success.
TEST_P(TemplateSave, RefusedSavesStoreNothing) {
    TOLVA_REQUIRE_PG(m_db);
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (1, 'Kept', 'kept')");
    const std::string strFifty(50, 'n');
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        bool blnPost;
        const char* message;
    } cases[] = {
        {"a link, not a posted form", {{"ID_TEMPLATE", "1"}, {"TITLE", "Changed"}}, false, ""},
        {"a name wider than its column", {{"ID_TEMPLATE", "1"}, {"TITLE", strFifty + "n"}}, true,
         "Cannot save this element."},
        {"a path wider than its column", {{"ID_TEMPLATE", "-1"}, {"TITLE", "x"}, {"PATH", std::string(251, 'p')}},
         true, "Cannot save this element."},
        {"an id that is no number", {{"ID_TEMPLATE", "1 OR 1=1"}, {"TITLE", "Changed"}}, true,
         "The DataBase is not available. Please try later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdminPage page = Send("TEMPLATE_SAVE", c.fields, c.blnPost);
        if (c.blnPost) {
            EXPECT_TRUE(Has(page, c.message)) << page.Body();
        } else {
            EXPECT_EQ(page.response->Status(), "405 Method Not Allowed");
        }
        EXPECT_FALSE(Has(page, "document.ROOM.submit()"));
        EXPECT_EQ(Cell("SELECT TITLE FROM TEMPLATE WHERE ID_TEMPLATE=1"), "Kept");
        EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE"), 1);
    }
    // Widths count characters, not bytes: fifty accented letters fit.
    std::string strAccents;
    for (int i = 0; i < 50; ++i) strAccents += "é";
    Save("1", strAccents, "");
    EXPECT_EQ(Cell("SELECT TITLE FROM TEMPLATE WHERE ID_TEMPLATE=1"), strAccents);
}

TEST_P(TemplateSave, SimultaneousNewTemplatesNeverShareAnId) {
    TOLVA_REQUIRE_PG(m_db);
    constexpr int kThreads = 4;
    constexpr int kEach = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) Save("-1", "T" + std::to_string(t) + "-" + std::to_string(i), "p");
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE"), kThreads * kEach);
    EXPECT_EQ(m_db->Count("SELECT COUNT(DISTINCT ID_TEMPLATE) FROM TEMPLATE"), kThreads * kEach);
    EXPECT_EQ(m_db->Count("SELECT MAX(ID_TEMPLATE) FROM TEMPLATE"), kThreads * kEach);
}

TEST_P(TemplateSave, DeleteLeavesTheForumsThatUsedItWithoutTemplate) {
    TOLVA_REQUIRE_PG(m_db);
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (1, 'Other', 'other')");
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (2, 'Used', 'used')");
    for (const char* row : {"(1, 'A', 2)", "(2, 'B', 2)", "(3, 'C', 1)"}) {
        m_db->Run(std::string("INSERT INTO FORUM (ID_FORUM, TITLE, ID_TEMPLATE) VALUES ") + row);
    }

    // A link changes nothing.
    AdminPage linked = Send("TEMPLATE_DEL", {{"ID_TEMPLATE", "2"}}, false);
    EXPECT_EQ(linked.response->Status(), "405 Method Not Allowed");
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE=2"), 1);

    AdminPage deleted = Send("TEMPLATE_DEL", {{"ID_TEMPLATE", "2"}, {"TRI", "1"}, {"SENSTRI", "0"}});
    EXPECT_TRUE(Has(deleted, "Info.ID_TEMPLATE.value='';document.ROOM.submit();")) << deleted.Body();
    EXPECT_FALSE(Has(deleted, "REFRESH"));
    EXPECT_TRUE(Has(deleted, "name='TRI' value='1'") && Has(deleted, "name='SENSTRI' value='0'"));
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE=2"), 0);
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM FORUM WHERE ID_TEMPLATE IS NULL"), 2);
    EXPECT_EQ(Cell("SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM=3"), "1");

    // The rows above were stored by SQL, so this table has given no id yet:
    // its first new id follows the highest it holds, and attaches to nobody.
    Save("-1", "Fresh", "fresh");
    EXPECT_EQ(Cell("SELECT TITLE FROM TEMPLATE WHERE ID_TEMPLATE=2"), "Fresh");
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM FORUM WHERE ID_TEMPLATE=2"), 0);

    // An id that names no template commits nothing and answers as a delete.
    AdminPage absent = Send("TEMPLATE_DEL", {{"ID_TEMPLATE", "99"}});
    EXPECT_TRUE(Has(absent, "document.ROOM.submit()"));
}

// The forums cannot be cleared: the template's row stays too.
TEST_P(TemplateSave, DeleteThatFailsHalfwayKeepsTheTemplate) {
    TOLVA_REQUIRE_PG(m_db);
    m_db->Run("INSERT INTO TEMPLATE (ID_TEMPLATE, TITLE, PATH) VALUES (2, 'Used', 'used')");
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_TEMPLATE) VALUES (1, 'A', 2)");
    m_db->Run("ALTER TABLE FORUM RENAME TO FORUM_AWAY");
    AdminPage page = Send("TEMPLATE_DEL", {{"ID_TEMPLATE", "2"}});
    m_db->Run("ALTER TABLE FORUM_AWAY RENAME TO FORUM");
    EXPECT_TRUE(Has(page, "Cannot delete this element.")) << page.Body();
    EXPECT_FALSE(Has(page, "document.ROOM.submit()"));
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM TEMPLATE WHERE ID_TEMPLATE=2"), 1);
    EXPECT_EQ(Cell("SELECT ID_TEMPLATE FROM FORUM WHERE ID_FORUM=1"), "2");
}

INSTANTIATE_TEST_SUITE_P(Engines, TemplateSave, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::SQLite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

}  // namespace
}  // namespace tolva
