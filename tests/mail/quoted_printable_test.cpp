#include "forum/mail/quoted_printable.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/mail/mail_test_util.h"

namespace tolva {
namespace {

struct QpCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(EncodeQuotedPrintable, Cases) {
    const std::string a75(75, 'a'), a76(76, 'a'), a77(77, 'a');
    const QpCase cases[] = {
        {"empty", "", ""},
        {"equals sign", "a=b", "a=3Db"},
        {"tab and blank inside a line", "a\tb c", "a\tb c"},
        {"75 characters fit", a75, a75},
        {"76 characters fit exactly", a76, a76},
        {"77 characters break after 75", a77, a75 + "=\r\n" + "aa"},
        {"100 characters", std::string(100, 'x'), std::string(75, 'x') + "=\r\n" + std::string(25, 'x')},
        // An escape is never split: 25 escapes fill 75 columns, the 26th moves on.
        {"30 equals signs", std::string(30, '='),
         [] {
             std::string s;
             for (int i = 0; i < 25; ++i) s += "=3D";
             s += "=\r\n";
             for (int i = 0; i < 5; ++i) s += "=3D";
             return s;
         }()},
        {"escape that would reach column 77 moves to the next line", std::string(74, 'a') + "=",
         std::string(74, 'a') + "=\r\n=3D"},
        {"escape ending the text may reach column 76", std::string(73, 'a') + "=", std::string(73, 'a') + "=3D"},
        {"CR LF stays a line break", "one\r\ntwo", "one\r\ntwo"},
        {"column count restarts after CR LF", a76 + "\r\n" + a76, a76 + "\r\n" + a76},
        {"lone LF and lone CR are encoded", "a\nb\rc", "a=0Ab=0Dc"},
        {"trailing blank of the text", "end ", "end=20"},
        {"trailing tab before CR LF", "end\t\r\nnext", "end=09\r\nnext"},
        {"blank before a soft break stays literal", std::string(74, 'a') + " bc",
         std::string(74, 'a') + " =\r\nbc"},
        {"UTF-8 bytes", "caf\xC3\xA9", "caf=C3=A9"},
        {"control and DEL", std::string("\x01\x7F", 2), "=01=7F"},
        {"NUL byte", std::string("a\0b", 3), "a=00b"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.input), c.expected) << c.name;
}

// Whatever the input, every line holds at most 76 characters, no line ends in
// a blank, and the text decodes back to the input.
TEST(EncodeQuotedPrintable, RandomTextsKeepTheLineRulesAndDecodeBack) {
    std::mt19937 rng(12345);
    const std::string alphabet = std::string("abc =\t.\r\n\xC3\xA9\xE2\x82\xAC", 14);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const int length = static_cast<int>(rng() % 400);
        for (int i = 0; i < length; ++i) input += alphabet[rng() % alphabet.size()];
        const std::string encoded = EncodeQuotedPrintable(input);

        size_t start = 0;
        for (;;) {
            const size_t end = encoded.find("\r\n", start);
            const std::string line = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(line.size(), 76u) << "line '" << line << "'";
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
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
