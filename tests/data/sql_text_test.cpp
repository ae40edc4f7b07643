/*
 * Checks the text-level helpers that work on SQL and connection strings without a database. They
 * number placeholders, find the one table behind a SELECT, accept or refuse identifiers, expand a
 * table name to a query, and mask passwords in messages. Each test runs a table of inputs with
 * exact expected results.
 */
#include <gtest/gtest.h>

#include "platform/data/sql_text.h"

namespace tolva::data {
namespace {

// A question mark counts only as SQL code, not inside a literal, quoted name, comment or
// dollar-quoted text. In 'it''s ?' the doubled quote keeps the literal open, so the later mark
// becomes $1. An unterminated literal runs to the end of the text and yields no placeholder.
TEST(SqlText, PlaceholdersOutsideQuotesAndCommentsAreNumbered) {
    struct Case { const char* sql; const char* numbered; int count; };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1", 0},
        {"SELECT ? , ?", "SELECT $1 , $2", 2},
        {"WHERE A = '?' AND B = ?", "WHERE A = '?' AND B = $1", 1},
        {"WHERE A = 'it''s ?' AND B = ?", "WHERE A = 'it''s ?' AND B = $1", 1},
        {"SELECT \"odd?name\" FROM T WHERE X=?", "SELECT \"odd?name\" FROM T WHERE X=$1", 1},
        {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
        {"SELECT /* ? */ ?", "SELECT /* ? */ $1", 1},
        {"SELECT E'\\'?' , ?", "SELECT E'\\'?' , $1", 1},
        {"SELECT $$ ? $$, ?", "SELECT $$ ? $$, $1", 1},
        {"SELECT 'unterminated ?", "SELECT 'unterminated ?", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberPlaceholders(c.sql), c.numbered) << c.sql;
        EXPECT_EQ(CountPlaceholders(c.sql), c.count) << c.sql;
    }
}

TEST(SqlText, SingleTableSourcesAreRecognised) {
    struct Case { const char* sql; const char* table; const char* qualifier; };
    const Case cases[] = {
        {"SELECT * FROM FORUM WHERE ID_FORUM=3", "FORUM", "FORUM"},
        {"SELECT ID_USER, USERNAME FROM USERS WHERE USERNAME = 'a from b'", "USERS", "USERS"},
        {"select x from Users u where u.x = 1", "Users", "u"},
        {"SELECT x FROM USERS AS u ORDER BY x", "USERS", "u"},
        {"SELECT (SELECT COUNT(*) FROM B) AS N, x FROM A", "A", "A"},
        {"SELECT * FROM public.forum", "public.forum", "public.forum"},
        {"SELECT * FROM FORUM", "FORUM", "FORUM"},
    };
    for (const Case& c : cases) {
        // The qualifier is the alias if there is one, otherwise the table name as written: "Users
        // u" gives u. A subquery in the select list must not be taken for the source, so the fifth
        // case gives A, not B.
        auto r = ParseSingleTable(c.sql);
        ASSERT_TRUE(r) << c.sql;
        EXPECT_EQ(r->table, c.table) << c.sql;
        EXPECT_EQ(r->qualifier, c.qualifier) << c.sql;
        EXPECT_TRUE(std::string_view(c.sql).substr(r->fromOffset).starts_with("FROM") ||
                    std::string_view(c.sql).substr(r->fromOffset).starts_with("from"));
    }
    // These have no single table whose rows match the result rows: joins, DISTINCT, grouping,
    // unions, aggregates, a derived table, no table, or no SELECT.
    for (const char* sql : {"SELECT * FROM A, B", "SELECT * FROM A JOIN B ON A.X=B.X", "SELECT DISTINCT X FROM A",
                            "SELECT X FROM A GROUP BY X", "SELECT X FROM A UNION SELECT X FROM B",
                            "SELECT MAX(ID) AS CPT FROM A", "SELECT COUNT(*) FROM A", "UPDATE A SET X=1",
                            "SELECT 1", "SELECT * FROM (SELECT 1) s"})
        EXPECT_FALSE(ParseSingleTable(sql)) << sql;
}

TEST(SqlText, IdentifiersAndTableSources) {
    for (const char* ok : {"FORUM", "public.FORUM", "_x1"}) EXPECT_TRUE(IsPlainIdentifier(ok)) << ok;
    // One dot is allowed, with a non-empty name on both sides, so A.B.C, "A." and ".A" fail.
    for (const char* bad : {"", "1A", "A B", "A;", "A.B.C", "A.", ".A", "\"A\"", "A-B"})
        EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
    EXPECT_EQ(ExpandTableSource(" FORUM "), "SELECT * FROM FORUM");
    EXPECT_EQ(ExpandTableSource("SELECT 1"), "SELECT 1");
}

// The password is masked both as written and percent-decoded: pa%40ss also hides pa@ss. The mask
// is eight asterisks whether the password has three characters or seven, so it doesn't show the
// length.
TEST(SqlText, SecretsAreRedacted) {
    struct Case { const char* cs; const char* message; const char* expected; };
    const Case cases[] = {
        {"postgresql://u:pa%40ss@h/db", "bad pa@ss and pa%40ss", "bad ******** and ********"},
        {"postgresql://u@h/db?password=hunter2&x=1", "no hunter2 here", "no ******** here"},
        {"host=h password='a b' user=u", "got a b", "got ********"},
        {"postgresql://u@h/db", "nothing secret", "nothing secret"},
    };
    for (const Case& c : cases) EXPECT_EQ(RedactSecret(c.message, c.cs), c.expected) << c.cs;
}

}  // namespace
}  // namespace tolva::data
