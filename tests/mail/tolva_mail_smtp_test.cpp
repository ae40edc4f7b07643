// Mails sent to a real SMTP server on loopback and read back from its maildir.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "forum/mail/quoted_printable.h"
#include "forum/mail/tolva_mail.h"
#include "tests/mail/mail_test_util.h"

namespace tolva {
namespace {

namespace fs = std::filesystem;

// One value is kept per header name, so a header that occurs twice shows only its last value.
struct ReceivedMail {
    std::map<std::string, std::string> headers;  // name in lower case, unfolded value
    std::string body;                            // LF line ends
};

// A test fills a mail with this fixture's server and recipient, sends it, and reads it back with
// Received. Nothing waits in between, so the tests rely on the server having stored a mail by the
// time it accepts the data.
class RealSmtp : public ::testing::Test {
protected:
    // Without the server's port and directory the tests are skipped, and an empty variable counts
    // as unset. With TOLVA_REQUIRE_SERVICES set to "1" they fail instead, so a run that should
    // have the server cannot pass by skipping. In both cases SetUp returns early and the test body
    // does not run.
    void SetUp() override {
        const char* port = std::getenv("TOLVA_TEST_SMTP_PORT");
        const char* dir = std::getenv("TOLVA_TEST_SMTP_DIR");
        if (port == nullptr || dir == nullptr || *port == '\0' || *dir == '\0') {
            const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
            if (require != nullptr && std::string(require) == "1")
                FAIL() << "TOLVA_TEST_SMTP_PORT and TOLVA_TEST_SMTP_DIR are not set";
            GTEST_SKIP() << "no SMTP server (TOLVA_TEST_SMTP_PORT, TOLVA_TEST_SMTP_DIR)";
        }
        m_server = std::string("127.0.0.1:") + port;
        // In a maildir, "new" holds the mails that were delivered and not yet picked up by a
        // reader.
        m_maildir = fs::path(dir) / "new";
        // The process id separates test processes and the counter separates tests within one. The
        // "x" keeps the numbers apart: without it, process 12 with count 34 and process 123 with
        // count 4 would both give "rcpt1234".
        static std::atomic<int> counter{0};
        // Tests may run at once against one server: each mail carries its own recipient.
        m_recipient = "rcpt" + std::to_string(getpid()) + "x" + std::to_string(counter++) + "@example.org";
    }

    // Sets what each mail needs to reach this test's recipient; names, subject and body are left
    // to the test.
    void Fill(TolvaMail& mail) const {
        mail.ServerAddress(m_server);
        mail.ReplyTimeout(5);
        mail.FromAddress("poster@example.org");
        mail.ToAddress(m_recipient);
    }

    // The mails that reached this test's recipient, oldest first.
    std::vector<ReceivedMail> Received() const {
        // Each entry pairs the file's time with its name, a line feed and the text.
        std::vector<std::pair<fs::file_time_type, std::string>> files;
        for (const auto& entry : fs::directory_iterator(m_maildir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            const std::string text = content.str();
            // The server notes the envelope recipient in this header. Mails of other tests in the
            // same directory are passed over here. The address ends in "@example.org", so a count
            // of 1 does not match the mail for 10.
            if (text.find("X-RcptTo: " + m_recipient) != std::string::npos)
                files.emplace_back(entry.last_write_time(), entry.path().filename().string() + "\n" + text);
        }
        // Mails with the same file time are ordered by file name, because the name stands first in
        // the string.
        std::sort(files.begin(), files.end());
        std::vector<ReceivedMail> mails;
        for (const auto& file : files) mails.push_back(Parse(file.second.substr(file.second.find('\n') + 1)));
        return mails;
    }

    // Splits a stored mail at its first empty line into headers and body. Without an empty line
    // the whole text is taken as headers and the body is empty.
    static ReceivedMail Parse(std::string text) {
        // With every CR removed, the search for the empty line works whether the server stores CR
        // LF or LF.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        ReceivedMail mail;
        const size_t split = text.find("\n\n");
        const std::string head = text.substr(0, split);
        mail.body = split == std::string::npos ? "" : text.substr(split + 2);
        std::string name;
        std::istringstream lines(head);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                // A continuation line belongs to the header read last, which is why name outlives
                // the loop pass. The fold stays in the value as CR LF and white space, which
                // DecodeEncodedWords drops between two encoded words.
                mail.headers[name] += "\r\n" + line;
                continue;
            }
            const size_t colon = line.find(':');
            name = line.substr(0, colon);
            // The character is taken as unsigned because tolower is undefined for negative values,
            // which bytes above 0x7F can have as plain char.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            // Removes all leading blanks, so the two blanks that an empty sender name leaves after
            // "From:" do not show in the value.
            value.erase(0, value.find_first_not_of(' '));
            mail.headers[name] = value;
        }
        return mail;
    }

    std::string m_server;
    fs::path m_maildir;
    std::string m_recipient;
};

TEST_F(RealSmtp, PlainMailArrivesWithItsHeadersAndBodyIntact) {
    TolvaMail mail;
    Fill(mail);
    mail.FromName("");
    mail.ToName("Z\xC3\xBC" "rich Mod");
    // The literal is split after \x9F because the "e" that follows is a hex digit and would be
    // read as part of the escape.
    const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 \xE6\xBC\xA2\xE5\xAD\x97";
    mail.SubjectText(subject);
    mail.BodyText("first\r\n.\r\n..two dots\r\n.\r\nlast \xC3\xA9\r\n");
    ASSERT_EQ(mail.SendMail(), SendStatusSent);

    const auto mails = Received();
    ASSERT_EQ(mails.size(), 1u);
    const auto& h = mails[0].headers;
    EXPECT_EQ(h.at("from"), "<poster@example.org>");
    EXPECT_EQ(mailtest::DecodeEncodedWords(h.at("to")), "Z\xC3\xBC" "rich Mod <" + m_recipient + ">");
    // DecodeEncodedWords returns plain text unchanged, so the decoded comparison alone would also
    // pass for a subject sent as raw bytes.
    EXPECT_EQ(h.at("subject").rfind("=?utf-8?B?", 0), 0u);
    EXPECT_EQ(mailtest::DecodeEncodedWords(h.at("subject")), subject);
    EXPECT_TRUE(std::regex_match(h.at("date"), std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? [A-Z][a-z]{2} "
                                                          "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}")))
        << h.at("date");
    EXPECT_EQ(h.at("mime-version"), "1.0");
    EXPECT_EQ(h.at("x-mailer"), "TolvaForum");
    EXPECT_EQ(h.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(h.at("content-transfer-encoding"), "8bit");
    EXPECT_EQ(h.at("x-mailfrom"), "poster@example.org");
    // The dots doubled for the wire are single again. The text ends in two line feeds: the body's
    // own, and one more that follows the body in transit.
    EXPECT_EQ(mails[0].body, "first\n.\n..two dots\n.\nlast \xC3\xA9\n\n");
}

TEST_F(RealSmtp, HtmlMailArrivesQuotedPrintable) {
    std::string html = "<HTML><BODY><table width='100%'>";
    // The rows form one line of roughly 1,500 bytes with non-ASCII bytes and "=" signs, so the
    // encoder has to break lines and escape both.
    for (int i = 0; i < 40; ++i) html += "<tr><td>Zeile " + std::to_string(i) + " \xC3\xA4\xC3\xB6\xC3\xBC = x</td></tr>";
    html += "\r\n.\r\n</BODY></HTML>\r\n";
    TolvaMail mail;
    Fill(mail);
    mail.FromName("Ann Lee");
    mail.ToName("Moderator");
    mail.SubjectText("Forum: Approve");
    mail.BodyType("text/html");
    // The caller encodes an HTML body itself; the body type only selects the headers. The "." line
    // inside the HTML is sent as "=0D=0A.=0D=0A" and so is no longer a line of its own.
    mail.BodyText(EncodeQuotedPrintable(html));
    ASSERT_EQ(mail.SendMail(), SendStatusSent);

    const auto mails = Received();
    ASSERT_EQ(mails.size(), 1u);
    const auto& h = mails[0].headers;
    EXPECT_EQ(h.at("from"), "Ann Lee <poster@example.org>");
    EXPECT_EQ(h.at("subject"), "Forum: Approve");
    EXPECT_EQ(h.at("content-type"), "text/html; charset=\"utf-8\"");
    EXPECT_EQ(h.at("content-transfer-encoding"), "quoted-printable");
    // Line ends of the body travel escaped, so it decodes to itself exactly.
    EXPECT_EQ(mailtest::DecodeQuotedPrintable(mails[0].body), html + "\n");
}

TEST_F(RealSmtp, LongUtf8BodyArrivesWhole) {
    std::string body;
    // Each line carries UTF-8 characters of two, three and four bytes, so a cut anywhere inside a
    // character would spoil the comparison.
    for (int i = 0; i < 3000; ++i) body += "Zeile " + std::to_string(i) + ": \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 text\n";
    // One paragraph longer than an SMTP line may be.
    std::string paragraph;
    while (paragraph.size() < 5000) paragraph += "\xC3\xA9t\xC3\xA9 ";
    // Each round adds 6 bytes, so the paragraph stops at 5004, well over the 998 characters that
    // SMTP allows in a line. The body ends without a line break, which is why one is added in the
    // comparison.
    body += paragraph + "\nend";
    TolvaMail mail;
    Fill(mail);
    mail.SubjectText("long");
    mail.BodyText(body);
    ASSERT_EQ(mail.SendMail(), SendStatusSent);

    const auto mails = Received();
    ASSERT_EQ(mails.size(), 1u);
    std::string got = mails[0].body;
    // The long line sends the body quoted-printable, so that it is not refused.
    ASSERT_EQ(mails[0].headers.at("content-transfer-encoding"), "quoted-printable");
    got = mailtest::DecodeQuotedPrintable(got);
    // The line ends may come out of the decoder as CR LF, while the body was written with LF
    // alone.
    got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
    EXPECT_EQ(got, body + "\n");
}

// Sending must leave the mail's values as they were: nothing is filled in again before the second
// SendMail. Both mails go to the same recipient, so Received finds the two of them.
TEST_F(RealSmtp, SecondSendOnTheSameObjectSendsTheSameMailAgain) {
    TolvaMail mail;
    Fill(mail);
    mail.FromName("Ann Lee");
    mail.ToName("Bob");
    mail.SubjectText("again");
    mail.BodyText("same body");
    ASSERT_EQ(mail.SendMail(), SendStatusSent);
    ASSERT_EQ(mail.SendMail(), SendStatusSent);

    const auto mails = Received();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& m : mails) {
        EXPECT_EQ(m.headers.at("from"), "Ann Lee <poster@example.org>");
        EXPECT_EQ(m.headers.at("to"), "Bob <" + m_recipient + ">");
        EXPECT_EQ(m.headers.at("subject"), "again");
        EXPECT_EQ(m.body, "same body\n");
    }
}

TEST_F(RealSmtp, HostNameServerAddressIsLookedUp) {
    TolvaMail mail;
    Fill(mail);
    // Keeps the port from the fixture's address and replaces only the host, so that the name has
    // to be resolved to reach the same server.
    mail.ServerAddress("localhost:" + m_server.substr(m_server.rfind(':') + 1));
    mail.SubjectText("by name");
    mail.BodyText("x");
    ASSERT_EQ(mail.SendMail(), SendStatusSent);
    EXPECT_EQ(Received().size(), 1u);
}

}  // namespace
}  // namespace tolva

namespace tolva {
namespace {

// A person without an e-mail address leaves the recipient empty: the server
// refuses it, and the caller reports the failed send.
TEST_F(RealSmtp, EmptyRecipientIsRefused) {
    // The status must be the one for the recipient step: the sender has been accepted by then, and
    // no data is sent.
    TolvaMail mail;
    Fill(mail);
    mail.ToAddress("");
    mail.SubjectText("nobody");
    mail.BodyText("x");
    EXPECT_EQ(mail.SendMail(), SendStatusRcptTo);
}

}  // namespace
}  // namespace tolva
