/*
 * Checks EncodeQuotedPrintable against a table of exact outputs, against random texts held to the
 * line rules, and against one long text. The table fixes where a line breaks and which bytes are
 * escaped. The random and long texts have no expected output written down: they go through
 * mailtest::DecodeQuotedPrintable and must come back unchanged. That decoder puts "<bad escape>"
 * where an escape is malformed, so a broken escape shows up as a difference, just as a lost byte
 * does.
 */
#include "forum/mail/quoted_printable.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/mail/mail_test_util.h"

namespace tolva {
namespace {

// The texts are std::string so that a case can hold a NUL byte; the name is printed when the case
// fails.
struct QpCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(EncodeQuotedPrintable, Cases) {
    const std::string a73(73, 'a'), a74(74, 'a');
    // std::string(n, c) repeats a single character only; this repeats a piece such as the three
    // characters of "=3D".
    const auto times = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    // A line breaks once 73 columns are used and text remains. With 24 escapes 72 columns are
    // used, so a 25th still fits and ends at 75, and the "=" of the soft break makes 76. The NUL
    // case passes its length, since the text would otherwise end at "a".
    const QpCase cases[] = {
        {"empty", "", ""},
        {"equals sign", "a=b", "a=3Db"},
        {"tab and blank inside a line", "a\tb c", "a\tb c"},
        {"73 characters fit", a73, a73},
        {"74 characters break after 73", a74, a73 + "=\r\n" + "a"},
        {"100 letters", std::string(100, 'x'), std::string(73, 'x') + "=\r\n" + std::string(27, 'x')},
        {"200 letters", std::string(200, 'x'),
         std::string(73, 'x') + "=\r\n" + std::string(73, 'x') + "=\r\n" + std::string(54, 'x')},
        // An escape begun at column 73 ends its line at 75 characters.
        {"30 equals signs", std::string(30, '='), times("=3D", 25) + "=\r\n" + times("=3D", 5)},
        {"escape begun at column 73", std::string(72, 'a') + "=b", std::string(72, 'a') + "=3D=\r\nb"},
        {"CR LF is escaped, no hard break", "one\r\ntwo", "one=0D=0Atwo"},
        {"column runs on across CR LF", std::string(70, 'a') + "\r\nbc",
         std::string(70, 'a') + "=0D=\r\n=0Abc"},
        {"lone LF and lone CR", "a\nb\rc", "a=0Ab=0Dc"},
        {"blank that ends the text", "end ", "end=20"},
        {"tab that ends the text", "end\t", "end=09"},
        {"blanks that end the text: only the last is at the line end", "end  ", "end =20"},
        {"blank before CR LF stays literal: an escape follows it", "end \r\nnext", "end =0D=0Anext"},
        {"blank before a soft break stays literal", std::string(72, 'a') + " bc",
         std::string(72, 'a') + " =\r\nbc"},
        {"blank alone", " ", "=20"},
        {"UTF-8 bytes", "caf\xC3\xA9", "caf=C3=A9"},
        {"Latin-1 byte", "\xE9", "=E9"},
        {"control and DEL", std::string("\x01\x7F", 2), "=01=7F"},
        {"NUL byte", std::string("a\0b", 3), "a=00b"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.input), c.expected) << c.name;
}

// Whatever the input, every line holds at most 76 characters, no line ends in
// a blank, the only line breaks are soft ones, and the text decodes back.
TEST(EncodeQuotedPrintable, RandomTextsKeepTheLineRulesAndDecodeBack) {
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // Nine ASCII characters and the five bytes of two UTF-8 characters. Bytes are drawn one by
    // one, so broken UTF-8 sequences occur too.
    const std::string alphabet = std::string("abc =\t.\r\n\xC3\xA9\xE2\x82\xAC", 14);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        // Lengths run from 0 to 399.
        const int length = static_cast<int>(rng() % 400);
        for (int i = 0; i < length; ++i) input += alphabet[rng() % alphabet.size()];
        const std::string encoded = EncodeQuotedPrintable(input);

        size_t start = 0;
        // The piece after the last CR LF has no end of its own; it is checked like the others
        // before the loop stops.
        for (;;) {
            const size_t end = encoded.find("\r\n", start);
            const std::string line = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(line.size(), 76u) << "line '" << line << "'";
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            if (end != std::string::npos) {
                EXPECT_TRUE(!line.empty() && line.back() == '=') << "hard break after '" << line << "'";
            }
            // Empty input gives one empty line, on which back() must not be called.
            if (!line.empty()) {
                EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << "line '" << line << "'";
            }
            if (end == std::string::npos) break;
            start = end + 2;
        }
        EXPECT_EQ(mailtest::DecodeQuotedPrintable(encoded), input);
    }
}

TEST(EncodeQuotedPrintable, LongTextHasNoLengthLimit) {
    const std::string input(100000, 'z');
    const std::string encoded = EncodeQuotedPrintable(input);
    EXPECT_EQ(mailtest::DecodeQuotedPrintable(encoded), input);
}

}  // namespace
}  // namespace tolva
