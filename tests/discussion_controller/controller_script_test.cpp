// The pieces of the controller script that the server decides: the toolbar
// rights from the mask, status and pop-up flag, and the script-string encoding.
#include <gtest/gtest.h>

#include "forum/rooms/message_controller_script.h"

namespace tolva {
namespace {

TEST(ToolbarRights, MaskIsComparedAsAWhole) {
    struct Case {
        const char* mask;
        int32_t status;
        bool post, reply, del;
    };
    const Case cases[] = {
        {"-2147483648", 2, false, false, false},   // guest
        {"536870912", 2, false, true, false},      // 20000000: reply only
        {"268435456", 2, true, true, true},        // 10000000: the only Delete
        {"0", 2, true, true, false},               // ordinary member
        {"268435457", 2, true, true, false},       // the bit with another: a member, no Delete
        {"805306368", 2, true, true, false},       // 20000000 | 10000000
        {" 268435456 ", 2, true, true, true},      // blanks around still read
        {"", 2, false, false, false},              // unreadable: guest
        {"abc", 2, false, false, false},
        {"0x10000000", 2, false, false, false},
        {"268435456.5", 2, false, false, false},   // not an integer
        {"99999999999", 2, false, false, false},   // beyond 32 bits
        {"2147483648", 2, false, false, false},
        {"268435456", 3, false, true, true},       // status 3: no new posts
        {"0", 3, false, true, false},
        {"536870912", 3, false, true, false},
        {"-2147483648", 3, false, false, false},
        {"0", 4, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mask '") + c.mask + "' status " + std::to_string(c.status));
        const MessageToolbarRights r = DecideMessageToolbarRights(c.mask, c.status, "");
        EXPECT_EQ(r.blnCanPost, c.post);
        EXPECT_EQ(r.blnCanReply, c.reply);
        EXPECT_EQ(r.blnHasDelete, c.del);
        EXPECT_FALSE(r.blnHasClose);
    }
}

TEST(ToolbarRights, CloseOnlyForExactYes) {
    const std::pair<const char*, bool> cases[] = {
        {"YES", true}, {"yes", false}, {"Yes", false}, {"", false}, {" YES", false}, {"YES ", false}, {"NO", false}};
    for (const auto& [popup, close] : cases) {
        SCOPED_TRACE(popup);
        EXPECT_EQ(DecideMessageToolbarRights("0", 2, popup).blnHasClose, close);
    }
}

TEST(ScriptString, EscapesWhatCouldEndTheStringOrTheScript) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 123", "plain 123"},
        {"it's", "it\\'s"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"two\r\nlines", "two\\r\\nlines"},
        {"</script><b>", "\\x3C/script\\x3E\\x3Cb\\x3E"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"tab\there", "tab\\x09here"},
        {"line\xE2\x80\xA8sep\xE2\x80\xA9", "line\\u2028sep\\u2029"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},   // other text unchanged
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ScriptStringText(text), expected);
    }
}

}  // namespace
}  // namespace tolva
