// The time limit of a statement on both engines: a statement past it stops
// with its own error, the connection works on, the bound ends with its scope
// and never reaches the next user of a pooled session; SQLite's LIKE keeps
// its matching rules while it can be stopped.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/automation/error.h"
#include "tests/data/data_fixture.h"

namespace tolva::data::testing {
namespace {

using namespace std::chrono_literals;
using StatementTimeBoundTest = EngineTest;

// A statement that runs for about a second or more on either engine.
std::string LongStatement(bool pg) {
    return pg ? "SELECT pg_sleep(1.5)"
              : "WITH RECURSIVE T(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM T WHERE I < 1500000) SELECT COUNT(*) FROM T";
}

TEST_P(StatementTimeBoundTest, AStatementPastTheBoundStopsAndTheConnectionWorksOn) {
    {
        StatementTimeBound bound(*m_conn, 50ms);
        EXPECT_THROW(m_conn->Scalar(LongStatement(IsPostgres())), StatementTimeLimitError);
        // A short statement under the same bound runs.
        EXPECT_EQ(m_conn->Scalar("SELECT 1 + 1").ToInt32(), 2);
    }
    // The bound ended with its scope: the same statement runs to its end.
    EXPECT_NO_THROW(m_conn->Scalar(LongStatement(IsPostgres())));
}

TEST_P(StatementTimeBoundTest, APooledSessionComesBackWithoutTheBound) {
    for (int round = 0; round < 3; ++round) {
        ConnectionPtr c = Open();
        c->SetStatementTimeLimit(50ms);   // never lifted by its user
        c->Close();
    }
    ConnectionPtr next = Open();
    EXPECT_NO_THROW(next->Scalar(LongStatement(IsPostgres())));
    next->Close();
}

// A LIKE over one long text is one step of the statement: the bound must
// reach inside it. The unbound match of the same text and pattern takes
// several seconds; here it stops.
TEST_P(StatementTimeBoundTest, AStatementStopsInsideALongLike) {
    std::string t = MakeTable("LONGLIKE", "ID INTEGER NOT NULL PRIMARY KEY, BODY TEXT");
    std::string body;
    for (int i = 0; i < 2 * 1024 * 1024; ++i) body += "a_";
    m_conn->Execute("INSERT INTO " + t + " VALUES (1, ?)", {Variant(body)});
    std::string pattern = "%";
    for (int i = 0; i < 124; ++i) pattern += "a_";
    pattern += "b%";
    StatementTimeBound bound(*m_conn, 50ms);
    EXPECT_THROW(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE BODY LIKE ? ESCAPE '!'", {Variant(pattern)}),
                 StatementTimeLimitError);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementTimeBoundTest, TOLVA_ENGINES(), EngineName);

// SQLite's LIKE as the forum reads it, bound or not: ASCII letters without
// regard to case, "_" one character of UTF-8, the escape, NULL.
class SqliteLike : public EngineTest {};

TEST_P(SqliteLike, MatchingRulesStayThoseOfTheEngine) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* escape;   // nullptr: no ESCAPE
        int expected;         // -1: NULL
    };
    const Case cases[] = {
        {"Hello", "hello", nullptr, 1},
        {"Hello", "h_llo", nullptr, 1},
        {"Hello", "%LL%", nullptr, 1},
        {"Hello", "%lx%", nullptr, 0},
        {"Hello", "", nullptr, 0},
        {"", "%", nullptr, 1},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", nullptr, 0},   // no case folding past ASCII
        {"\xc3\x89t\xc3\xa9", "_t_", nullptr, 1},                  // one character, not one byte
        {"\xc3\x89t\xc3\xa9", "__t__", nullptr, 0},
        {"100%", "100!%", "!", 1},
        {"1000", "100!%", "!", 0},
        {"a_b", "a!_b", "!", 1},
        {"axb", "a!_b", "!", 0},
        {"bang!", "%!!", "!", 1},
        {"N", "n", nullptr, 1},
        {"n", "N", nullptr, 1},
        {"Y", "N", nullptr, 0},
        {nullptr, "N", nullptr, -1},
    };
    for (int bounded = 0; bounded < 2; ++bounded) {
        std::unique_ptr<StatementTimeBound> bound;
        if (bounded) bound = std::make_unique<StatementTimeBound>(*m_conn, 10s);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text ? c.text : "NULL") + " LIKE " + c.pattern + (bounded ? " bound" : ""));
            const std::string sql = std::string("SELECT ? LIKE ?") + (c.escape ? " ESCAPE '" + std::string(c.escape) + "'" : "");
            const Variant result = m_conn->Scalar(sql, {c.text ? Variant(std::string(c.text)) : Variant::Null(),
                                                        Variant(std::string(c.pattern))});
            if (c.expected < 0) {
                EXPECT_TRUE(result.IsNull());
            } else {
                EXPECT_EQ(result.ToInt32(), c.expected);
            }
        }
    }
    EXPECT_THROW(m_conn->Scalar("SELECT 'a' LIKE 'a' ESCAPE '!!'"), ComError);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqliteLike, ::testing::Values(Engine::SQLite), EngineName);

}  // namespace
}  // namespace tolva::data::testing
