/*
 * Checks how names and subjects become mail header values. EncodeHeaderText() results are decoded
 * again with the mailtest helpers and compared with the input, then checked line by line.
 * FormatMailbox() is compared with exact strings, including one name that needs an encoded word.
 */
#include "forum/mail/mail_header.h"

#include <gtest/gtest.h>

#include "tests/mail/mail_test_util.h"

namespace tolva {
namespace {

TEST(EncodeHeaderText, AsciiStaysAndOtherTextBecomesEncodedWords) {
    EXPECT_EQ(EncodeHeaderText("Plain subject: ok"), "Plain subject: ok");
    // Line breaks are dropped without a blank in their place, so a text cannot start a header line
    // of its own.
    EXPECT_EQ(EncodeHeaderText("two\r\nlines\nand\rmore"), "twolinesandmore");

    // The first literal is split before "e" because a hex escape takes every hex digit that
    // follows, and \x9Fe would be read as one value.
    const std::string texts[] = {
        "Gr\xC3\xBC\xC3\x9F" "e",
        // Long enough for several words, with 3-byte characters that must not be cut.
        std::string(40, 'x') + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE6\xBC\xA2\xE5\xAD\x97 and more text " +
            std::string(60, 'y') + "\xC3\xA9",
        std::string(1200, 'a'),  // ASCII too long for one header line
    };
    for (const auto& text : texts) {
        const std::string encoded = EncodeHeaderText(text);
        EXPECT_EQ(encoded.rfind("=?utf-8?B?", 0), 0u) << encoded;
        EXPECT_EQ(mailtest::DecodeEncodedWords(encoded), text);
        // Each folded line is one word of at most 75 characters, after one blank.
        size_t start = 0;
        for (;;) {
            const size_t end = encoded.find("\r\n", start);
            std::string line = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (start > 0) {
                ASSERT_EQ(line[0], ' ');
                line.erase(0, 1);
            }
            // Of the 75 characters, =?utf-8?B? and ?= take 12, leaving room for 60 of base64, or
            // 45 bytes of text.
            EXPECT_LE(line.size(), 75u);
            // Every word decodes to whole characters on its own.
            const std::string part = mailtest::DecodeEncodedWords(line);
            ASSERT_FALSE(part.empty());
            // UTF-8 continuation bytes have the top bits 10. A word starting with 0x82 would give
            // 0x80 here, meaning a character was cut; 0xE2 gives 0xC0 and passes.
            EXPECT_NE(static_cast<unsigned char>(part[0]) & 0xC0, 0x80u) << line;
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }
}

TEST(FormatMailbox, Cases) {
    struct Case {
        const char* name;
        const char* address;
        const char* expected;
    };
    // A comma, quote or colon puts the name in quotes, a full stop does not. An encoded word stays
    // unquoted, and an empty name still leaves the blank before the address.
    const Case cases[] = {
        {"", "a@example.org", " <a@example.org>"},
        {"Ann Lee", "ann@example.org", "Ann Lee <ann@example.org>"},
        {"J. Doe", "j@example.org", "J. Doe <j@example.org>"},
        {"Lee, Ann", "ann@example.org", "\"Lee, Ann\" <ann@example.org>"},
        {"Say \"hi\"", "x@example.org", "\"Say \\\"hi\\\"\" <x@example.org>"},
        {"Ann\r\nBcc: x@evil", "ann@example.org\r\n", "\"AnnBcc: x@evil\" <ann@example.org>"},
        {"Ren\xC3\xA9", "r@example.org", "=?utf-8?B?UmVuw6k=?= <r@example.org>"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMailbox(c.name, c.address), c.expected) << c.name;
}

}  // namespace
}  // namespace tolva
