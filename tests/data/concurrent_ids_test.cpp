#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/automation/error.h"
#include "tests/data/data_fixture.h"

namespace tolva::data::testing {
namespace {

class ConcurrentIdsTest : public EngineTest {
protected:
    // Each round: a connection from the pool, a new id under the lock, the
    // row stored with it, commit. Returns the number of rounds that failed.
    static int InsertRounds(const std::string& cs, const std::string& table, int rounds, int writer) {
        int failures = 0;
        for (int i = 0; i < rounds; ++i) {
            try {
                ConnectionPtr c = Connection::Create();
                c->Open(cs);
                int32_t id = c->LockAndNextId(table, "ID_ITEM");
                c->Execute("INSERT INTO " + table + " (ID_ITEM, WRITER) VALUES (?, ?)", {Variant(id), Variant(writer)});
                c->CommitTrans();
                c->Close();
            } catch (const ComError& e) {
                if (++failures < 3) ADD_FAILURE() << "writer " << writer << ": " << e.what();
            }
        }
        return failures;
    }

    std::string ItemTable() {
        // No key on ID_ITEM: a duplicate id must show up in the count, not be refused.
        return MakeTable("ITEMS", "ID_ITEM INTEGER NOT NULL, WRITER INTEGER");
    }

    void ExpectDistinctIds(const std::string& t, int expected) {
        EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), expected) << "rows lost";
        EXPECT_EQ(m_conn->Scalar("SELECT COUNT(DISTINCT ID_ITEM) FROM " + t).ToInt32(), expected) << "an id given twice";
        EXPECT_EQ(m_conn->Scalar("SELECT MAX(ID_ITEM) FROM " + t).ToInt32(), expected);
    }
};

TEST_P(ConcurrentIdsTest, EightThreadsNeverShareAnId) {
    const std::string t = ItemTable();
    constexpr int kThreads = 8, kRounds = 250;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] { failures += InsertRounds(m_cs, t, kRounds, w); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    ExpectDistinctIds(t, kThreads * kRounds);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(DISTINCT WRITER) FROM " + t).ToInt32(), kThreads);
}

TEST_P(ConcurrentIdsTest, WritersThatDeleteTheirNewestRowsNeverGetAnIdTwice) {
    // Every third row is deleted right after it is stored, often the highest
    // of the table: the next writer must still get an id no one had.
    const std::string t = ItemTable();
    constexpr int kThreads = 6, kRounds = 120;
    std::vector<std::vector<int32_t>> given(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    ConnectionPtr c = Connection::Create();
                    c->Open(m_cs);
                    const int32_t id = c->LockAndNextId(t, "ID_ITEM");
                    c->Execute("INSERT INTO " + t + " (ID_ITEM, WRITER) VALUES (?, ?)", {Variant(id), Variant(w)});
                    c->CommitTrans();
                    given[static_cast<size_t>(w)].push_back(id);
                    if (i % 3 == 0) c->Execute("DELETE FROM " + t + " WHERE ID_ITEM = ?", {Variant(id)});
                    c->Close();
                } catch (const ComError& e) {
                    if (++failures < 3) ADD_FAILURE() << "writer " << w << ": " << e.what();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<int32_t> distinct;
    size_t total = 0;
    for (const auto& ids : given) {
        total += ids.size();
        distinct.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(total, static_cast<size_t>(kThreads * kRounds));
    EXPECT_EQ(distinct.size(), total) << "an id was given twice";
    EXPECT_EQ(*distinct.rbegin(), kThreads * kRounds);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), kThreads * (kRounds - kRounds / 3));
}

TEST_P(ConcurrentIdsTest, TwoProcessesNeverShareAnId) {
    const std::string t = ItemTable();
    constexpr int kThreads = 4, kRounds = 250;
    // The parent's pooled sessions must not be used by the child: the pool
    // notices the new process and opens its own.
    m_conn->Scalar("SELECT COUNT(*) FROM " + t);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    auto run = [&](int base) {
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < kThreads; ++w)
            threads.emplace_back([&, w] { failures += InsertRounds(m_cs, t, kRounds, base + w); });
        for (auto& th : threads) th.join();
        return failures.load();
    };
    if (child == 0) _exit(run(100) == 0 ? 0 : 1);
    int failures = run(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child process failed to store its rows";
    EXPECT_EQ(failures, 0);
    ExpectDistinctIds(t, 2 * kThreads * kRounds);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentIdsTest, TOLVA_ENGINES(), EngineName);

}  // namespace
}  // namespace tolva::data::testing
