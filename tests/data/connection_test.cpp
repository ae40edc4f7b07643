#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "platform/automation/error.h"
#include "tests/data/data_fixture.h"

namespace tolva::data::testing {
namespace {

using ConnectionTest = EngineTest;

DateTime At(const char* iso) { return *DateTime::FromIso(iso); }

TEST_P(ConnectionTest, ExecuteCountsRowsAndScalarReadsFirstValue) {
    std::string t = MakeTable("EXEC", "ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50)");
    EXPECT_EQ(m_conn->Execute("INSERT INTO " + t + " VALUES (1, 'a')"), 1);
    EXPECT_EQ(m_conn->Execute("INSERT INTO " + t + " VALUES (2, 'b')"), 1);
    EXPECT_EQ(m_conn->Execute("UPDATE " + t + " SET NAME = 'c'"), 2);
    EXPECT_TRUE(m_conn->Scalar("SELECT NAME FROM " + t + " WHERE ID = 9").IsEmpty());
    EXPECT_EQ(m_conn->Scalar("SELECT MAX(ID) AS CPT FROM " + t).ToInt32(), 2);
    EXPECT_EQ(m_conn->Execute("DELETE FROM " + t + " WHERE ID = ?", {Variant(1)}), 1);
    EXPECT_EQ(m_conn->GetEngine(), GetParam());
}

TEST_P(ConnectionTest, ValuesComeBackWithTheirTypes) {
    std::string t = MakeTable("TYPES", "ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, B BIGINT, R DOUBLE PRECISION, "
                                       "S TEXT, N VARCHAR(10), D $DATE, DAY $DAY");
    m_conn->Execute("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {Variant(1), Variant(int16_t{-5}), Variant(3000000000.0), Variant(2.5), Variant("h\xC3\xA9llo"),
                     Variant::Null(), Variant(At("2024-02-29 23:59:58")), Variant(At("2024-03-01"))});
    Recordset rs;
    rs.Open("SELECT * FROM " + t, m_conn, CursorType::Static);
    struct Case { const char* column; VarType type; };
    for (Case c : {Case{"I", VarType::Int32}, Case{"B", VarType::Double}, Case{"R", VarType::Double},
                   Case{"S", VarType::String}, Case{"N", VarType::Null}, Case{"D", VarType::Date},
                   Case{"DAY", VarType::Date}})
        EXPECT_EQ(rs.Fields(c.column).Value().Type(), c.type) << c.column;
    EXPECT_EQ(rs["I"].ToInt32(), -5);
    EXPECT_EQ(rs["B"].ToDouble(), 3000000000.0);
    EXPECT_EQ(rs["R"].ToDouble(), 2.5);
    EXPECT_EQ(rs["S"].ToString(), "h\xC3\xA9llo");
    EXPECT_EQ(rs["D"].ToDate(), At("2024-02-29 23:59:58"));
    EXPECT_EQ(rs["DAY"].ToDate(), At("2024-03-01 00:00:00"));
}

TEST_P(ConnectionTest, DatesCompareAndSortAsMoments) {
    std::string t = MakeTable("DATES", "ID INTEGER NOT NULL PRIMARY KEY, AT $DATE");
    const char* moments[] = {"2024-10-01 00:00:00", "2024-09-30 23:59:59", "2023-12-31 12:00:00",
                             "2024-10-01 00:00:01", "1999-01-01 00:00:00"};
    int id = 0;
    for (const char* m : moments) m_conn->Execute("INSERT INTO " + t + " VALUES (?, ?)", {Variant(++id), Variant(At(m))});
    Recordset rs;
    rs.Open("SELECT AT FROM " + t + " ORDER BY AT DESC", m_conn, CursorType::Static);
    std::vector<std::string> order;
    for (; !rs.EOF_(); rs.MoveNext()) order.push_back(rs["AT"].ToDate().ToIso());
    EXPECT_EQ(order, (std::vector<std::string>{"2024-10-01 00:00:01", "2024-10-01 00:00:00", "2024-09-30 23:59:59",
                                               "2023-12-31 12:00:00", "1999-01-01 00:00:00"}));
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE AT > ?", {Variant(At("2024-09-30 23:59:59"))}).ToInt32(), 2);
}

TEST_P(ConnectionTest, NullIsKeptAndEmptyIsStoredAsNull) {
    std::string t = MakeTable("NULLS", "ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(10), B INTEGER");
    m_conn->Execute("INSERT INTO " + t + " VALUES (?, ?, ?)", {Variant(1), Variant::Null(), Variant()});
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE A IS NULL AND B IS NULL").ToInt32(), 1);
    EXPECT_TRUE(m_conn->Scalar("SELECT A FROM " + t).IsNull());
    EXPECT_TRUE(m_conn->Scalar("SELECT MAX(ID) FROM " + t + " WHERE ID > 5").IsNull());
}

TEST_P(ConnectionTest, TransactionCommitAndRollback) {
    std::string t = MakeTable("TX", "ID INTEGER NOT NULL PRIMARY KEY");
    m_conn->BeginTrans();
    EXPECT_TRUE(m_conn->InTransaction());
    EXPECT_THROW(m_conn->BeginTrans(), ComError);
    m_conn->Execute("INSERT INTO " + t + " VALUES (1)");
    m_conn->RollbackTrans();
    EXPECT_FALSE(m_conn->InTransaction());
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 0);

    m_conn->BeginTrans();
    m_conn->Execute("INSERT INTO " + t + " VALUES (2)");
    m_conn->CommitTrans();
    EXPECT_EQ(Open()->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 1);
    EXPECT_THROW(m_conn->CommitTrans(), ComError);
    EXPECT_THROW(m_conn->RollbackTrans(), ComError);
}

TEST_P(ConnectionTest, CloseRollsBackAndThePooledSessionStartsClean) {
    std::string t = MakeTable("POOLTX", "ID INTEGER NOT NULL PRIMARY KEY");
    for (int round = 0; round < 3; ++round) {
        ConnectionPtr c = Open();
        EXPECT_FALSE(c->InTransaction());
        c->BeginTrans();
        c->Execute("INSERT INTO " + t + " VALUES (?)", {Variant(round + 1)});
        c->Close();
        EXPECT_FALSE(c->IsOpen());
        EXPECT_THROW(c->Execute("SELECT 1"), ComError);
    }
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 0);
}

TEST_P(ConnectionTest, CommitAfterAFailedStatementNeverLosesRowsSilently) {
    std::string t = MakeTable("TXFAIL", "ID INTEGER NOT NULL PRIMARY KEY");
    m_conn->BeginTrans();
    m_conn->Execute("INSERT INTO " + t + " VALUES (1)");
    EXPECT_THROW(m_conn->Execute("INSERT INTO " + t + " VALUES (1)"), ComError);
    if (IsPostgres()) {
        // The server has thrown the transaction away: the commit must say so.
        EXPECT_THROW(m_conn->CommitTrans(), ComError);
        EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 0);
    } else {
        m_conn->CommitTrans();
        EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 1);
    }
    EXPECT_FALSE(m_conn->InTransaction());
}

TEST_P(ConnectionTest, LockAndNextIdStartsAtOneAndFollowsTheLargest) {
    std::string t = MakeTable("IDS", "ID_X INTEGER NOT NULL PRIMARY KEY");
    EXPECT_EQ(m_conn->LockAndNextId(t, "ID_X"), 1);
    EXPECT_TRUE(m_conn->InTransaction());
    m_conn->Execute("INSERT INTO " + t + " VALUES (41)");
    m_conn->CommitTrans();
    EXPECT_EQ(m_conn->LockAndNextId(t, "ID_X"), 42);
    m_conn->RollbackTrans();
    // Inside the caller's transaction it only adds the lock.
    m_conn->BeginTrans();
    EXPECT_EQ(m_conn->LockAndNextId(t, "ID_X"), 42);
    m_conn->Execute("INSERT INTO " + t + " VALUES (42)");
    EXPECT_EQ(m_conn->LockAndNextId(t, "ID_X"), 43);
    m_conn->CommitTrans();
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 2);
}

TEST_P(ConnectionTest, LockAndNextIdRefusesNamesThatAreNotNames) {
    std::string t = MakeTable("IDNAMES", "ID INTEGER NOT NULL PRIMARY KEY");
    for (const char* bad : {"", "X; DROP TABLE Y", "a b", "1ABC", "\"quoted\"", "A.B.C"}) {
        EXPECT_THROW(m_conn->LockAndNextId(bad, "ID"), ComError) << bad;
        EXPECT_THROW(m_conn->LockAndNextId(t, bad), ComError) << bad;
    }
    EXPECT_FALSE(m_conn->InTransaction());
    EXPECT_THROW(m_conn->LockAndNextId(t + "_MISSING", "ID"), ComError);
    EXPECT_FALSE(m_conn->InTransaction()) << "a failed allocation leaves no transaction behind";
}

TEST_P(ConnectionTest, ErrorsAreComErrorsAndLeaveDataAlone) {
    std::string t = MakeTable("ERRS", "ID INTEGER NOT NULL PRIMARY KEY");
    m_conn->Execute("INSERT INTO " + t + " VALUES (1)");
    const std::string bad[] = {"SELEKT 1", "INSERT INTO " + t + " VALUES (1)", "SELECT * FROM no_such_table_here"};
    for (const std::string& sql : bad) {
        try {
            m_conn->Execute(sql);
            ADD_FAILURE() << sql;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kErrFail);
            EXPECT_FALSE(e.Description().empty());
        }
    }
    EXPECT_THROW(m_conn->Execute("DELETE FROM " + t + " WHERE ID = ?"), ComError);
    EXPECT_THROW(m_conn->Execute("DELETE FROM " + t + " WHERE ID = ?", {Variant(1), Variant(2)}), ComError);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 1);
}

TEST_P(ConnectionTest, ScriptRunsManyStatements) {
    std::string a = "SCRIPT_A_" + std::to_string(::getpid()), b = "SCRIPT_B_" + std::to_string(::getpid());
    m_tables.push_back(a);
    m_tables.push_back(b);
    ExecuteScript(*m_conn, "CREATE TABLE " + a + " (ID INTEGER NOT NULL PRIMARY KEY);\n"
                           "-- a comment; with a semicolon\n"
                           "CREATE TABLE " + b + " (ID INTEGER, NOTE VARCHAR(20));\n"
                           "INSERT INTO " + a + " VALUES (1);\nINSERT INTO " + b + " VALUES (1, 'x;y');\n");
    EXPECT_EQ(m_conn->Scalar("SELECT NOTE FROM " + b).ToString(), "x;y");
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + a).ToInt32(), 1);
    EXPECT_THROW(ExecuteScript(*m_conn, "CREATE TABLE " + a + " (ID INTEGER)"), ComError);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, TOLVA_ENGINES(), EngineName);

TEST(ConnectionOpen, BadConnectionStringsFailClearly) {
    const std::string cases[] = {"", "mysql://x", "sqlite:", "sqlite:/nonexistent-folder-tolva/x/y.db"};
    for (const std::string& cs : cases) {
        ConnectionPtr c = Connection::Create();
        try {
            c->Open(cs);
            ADD_FAILURE() << "opened " << cs;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kErrFail) << cs;
        }
        EXPECT_FALSE(c->IsOpen());
    }
}

TEST(ConnectionOpen, APasswordNeverShowsInTheMessage) {
    // Port 1 on loopback: nothing listens, libpq reports the failure.
    const std::string cases[] = {
        "postgresql://someone:S3cretPw%21@127.0.0.1:1/db?connect_timeout=2",
        "postgresql://someone@127.0.0.1:1/db?password=S3cretPw!&connect_timeout=2",
        "postgresql://someone:S3cretPw!@127.0.0.1:1/db?badoption=1",
    };
    for (const std::string& cs : cases) {
        ConnectionPtr c = Connection::Create();
        try {
            c->Open(cs);
            ADD_FAILURE() << "opened";
        } catch (const ComError& e) {
            EXPECT_EQ(std::string(e.what()).find("S3cretPw"), std::string::npos) << e.what();
            EXPECT_EQ(e.Description().find("S3cretPw"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tolva::data::testing

namespace tolva::data::testing {
namespace {

TEST(ConnectionPool, AReplacedSqliteFileIsNotServedFromThePool) {
    auto dir = std::filesystem::temp_directory_path() / ("tolva-pool-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cs = "sqlite:" + (dir / "p.db").string();
    for (int round = 0; round < 2; ++round) {
        CreateDatabase(cs);
        ConnectionPtr c = Connection::Create();
        c->Open(cs);
        // Each round starts on a new, empty file: the old table must be gone.
        EXPECT_NO_THROW(c->Execute("CREATE TABLE POOLED (ID INTEGER)")) << "round " << round;
        c->Close();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolva::data::testing
