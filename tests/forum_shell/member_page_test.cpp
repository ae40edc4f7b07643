// What a signed-in member's frameset costs beside a guest's, counted in the
// statements the page sends (the process's statement trace), on a real
// database of each engine; and that the member's row is read fresh.
#include <cstdlib>
#include <fstream>

#include "platform/data/statement_trace.h"
#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

using test::PageOptions;
using test::StartPage;
using test::TestDatabase;

class MemberPage : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("member-page");
        test::UseForumRegistry(m_folder, {}, false);
        m_trace = (m_folder / "statements.txt").string();
        // Set before the database's first session opens: every session of
        // this test's database writes to the trace.
        ::setenv("TOLVA_SQL_TRACE", m_trace.c_str(), 1);
        m_db = GetParam() == "postgresql" ? TestDatabase::Postgres() : TestDatabase::Sqlite(m_folder);
        TOLVA_REQUIRE_PG(m_db);
        test::LoadForumRows(*m_db);
    }
    void TearDown() override { ::unsetenv("TOLVA_SQL_TRACE"); }

    std::string Serve(const std::string& user, const std::string& email) {
        auto page = StartPage(PageOptions{});
        page.forum->ConnectString(m_db->ConnectString());
        page.forum->USERNAME(user);
        page.forum->LastName(user);
        page.forum->Email(email);
        page.forum->AccessMask("0");
        page.forum->IdForum(1);
        page.forum->ShowForum();
        return page.Body();
    }

    // The statements one page sent, in order.
    std::vector<data::TraceLine> Statements(const std::string& user, const std::string& email) {
        std::ofstream(m_trace, std::ios::trunc).close();
        Serve(user, email);
        std::vector<data::TraceLine> lines;
        std::ifstream in(m_trace);
        for (std::string text; std::getline(in, text);) {
            data::TraceLine line;
            if (data::ParseTraceLine(text, line) && line.kind == 'Q') lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path m_folder;
    std::string m_trace;
    std::unique_ptr<TestDatabase> m_db;
};

// A known member with an unchanged address costs what a guest costs: one
// plain read (the member's row comes with the forum's), no cursor open for
// update, which would look up the table's key columns on every page, and no
// write.
TEST_P(MemberPage, AKnownMemberCostsWhatAGuestCosts) {
    const std::vector<data::TraceLine> guest = Statements("", "");
    ASSERT_FALSE(guest.empty()) << "the trace records the page's statements";
    Serve("ann", "ann@example.org");  // the first visit stores the row

    for (int visit = 0; visit < 2; ++visit) {
        const std::vector<data::TraceLine> member = Statements("ann", "ann@example.org");
        ASSERT_EQ(member.size(), guest.size()) << "visit " << visit;
        for (const data::TraceLine& line : member) {
            EXPECT_EQ(line.text.find("TOLVA_HIDDEN_KEY"), std::string::npos)
                << "a cursor for update on a page that changes nothing: " << line.text;
            EXPECT_NE(line.text.rfind("SELECT", 0), std::string::npos) << line.text;
        }
    }

    // A changed address is still stored, and the next page reads plainly again.
    const std::vector<data::TraceLine> changed = Statements("ann", "new@example.org");
    EXPECT_GT(changed.size(), guest.size());
    EXPECT_EQ(m_db->Scalar("SELECT EMAIL FROM USERS WHERE USERNAME = 'ann'").ToString(), "new@example.org");
    EXPECT_EQ(Statements("ann", "new@example.org").size(), guest.size());
}

// Nothing of the member's row is kept between pages: a row changed by
// another host (here: straight in the database) shows on the next page.
TEST_P(MemberPage, AChangedRowShowsOnTheNextPage) {
    const std::string first = Serve("ann", "ann@example.org");
    const int64_t id = m_db->Count("SELECT ID_USER FROM USERS WHERE USERNAME = 'ann'");
    EXPECT_NE(first.find("ID_AUTHOR=" + std::to_string(id) + "&amp;"), std::string::npos) << first;

    m_db->Run("UPDATE USERS SET ID_USER = 4711 WHERE USERNAME = 'ann'");
    const std::string moved = Serve("ann", "ann@example.org");
    EXPECT_NE(moved.find("ID_AUTHOR=4711&amp;"), std::string::npos) << moved;

    m_db->Run("UPDATE USERS SET EMAIL = 'elsewhere@example.org' WHERE USERNAME = 'ann'");
    Serve("ann", "ann@example.org");
    EXPECT_EQ(m_db->Scalar("SELECT EMAIL FROM USERS WHERE USERNAME = 'ann'").ToString(), "ann@example.org")
        << "the page's address is stored again over the changed one";
}

INSTANTIATE_TEST_SUITE_P(Engines, MemberPage, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tolva
