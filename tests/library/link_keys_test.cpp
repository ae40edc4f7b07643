// The room and author's name each file entry keeps for the list's index
// walk: added to a database made without them on its first list page, kept
// right by the engine for rows written by plain SQL, and every order of the
// list, both ways and across pages, the one the association rows give.
#include <map>
#include <regex>

#include "common/list_keys.h"
#include "common/room_counts.h"
#include "tests/library/library_fixture.h"

namespace tolva::library_test {
namespace {

class LinkKeys : public FileRoomTest {
protected:
    // room 2: entries 1-6 of three authors (one without a last name), with
    // repeated and unknown descriptions and dates; entry 7 in room 3; entry
    // 8 is a message's attachment, which no file room holds.
    void Rows() {
        site->AddUser(20, "zed", "");
        site->AddUser(21, "amy", "");
        site->Db().Run("INSERT INTO USERS (ID_USER, USERNAME, FIRSTNAME, LASTNAME) VALUES (22, 'nameless', 'No', NULL)");
        AddEntry(1, 20, "beta", "", "https://e.test", 2, "", "2024-05-03 10:00:00");
        AddEntry(2, 21, "alpha", "", "https://e.test", 2, "", "2024-05-01 10:00:00");
        AddEntry(3, 22, "beta", "", "https://e.test", 2, "", "2024-05-02 10:00:00");
        AddEntry(4, 20, "gamma", "", "https://e.test", 2, "", "2024-05-01 10:00:00");
        AddEntry(5, 21, "beta", "", "https://e.test", 2, "", "2024-05-04 10:00:00");
        AddEntry(6, 22, "delta", "", "https://e.test", 2, "", "2024-05-02 10:00:00");
        site->Db().Run("UPDATE LINK SET DESCRIPTION = NULL WHERE ID_LINK = 6");
        site->Db().Run("UPDATE LINK SET DATE_UPDATE = NULL WHERE ID_LINK = 4");
        AddEntry(7, 20, "elsewhere", "", "https://e.test", 3);
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, DESCRIPTION, DATE_UPDATE) VALUES"
                       " (8, 20, 'a.txt', 'attached', '2024-05-09 10:00:00')");
        site->Db().Run("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (1, 8)");
    }
    // The entry ids of room 2's list in the given order, two a page.
    std::vector<int> Listed(const std::string& sort, bool ascending) {
        std::vector<int> ids;
        static const std::regex row("javascript:dispMsg\\((\\d+)\\)");
        for (int page = 1; page <= 4; ++page) {
            const std::string body =
                Request("FORUM_LINK_LIST", {{"ID_FORUM", "1"}, {"ID_ROOM", "2"}, {"TRI", sort},
                                            {"SENSTRI", ascending ? "1" : "0"}, {"PAGE", std::to_string(page)},
                                            {"ACTIONTRI", "1"}},
                        [](TolvaForum& f) { f.MaxFileDisp(2); })
                    .body;
            for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it) {
                ids.push_back(std::stoi((*it)[1]));
            }
        }
        if (ids.size() > 6) ids.resize(6);   // page 4 shows the last page again
        return ids;
    }
    using K = std::pair<std::string, std::string>;
    std::map<int, K> Keys() {
        std::map<int, K> keys;
        auto c = site->Db().Open();
        data::Recordset rs;
        rs.Open("SELECT ID_LINK, ID_ROOM, AUTHOR_LASTNAME FROM LINK ORDER BY ID_LINK", c);
        while (!rs.EOF_()) {
            const Variant room = rs["ID_ROOM"];
            const Variant name = rs["AUTHOR_LASTNAME"];
            keys[rs["ID_LINK"].ToInt32()] = {room.IsNull() ? "-" : room.ToString(), name.IsNull() ? "-" : name.ToString()};
            rs.MoveNext();
        }
        rs.Close();
        c->Close();
        return keys;
    }
    std::string Last(const char* user) { return site->Db().Scalar(std::string("SELECT LASTNAME FROM USERS WHERE USERNAME = '") + user + "'").ToString(); }
};

TEST_P(LinkKeys, AnOlderDatabaseGetsTheKeysOnItsFirstListPage) {
    Rows();
    EXPECT_EQ(Listed("3", false), (std::vector<int>{5, 1, 6, 3, 2, 4}));
    const std::string zed = Last("zed");
    const std::string amy = Last("amy");
    const std::map<int, K> expected{{1, {"2", zed}}, {2, {"2", amy}}, {3, {"2", "-"}}, {4, {"2", zed}},
                                    {5, {"2", amy}}, {6, {"2", "-"}}, {7, {"3", zed}}, {8, {"-", zed}}};
    EXPECT_EQ(Keys(), expected);
    // A database whose entries lost their triggers and indexes (a restore)
    // gets them again, and the keys filled from the rows, on its next page.
    if (GetParam() == std::string("sqlite")) {
        for (const char* name : {"LINK_ROOM_DATE_IDX", "LINK_ROOM_AUTHOR_IDX"}) site->Db().Run(std::string("DROP INDEX ") + name);
        site->Db().Run("DROP TRIGGER ROOM_LINK_LIST_KEYS_NEW");
    } else {
        site->Db().Run("DROP INDEX LINK_ROOM_DATE_IDX");
        site->Db().Run("DROP TRIGGER room_link_list_keys ON ROOM_LINK");
    }
    site->Db().Run("UPDATE LINK SET ID_ROOM = 9");
    EXPECT_EQ(Listed("3", false), (std::vector<int>{5, 1, 6, 3, 2, 4}));
    EXPECT_EQ(Keys(), expected);
    auto other = site->Db().Open();
    EXPECT_TRUE(EnsureListKeys(*other, false));
    other->Close();
}

TEST_P(LinkKeys, EveryOrderBothWaysAcrossPages) {
    Rows();
    struct Case {
        const char* sort;
        bool ascending;
        std::vector<int> ids;
    };
    // Lastamy < Lastzed; an unknown key comes first ascending, last descending.
    const Case cases[] = {
        {"1", true, {6, 2, 1, 3, 5, 4}}, {"1", false, {4, 5, 3, 1, 2, 6}},
        {"2", true, {3, 6, 2, 5, 1, 4}}, {"2", false, {4, 1, 5, 2, 6, 3}},
        {"3", true, {4, 2, 3, 6, 1, 5}}, {"3", false, {5, 1, 6, 3, 2, 4}},
        {"9", true, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sort) + (c.ascending ? " asc" : " desc"));
        EXPECT_EQ(Listed(c.sort, c.ascending), c.ids);
    }
}

// Rows written past the handlers, in any order, keep each entry's keys as
// the association and user rows say; an entry placed twice is still listed.
TEST_P(LinkKeys, TheEngineKeepsTheKeysForRowsWrittenBySql) {
    Rows();
    Listed("3", false);   // the keys are in place from here on
    site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 9)");   // its association row first
    site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, DESCRIPTION, DATE_UPDATE) VALUES (9, 20, 'b', '2024-06-01 10:00:00')");
    site->Db().Run("UPDATE ROOM_LINK SET ID_ROOM = 3 WHERE ID_LINK = 1");
    site->Db().Run("DELETE FROM ROOM_LINK WHERE ID_LINK = 2");
    site->Db().Run("UPDATE LINK SET ID_AUTHOR = 22 WHERE ID_LINK = 4");
    site->Db().Run("UPDATE USERS SET LASTNAME = 'Moved' WHERE ID_USER = 21");
    site->Db().Run("UPDATE LINK SET ID_ROOM = 5, AUTHOR_LASTNAME = 'wrong' WHERE ID_LINK = 6");
    site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (3, 3)");
    site->Db().Run("DELETE FROM USERS WHERE ID_USER = 20");
    const std::map<int, K> expected{{1, {"3", "-"}}, {2, {"-", "Moved"}}, {3, {std::to_string(kMultiPlaced), "-"}},
                                    {4, {"2", "-"}}, {5, {"2", "Moved"}}, {6, {"2", "-"}}, {7, {"3", "-"}},
                                    {8, {"-", "-"}}, {9, {"2", "-"}}};
    EXPECT_EQ(Keys(), expected);
    // Room 2 now holds 3 (placed twice), 4, 5 and 6; 9's author is gone.
    site->Db().Run("INSERT INTO USERS (ID_USER, USERNAME, FIRSTNAME, LASTNAME) VALUES (20, 'zed2', 'Z', 'Back')");
    EXPECT_EQ(Keys().at(9), (K{"2", "Back"}));
    {
        auto c = site->Db().Open();
        RecountRoom(*c, 2);
        c->Close();
    }
    std::vector<int> date = Listed("3", false);
    date.resize(std::min<size_t>(date.size(), 5));
    EXPECT_EQ(date, (std::vector<int>{9, 5, 6, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Engines, LinkKeys, ::testing::ValuesIn(posting::Engines()));

}  // namespace
}  // namespace tolva::library_test
