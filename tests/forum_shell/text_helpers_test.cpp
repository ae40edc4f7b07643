/*
 * Checks the forum text helpers in two ways: called directly as functions, and by name through
 * TolvaForum::Call, where arguments arrive as a vector of Variant. One table runs the same input
 * through three helpers, so a row shows how their treatment of quotes and line ends differs.
 */
#include <gtest/gtest.h>

#include "forum/shell/text_helpers.h"
#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

TEST(ForumTextHelpers, Table) {
    struct Case { std::string in, carriage, apostrophes, literal; };
    const Case cases[] = {
        {"", "", "", "''"},
        {"plain", "plain", "plain", "'plain'"},
        {"l'eau", "l'eau", "l\"eau", "'l''eau'"},
        {"a\r\nb", "a<br>\nb", "a\r\nb", "'a\r\nb'"},
        {"a\nb", "a\nb", "a\nb", "'a\nb'"},
        {"''", "''", "\"\"", "''''''"},
        {"caf\xC3\xA9 'x'", "caf\xC3\xA9 'x'", "caf\xC3\xA9 \"x\"", "'caf\xC3\xA9 ''x'''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ReplaceCarriageReturns(c.in), c.carriage);
        EXPECT_EQ(ReplaceApostrophes(c.in), c.apostrophes);
        EXPECT_EQ(SqlTextLiteral(c.in), c.literal);
    }
}

// No 16-bit counter: texts of any length are processed whole.
TEST(ForumTextHelpers, LongTextsAreProcessedWhole) {
    // 32767 is the largest signed 16-bit value, so the lengths stand one below it, on it and far
    // past it.
    for (size_t length : {32766u, 32767u, 100000u}) {
        const std::string text(length, '\'');
        EXPECT_EQ(ReplaceApostrophes(text), std::string(length, '"'));
        // One carriage return grows to a four-character tag, so 100000 of them must give 400000
        // characters.
        EXPECT_EQ(ReplaceCarriageReturns(std::string(length, '\r')).size(), 4 * length);
    }
}

TEST(ForumTextHelpers, HelperReplaceSQLByName) {
    test::UseForumRegistry(test::MakeTempFolder("text"), {}, false);
    TolvaForum forum;
    std::vector<Variant> args{Variant("it's")};
    EXPECT_EQ(forum.Call("HelperReplaceSQL", args).ToString(), "it\"s");
    std::vector<Variant> none;
    EXPECT_THROW(forum.Call("HelperReplaceSQL", none), ComError);
    // The equals sign is itself the escape character of quoted-printable, so it has to come out as
    // its own hex code, 3D.
    std::vector<Variant> qp{Variant("a=b")};
    EXPECT_EQ(forum.Call("EncodeQuotedPrintable", qp).ToString(), "a=3Db");
}

}  // namespace
}  // namespace tolva
