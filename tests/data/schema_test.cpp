/*
 * Each test gets its own database, built from the site's schema script for the engine and then the
 * shared demo rows, and works on it through connections and recordsets. SetUp makes a SQLite file
 * or a PostgreSQL schema, opens m_conn on it and runs the scripts; TearDown closes m_conn before
 * removing what SetUp made. The tests rely on the demo rows' exact IDs and counts, so a change to
 * the demo script changes the expected numbers here. LockAndNextId leaves a transaction open,
 * which the caller has to commit or roll back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/error.h"
#include "tests/data/data_fixture.h"

namespace tolva::data::testing {
namespace {

// A path that can't be opened gives an empty string, not an error, so a wrong script path isn't
// reported here.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The site's own schema and demo rows, driven the way the components drive
// them. PostgreSQL gets a schema of its own, named in the connection string.
class ForumSchemaTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        const std::filesystem::path site = std::filesystem::path(TOLVA_SOURCE_DIR) / "site" / "schema";
        const std::string tag = std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (GetParam() == Engine::SQLite) {
            // The process ID keeps test programs that run side by side apart. Tests within one
            // process share this directory name, one after the other.
            m_dir = std::filesystem::temp_directory_path() / ("tolva-schema-" + std::to_string(getpid()));
            std::filesystem::create_directories(m_dir);
            m_cs = "sqlite:" + (m_dir / "forum.db").string();
            // A file left under the same name would carry old rows into this test, so it goes
            // before the database is created.
            std::filesystem::remove(m_dir / "forum.db");
            data::CreateDatabase(m_cs);
        } else {
            const char* pg = std::getenv("TOLVA_TEST_PG");
            // Unset and empty count alike. The test is skipped, or fails when
            // TOLVA_REQUIRE_SERVICES is exactly "1". Both macros return from SetUp, and GoogleTest
            // still calls TearDown, which therefore has to cope with members that were not filled.
            if (!pg || !*pg) {
                const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
                if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_PG is not set";
                GTEST_SKIP() << "TOLVA_TEST_PG is not set";
            }
            m_base = pg;
            m_schema = "forum_schema_" + std::to_string(getpid());
            for (char& c : m_schema) c = static_cast<char>(std::tolower(c));
            ConnectionPtr admin = Connection::Create();
            admin->Open(m_base);
            // A run that ended without TearDown may have left a schema under a process ID that is
            // now in use again. Dropping it first lets CREATE SCHEMA succeed.
            admin->Execute("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
            admin->Execute("CREATE SCHEMA " + m_schema);
            // The %3D is an encoded equals sign, so the server receives -csearch_path= followed by
            // the schema name, and unqualified table names resolve there. A base that already has
            // a query part, such as ?x=1, is extended with "&"; otherwise "?" starts one.
            m_cs = m_base + (m_base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + m_schema;
        }
        m_conn = Connection::Create();
        m_conn->Open(m_cs);
        // The schema script differs by engine while demo.sql serves both, so the demo rows must
        // stay in SQL that both engines accept. The tables have to exist before the rows go in.
        ExecuteScript(*m_conn, ReadFile(site / (GetParam() == Engine::SQLite ? "sqlite.sql" : "postgresql.sql")));
        ExecuteScript(*m_conn, ReadFile(site / "demo.sql"));
    }

    void TearDown() override {
        // The session is closed first so that it holds neither the schema nor the file during
        // removal. m_schema is filled only on the PostgreSQL path and m_dir only on the SQLite
        // path, so at most one of the two removals below runs.
        if (m_conn) m_conn->Close();
        if (!m_schema.empty()) {
            ConnectionPtr admin = Connection::Create();
            admin->Open(m_base);
            admin->Execute("DROP SCHEMA " + m_schema + " CASCADE");
        }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    // The entry's first-visit step: find the user by name or add the row.
    int32_t Visit(const std::string& name, const Variant& email) {
        std::string quoted;
        // The name is put into the SQL text, so each single quote is doubled: o'brien becomes
        // o''brien.
        for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        Recordset rs;
        rs.Open("SELECT ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL FROM USERS WHERE USERNAME = '" + quoted + "'",
                m_conn, CursorType::Keyset, LockType::Optimistic);
        int32_t id;
        bool added = rs.EOF_();
        if (added) {
            // This opens a transaction that lasts until the CommitTrans at the end of Visit. The
            // branch for a known user opens none, hence the commit only when a row was added.
            id = m_conn->LockAndNextId("USERS", "ID_USER");
            rs.AddNew();
            rs.Fields("USERNAME").SetValue(Variant(name));
            rs.Fields("FIRSTNAME").SetValue(Variant::Null());
            rs.Fields("LASTNAME").SetValue(Variant("Last"));
        } else {
            id = rs["ID_USER"].ToInt32();
        }
        // Both branches meet here. For a known user ID_USER gets its own value back and only the
        // address changes; the name columns are set for a new row alone.
        rs.Fields("EMAIL").SetValue(email);
        rs.Fields("ID_USER").SetValue(Variant(id));
        rs.Update();
        rs.Close();
        if (added) m_conn->CommitTrans();
        return id;
    }

    std::string m_cs, m_base, m_schema;
    std::filesystem::path m_dir;
    ConnectionPtr m_conn;
};

// The demo user holds ID 1, so the new name gets 2 and keeps it on the second visit, where Null
// overwrites the address. "Member" shows that a later visit leaves LASTNAME alone, and the last
// check that neither branch leaves a transaction open.
TEST_P(ForumSchemaTest, FirstVisitAddsTheUserOnceAndLaterVisitsRewriteTheAddress) {
    EXPECT_EQ(Visit("o'brien", Variant("a@x.example")), 2);
    EXPECT_EQ(Visit("o'brien", Variant::Null()), 2);
    EXPECT_EQ(Visit("demo", Variant("d@x.example")), 1);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM USERS").ToInt32(), 2);
    EXPECT_TRUE(m_conn->Scalar("SELECT EMAIL FROM USERS WHERE ID_USER = 2").IsNull());
    EXPECT_EQ(m_conn->Scalar("SELECT LASTNAME FROM USERS WHERE ID_USER = 1").ToString(), "Member");
    EXPECT_FALSE(m_conn->InTransaction());
}

TEST_P(ForumSchemaTest, AMessageRowReadsAsTheSchemaSpellsIt) {
    Recordset rs;
    rs.Open("SELECT * FROM MESSAGE  WHERE ID_MESSAGE=2", m_conn);
    ASSERT_FALSE(rs.EOF_());
    std::vector<std::string> names;
    for (int i = 0; i < rs.FieldCount(); ++i) names.push_back(rs.Fields(i).Name());
    EXPECT_EQ(names, (std::vector<std::string>{"ID_MESSAGE", "ID_MESSAGE_PARENT", "ID_MESSAGE_ROOT", "ID_AUTHOR",
                                               "SUBJECT", "BODY", "DATE_CREATION", "NOTIFICATION", "APPROVED"}));
    // SQLite has no date storage class, so on that engine the Date type can't come from the stored
    // value alone.
    EXPECT_EQ(rs["DATE_CREATION"].Type(), VarType::Date);
    EXPECT_EQ(rs["DATE_CREATION"].ToDate().ToIso(), "2024-03-01 09:30:00");
    EXPECT_TRUE(rs["APPROVED"].IsNull());
    EXPECT_EQ(rs["ID_MESSAGE_PARENT"].ToInt32(), 1);

    Recordset forum;
    forum.Open("SELECT * FROM FORUM WHERE ID_FORUM=1", m_conn, CursorType::Static);
    EXPECT_EQ(forum["DATE_CREATION"].Type(), VarType::Date);
    EXPECT_TRUE(forum["DATE_CLOSE"].IsNull());
}

TEST_P(ForumSchemaTest, ARolledBackForumDeleteLeavesEveryRow) {
    m_conn->BeginTrans();
    Recordset rs;
    rs.Open(" SELECT *  FROM FORUM WHERE ID_FORUM = 1", m_conn, CursorType::Keyset, LockType::Optimistic);
    // The rooms are found through FORUM_ROOM, so they must be deleted before the link rows; the
    // other way round the subquery would match nothing and the rooms would stay.
    m_conn->Execute("DELETE FROM ROOM WHERE ID_ROOM IN (SELECT ID_ROOM FROM FORUM_ROOM WHERE ID_FORUM= 1)");
    m_conn->Execute("DELETE FROM FORUM_ROOM WHERE ID_FORUM=1");
    rs.Delete();
    rs.Close();
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM FORUM").ToInt32(), 0);
    m_conn->RollbackTrans();
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM FORUM").ToInt32(), 1);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM FORUM_ROOM").ToInt32(), 2);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM ROOM").ToInt32(), 2);
}

TEST_P(ForumSchemaTest, ANewForumRowThroughAddNewInsideAnIdTransaction) {
    int32_t id = m_conn->LockAndNextId("FORUM", "ID_FORUM");
    EXPECT_EQ(id, 2);
    Recordset rs;
    // No row has ID -1, so the recordset opens empty and serves only to give AddNew the table's
    // columns.
    rs.Open("SELECT * FROM FORUM WHERE ID_FORUM=-1", m_conn, CursorType::Keyset, LockType::Optimistic);
    rs.AddNew();
    rs.Fields("ID_FORUM").SetValue(Variant(id));
    rs.Fields("TITLE").SetValue(Variant("Second"));
    rs.Fields("ID_FORUM_STATUS").SetValue(Variant(1));
    rs.Fields("DATE_CREATION").SetValue(Variant(*DateTime::FromIso("2024-05-06")));
    rs.Update();
    rs.Close();
    m_conn->CommitTrans();
    Recordset check;
    check.Open("SELECT TITLE, DATE_CREATION, DEFAULT_ROOM FROM FORUM WHERE ID_FORUM=2", m_conn, CursorType::Static);
    EXPECT_EQ(check["TITLE"].ToString(), "Second");
    EXPECT_EQ(check["DATE_CREATION"].ToDate().ToIso(), "2024-05-06 00:00:00");
    EXPECT_TRUE(check["DEFAULT_ROOM"].IsNull());
}

// Deleting the highest row first shows that the next ID does not come from the remaining rows
// alone. In MESSAGE, row 2 goes and 1 is the highest left, yet the next ID must be 3, not 2 again.
TEST_P(ForumSchemaTest, ADemoRowDeletedBeforeAnyNewRowKeepsItsIdToItself) {
    struct Case {
        const char* table;
        const char* column;
        int32_t highest;   // the demo script's highest id of the table
    };
    const Case cases[] = {{"TEMPLATE", "ID_TEMPLATE", 1}, {"FORUM", "ID_FORUM", 1}, {"ROOM", "ID_ROOM", 2},
                          {"USERS", "ID_USER", 1}, {"MESSAGE", "ID_MESSAGE", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        m_conn->Execute(std::string("DELETE FROM ") + c.table + " WHERE " + c.column + " = " + std::to_string(c.highest));
        EXPECT_EQ(m_conn->LockAndNextId(c.table, c.column), c.highest + 1);
        // Ends the transaction that LockAndNextId opened, so the next table starts without one.
        m_conn->RollbackTrans();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ForumSchemaTest, TOLVA_ENGINES(), EngineName);

}  // namespace
}  // namespace tolva::data::testing
