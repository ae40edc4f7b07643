// The kept counts against the rows they stand for, on both engines.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "common/room_counts.h"
#include "tests/admin/admin_fixture.h"
#include "tests/counts/room_counts_print.h"
#include "tests/forum_shell/forum_fixture.h"

namespace tolva {

namespace {

using test::TestDatabase;

class RoomCountsTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            m_folder = test::MakeTempFolder("counts");
            m_db = TestDatabase::Sqlite(m_folder);
        } else {
            m_db = TestDatabase::Postgres();
            TOLVA_REQUIRE_PG(m_db);
        }
        m_db->Run("INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (1, 'ann', 'Lee')");
        m_db->Run("INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (2, 'bob', 'Ray')");
    }
    void TearDown() override {
        m_db.reset();
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }
    bool Sqlite() const { return GetParam() == "sqlite"; }

    // A message placed in a room; approved is SQL ("NULL", "'N'", ...).
    void Message(int id, int parent, int author, const std::string& approved, int room) const {
        const std::string p = parent ? std::to_string(parent) : "NULL";
        m_db->Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, APPROVED) "
                  "VALUES (" + std::to_string(id) + ", " + p + ", " + std::to_string(parent ? parent : id) + ", " +
                  std::to_string(author) + ", 's', " + approved + ")");
        Place(id, room);
    }
    void Place(int message, int room) const {
        m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (" + std::to_string(room) + ", " +
                  std::to_string(message) + ")");
    }
    void Link(int id, int author, const std::string& approved, int room) const {
        m_db->Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, APPROVED) VALUES (" + std::to_string(id) + ", " +
                  std::to_string(author) + ", 'f.txt', " + approved + ")");
        m_db->Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (" + std::to_string(room) + ", " +
                  std::to_string(id) + ")");
    }
    // What the message list counts, with the list's own conditions.
    int64_t ListedThreads(int room, bool moderated) const {
        return m_db->Count("SELECT COUNT(*) FROM MESSAGE, ROOM_MESSAGE, USERS WHERE USERS.ID_USER = MESSAGE.ID_AUTHOR "
                           "AND ROOM_MESSAGE.ID_ROOM = " + std::to_string(room) +
                           " AND MESSAGE.ID_MESSAGE=ROOM_MESSAGE.ID_MESSAGE AND MESSAGE.ID_MESSAGE_PARENT IS NULL" +
                           (moderated ? " AND (MESSAGE.APPROVED NOT LIKE 'N' OR MESSAGE.APPROVED IS NULL)" : ""));
    }
    int64_t ListedReplies(int room, bool moderated) const {
        return m_db->Count("SELECT COUNT(*) FROM MESSAGE, ROOM_MESSAGE WHERE ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE "
                           "AND ROOM_MESSAGE.ID_ROOM = " + std::to_string(room) +
                           " AND MESSAGE.ID_MESSAGE_PARENT IS NOT NULL" +
                           (moderated ? " AND (MESSAGE.APPROVED NOT LIKE 'N' OR MESSAGE.APPROVED IS NULL)" : ""));
    }
    RoomCounts Kept(int room) const {
        auto c = m_db->Open();
        const RoomCounts counts = ReadRoomCounts(*c, room);
        c->Close();
        return counts;
    }

    std::filesystem::path m_folder;
    std::unique_ptr<TestDatabase> m_db;
};

// Every kind of row the lists count or leave out, in three rooms.
TEST_P(RoomCountsTest, RecountGivesWhatTheListsCount) {
    Message(1, 0, 1, "NULL", 1);     // thread
    Message(2, 0, 1, "'Y'", 1);      // thread
    Message(3, 0, 2, "'N'", 1);      // waiting thread
    Message(4, 0, 9, "NULL", 1);     // author without a row: not listed, not counted
    Message(5, 1, 2, "NULL", 1);     // reply
    Message(6, 5, 9, "'Y'", 1);      // reply of a missing author: still counted as the list does
    Message(7, 1, 1, "'N'", 1);      // waiting reply
    Message(8, 0, 1, "'n'", 1);      // waiting where LIKE ignores case (SQLite), shown on PostgreSQL
    Place(1, 3);                     // the same thread placed in another room too
    Message(9, 0, 1, "NULL", 3);
    Link(1, 1, "NULL", 2);
    Link(2, 2, "'N'", 2);
    Link(3, 9, "NULL", 2);           // author without a row: not listed
    Link(4, 1, "'Y'", 2);

    auto c = m_db->Open();
    RecountAll(*c);
    c->Close();

    const RoomCounts room1 = Kept(1);
    EXPECT_EQ(room1, (RoomCounts{Sqlite() ? 2 : 3, 2, Sqlite() ? 2 : 1, 1})) << room1;
    for (const bool moderated : {false, true}) {
        EXPECT_EQ(room1.ShownThreads(moderated), ListedThreads(1, moderated)) << moderated;
        EXPECT_EQ(room1.ShownReplies(moderated), ListedReplies(1, moderated)) << moderated;
    }
    EXPECT_EQ(Kept(2), (RoomCounts{2, 0, 1, 0})) << Kept(2);
    EXPECT_EQ(Kept(3), (RoomCounts{2, 0, 0, 0})) << Kept(3);
    EXPECT_EQ(Kept(4), RoomCounts{});
}

TEST_P(RoomCountsTest, ChangesAddUpInTheWritersTransactionOnly) {
    auto c = m_db->Open();
    ApplyRoomCountChange(*c, 5, CountChangeOf(false, false));
    ApplyRoomCountChange(*c, 5, CountChangeOf(true, true));
    ApplyRoomCountChange(*c, 5, CountChangeOf(true, true));
    ApplyRoomCountChange(*c, 5, CountChangeOf(true, true, -1));
    EXPECT_EQ(ReadRoomCounts(*c, 5), (RoomCounts{1, 0, 0, 1}));

    c->BeginTrans();
    ApplyRoomCountChanges(*c, {{5, CountChangeOf(false, false)}, {6, CountChangeOf(true, false)}}, -1);
    EXPECT_EQ(ReadRoomCounts(*c, 5), (RoomCounts{0, 0, 0, 1}));
    c->RollbackTrans();
    EXPECT_EQ(ReadRoomCounts(*c, 5), (RoomCounts{1, 0, 0, 1}));
    EXPECT_EQ(ReadRoomCounts(*c, 6), RoomCounts{});

    DeleteRoomCounts(*c, 5);
    EXPECT_EQ(ReadRoomCounts(*c, 5), RoomCounts{});
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM ROOM_COUNT"), 0);
    c->Close();
}

// The change a delete or an approval must take back is read from the rows
// as they stand, for every room that holds them.
TEST_P(RoomCountsTest, MessageAndLinkChangesByRoom) {
    Message(1, 0, 1, "NULL", 1);
    Message(2, 1, 2, "'N'", 1);
    Message(3, 2, 1, "NULL", 1);
    Place(1, 3);
    Place(3, 3);
    Link(1, 1, "'N'", 2);
    auto c = m_db->Open();
    const auto changes = MessageCountsByRoom(*c, {3, 1, 2, 1});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].lngIdRoom, 1);
    EXPECT_EQ(changes[0].change, (RoomCounts{1, 1, 0, 1}));
    EXPECT_EQ(changes[1].lngIdRoom, 3);
    EXPECT_EQ(changes[1].change, (RoomCounts{1, 1, 0, 0}));
    const auto links = LinkCountsByRoom(*c, {1});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].lngIdRoom, 2);
    EXPECT_EQ(links[0].change, (RoomCounts{0, 0, 1, 0}));
    EXPECT_TRUE(MessageCountsByRoom(*c, {}).empty());
    c->Close();
}

// A database made before the counts were kept: the first reader or writer
// makes the table from the rows, and a writer's own change counts once.
TEST_P(RoomCountsTest, ADatabaseWithoutTheTableGetsItOnFirstUse) {
    Message(1, 0, 1, "NULL", 1);
    Message(2, 1, 1, "NULL", 1);
    m_db->Run("DROP TABLE ROOM_COUNT");
    EXPECT_EQ(Kept(1), (RoomCounts{1, 1, 0, 0}));

    m_db->Run("DROP TABLE ROOM_COUNT");
    auto c = m_db->Open();
    c->BeginTrans();
    c->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR) VALUES (3, 1, 1, 1)");
    c->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, 3)");
    ApplyRoomCountChange(*c, 1, CountChangeOf(true, false));
    c->CommitTrans();
    c->Close();
    EXPECT_EQ(Kept(1), (RoomCounts{1, 2, 0, 0}));

    m_db->Run("DROP TABLE ROOM_COUNT");
    c = m_db->Open();
    RecountRoom(*c, 1);
    c->Close();
    EXPECT_EQ(Kept(1), (RoomCounts{1, 2, 0, 0}));
}

TEST_P(RoomCountsTest, RecountRoomMendsOneRoomAndLeavesTheOthers) {
    Message(1, 0, 1, "NULL", 1);
    Message(2, 0, 1, "NULL", 3);
    auto c = m_db->Open();
    ApplyRoomCountChange(*c, 1, RoomCounts{40, 2, 0, 0});
    ApplyRoomCountChange(*c, 3, RoomCounts{7, 0, 0, 0});
    RecountRoom(*c, 1);
    EXPECT_EQ(ReadRoomCounts(*c, 1), (RoomCounts{1, 0, 0, 0}));
    EXPECT_EQ(ReadRoomCounts(*c, 3), (RoomCounts{7, 0, 0, 0}));
    RecountAll(*c);
    EXPECT_EQ(ReadRoomCounts(*c, 3), (RoomCounts{1, 0, 0, 0}));
    c->Close();
}

// Writers add their changes while recounts rebuild the same room: no change
// is lost to a recount that read the rows before it and wrote after it.
TEST_P(RoomCountsTest, RecountsBesideConcurrentWritersLoseNoChange) {
    constexpr int kWriters = 4;
    constexpr int kPosts = 100;
    std::atomic<bool> writing{true};
    std::vector<std::string> failures;
    std::mutex failed;
    const auto guard = [&](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            std::lock_guard lock(failed);
            failures.push_back(e.what());
        }
    };
    std::thread recounter([&] {
        guard([&] {
            auto c = m_db->Open();
            while (writing) {
                RecountRoom(*c, 1);
                RecountAll(*c);
            }
            c->Close();
        });
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            guard([&] {
                auto c = m_db->Open();
                for (int i = 0; i < kPosts; ++i) {
                    const int id = 1000 * (w + 1) + i;
                    const bool reply = i % 3 != 0;
                    c->BeginTrans();
                    c->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR) VALUES (" +
                               std::to_string(id) + ", " + (reply ? "1" : "NULL") + ", 1, 1)");
                    c->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, " + std::to_string(id) + ")");
                    ApplyRoomCountChange(*c, 1, CountChangeOf(reply, false));
                    c->CommitTrans();
                }
                c->Close();
            });
        });
    }
    for (std::thread& t : writers) t.join();
    writing = false;
    recounter.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    auto c = m_db->Open();
    EXPECT_EQ(ReadRoomCounts(*c, 1), CountRoomRows(*c, 1));
    EXPECT_EQ(ReadRoomCounts(*c, 1).lngThreads + ReadRoomCounts(*c, 1).lngReplies, kWriters * kPosts);
    c->Close();
}

// The administration's delete of rooms takes their counts along, and a room
// that shared one of their messages is counted again without it.
TEST_P(RoomCountsTest, DeletedRoomsLeaveNoCountsBehind) {
    for (const int room : {1, 3}) m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (" + std::to_string(room) + ", 'r', 1)");
    Message(1, 0, 1, "NULL", 1);
    Message(2, 1, 1, "'N'", 1);
    Place(1, 3);
    Message(5, 0, 2, "NULL", 3);
    Link(1, 1, "NULL", 1);
    auto c = m_db->Open();
    RecountAll(*c);
    ASSERT_EQ(ReadRoomCounts(*c, 3), (RoomCounts{2, 0, 0, 0}));
    c->BeginTrans();
    TolvaForumAdmTestPeer::DeleteRoomContents(c, "SELECT ID_ROOM FROM ROOM WHERE ID_ROOM = 1");
    c->Execute("DELETE FROM ROOM WHERE ID_ROOM = 1");
    c->CommitTrans();
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE ID_ROOM = 1"), 0);
    EXPECT_EQ(ReadRoomCounts(*c, 3), CountRoomRows(*c, 3));
    EXPECT_EQ(ReadRoomCounts(*c, 3), (RoomCounts{1, 0, 0, 0}));
    c->Close();
}

TEST(RoomCountsApproval, WaitingAsEachEngineReadsLikeN) {
    struct Case {
        Variant approved;
        bool sqlite, postgres;
    };
    const Case cases[] = {{Variant::Null(), false, false}, {Variant(), false, false}, {"N", true, true},
                          {"n", true, false},              {"Y", false, false},      {"N ", false, false},
                          {"", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsWaitingApproval(c.approved, data::Engine::SQLite), c.sqlite) << c.approved.ToString();
        EXPECT_EQ(IsWaitingApproval(c.approved, data::Engine::PostgreSQL), c.postgres) << c.approved.ToString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RoomCountsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tolva
