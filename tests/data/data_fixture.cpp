/*
 * Gives each parameterised test a live connection to one engine and clears up behind it. SetUp
 * settles the connection string, either a new SQLite file or the server from the environment, and
 * opens the shared connection last. MakeTable creates tables over that connection and records
 * their names, which TearDown uses to drop them before it closes the connection and removes the
 * directory.
 */
#include "tests/data/data_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/automation/error.h"

namespace tolva::data::testing {
namespace {

std::atomic<int> g_tableCounter{0};

void Replace(std::string& text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that contained the searched
    // text would not be expanded again.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

void EngineTest::SetUp() {
    if (GetParam() == Engine::SQLite) {
        m_dir = std::filesystem::temp_directory_path() /
                ("tolva-data-" + std::to_string(getpid()) + "-" + std::to_string(g_tableCounter++));
        std::filesystem::create_directories(m_dir);
        m_cs = "sqlite:" + (m_dir / "test.db").string();
        CreateDatabase(m_cs);
    } else {
        const char* pg = std::getenv("TOLVA_TEST_PG");
        if (!pg || !*pg) {
            const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
            // FAIL and GTEST_SKIP both return from SetUp here, so m_conn is never opened and
            // TearDown has to cope with that.
            if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_PG is not set";
            GTEST_SKIP() << "TOLVA_TEST_PG is not set";
        }
        m_cs = pg;
    }
    m_conn = Open();
}

void EngineTest::TearDown() {
    if (m_conn) {
        if (m_conn->IsOpen()) {
            // PostgreSQL refuses further statements in a failed transaction, so the drops need it
            // rolled back first.
            if (m_conn->InTransaction()) m_conn->RollbackTrans();
            for (const auto& t : m_tables) {
                // Caught table by table, so one failed drop does not keep the rest.
                try {
                    m_conn->Execute("DROP TABLE " + t);
                } catch (const ComError&) {
                }
            }
        }
        m_conn->Close();
    }
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
}

std::string EngineTest::MakeTable(const std::string& base, const std::string& columns) {
    std::string name = base + "_" + std::to_string(getpid()) + "_" + std::to_string(g_tableCounter++);
    std::string cols = columns;
    Replace(cols, "$DATE", IsPostgres() ? "TIMESTAMP" : "DATETIME");
    Replace(cols, "$DAY", "DATE");
    m_conn->Execute("CREATE TABLE " + name + " (" + cols + ")");
    m_tables.push_back(name);
    return name;
}

ConnectionPtr EngineTest::Open() const {
    ConnectionPtr c = Connection::Create();
    c->Open(m_cs);
    return c;
}

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

}  // namespace tolva::data::testing
