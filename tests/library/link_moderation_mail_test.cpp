// The moderation mail of a new entry, read back from the real SMTP server of
// the test run: its header fields and body in both forms, and the entry it
// leaves waiting.
#include <cctype>

#include "tests/library/library_fixture.h"
#include "tests/mail/mail_test_util.h"

namespace tolva::library_test {
namespace {

// Each test gets its own moderator address, and Mail() finds the message by that address, so mails
// of other tests in the same folder are not mistaken for this one.
class LinkModerationMail : public FileRoomTest {
protected:
    void SetUp() override {
        FileRoomTest::SetUp();
        // A skip or fatal failure in the base SetUp() only returns from that call, so it has to be
        // tested here before site is used.
        if (IsSkipped() || HasFatalFailure()) return;
        const std::optional<int> port = posting::Smtp::Port();
        if (!port) {
            // A missing server skips the test, unless TOLVA_REQUIRE_SERVICES is exactly "1": then
            // it fails, so a run that must cover mail cannot pass without it.
            const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
            if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_SMTP_PORT is not set";
            GTEST_SKIP() << "no SMTP server (TOLVA_TEST_SMTP_PORT, TOLVA_TEST_SMTP_DIR)";
        }
        site->mailServer = "127.0.0.1:" + std::to_string(*port);
        moderator = posting::UniqueAddress("moderator");
        Moderate(moderator);
        // The markup in the first name shows which form escapes: the text mail keeps it inside a
        // quoted From name, the HTML body must turn it into entities.
        site->Db().Run("UPDATE USERS SET FIRSTNAME = 'Ann <b>', LASTNAME = 'Lee' WHERE ID_USER = 10");
    }
    // When no message is found the result is an empty string, so a test sees an empty head rather
    // than an error from here.
    std::string Mail() {
        // The mail folder keeps the lines with LF ends: CR LF is compared as LF.
        const std::optional<std::string> message = posting::Smtp::MessageTo(moderator);
        std::string text = message ? *message : std::string();
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
        return text;
    }
    // Cuts at the first blank line, which is found only because Mail() has already turned CR LF
    // into LF. Without a blank line everything counts as head. A quoted-printable body is decoded,
    // since its soft line breaks and =XX codes would otherwise split the texts searched for.
    static std::pair<std::string, std::string> Split(const std::string& message) {
        const size_t split = message.find("\n\n");
        if (split == std::string::npos) return {message, {}};
        const std::string head = message.substr(0, split);
        const std::string body = message.substr(split + 2);
        return {head, head.find("quoted-printable") == std::string::npos ? body : mailtest::DecodeQuotedPrintable(body)};
    }
    std::string moderator;
};

TEST_P(LinkModerationMail, TextMailOfAFile) {
    const Answer answer = PostEntry("Plans for \"May\"", "", FilePart{"plan b#1.txt", std::string(3000, 'x')},
                                    1, 2, [](TolvaForum& f) { f.ModerateMailHtml(false); });
    // The alert that the mail went out, not the one of a failed send ("<status>-...").
    const size_t alert = answer.body.find("<script>alert('");
    ASSERT_NE(alert, std::string::npos) << answer.body;
    // The searched text is 15 characters long, so this is the first character of the alert's
    // message; a digit there would be the status of a failed send.
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(answer.body[alert + 15]))) << answer.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE APPROVED = 'N'"), 1);
    const auto [head, body] = Split(Mail());
    ASSERT_FALSE(head.empty());
    EXPECT_NE(head.find("Subject: Q&A: "), std::string::npos) << head;
    EXPECT_NE(head.find("From: \"Ann <b> Lee\" <" + site->user.email + ">"), std::string::npos) << head;
    EXPECT_NE(head.find("To: Moderator <" + moderator + ">"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Type: text/html"), std::string::npos);
    // Double quotes in the description arrive as single ones. The size is cut, not rounded: 3000 /
    // 1024 = 2.9 gives 2. The name stays as typed, while in the address the blank becomes %20 and
    // # becomes %23.
    const std::string expected = "Description : Plans for 'May'\n"
                                 "File : plan b#1.txt (Size (Kb) : 2)\n"
                                 "http://forum.example.test:8080/TolvaForum/upload/Forum1/Room2/plan%20b%231.txt\n\n\n";
    // Searching backwards from position 0 can match only at the start, so nothing may come before
    // the description.
    EXPECT_EQ(body.rfind(expected, 0), 0u) << body;
    EXPECT_NE(body.find("http://forum.example.test:8080/moderate?TYPE=LINK&ID=1\n"), std::string::npos) << body;
    EXPECT_NE(body.find("http://forum.example.test:8080/forum?ID_FORUM=1"), std::string::npos) << body;
}

TEST_P(LinkModerationMail, HtmlMailOfALinkOverHttps) {
    Call call;
    call.query = "QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=2";
    call.fields = {{"DESCRIPTION", "<i>Site</i>\rsecond"}, {"HREF", "https://example.test/a?b=1&c=<2>"}, {"ID_FORUM", "1"}};
    // This variable alone turns the forum's own links into https; the host and port 8080 stay the
    // same.
    call.serverVariables = {{"HTTPS", "On"}};
    site->Serve(call, [](TolvaForum& f) { f.ModerateMailHtml(true); });
    const auto [head, body] = Split(Mail());
    EXPECT_NE(head.find("Content-Type: text/html"), std::string::npos) << head;
    EXPECT_NE(head.find("quoted-printable"), std::string::npos);
    EXPECT_NE(body.find("&lt;i&gt;Site&lt;/i&gt;<br>second"), std::string::npos) << body;
    EXPECT_NE(body.find("Ann &lt;b&gt; Lee"), std::string::npos);
    // The link target is percent-encoded and then HTML-escaped, so <2> becomes %3C2%3E and &
    // becomes &amp;. The visible text is only HTML-escaped, so it shows &lt;2&gt;.
    EXPECT_NE(body.find("href=\"https://example.test/a?b=1&amp;c=%3C2%3E\" TARGET=NEW>https://example.test/a?b=1&amp;c=&lt;2&gt;</a>"),
              std::string::npos) << body;
    EXPECT_NE(body.find("<a href=\"https://forum.example.test:8080/moderate?TYPE=LINK&amp;ID=1\">"), std::string::npos);
    EXPECT_NE(body.find(">0</font>"), std::string::npos);   // a link has the size 0
    EXPECT_EQ(body.find("<i>"), std::string::npos);
}

TEST_P(LinkModerationMail, ApprovalShowsTheEntryAndRejectionRemovesItsRowsAndFile) {
    PostEntry("Waits", "", FilePart{"w.txt", "w"});
    PostEntry("Also waits", "https://example.test");
    // The closing parenthesis is part of the search, so an id such as 10 cannot pass for entry 1.
    const auto listed = [&] {
        return Request("FORUM_LINK_LIST", {{"ID_FORUM", "1"}, {"ID_ROOM", "2"}}).body.find("dispMsg(1)") != std::string::npos;
    };
    EXPECT_FALSE(listed());
    int32_t error = 0;
    site->Moderate("LINK", 1, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(listed());
    // Rejection must delete the entry and its tie to the room; a leftover ROOM_LINK row would
    // point to no entry.
    site->Moderate("LINK", 2, false, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = 2"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK = 2"), 0);
    // Entry 1 is already approved here, so its file must go even when the rejection follows an
    // approval.
    site->Moderate("LINK", 1, false, error);
    EXPECT_FALSE(std::filesystem::exists(FileRoom() / "w.txt"));
}

INSTANTIATE_TEST_SUITE_P(Engines, LinkModerationMail, ::testing::ValuesIn(posting::Engines()));

}  // namespace
}  // namespace tolva::library_test
