// The file list: the page in effect and its pager, the orders on both
// engines (unknown names included), what a moderated forum hides, the
// search marks, and when the list calls the controller back.
#include <regex>

#include "tests/library/library_fixture.h"

namespace tolva::library_test {
namespace {

using LinkList = FileRoomTest;

// The entry ids in the order the page lists them.
std::vector<int> ListedIds(const std::string& body) {
    std::vector<int> ids;
    static const std::regex row("javascript:dispMsg\\((\\d+)\\)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it) {
        ids.push_back(std::stoi((*it)[1]));
    }
    return ids;
}

Answer List(FileRoomTest& t, std::vector<std::pair<std::string, std::string>> fields, int16_t maxFileDisp = -1) {
    fields.insert(fields.begin(), {{"ID_FORUM", "1"}, {"ID_ROOM", "2"}});
    return t.Request("FORUM_LINK_LIST", fields, [&](TolvaForum& f) { f.MaxFileDisp(maxFileDisp); });
}

TEST_P(LinkList, PagesAndTheirBounds) {
    for (int id = 1; id <= 5; ++id) AddEntry(id, 10, "Entry " + std::to_string(id), "", "https://e.test/" + std::to_string(id), 2, "", "2024-05-0" + std::to_string(id) + " 10:00:00");
    struct Case {
        const char* page;
        int16_t size;
        std::vector<int> ids;
        bool pager;
        const char* current;   // the bold page number, when paged
    };
    const Case cases[] = {
        {"", -1, {5, 4, 3, 2, 1}, false, nullptr},
        {"", 5, {5, 4, 3, 2, 1}, false, nullptr},
        {"1", 4, {5, 4, 3, 2}, true, "<b>1</b>"},
        {"2", 4, {1}, true, "<b>2</b>"},
        {"9", 2, {1}, true, "<b>3</b>"},
        {"0", 2, {5, 4}, true, "<b>1</b>"},
        {"x", 2, {5, 4}, true, "<b>1</b>"},
        {"", 0, {5, 4, 3, 2, 1}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PAGE=") + c.page + " size " + std::to_string(c.size));
        const Answer answer = List(*this, {{"PAGE", c.page}}, c.size);
        EXPECT_EQ(ListedIds(answer.body), c.ids);
        EXPECT_EQ(answer.body.find("ShowPage(") != std::string::npos &&
                      answer.body.find("<table width='100%' border=0 cellpadding=4") != std::string::npos,
                  c.pager);
        if (c.current) {
            EXPECT_NE(answer.body.find(c.current), std::string::npos);
        }
    }
    // On the last page "Next" has no link, on the first "Previous" has none.
    const Answer last = List(*this, {{"PAGE", "3"}}, 2);
    EXPECT_NE(last.body.find("&nbsp;Next&nbsp;&gt;</FONT>"), std::string::npos);
    EXPECT_NE(last.body.find("ShowPage(2);'>&lt;&nbsp;Previous"), std::string::npos);
    const Answer first = List(*this, {{"PAGE", "1"}}, 2);
    EXPECT_NE(first.body.find("<td align=left><font face='helv,helvetica' size=1>&lt;&nbsp;Previous&nbsp;</font>"),
              std::string::npos);
}

TEST_P(LinkList, APagerOfManyPagesLinksTheEndsAndTheNeighbours) {
    for (int id = 1; id <= 40; ++id) AddEntry(id, 10, "E", "", "https://e.test");
    const Answer answer = List(*this, {{"PAGE", "20"}}, 1);
    for (int k : {1, 15, 19, 21, 25, 40}) EXPECT_NE(answer.body.find("ShowPage(" + std::to_string(k) + ")"), std::string::npos) << k;
    for (int k : {2, 14, 26, 39}) EXPECT_EQ(answer.body.find("ShowPage(" + std::to_string(k) + ")"), std::string::npos) << k;
}

TEST_P(LinkList, OrdersAgreeOnBothEnginesWithUnknownNames) {
    site->AddUser(20, "zed", "");
    site->AddUser(21, "amy", "amy@example.test");
    site->Db().Run("INSERT INTO USERS (ID_USER, USERNAME, FIRSTNAME, LASTNAME) VALUES (22, 'nameless', 'No', NULL)");
    AddEntry(1, 20, "beta", "", "https://e.test", 2, "", "2024-05-03 10:00:00");
    AddEntry(2, 21, "alpha", "", "https://e.test", 2, "", "2024-05-01 10:00:00");
    AddEntry(3, 22, "gamma", "", "https://e.test", 2, "", "2024-05-02 10:00:00");
    AddEntry(4, 99, "orphan", "", "https://e.test");   // no USERS row: never listed
    struct Case {
        const char* tri;
        const char* senstri;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"1", "1", {2, 1, 3}}, {"1", "0", {3, 1, 2}},
        {"2", "1", {3, 2, 1}}, {"2", "0", {1, 2, 3}},   // Lastamy < Lastzed; the unknown name first when ascending
        {"3", "1", {2, 3, 1}}, {"3", "0", {1, 3, 2}},
        {"abc", "1", {2, 3, 1}},                        // the default column, date
        {"3", "up", {1, 3, 2}},                         // the default direction, descending
    };
    // Once while the room holds most entries (walked in order), once when
    // other rooms hold most (the room's own rows sorted): the same order.
    for (const char* plan : {"walked", "sorted"}) {
        if (std::string(plan) == "sorted") {
            for (int id = 10; id < 20; ++id) AddEntry(id, 21, "elsewhere", "", "https://e.test", 1);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(plan) + " TRI=" + c.tri + " SENSTRI=" + c.senstri);
            const Answer answer = List(*this, {{"TRI", c.tri}, {"SENSTRI", c.senstri}, {"ACTIONTRI", "1"}});
            EXPECT_EQ(ListedIds(answer.body), c.ids);
        }
    }
    // Letters sent as the column come back to the page as they were sent, in a script string.
    const Answer letters = List(*this, {{"TRI", "a'b</script>"}, {"SENSTRI", "1"}});
    EXPECT_NE(letters.body.find("document.SHOW.TRI.value = 'a\\'b\\x3C/script\\x3E';"), std::string::npos) << letters.body;
    const Answer fourth = List(*this, {{"TRI", "4"}});
    EXPECT_EQ(ListedIds(fourth.body).size(), 3u);
}

TEST_P(LinkList, ModeratedForumHidesWaitingEntriesAndTheCountFollows) {
    AddEntry(1, 10, "waiting", "", "https://e.test", 2, "N");
    AddEntry(2, 10, "approved", "", "https://e.test", 2, "Y");
    AddEntry(3, 10, "before moderation", "", "https://e.test");
    AddEntry(4, 10, "other room", "", "https://e.test", 1);
    EXPECT_EQ(ListedIds(List(*this, {}).body).size(), 3u);
    Moderate("mod@example.test");
    const Answer answer = List(*this, {});
    std::vector<int> ids = ListedIds(answer.body);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{2, 3}));
    EXPECT_NE(answer.body.find("parent.FPARAM.Affiche_Entete(2 );"), std::string::npos);
}

TEST_P(LinkList, SearchMarksMatchesAndHidesNothing) {
    AddEntry(1, 10, "Holiday photos", "beach.jpg");
    AddEntry(2, 10, "Minutes", "Report-FINAL.pdf");
    AddEntry(3, 10, "A site about finals", "", "https://final.example.test");
    AddEntry(4, 10, "Nothing here", "", "https://final.example.test");
    const Answer answer = List(*this, {{"CRITERIA", "final"}});
    EXPECT_EQ(ListedIds(answer.body).size(), 4u);
    const auto strong = [&](const std::string& text) { return answer.body.find("<strong>" + text + "</strong>") != std::string::npos; };
    EXPECT_TRUE(strong("Minutes"));
    EXPECT_TRUE(strong("A site about finals"));
    EXPECT_FALSE(strong("Nothing here"));   // a link matches by its description only
    EXPECT_FALSE(strong("Holiday photos"));
    EXPECT_NE(answer.body.find("name=CRITERIA value='final'"), std::string::npos);
}

TEST_P(LinkList, HostileTextsStayText) {
    site->Db().Run("UPDATE USERS SET FIRSTNAME = '<img src=x onerror=alert(1)>', "
                   "EMAIL = 'x''@e.test?subject=<b>' WHERE ID_USER = 10");
    const std::string long80(80, 'd');
    AddEntry(1, 10, "<script>alert(1)</script>", "");
    AddEntry(2, 10, long80, "");
    const Answer answer = List(*this, {{"CRITERIA", "' onmouseover='x"}});
    EXPECT_EQ(answer.body.find("<script>alert"), std::string::npos);
    EXPECT_EQ(answer.body.find("<img src=x"), std::string::npos);
    EXPECT_NE(answer.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(answer.body.find("mailto:x%27@e.test%3Fsubject=%3Cb%3E"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find(std::string(72, 'd') + "..."), std::string::npos);
    EXPECT_EQ(answer.body.find("value='' onmouseover"), std::string::npos);
}

TEST_P(LinkList, CallbackOnlyWhenNeitherSortNorPageChangeWasSent) {
    AddEntry(1, 10, "One", "");
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        bool callback;
    };
    const Case cases[] = {{{}, true}, {{{"ACTIONTRI", ""}}, false}, {{{"REFRESHFRAMES", "0"}}, false}, {{{"INIT", "1"}}, true}};
    for (const Case& c : cases) {
        const Answer answer = List(*this, c.fields);
        EXPECT_EQ(answer.body.find("parent.FPARAM.Affiche_Entete(1 );\r\nparent.FPARAM.Affiche_Barre('VISU');") !=
                      std::string::npos,
                  c.callback);
    }
    // An empty room, and a room that is not a file room of the forum, list nothing and call back with 0.
    for (const auto& [forum, room] : {std::pair{"1", "9"}, std::pair{"2", "2"}, std::pair{"1", "1"}}) {
        const Answer answer = Request("FORUM_LINK_LIST", {{"ID_FORUM", forum}, {"ID_ROOM", room}});
        EXPECT_TRUE(ListedIds(answer.body).empty());
        EXPECT_NE(answer.body.find("parent.FPARAM.Affiche_Entete(0 );"), std::string::npos);
    }
}

// Entries loaded by SQL (a restore, a bulk load) are listed whatever the kept
// count says: a room without its count row is counted on first use, and a
// page that finds other rows than its count promises counts the room again.
TEST_P(LinkList, EntriesLoadedPastTheHandlersAreNeverHidden) {
    for (int id = 1; id <= 30; ++id) {
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF, DESCRIPTION, DATE_CREATION, DATE_UPDATE) VALUES (" +
                       std::to_string(id) + ", 10, 'https://e.test', 'E', '2024-05-01 10:00:00', '2024-05-01 10:00:00')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, " + std::to_string(id) + ")");
    }
    struct Case {
        const char* kept;     // SQL of the room's count row, or nullptr for none
        const char* page;
        int16_t size;
        size_t rows;
    };
    const Case cases[] = {
        {nullptr, "", 10, 10},
        {"0", "", 10, 10},
        {"1", "", 10, 10},
        {"12", "2", 10, 10},   // the last page of the count shows what lies past it
        {"12", "9", 10, 10},
        {"0", "", -1, 30},     // paging off
        {"95", "10", 10, 10},  // more kept than held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kept ? c.kept : "no row") + " PAGE=" + c.page + " size " + std::to_string(c.size));
        site->Db().Run("DELETE FROM ROOM_COUNT WHERE ID_ROOM = 2");
        if (c.kept) {
            site->Db().Run(std::string("INSERT INTO ROOM_COUNT (ID_ROOM, THREADS, REPLIES, WAITING_THREADS,"
                                       " WAITING_REPLIES) VALUES (2, ") + c.kept + ", 0, 0, 0)");
        }
        const Answer answer = List(*this, {{"PAGE", c.page}}, c.size);
        EXPECT_EQ(ListedIds(answer.body).size(), c.rows);
        EXPECT_NE(answer.body.find("parent.FPARAM.Affiche_Entete(30 );"), std::string::npos);
        if (c.size > 0) {
            // Three pages, the last one linked or in bold as the page in effect.
            EXPECT_TRUE(answer.body.find("ShowPage(3)") != std::string::npos ||
                        answer.body.find("<b>3</b>") != std::string::npos);
            EXPECT_EQ(answer.body.find("ShowPage(4)"), std::string::npos);
            EXPECT_EQ(answer.body.find("<b>4</b>"), std::string::npos);
        }
        EXPECT_EQ(Count("SELECT THREADS FROM ROOM_COUNT WHERE ID_ROOM = 2"), 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LinkList, ::testing::ValuesIn(posting::Engines()));

}  // namespace
}  // namespace tolva::library_test
