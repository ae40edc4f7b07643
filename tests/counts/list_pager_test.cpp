// The pager of a long room: the first and last page, a window around the
// current one, and "..." for the pages between, so it stays one usable line.
#include <regex>

#include "tests/discussion_read/read_fixture.h"

namespace tolva::test {
namespace {

class ListPager : public ReadRoom {};

// The page numbers the pager links, in document order; the current page in bold as a negative.
std::vector<int> PagerPages(const std::string& body) {
    const size_t start = body.find("<tr valign=bottom>");
    std::vector<int> pages;
    if (start == std::string::npos) return pages;
    static const std::regex item("&nbsp;([0-9]+)&nbsp;</A>|<b>([0-9]+)</b>|&nbsp;\\.\\.\\.&nbsp;");
    const std::string pager = body.substr(start);
    for (auto it = std::sregex_iterator(pager.begin(), pager.end(), item); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) pages.push_back(std::stoi((*it)[1]));
        else if ((*it)[2].matched) pages.push_back(-std::stoi((*it)[2]));
        else pages.push_back(0);   // "..."
    }
    return pages;
}

TEST_P(ListPager, ALongRoomLinksAWindowAroundThePage) {
    User(1, "Ann", "Lee", Variant::Null());
    const bool pg = GetParam() == "postgresql";
    m_db->Run(std::string("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT,"
                          " DATE_CREATION, NOTIFICATION) WITH RECURSIVE T(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM T"
                          " WHERE I < 400) SELECT I, NULL, I, 1, 'T', ") +
              (pg ? "TIMESTAMP '2024-01-01 00:00:00' + I * INTERVAL '1 minute'"
                  : "datetime('2024-01-01 00:00:00', '+' || I || ' minutes')") +
              ", 'N' FROM T");
    m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) SELECT 1, ID_MESSAGE FROM MESSAGE");
    Settings ten;
    ten.maxMsgDisp = 10;   // 40 pages
    struct Case {
        int page;
        std::vector<int> links;   // 0 stands for "...", the current page is negative
    };
    const Case cases[] = {
        {1, {-1, 2, 3, 4, 5, 6, 0, 40}},
        {4, {1, 2, 3, -4, 5, 6, 7, 8, 9, 0, 40}},
        {7, {1, 2, 3, 4, 5, 6, -7, 8, 9, 10, 11, 12, 0, 40}},
        {8, {1, 0, 3, 4, 5, 6, 7, -8, 9, 10, 11, 12, 13, 0, 40}},
        {20, {1, 0, 15, 16, 17, 18, 19, -20, 21, 22, 23, 24, 25, 0, 40}},
        {40, {1, 0, 35, 36, 37, 38, 39, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("PAGE=" + std::to_string(c.page));
        const std::string body = List("PAGE=" + std::to_string(c.page), ten);
        EXPECT_EQ(PagerPages(body), c.links);
        EXPECT_EQ(RowIds(body).size(), 10u);
        EXPECT_EQ(Has(body, "JavaScript:page(" + std::to_string(c.page - 1) + ");'>&lt;&nbsp;"), c.page > 1);
        EXPECT_EQ(Has(body, "JavaScript:page(" + std::to_string(c.page + 1) + ");'>&nbsp;Next"), c.page < 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ListPager, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace tolva::test
