// The statement trace that the HTTP benchmark replays: every value a page
// binds reads back as it was written, and damaged lines are refused.
#include <gtest/gtest.h>

#include "platform/data/statement_trace.h"

namespace tolva::data {
namespace {

// The values cover what the line format could lose: tabs, line breaks, backslashes, an empty
// string next to null, and the largest 32-bit integer.
TEST(StatementTrace, LinesReadBackAsWritten) {
    const TraceLine lines[] = {
        {'Q', "SELECT * FROM MESSAGE WHERE SUBJECT LIKE ? ESCAPE '\\'",
         {Variant("a\tb\nc\\d%"), Variant(), Variant::Null(), Variant(true), Variant(false), Variant(int16_t{-7}),
          Variant(int32_t{2147483647}), Variant(0.1), Variant(*DateTime::FromIso("2024-03-01 09:30:15")), Variant("")}},
        {'Q', "SELECT 1\nFROM\tX", {}},
        {'B', "", {}},
        {'C', "", {}},
        {'R', "", {}},
        {'L', "MESSAGE", {}},
    };
    for (const TraceLine& line : lines) {
        const std::string text = FormatTraceLine(line);
        // A record takes one line, so a line break inside the SQL or a value must be written as an
        // escape.
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        TraceLine back;
        ASSERT_TRUE(ParseTraceLine(text, back)) << text;
        EXPECT_EQ(back.kind, line.kind);
        EXPECT_EQ(back.text, line.text);
        ASSERT_EQ(back.params.size(), line.params.size());
        for (size_t i = 0; i < line.params.size(); ++i) {
            // Int16 is the one type that does not come back as itself: -7 returns as an Int32 with
            // the same value.
            EXPECT_EQ(back.params[i].Type(), line.params[i].Type() == VarType::Int16 ? VarType::Int32 : line.params[i].Type()) << i;
            if (!line.params[i].IsNull()) {
                EXPECT_EQ(back.params[i].ToString(), line.params[i].ToString()) << i;
            }
        }
    }
    // Among the refusals are an unknown value tag (z), an unknown escape, extra text after B, an L
    // without its table, and a date with month 13.
    for (const char* damaged : {"", "X", "Q", "Q\tSELECT ?\tz1", "Q\tbad \\q escape", "B\textra", "L", "Q\tS\td2024-13-45"}) {
        TraceLine line;
        EXPECT_FALSE(ParseTraceLine(damaged, line)) << damaged;
    }
}

}  // namespace
}  // namespace tolva::data
