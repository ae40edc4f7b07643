// The mail step of a post and of an approval, read back from the real SMTP
// server of the test run.
#include "tests/mail/mail_test_util.h"
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

// The fixture points the site at a real SMTP server and gives the poster an address of its own.
// Tests then post or approve through the site and look the mail up by recipient, so each address
// they expect mail at comes from UniqueAddress, which keeps one test from reading another's mail.
// Body turns the raw message into text that can be searched, while header checks use the raw
// message or its decoded words.
class PostingMail : public PostingTest {
protected:
    void SetUp() override {
        PostingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::optional<int> port = Smtp::Port();
        if (!port) {
            // A missing server normally skips the tests. With TOLVA_REQUIRE_SERVICES set to 1 it
            // is a failure instead, so a run that is meant to have the server cannot pass by
            // skipping. getenv gives null for an unset variable, hence the first test.
            const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
            if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_SMTP_PORT is not set";
            GTEST_SKIP() << "no SMTP server (TOLVA_TEST_SMTP_PORT, TOLVA_TEST_SMTP_DIR)";
        }
        site->mailServer = "127.0.0.1:" + std::to_string(*port);
        site->user.email = UniqueAddress("poster");
    }
    // The body as sent, decoded when its transfer encoding says so.
    static std::string Body(const std::string& message) {
        // The body starts after the first blank line, written with bare line feeds or with CRLF
        // pairs. "A: b\n\nhi" splits at 4 and skips 2, giving "hi". A CRLF blank line never
        // matches the first search, because a carriage return stands between its line feeds.
        // Without a blank line the result is empty.
        size_t split = message.find("\n\n");
        size_t skip = 2;
        if (split == std::string::npos) {
            split = message.find("\r\n\r\n");
            skip = 4;
        }
        if (split == std::string::npos) return {};
        const std::string body = message.substr(split + skip);
        // Only the headers are searched, so a body that merely mentions the encoding is returned
        // as it is.
        if (message.substr(0, split).find("quoted-printable") == std::string::npos) return body;
        return mailtest::DecodeQuotedPrintable(body);
    }
};

TEST_P(PostingMail, ModerationRequestInHtmlLinksTheModerationPage) {
    const std::string moderator = UniqueAddress("moderator");
    site->Db().Run("UPDATE FORUM SET MODERATOR='" + moderator + "' WHERE ID_FORUM=1");
    // The subject, body and file name each hold something their place in the mail must convert:
    // angle brackets become entities, the line break becomes a br tag and the space in the file
    // name becomes %20.
    const Answer answer = site->PostMessage(1, 1, 0, "Waiting <one>", "Body\r\nsecond line",
                                            FilePart{"plan b.txt", "abc"}, "ON",
                                            [](TolvaForum& f) { f.ModerateMailHtml(true); });
    EXPECT_NE(answer.body.find("<script>alert('Your post was sent to the moderator: it will be shown once approved.');</script>"), std::string::npos) << answer.body;
    const std::optional<std::string> message = Smtp::MessageTo(moderator);
    ASSERT_TRUE(message) << "no mail for " << moderator;
    // Checked on the raw message, since Body has already removed the encoding from what it
    // returns.
    EXPECT_NE(message->find("quoted-printable"), std::string::npos);
    const std::string html = (Body(*message));
    // Inside an HTML attribute the ampersand is written as an entity; the plain mail in the next
    // test carries it bare.
    EXPECT_NE(html.find("<a href=\"http://forum.example.test:8080/moderate?TYPE=MSG&amp;ID=1\">"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<a href=\"http://forum.example.test:8080/forum?ID_FORUM=1\">"), std::string::npos);
    EXPECT_NE(html.find("Waiting &lt;one&gt;"), std::string::npos);
    EXPECT_NE(html.find("Body<br>\nsecond line"), std::string::npos) << html;
    EXPECT_NE(html.find("http://forum.example.test:8080/TolvaForum/upload/Forum1/Room1/plan%20b.txt"),
              std::string::npos);
    EXPECT_NE(html.find("mailto:" + site->user.email), std::string::npos);
    EXPECT_NE(mailtest::DecodeEncodedWords(*message).find("Q&A: Message waiting for approval"), std::string::npos);
}

TEST_P(PostingMail, PlainModerationRequestOfAReplyShowsTheParent) {
    const std::string moderator = UniqueAddress("moderator");
    const std::string parentAddress = UniqueAddress("parent");
    site->AddUser(50, "bob", parentAddress);
    // The parent asks for notification, so the missing mail at the end of the test is not due to
    // the parent's own setting.
    site->AddMessage(1, 0, 1, 50, 1, "Y");
    site->Db().Run("UPDATE FORUM SET MODERATOR='" + moderator + "' WHERE ID_FORUM=1");
    // The phrase has 16 characters, so the loop stops after 4375 rounds at exactly 70000, more
    // than the 65535 a 16-bit length can hold.
    std::string longBody;
    while (longBody.size() < 70000) longBody += "long reply text ";
    site->PostMessage(1, 1, 1, "Re: Subject 1", longBody, std::nullopt, "ON", [](TolvaForum& f) {
        f.ModerateMailHtml(false);
    });
    const std::optional<std::string> message = Smtp::MessageTo(moderator);
    ASSERT_TRUE(message);
    const std::string text = (Body(*message));
    EXPECT_NE(text.find("Firstbob Lastbob <" + parentAddress + ">"), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("Subject : Subject 1"), std::string::npos);
    EXPECT_NE(text.find("Body 1"), std::string::npos);
    // The parent has id 1, so the new reply is stored as 2 and the link names the reply.
    EXPECT_NE(text.find("http://forum.example.test:8080/moderate?TYPE=MSG&ID=2"), std::string::npos);
    // The whole body travels (no 16-bit cut).
    EXPECT_NE(text.find(longBody.substr(longBody.size() - 200)), std::string::npos);
    // A moderated forum notifies nobody at posting time.
    EXPECT_FALSE(Smtp::MessageTo(parentAddress, 300));
}

TEST_P(PostingMail, SecureAddressAndEmptyModeratePath) {
    const std::string moderator = UniqueAddress("moderator");
    site->Db().Run("UPDATE FORUM SET MODERATOR='" + moderator + "', ID_TEMPLATE=NULL WHERE ID_FORUM=1");
    // The call is built by hand because it needs its own server variables: HTTPS and the port
    // decide the scheme and port of the links in the mail.
    Call call;
    call.query = "QUERY=FORUM_MSG_NEW&TRAITEMENT=YES";
    call.fields = {{"SUBJECT", "s"}, {"BODY", "b"}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"}, {"ID_MSG_PARENT", "0"}};
    call.serverVariables = {{"HTTPS", "on"}, {"SERVER_PORT", "8443"}};
    site->Serve(call, [](TolvaForum& f) {
        f.ModerateMailHtml(false);
        f.ModeratePath("");
    });
    const std::optional<std::string> message = Smtp::MessageTo(moderator);
    ASSERT_TRUE(message);
    const std::string text = (Body(*message));
    // With an empty moderation path the query follows the host and port directly, with no slash
    // between them. The forum link has no path here either, in a forum whose ID_TEMPLATE is NULL.
    EXPECT_NE(text.find("https://forum.example.test:8443?TYPE=MSG&ID=1"), std::string::npos) << text;
    EXPECT_NE(text.find("https://forum.example.test:8443?ID_FORUM=1"), std::string::npos);
}

TEST_P(PostingMail, ReplyNotificationGoesAtOnceWithoutModerator) {
    const std::string parentAddress = UniqueAddress("parent");
    site->AddUser(50, "bob", parentAddress);
    site->AddMessage(1, 0, 1, 50, 1, "Y");
    const std::string quiet = UniqueAddress("quiet");
    site->AddUser(51, "carl", quiet);
    // Carl has an address but his message does not ask for notification, so silence after the
    // reply to it can only come from that setting.
    site->AddMessage(2, 0, 2, 51, 1, "N");

    const Answer answer = site->PostMessage(1, 1, 1, "Re: Subject 1", "my answer");
    EXPECT_EQ(answer.body.find("<script>alert("), std::string::npos) << answer.body;
    const std::optional<std::string> message = Smtp::MessageTo(parentAddress);
    ASSERT_TRUE(message);
    EXPECT_NE(mailtest::DecodeEncodedWords(*message).find("Re: Subject 1"), std::string::npos);
    EXPECT_NE((Body(*message)).find("my answer"), std::string::npos);
    EXPECT_NE(message->find(site->user.email), std::string::npos);

    site->PostMessage(1, 1, 2, "Re: Subject 2", "nobody hears");
    EXPECT_FALSE(Smtp::MessageTo(quiet, 500));

    // The settings' own subject and body replace the reply's.
    const std::string again = UniqueAddress("again");
    // Bob's first notification is still held under his old address. With a new one, the lookup
    // below can only find the mail of this third post.
    site->Db().Run("UPDATE USERS SET EMAIL='" + again + "' WHERE ID_USER=50");
    site->PostMessage(1, 1, 1, "Re: Subject 1", "third", std::nullopt, "ON", [](TolvaForum& f) {
        f.ReplyNotificationSubject("Someone answered");
        f.ReplyNotificationBody("Come and read it.");
    });
    const std::optional<std::string> custom = Smtp::MessageTo(again);
    ASSERT_TRUE(custom);
    EXPECT_NE(mailtest::DecodeEncodedWords(*custom).find("Someone answered"), std::string::npos);
    EXPECT_NE((Body(*custom)).find("Come and read it."), std::string::npos);
    // The configured text replaces the reply's body rather than being added to it.
    EXPECT_EQ(custom->find("third"), std::string::npos);
}

TEST_P(PostingMail, ParentWithoutAddressIsNamedInTheAlert) {
    site->AddUser(50, "bob", "");
    site->AddMessage(1, 0, 1, 50, 1, "Y");
    const Answer answer = site->PostMessage(1, 1, 1, "Re: Subject 1", "x");
    // The search starts at the hyphen, leaving whatever comes before it in the alert unchecked.
    EXPECT_NE(answer.body.find("-The server could not warn Firstbob Lastbob\\nthat you answered his message.');"),
              std::string::npos)
        << answer.body;
    // The reply is stored even though its notice could not be sent.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=2"), 1);
}

TEST_P(PostingMail, ApprovalOfAReplyNotifiesTheParentAuthor) {
    const std::string parentAddress = UniqueAddress("parent");
    site->AddUser(50, "bob", parentAddress);
    site->AddUser(51, "carl", UniqueAddress("carl"));
    site->AddMessage(1, 0, 1, 50, 1, "Y", "Y");
    site->AddMessage(2, 1, 1, 51, 1, "N", "N");
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t error = -1;
    site->Moderate("MSG", 2, true, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(site->Db().Scalar("SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=2").ToString(), "Y");
    const std::optional<std::string> message = Smtp::MessageTo(parentAddress);
    ASSERT_TRUE(message);
    EXPECT_NE((Body(*message)).find("Body 2"), std::string::npos);

    // A first message, or notification switched off, sends nothing.
    const size_t before = Smtp::CountTo(parentAddress);
    site->Moderate("MSG", 1, true, error);
    site->Moderate("MSG", 2, true, error, [](TolvaForum& f) { f.EnableReplyNotification(false); });
    EXPECT_EQ(Smtp::CountTo(parentAddress), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostingMail, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
