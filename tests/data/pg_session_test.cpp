// What the data layer does with every PostgreSQL session it pools: the
// settings an OLTP site runs with, unless the connection string says
// otherwise, and a session lost to a server restart replaced before use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/automation/error.h"
#include "platform/data/data.h"

namespace tolva::data {
namespace {

// The server named by TOLVA_TEST_PG, or the test is skipped (failed when
// the run requires its services).
std::string PostgresOrSkip() {
    const char* pg = std::getenv("TOLVA_TEST_PG");
    if (pg && *pg) return pg;
    const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
    if (require && std::string(require) == "1") ADD_FAILURE() << "TOLVA_TEST_PG is not set";
    return {};
}

std::string WithParameter(const std::string& url, const std::string& parameter) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + parameter;
}

TEST(PostgresSessions, RunWithoutJitOrParallelWorkersUnlessTheStringSaysSo) {
    const std::string pg = PostgresOrSkip();
    if (pg.empty()) GTEST_SKIP() << "TOLVA_TEST_PG is not set";
    struct Case {
        const char* what;
        std::string connectString;
        const char* jit;
        const char* parallel;
    };
    const Case cases[] = {
        {"the layer's own", pg, "off", "0"},
        {"jit set by the string", WithParameter(pg, "options=-cjit%3Don"), "on", "0"},
        {"parallel workers set by the string", WithParameter(pg, "options=-cmax_parallel_workers_per_gather%3D3"),
         "off", "3"},
        {"other options keep the layer's", WithParameter(pg, "options=-cwork_mem%3D8MB"), "off", "0"},
    };
    for (const Case& c : cases) {
        // Twice: a session from the pool keeps them as a new one has them.
        for (int round = 0; round < 2; ++round) {
            auto connection = Connection::Create();
            connection->Open(c.connectString);
            EXPECT_EQ(connection->Scalar("SHOW jit").ToString(), c.jit) << c.what;
            EXPECT_EQ(connection->Scalar("SHOW max_parallel_workers_per_gather").ToString(), c.parallel) << c.what;
            connection->Close();
        }
    }
}

// Needs a server that the test may restart: TOLVA_TEST_PG_RESTART is the
// command that does it (tests/data/own_postgres.sh sets both).
TEST(PostgresSessions, ASessionLostToARestartIsReplacedBeforeUse) {
    const char* restart = std::getenv("TOLVA_TEST_PG_RESTART");
    if (!restart || !*restart) GTEST_SKIP() << "TOLVA_TEST_PG_RESTART is not set";
    const std::string pg = PostgresOrSkip();
    ASSERT_FALSE(pg.empty());
    {
        auto setup = Connection::Create();
        setup->Open(pg);
        setup->Execute("CREATE TABLE RESTARTED (N INTEGER)");
        setup->Close();
    }
    auto count = [&] {
        auto connection = Connection::Create();
        connection->Open(pg);
        const int32_t n = connection->Scalar("SELECT COUNT(*) FROM RESTARTED").ToInt32();
        connection->Close();
        return n;
    };

    // Several sessions wait in the pool when the server restarts; each kind of
    // first use after it must work: a write, a transaction, a read.
    {
        auto a = Connection::Create(), b = Connection::Create(), c = Connection::Create();
        for (auto& connection : {a, b, c}) connection->Open(pg);
        for (auto& connection : {a, b, c}) connection->Close();
    }
    ASSERT_EQ(std::system(restart), 0);
    {
        auto write = Connection::Create();
        write->Open(pg);
        EXPECT_EQ(write->Execute("INSERT INTO RESTARTED (N) VALUES (1)"), 1);
        write->Close();
        auto transaction = Connection::Create();
        transaction->Open(pg);
        transaction->BeginTrans();
        transaction->Execute("INSERT INTO RESTARTED (N) VALUES (2)");
        transaction->CommitTrans();
        transaction->Close();
        EXPECT_EQ(count(), 2);
    }

    // The restart comes after the session was taken, before its first
    // statement: that statement goes to a new connection.
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {{"a read", "SELECT COUNT(*) FROM RESTARTED"},
                          {"a write", "INSERT INTO RESTARTED (N) VALUES (3)"}};
    for (const Case& c : cases) {
        auto connection = Connection::Create();
        connection->Open(pg);
        ASSERT_EQ(std::system(restart), 0);
        EXPECT_NO_THROW(connection->Execute(c.sql)) << c.what;
        connection->Close();
    }
    EXPECT_EQ(count(), 3);

    // A session that dies inside a transaction is not replayed: that is the
    // caller's failure to see, never a half transaction sent again.
    {
        auto connection = Connection::Create();
        connection->Open(pg);
        connection->BeginTrans();
        connection->Execute("INSERT INTO RESTARTED (N) VALUES (4)");
        ASSERT_EQ(std::system(restart), 0);
        EXPECT_THROW(connection->Execute("INSERT INTO RESTARTED (N) VALUES (5)"), ComError);
        connection->Close();
    }
    EXPECT_EQ(count(), 3);

    auto cleanup = Connection::Create();
    cleanup->Open(pg);
    cleanup->Execute("DROP TABLE RESTARTED");
    cleanup->Close();
}

}  // namespace
}  // namespace tolva::data
