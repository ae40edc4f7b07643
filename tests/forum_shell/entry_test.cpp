// The dispatch and the entry handler on a real database, SQLite and PostgreSQL.
#include <thread>

// Visits name only the fields they need; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

using test::PageOptions;
using test::StartPage;
using test::TestDatabase;

// One visitor's input for Serve. Forum 1 is in the sample rows, and -1 means that the forum
// property is not set on the object at all.
struct Visit {
    std::string user;
    std::string first;
    std::string last;
    std::string email;
    int32_t forum = 1;
    std::string query;
};

// Each test of this fixture runs once per engine name given at the end of the file, on a database
// created for that test alone.
class ForumEntry : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("entry");
        test::UseForumRegistry(m_folder, {}, false);
        m_db = GetParam() == "postgresql" ? TestDatabase::Postgres() : TestDatabase::Sqlite(m_folder);
        // Postgres returns null when no server is configured. The macro then leaves SetUp, so it
        // has to stand before the next line, which dereferences m_db.
        TOLVA_REQUIRE_PG(m_db);
        test::LoadForumRows(*m_db);
    }

    // Serves one visit on a new page and a new forum object, so whatever a later visit knows about
    // an earlier one came through the database. It changes no member of the fixture, which lets
    // several threads call it at once. An empty connectString selects the test's own database.
    std::string Serve(const Visit& visit, const std::string& connectString = {}) {
        PageOptions options;
        options.query = visit.query;
        auto page = StartPage(options);
        page.forum->ConnectString(connectString.empty() ? m_db->ConnectString() : connectString);
        page.forum->USERNAME(visit.user);
        page.forum->FirstName(visit.first);
        page.forum->LastName(visit.last);
        page.forum->Email(visit.email);
        // A signed-in visitor keeps this mask in the frame address, while a guest's page shows
        // another value, as BlankUserIsAGuestWithoutRow checks.
        page.forum->AccessMask("0");
        if (visit.forum != -1) page.forum->IdForum(visit.forum);
        page.forum->ShowForum();
        return page.Body();
    }

    // The name is bound as a parameter, so a quote, a percent sign or an underscore in it is
    // compared as plain text.
    int64_t UsersNamed(const std::string& name) {
        auto c = m_db->Open();
        Variant n = c->Scalar("SELECT COUNT(*) FROM USERS WHERE USERNAME = ?", {Variant(name)});
        c->Close();
        return n.ToInt32();
    }

    // A column name cannot be a bound parameter, so it is pasted into the SQL and must be a
    // literal of the test. A database NULL comes back as a null Variant.
    Variant Column(const std::string& column, const std::string& name) {
        auto c = m_db->Open();
        Variant v = c->Scalar("SELECT " + column + " FROM USERS WHERE USERNAME = ?", {Variant(name)});
        c->Close();
        return v;
    }

    std::filesystem::path m_folder;
    std::unique_ptr<TestDatabase> m_db;
};

bool IsFrameset(const std::string& body) { return body.find("<FRAMESET") != std::string::npos; }
// The frameset must be absent too, so a page that reports the error and then carries on with the
// normal output does not count as an error page.
bool IsErrorPage(const std::string& body, const std::string& text) {
    return body.find("<strong>Information</strong>") != std::string::npos &&
           body.find("<strong>" + text + "</strong>") != std::string::npos && !IsFrameset(body);
}

// Just the exact text SET_ROOM opens the room selection. A lower-case value, a leading space (the
// plus sign), a trailing space (%20) and an unknown word all fall back to the main frameset.
TEST_P(ForumEntry, QueryIsComparedExactly) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"QUERY=set_room", false},
        {"QUERY=+SET_ROOM", false},
        {"QUERY=SET_ROOM%20", false},
        {"QUERY=UNKNOWN", false},
        {"QUERY=SET_ROOM&FORUM=1", true},
    };
    for (const auto& [query, roomSelection] : cases) {
        SCOPED_TRACE(query);
        const std::string body = Serve({.user = "", .query = query});
        EXPECT_EQ(IsFrameset(body), !roomSelection);
        EXPECT_EQ(body.find("<form name=Info") != std::string::npos, roomSelection);
    }
}

// Spaces alone count as no name. The guest gets author -1 and the mask -2147483648 in place of the
// 0 that Serve sets, and the user table stays empty.
TEST_P(ForumEntry, BlankUserIsAGuestWithoutRow) {
    for (const char* user : {"", "   "}) {
        const std::string body = Serve({.user = user});
        EXPECT_TRUE(IsFrameset(body));
        EXPECT_NE(body.find("ID_AUTHOR=-1&amp;POPUP=&amp;ACCESSMASK=-2147483648&amp;"), std::string::npos) << body;
    }
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM USERS"), 0);
}

TEST_P(ForumEntry, NamesAreStoredExactlyAndFoundAgain) {
    // The order matters: a pattern match on a% would find the earlier a_b (id 3) or ab (id 4) in
    // place of its own row (id 5). The padded name must keep its spaces, although a name of spaces
    // alone is a guest.
    const char* names[] = {"o'brien", "50%", "a_b", "ab", "a%", " padded ", "\xC3\xA9l\xC3\xA8ve"};
    int32_t expectedId = 1;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string body = Serve({.user = name, .last = "Last"});
        EXPECT_NE(body.find("ID_AUTHOR=" + std::to_string(expectedId) + "&amp;"), std::string::npos);
        EXPECT_EQ(UsersNamed(name), 1);
        // The second visit must find the stored row: same id as before, and still one row of that
        // name.
        const std::string again = Serve({.user = name});
        EXPECT_NE(again.find("ID_AUTHOR=" + std::to_string(expectedId) + "&amp;"), std::string::npos);
        EXPECT_EQ(UsersNamed(name), 1);
        ++expectedId;
    }
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM USERS"), static_cast<int64_t>(std::size(names)));
}

// The first and last name are fixed by the visit that creates the row, while the email follows
// each later visit. A blank value is stored as NULL, not as an empty string.
TEST_P(ForumEntry, FirstVisitNamesAndEveryVisitsEmail) {
    Serve({.user = "ann", .first = "", .last = "Smith", .email = "ann@example.org"});
    EXPECT_TRUE(Column("FIRSTNAME", "ann").IsNull());
    EXPECT_EQ(Column("LASTNAME", "ann").ToString(), "Smith");
    EXPECT_EQ(Column("EMAIL", "ann").ToString(), "ann@example.org");

    // The row exists by now, so Ann and Jones are dropped, even though FIRSTNAME is still NULL and
    // could have been filled.
    Serve({.user = "ann", .first = "Ann", .last = "Jones", .email = "new@example.org"});
    EXPECT_EQ(Column("EMAIL", "ann").ToString(), "new@example.org");
    EXPECT_TRUE(Column("FIRSTNAME", "ann").IsNull());
    EXPECT_EQ(Column("LASTNAME", "ann").ToString(), "Smith");

    // A blank email is a change like any other: it clears the stored address and does not leave
    // the old one in place.
    Serve({.user = "ann", .email = "  "});
    EXPECT_TRUE(Column("EMAIL", "ann").IsNull());
    EXPECT_EQ(UsersNamed("ann"), 1);
}

// Every page of a signed-in member passes here: a known user whose address
// is unchanged must not write (a write takes the database's write lock and
// a flush on each page), while a changed address is still stored.
TEST_P(ForumEntry, KnownUserWritesOnlyAChangedEmail) {
    // The trigger adds a row here for each updated user row, so the count grows over the whole
    // test and is not reset between visits.
    m_db->Run("CREATE TABLE USER_WRITES (N INTEGER)");
    // PostgreSQL triggers call a function, while SQLite takes the statements in the trigger
    // itself, so each engine needs its own definition.
    if (GetParam() == "postgresql") {
        m_db->Run("CREATE FUNCTION USER_WRITTEN() RETURNS trigger AS $$ BEGIN INSERT INTO USER_WRITES VALUES (1);"
                  " RETURN NEW; END $$ LANGUAGE plpgsql");
        m_db->Run("CREATE TRIGGER USERS_WRITTEN AFTER UPDATE ON USERS FOR EACH ROW EXECUTE FUNCTION USER_WRITTEN()");
    } else {
        m_db->Run("CREATE TRIGGER USERS_WRITTEN AFTER UPDATE ON USERS BEGIN INSERT INTO USER_WRITES VALUES (1); END");
    }
    // The numbers are running totals. The third visit changes the address (1), the fifth clears it
    // (2), and the blank ones after it match the stored NULL, so the total stays at 2.
    const std::pair<const char*, int64_t> visits[] = {
        {"ann@example.org", 0},  // the first visit inserts, it does not update
        {"ann@example.org", 0},
        {"new@example.org", 1},
        {"new@example.org", 1},
        {"", 2},
        {" ", 2},  // blank is no address, as stored
        {"", 2},
    };
    for (const auto& [email, writes] : visits) {
        SCOPED_TRACE(std::string("email '") + email + "'");
        EXPECT_TRUE(IsFrameset(Serve({.user = "ann", .last = "Smith", .email = email})));
        EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM USER_WRITES"), writes);
    }
    EXPECT_TRUE(Column("EMAIL", "ann").IsNull());
}

// Of the statuses tried, 1 alone closes the forum to visitors; 3, 4 and a NULL status still open
// it. An id without a row (99) and an id that was not set (-1) give the same message.
TEST_P(ForumEntry, ForumCheck) {
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS) VALUES (11, 'Inactive', 1)");
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS) VALUES (13, 'Closed', 3)");
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS) VALUES (14, 'Archived', 4)");
    m_db->Run("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS) VALUES (15, 'No status', NULL)");
    const std::pair<int32_t, const char*> cases[] = {
        {1, nullptr},
        {13, nullptr},
        {14, nullptr},
        {15, nullptr},
        {11, "Open Forum Error : This forum is inactive"},
        {99, "Open Forum Error : ID Forum cannot be empty!"},
        {-1, "Open Forum Error : ID Forum cannot be empty!"},
    };
    for (const auto& [forum, error] : cases) {
        SCOPED_TRACE(forum);
        const std::string body = Serve({.user = "visitor", .forum = forum});
        // A null error text means that the forum must open with its frameset.
        if (error) {
            EXPECT_TRUE(IsErrorPage(body, error)) << body;
        } else {
            EXPECT_TRUE(IsFrameset(body)) << body;
        }
    }
    // The user is recorded before the forum is checked.
    EXPECT_EQ(UsersNamed("visitor"), 1);
}

TEST_P(ForumEntry, UnreachableDatabase) {
    // Both addresses fail for a plain reason: the PostgreSQL one names port 1 with a two-second
    // limit, and the SQLite one lies in a folder that is not created, which SQLite will not make
    // by itself.
    const std::string unreachable = GetParam() == "postgresql"
                                        ? "postgresql://127.0.0.1:1/none?connect_timeout=2"
                                        : "sqlite:" + (m_folder / "missing" / "none.db").string();
    const std::string body = Serve({.user = "x"}, unreachable);
    EXPECT_TRUE(IsErrorPage(body, "The DataBase is not available. Please, try later.")) << body;
}

// Many first visits of one name at the same moment store one row, and every
// visit is told the same id.
TEST_P(ForumEntry, SimultaneousFirstVisitsStoreOneRow) {
    // Whether the visits really collide depends on thread timing, so the race is run three times,
    // each round with a name not yet stored.
    for (int round = 0; round < 3; ++round) {
        const std::string name = "rush" + std::to_string(round);
        constexpr int kVisits = 6;
        std::vector<std::string> bodies(kVisits);
        std::vector<std::thread> threads;
        for (int i = 0; i < kVisits; ++i) {
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed. The index is captured by value because the loop goes on changing it.
            threads.emplace_back([&, i] { bodies[i] = Serve({.user = name, .email = "e" + std::to_string(i)}); });
        }
        // The bodies may be read only after the threads have ended.
        for (auto& t : threads) t.join();
        EXPECT_EQ(UsersNamed(name), 1);
        const std::string id = Column("ID_USER", name).ToString();
        for (const std::string& body : bodies) {
            EXPECT_NE(body.find("ID_AUTHOR=" + id + "&amp;"), std::string::npos) << body.substr(0, 400);
        }
    }
    // Three names must have three different ids; an id handed out again in a later round would
    // lower this count.
    EXPECT_EQ(m_db->Count("SELECT COUNT(DISTINCT ID_USER) FROM USERS"), 3);
}

// The engine name becomes the end of the test name, so it must be made of characters that
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Engines, ForumEntry, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tolva
