// Rows written past the handlers (a restore, a bulk load by SQL, an older
// build's writes) are never hidden by the kept counts: a room without its
// count row is counted on first use, and a page that finds other rows than
// its count promises counts the room again, on both engines.
#include <regex>

#include "tests/discussion_read/read_fixture.h"

namespace tolva::test {
namespace {

class UncountedRows : public ReadRoom {
protected:
    void SetUp() override {
        ReadRoom::SetUp();
        m_blnRecountFirst = false;
        User(1, "Ann", "Lee", Variant::Null());
    }
    bool Pg() const { return GetParam() == "postgresql"; }
    // Threads first..last in room 1, one minute apart, with one reply each
    // to the first five, loaded by SQL as a restore would.
    void LoadThreads(int first, int last) const {
        m_db->Run(std::string("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT,"
                              " DATE_CREATION, NOTIFICATION) WITH RECURSIVE T(I) AS (SELECT ") +
                  std::to_string(first) + " UNION ALL SELECT I + 1 FROM T WHERE I < " + std::to_string(last) +
                  ") SELECT I, NULL, I, 1, 'T', " +
                  (Pg() ? "TIMESTAMP '2024-01-01 00:00:00' + I * INTERVAL '1 minute'"
                        : "datetime('2024-01-01 00:00:00', '+' || I || ' minutes')") +
                  ", 'N' FROM T");
        m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) SELECT 1, ID_MESSAGE FROM MESSAGE WHERE ID_MESSAGE"
                  " BETWEEN " + std::to_string(first) + " AND " + std::to_string(last));
    }
    void LoadReplies() const {
        m_db->Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, NOTIFICATION)"
                  " SELECT ID_MESSAGE + 100000, ID_MESSAGE, ID_MESSAGE, 1, 'R', 'N' FROM MESSAGE WHERE ID_MESSAGE <= 5");
        m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) SELECT 1, ID_MESSAGE FROM MESSAGE WHERE ID_MESSAGE > 100000");
    }
    RoomCounts Kept() const { return ReadRoomCounts(*m_connection, 1); }
    int64_t KeptRows() const { return m_db->Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE ID_ROOM = 1"); }
    void SetKeptThreads(int threads) const {
        m_db->Run("DELETE FROM ROOM_COUNT WHERE ID_ROOM = 1");
        m_db->Run("INSERT INTO ROOM_COUNT (ID_ROOM, THREADS, REPLIES, WAITING_THREADS, WAITING_REPLIES) VALUES (1, " +
                  std::to_string(threads) + ", 0, 0, 0)");
    }
    static int LastPagerPage(const std::string& body) {
        static const std::regex link("JavaScript:page\\(([0-9]+)\\);'>&nbsp;([0-9]+)&nbsp;");
        int last = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), link); it != std::sregex_iterator(); ++it)
            last = std::max(last, std::stoi((*it)[2]));
        static const std::regex bold("<b>([0-9]+)</b>");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), bold); it != std::sregex_iterator(); ++it)
            last = std::max(last, std::stoi((*it)[1]));
        return last;
    }
};

TEST_P(UncountedRows, ARoomWithoutItsCountRowIsCountedOnFirstUseAndKept) {
    LoadThreads(1, 400);
    LoadReplies();
    m_db->Run("DELETE FROM ROOM_COUNT");
    Settings ten;
    ten.maxMsgDisp = 10;
    const std::string body = List("REFRESHFRAMES=YES", ten);
    EXPECT_TRUE(Has(body, "Affiche_Entete(400 , 5);"));
    EXPECT_EQ(RowIds(body), (std::vector<int>{400, 399, 398, 397, 396, 395, 394, 393, 392, 391}));
    EXPECT_EQ(LastPagerPage(body), 40);
    ASSERT_EQ(KeptRows(), 1);
    EXPECT_EQ(Kept(), (RoomCounts{400, 5, 0, 0}));
    // An empty room reads as empty and leaves no row.
    EXPECT_EQ(ReadRoomCounts(*m_connection, 2), RoomCounts{});
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE ID_ROOM = 2"), 0);
}

// Whatever the kept count says, every row is listed once the pager's last
// page is reached, in each sort order and with paging off.
TEST_P(UncountedRows, APageThatFindsOtherRowsThanItsCountCountsTheRoomAgain) {
    struct Case {
        int kept;          // the kept thread count before the list
        std::string fields;
        int maxMsgDisp;
        size_t rows;       // rows of the page shown
    };
    const Case cases[] = {
        {0, "", 10, 10},                 // a bulk load into a room counted empty
        {1, "", 10, 10},                 // one post counted by a handler after the load
        {1, "TRI=1&SENSTRI=1", 10, 10},
        {1, "TRI=2&SENSTRI=0", 10, 10},
        {15, "PAGE=2", 10, 10},          // the last page of the count shows what lies past it
        {15, "PAGE=99", 10, 10},
        {0, "", -1, 400},                // paging off
        {900, "PAGE=90", 10, 10},        // more kept than held: the last page is read again
        {900, "", -1, 400},
    };
    LoadThreads(1, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " " + c.fields + " " + std::to_string(c.maxMsgDisp));
        SetKeptThreads(c.kept);
        Settings s;
        s.maxMsgDisp = c.maxMsgDisp;
        const std::string body = List("REFRESHFRAMES=YES&" + c.fields, s);
        EXPECT_EQ(RowIds(body).size(), c.rows);
        EXPECT_TRUE(Has(body, "Affiche_Entete(400 , 0);"));
        EXPECT_EQ(Kept().lngThreads, 400);
        if (c.maxMsgDisp > 0) {
            EXPECT_EQ(LastPagerPage(body), 40);
        }
    }
}

// A count that holds is never made again: the page reads its rows only.
TEST_P(UncountedRows, AListWhoseCountHoldsLeavesItsRow) {
    LoadThreads(1, 25);
    SetKeptThreads(25);
    // A marker a recount would overwrite: the replies are not counted from the rows.
    m_db->Run("UPDATE ROOM_COUNT SET REPLIES = 7 WHERE ID_ROOM = 1");
    Settings ten;
    ten.maxMsgDisp = 10;
    for (const std::string page : {"1", "2", "3"}) {
        const std::string body = List("REFRESHFRAMES=YES&PAGE=" + page, ten);
        EXPECT_TRUE(Has(body, "Affiche_Entete(25 , 7);"));
    }
    EXPECT_EQ(Kept().lngReplies, 7);
}

INSTANTIATE_TEST_SUITE_P(Engines, UncountedRows, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace tolva::test
