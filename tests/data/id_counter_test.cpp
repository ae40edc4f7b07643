// New ids on both engines: an id is never given twice, even after its row is
// deleted, and a database made before the counter table continues from its
// tables' highest ids. On PostgreSQL each test has a schema of its own, so
// the counter table's absence is the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/automation/error.h"
#include "tests/data/data_fixture.h"

namespace tolva::data::testing {
namespace {

std::atomic<int> g_schemaCounter{0};

class IdCounterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure() || !IsPostgres()) return;
        m_base = m_cs;
        m_schema = "ids_" + std::to_string(getpid()) + "_" + std::to_string(g_schemaCounter++);
        m_conn->Execute("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        m_conn->Execute("CREATE SCHEMA " + m_schema);
        m_conn->Close();
        m_cs = m_base + (m_base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + m_schema;
        m_conn = Open();
    }
    void TearDown() override {
        EngineTest::TearDown();
        if (m_schema.empty()) return;
        ConnectionPtr admin = Connection::Create();
        admin->Open(m_base);
        admin->Execute("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        admin->Close();
    }
    bool CounterTableExists() {
        return m_conn
                   ->Scalar(IsPostgres() ? "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                                           "current_schema() AND UPPER(table_name) = 'ID_COUNTER'"
                                         : "SELECT COUNT(*) FROM sqlite_master WHERE UPPER(name) = 'ID_COUNTER'")
                   .ToInt32() > 0;
    }
    int32_t NewRow(const std::string& t) {
        const int32_t id = m_conn->LockAndNextId(t, "ID_X");
        m_conn->Execute("INSERT INTO " + t + " (ID_X) VALUES (?)", {Variant(id)});
        m_conn->CommitTrans();
        return id;
    }

    std::string m_base;
    std::string m_schema;
};

TEST_P(IdCounterTest, ADeletedRowsIdIsNeverGivenAgain) {
    const std::string t = MakeTable("NOREUSE", "ID_X INTEGER NOT NULL PRIMARY KEY");
    EXPECT_EQ(NewRow(t), 1);
    EXPECT_EQ(NewRow(t), 2);
    EXPECT_EQ(NewRow(t), 3);
    m_conn->Execute("DELETE FROM " + t + " WHERE ID_X = 3");
    EXPECT_EQ(NewRow(t), 4) << "the deleted highest id came back";
    m_conn->Execute("DELETE FROM " + t);
    EXPECT_EQ(NewRow(t), 5) << "an emptied table started again";
    // A fresh connection (another host) reads the same counter.
    ConnectionPtr other = Open();
    other->Execute("DELETE FROM " + t);
    EXPECT_EQ(other->LockAndNextId(t, "ID_X"), 6);
    other->RollbackTrans();
    other->Close();
}

TEST_P(IdCounterTest, EachCallInOneTransactionGivesANewIdAndARollbackTakesThemBack) {
    const std::string t = MakeTable("INTX", "ID_X INTEGER NOT NULL PRIMARY KEY");
    m_conn->BeginTrans();
    EXPECT_EQ(m_conn->LockAndNextId(t, "ID_X"), 1);
    EXPECT_EQ(m_conn->LockAndNextId(t, "ID_X"), 2);
    m_conn->RollbackTrans();
    // No row ever carried them, so nothing can name them.
    EXPECT_EQ(NewRow(t), 1);
}

TEST_P(IdCounterTest, ADatabaseWithoutTheCounterTableContinuesFromItsHighestId) {
    const std::string t = MakeTable("OLDER", "ID_X INTEGER NOT NULL PRIMARY KEY");
    m_conn->Execute("INSERT INTO " + t + " (ID_X) VALUES (7)");
    m_conn->Execute("INSERT INTO " + t + " (ID_X) VALUES (41)");
    ASSERT_FALSE(CounterTableExists());
    EXPECT_EQ(NewRow(t), 42);
    EXPECT_TRUE(CounterTableExists());
    m_conn->Execute("DELETE FROM " + t + " WHERE ID_X = 42");
    EXPECT_EQ(NewRow(t), 43);
    // Rows a script stores with ids of its own are never given again either.
    m_conn->Execute("INSERT INTO " + t + " (ID_X) VALUES (90)");
    EXPECT_EQ(NewRow(t), 91);
}

TEST_P(IdCounterTest, AFailedFirstUseLeavesNoTransactionAndTheNextUseWorks) {
    const std::string t = MakeTable("FIRSTFAIL", "ID_X INTEGER NOT NULL PRIMARY KEY");
    EXPECT_THROW(m_conn->LockAndNextId(t, "NO_SUCH_COLUMN"), ComError);
    EXPECT_FALSE(m_conn->InTransaction());
    EXPECT_EQ(NewRow(t), 1);
}

TEST_P(IdCounterTest, HostsThatMeetAnOlderDatabaseAtOnceMakeOneCounterTable) {
    // Each writer its own table, so none waits on another's table lock and
    // all of them find the counter table missing together.
    constexpr int kWriters = 8;
    std::vector<std::string> tables;
    for (int w = 0; w < kWriters; ++w) tables.push_back(MakeTable("FIRSTUSE", "ID_X INTEGER NOT NULL PRIMARY KEY"));
    for (const auto& t : tables) m_conn->Execute("INSERT INTO " + t + " (ID_X) VALUES (10)");
    ASSERT_FALSE(CounterTableExists());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            try {
                ConnectionPtr c = Open();
                const int32_t id = c->LockAndNextId(tables[static_cast<size_t>(w)], "ID_X");
                c->Execute("INSERT INTO " + tables[static_cast<size_t>(w)] + " (ID_X) VALUES (?)", {Variant(id)});
                c->CommitTrans();
                c->Close();
                if (id != 11) ++failures;
            } catch (const ComError& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM ID_COUNTER").ToInt32(), kWriters);
}

INSTANTIATE_TEST_SUITE_P(Engines, IdCounterTest, TOLVA_ENGINES(), EngineName);

}  // namespace
}  // namespace tolva::data::testing
