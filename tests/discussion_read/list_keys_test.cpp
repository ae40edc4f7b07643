// The room and author's name each message keeps for the list's index walk:
// added to a database made without them on its first list page, and kept
// right by the engine for rows written by plain SQL, on both engines.
#include <atomic>
#include <map>
#include <thread>

#include "common/list_keys.h"
#include "tests/discussion_read/read_fixture.h"

namespace tolva {

namespace {

using test::ReadRoom;

class ListKeys : public ReadRoom {
protected:
    // room 1: threads 10 (Lee, "b"), 20 (Ray, "c"), 30 (Fox, "a"), reply 31;
    // room 2 (of the same forum): thread 40 (Lee, "d").
    void Rows() {
        User(1, "Ann", "Lee", Variant::Null());
        User(2, "Bob", "Ray", Variant::Null());
        User(3, "Cy", "Fox", Variant::Null());
        Thread(10, 1, "b", "2024-01-01 10:00:00");
        Thread(20, 2, "c", "2024-01-01 09:00:00");
        Thread(30, 3, "a", "2024-01-01 11:00:00");
        Message(31, 30, 30, 1, "re", "body", "2024-01-01 12:00:00");
        Thread(40, 1, "d", "2024-01-01 08:00:00", "body", Variant::Null(), 2);
    }
    // The thread ids of a room's list in the given order, two a page.
    std::vector<int> Listed(int room, const std::string& sort, bool ascending) {
        Settings s;
        s.maxMsgDisp = 2;
        std::vector<int> ids;
        for (int page = 1; page <= 3; ++page) {
            const std::string body =
                Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=" + std::to_string(room) + "&TRI=" + sort +
                            "&SENSTRI=" + (ascending ? "1" : "0") + "&PAGE=" + std::to_string(page),
                        s)
                    .Body();
            for (int id : RowIds(body)) {
                if (id % 10 == 0) ids.push_back(id);
            }
        }
        return ids;
    }
    std::map<int, std::pair<std::string, std::string>> Keys() {
        std::map<int, std::pair<std::string, std::string>> keys;
        data::Recordset rs;
        rs.Open("SELECT ID_MESSAGE, ID_ROOM, AUTHOR_LASTNAME FROM MESSAGE ORDER BY ID_MESSAGE", m_connection);
        while (!rs.EOF_()) {
            const Variant room = rs["ID_ROOM"];
            const Variant name = rs["AUTHOR_LASTNAME"];
            keys[rs["ID_MESSAGE"].ToInt32()] = {room.IsNull() ? "-" : room.ToString(),
                                                name.IsNull() ? "-" : name.ToString()};
            rs.MoveNext();
        }
        rs.Close();
        return keys;
    }
};

// Pages 1-3 of two: the order of every sort, both ways (pages past the last
// show the last page again, so only the first four ids count).
std::vector<int> FirstOf(std::vector<int> ids, size_t n) {
    if (ids.size() > n) ids.resize(n);
    return ids;
}

TEST_P(ListKeys, AnOlderDatabaseGetsTheKeysOnItsFirstListPage) {
    m_blnRecountFirst = false;
    Rows();
    // Sorted by date, newest first: 30, 10 | 20.
    EXPECT_EQ(FirstOf(Listed(1, "3", false), 3), (std::vector<int>{30, 10, 20}));
    using K = std::pair<std::string, std::string>;
    const std::map<int, K> expected{{10, {"1", "Lee"}}, {20, {"1", "Ray"}}, {30, {"1", "Fox"}},
                                    {31, {"1", "Lee"}}, {40, {"2", "Lee"}}};
    EXPECT_EQ(Keys(), expected);
    // A second connection finds them in place and changes nothing.
    auto other = m_db->Open();
    EXPECT_TRUE(EnsureListKeys(*other));
    other->Close();
    EXPECT_EQ(Keys(), expected);
}

TEST_P(ListKeys, EveryOrderPagesTheRoomAlone) {
    Rows();
    struct Case {
        std::string sort;
        bool ascending;
        std::vector<int> ids;
    };
    for (const Case& c : std::vector<Case>{{"1", true, {30, 10, 20}},
                                           {"1", false, {20, 10, 30}},
                                           {"2", true, {30, 10, 20}},
                                           {"2", false, {20, 10, 30}},
                                           {"3", true, {20, 10, 30}},
                                           {"3", false, {30, 10, 20}}}) {
        SCOPED_TRACE(c.sort + (c.ascending ? " asc" : " desc"));
        EXPECT_EQ(FirstOf(Listed(1, c.sort, c.ascending), 3), c.ids);
        EXPECT_EQ(FirstOf(Listed(2, c.sort, c.ascending), 1), (std::vector<int>{40}));
    }
}

// Rows written past the handlers, in any order, keep each message's keys
// as the association and user rows say.
TEST_P(ListKeys, TheEngineKeepsTheKeysForRowsWrittenBySql) {
    Rows();
    Listed(1, "3", false);   // the keys are in place from here on
    using K = std::pair<std::string, std::string>;
    struct Case {
        const char* what;
        std::vector<std::string> sql;
        int message;
        K keys;
    };
    const std::vector<Case> cases{
        {"placed before the message is written",
         {"INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (2, 50)",
          "INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT) VALUES (50, 50, 2, 'e')"},
         50, {"2", "Ray"}},
        {"moved to another room", {"UPDATE ROOM_MESSAGE SET ID_ROOM = 2 WHERE ID_MESSAGE = 20"}, 20, {"2", "Ray"}},
        {"taken out of its room", {"DELETE FROM ROOM_MESSAGE WHERE ID_MESSAGE = 10"}, 10, {"-", "Lee"}},
        {"its author renamed", {"UPDATE USERS SET LASTNAME = 'Ash' WHERE ID_USER = 3"}, 30, {"1", "Ash"}},
        {"given another author", {"UPDATE MESSAGE SET ID_AUTHOR = 2 WHERE ID_MESSAGE = 31"}, 31, {"1", "Ray"}},
        {"its author removed", {"DELETE FROM USERS WHERE ID_USER = 1"}, 40, {"2", "-"}},
        {"its author written after it",
         {"INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (1, 'ann', 'Lea')"}, 40, {"2", "Lea"}},
        {"its keys written by hand", {"UPDATE MESSAGE SET ID_ROOM = 7, AUTHOR_LASTNAME = 'X' WHERE ID_MESSAGE = 30"},
         30, {"1", "Ash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& sql : c.sql) m_db->Run(sql);
        EXPECT_EQ(Keys()[c.message], c.keys);
    }
    // Room 1 holds 30 (Ash) alone; room 2 holds 20 (Ray), 40 (Lea), 50 (Ray).
    EXPECT_EQ(FirstOf(Listed(1, "2", true), 1), (std::vector<int>{30}));
    EXPECT_EQ(FirstOf(Listed(2, "2", true), 3), (std::vector<int>{40, 20, 50}));
}

// A thread placed in two rooms is listed in both, as the association rows
// say, though it keeps one room beside it.
TEST_P(ListKeys, AThreadPlacedInTwoRoomsIsListedInBoth) {
    Rows();
    m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (2, 10)");
    EXPECT_EQ(FirstOf(Listed(1, "1", true), 3), (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(FirstOf(Listed(2, "1", true), 2), (std::vector<int>{10, 40}));
}

// Sessions that find the keys missing at the same moment: those that wait
// take turns and all find them in place, one that does not wait answers
// without an error; the rows are filled once and right.
TEST_P(ListKeys, SessionsFindingTheKeysMissingAtOnceTakeTurns) {
    m_blnRecountFirst = false;
    Rows();
    constexpr int kSessions = 6;
    std::atomic<int> ready{0};
    std::atomic<int> inPlace{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.emplace_back([&, i] {
            try {
                auto c = m_db->Open();
                ++ready;
                while (ready.load() < kSessions) std::this_thread::yield();
                if (EnsureListKeys(*c, i % 2 == 0)) ++inPlace;
                c->Close();
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (std::thread& t : sessions) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(inPlace.load(), kSessions / 2);   // every waiting session at least
    EXPECT_TRUE(EnsureListKeys(*m_connection, false));
    using K = std::pair<std::string, std::string>;
    EXPECT_EQ(Keys(), (std::map<int, K>{{10, {"1", "Lee"}}, {20, {"1", "Ray"}}, {30, {"1", "Fox"}},
                                        {31, {"1", "Lee"}}, {40, {"2", "Lee"}}}));
    EXPECT_EQ(FirstOf(Listed(1, "2", true), 3), (std::vector<int>{30, 10, 20}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ListKeys, ::testing::Values("sqlite", "postgresql"));

}  // namespace

}  // namespace tolva
