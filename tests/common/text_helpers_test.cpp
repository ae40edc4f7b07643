/*
 * Checks the text helpers: shortening text to a number of characters, replacing double quotes, and
 * counting or cutting UTF-8. The shortening cases mix characters of one to four bytes, so a count
 * by bytes would fail, and Utf8Length checks the width of each result.
 */
#include <gtest/gtest.h>

#include "common/text_helpers.h"
#include "common/utf8_text.h"
#include "platform/automation/error.h"

namespace tolva {
namespace {

std::string Repeat(const std::string& piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(TruncateText, CountsCharactersNotBytes) {
    const std::string e = "\xC3\xA9";         // é, two bytes
    const std::string euro = "\xE2\x82\xAC";  // €, three bytes
    const std::string smile = "\xF0\x9F\x98\x80";
    struct Case { std::string text; int16_t n; std::string expected; };
    // A text that is too long keeps n - 3 characters plus three dots. With 71 letters, the euro
    // sign, the smiley and "bcd" there are 76 characters, so at 75 the first 72 stay and the euro
    // sign is the last one kept.
    const Case cases[] = {
        {Repeat("a", 75), 75, Repeat("a", 75)},
        {Repeat("a", 76), 75, Repeat("a", 72) + "..."},
        {Repeat(e, 75), 75, Repeat(e, 75)},                 // 150 bytes, 75 characters: whole
        {Repeat(e, 76), 75, Repeat(e, 72) + "..."},
        {Repeat("a", 71) + euro + smile + "bcd", 75, Repeat("a", 71) + euro + "..."},
        {Repeat("a", 72) + smile + "bcd", 75, Repeat("a", 72) + "..."},
        {Repeat(euro, 51), 50, Repeat(euro, 47) + "..."},
        {"", 75, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "..."},
        {"ab", 0 + 2, "ab"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        std::string out = TruncateText(c.text, c.n);
        EXPECT_EQ(out, c.expected) << c.text << " / " << c.n;
        // A negative width converted to size_t would become huge and let any length pass, so it
        // counts as 0.
        EXPECT_LE(Utf8Length(out), static_cast<size_t>(c.n < 0 ? 0 : c.n));
    }
}

// The three dots alone need a width of 3. A smaller width is refused only when the text must be
// cut: "ab" at width 2 passes in the table above.
TEST(TruncateText, WidthBelowThreeForALongerTextIsRefused) {
    for (int16_t n : {int16_t{2}, int16_t{0}, int16_t{-1}}) {
        try {
            TruncateText("abcd", n);
            ADD_FAILURE() << n;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kErrInvalidCall);
        }
    }
}

TEST(TruncateText, NoLengthLimit) {
    std::string big = Repeat("x", 40000);
    // 32767 is the largest width an int16_t can hold, and 32764 letters plus three dots fill it
    // exactly.
    EXPECT_EQ(TruncateText(big, 32767), Repeat("x", 32764) + "...");
    EXPECT_EQ(ReplaceDoubleQuotes(Variant(big)).size(), big.size());
}

TEST(ReplaceDoubleQuotes, Table) {
    struct Case { Variant in; std::string expected; };
    const Case cases[] = {
        {Variant::Null(), ""},
        {Variant(), ""},
        {Variant(""), ""},
        {Variant("The \"best\" forum"), "The 'best' forum"},
        {Variant("no quotes"), "no quotes"},
        {Variant("\"\xC3\xA9t\xC3\xA9\""), "'\xC3\xA9t\xC3\xA9'"},
        {Variant("it's"), "it's"},
        {Variant(int32_t{42}), "42"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceDoubleQuotes(c.in), c.expected) << c.expected;
}

TEST(Utf8Text, StrayBytesStayWithTheirCharacter) {
    EXPECT_EQ(Utf8Length(""), 0u);
    EXPECT_EQ(Utf8Length("a\xC3\xA9z"), 3u);
    // Continuation bytes with no lead byte before them count together as one character.
    EXPECT_EQ(Utf8Length("\x80\x80"), 1u);  // a text that starts with continuation bytes
    EXPECT_EQ(Utf8Prefix("a\xC3\xA9z", 2), "a\xC3\xA9");
    // The stray byte after é belongs to é, so a prefix of two characters includes it.
    EXPECT_EQ(Utf8Prefix("a\xC3\xA9\x80z", 2), "a\xC3\xA9\x80");
    EXPECT_EQ(Utf8Prefix("abc", 10), "abc");
    EXPECT_EQ(Utf8Prefix("abc", 0), "");
}

}  // namespace
}  // namespace tolva
