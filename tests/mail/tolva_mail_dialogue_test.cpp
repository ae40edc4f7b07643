// The SMTP dialogue against a scripted server: the exact wire, refusals,
// reply framing, silence and injection attempts.
#include <gtest/gtest.h>

#include <regex>

#include "forum/mail/tolva_mail.h"
#include "platform/net/net.h"
#include "tests/mail/scripted_smtp_server.h"

namespace tolva {
namespace {

using mailtest::AcceptingScript;
using mailtest::CloseConnection;
using mailtest::Say;
using mailtest::SayAfter;
using mailtest::SayInParts;
using mailtest::ScriptedSmtpServer;
using mailtest::ScriptStep;
using mailtest::StaySilent;

// The mail that each test starts from; a test changes single values after this call. The body
// holds what the wire format must treat specially: a line of one ".", a line that begins with ".",
// a lone LF and a lone CR. The time-out is in seconds.
void FillMail(TolvaMail& mail, const std::string& server) {
    mail.ServerAddress(server);
    mail.FromName("");
    mail.FromAddress("poster@example.org");
    mail.ToName("Mod Erator");
    mail.ToAddress("moderator@example.org");
    mail.SubjectText("Forum: Approve");
    mail.BodyText("first line\r\n.\r\n.hidden\nlone LF\rlone CR\r\nlast");
    mail.ReplyTimeout(3);
}

// Splits at CR LF only, so a bare CR or LF stays visible inside a line. A final CR LF adds no
// empty line: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // Text without a final CR LF still gives its last line; start then moves past the end and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Follows one accepted mail through all six steps of the script, then compares the commands, the
// headers and the body with what the server recorded.
TEST(TolvaMailDialogue, SendsTheCommandsAndTheDataOnTheWire) {
    ScriptedSmtpServer server(AcceptingScript());
    TolvaMail mail;
    FillMail(mail, server.Address());
    EXPECT_EQ(mail.SendMail(), SendStatusSent);
    // The server's thread fills its records without a lock, so they may be read only after Join.
    server.Join();

    // The server compares the last command with "data" in lower case to know that the data section
    // comes next; in another spelling it would take the headers for commands.
    const std::vector<std::string> expected = {"HELO " + net::GetLocalHostName(), "MAIL From: <poster@example.org>",
                                               "RCPT To: <moderator@example.org>", "data"};
    EXPECT_EQ(server.Commands(), expected);
    // The script is used up by the reply to the data section, so "Quit" gets no answer and lands
    // in Trailing.
    EXPECT_EQ(server.Trailing(), "Quit\r\n");

    const std::vector<std::string> lines = Lines(server.Data());
    ASSERT_GE(lines.size(), 10u);
    // The empty sender name leaves its place blank: one blank follows the colon and one stands
    // before the "<".
    EXPECT_EQ(lines[0], "From:  <poster@example.org>");
    EXPECT_EQ(lines[1], "To: Mod Erator <moderator@example.org>");
    EXPECT_EQ(lines[2], "Subject: Forum: Approve");
    // The day of the month has no leading zero. The seconds may go past 59, which lets a leap
    // second through.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? "
                                                      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                      "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}")))
        << lines[3];
    EXPECT_EQ(lines[4], "MIME-Version: 1.0");
    EXPECT_EQ(lines[5], "X-Mailer: TolvaForum");
    EXPECT_EQ(lines[6], "Content-Type: text/plain; charset=utf-8");
    EXPECT_EQ(lines[7], "Content-Transfer-Encoding: 8bit");
    EXPECT_EQ(lines[8], "");
    // Lines that begin with "." carry one more; lone CR and LF became CR LF.
    const std::vector<std::string> body(lines.begin() + 9, lines.end());
    // The last "." is the end mark of the data section. The body's own "." line arrives as "..",
    // so it cannot end the data early.
    const std::vector<std::string> expectedBody = {"first line", "..", "..hidden", "lone LF", "lone CR", "last", "."};
    EXPECT_EQ(body, expectedBody);
    // No bare CR or LF anywhere in the data.
    const std::string& data = server.Data();
    // A CR as the very last character is compared with the '\0' that std::string gives at its
    // size, so it fails the check without a read past the end.
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            EXPECT_EQ(data[i + 1], '\n') << "at " << i;
        }
        if (data[i] == '\n') {
            EXPECT_EQ(data[i - 1], '\r') << "at " << i;
        }
    }
}

TEST(TolvaMailDialogue, ContentHeadersFollowTheBodyType) {
    struct Case {
        const char* bodyType;
        const char* contentType;
        const char* encoding;
    };
    const Case cases[] = {
        {"text/html", "Content-Type: text/html; charset=\"utf-8\"", "Content-Transfer-Encoding: quoted-printable"},
        {"", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
        // Letter case counts: anything but "text/html" goes as plain text.
        {"TEXT/HTML", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit"},
    };
    for (const auto& c : cases) {
        // A scripted server takes one connection, so each case needs its own.
        ScriptedSmtpServer server(AcceptingScript());
        TolvaMail mail;
        FillMail(mail, server.Address());
        mail.BodyType(c.bodyType);
        EXPECT_EQ(mail.SendMail(), SendStatusSent) << c.bodyType;
        server.Join();
        const auto lines = Lines(server.Data());
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[6], c.contentType) << c.bodyType;
        EXPECT_EQ(lines[7], c.encoding) << c.bodyType;
    }
}

// Each case lets the dialogue run normally up to one step and refuses there. The status must name
// that step, so a caller can tell a refused sender from a refused recipient.
TEST(TolvaMailDialogue, RefusalAtEachStepGivesItsStatus) {
    struct Case {
        // Index into the script: 0 is the greeting, 1 HELO, 2 the sender, 3 the recipient, 4 the
        // "data" command and 5 the data section.
        size_t refusedStep;
        std::string reply;
        SendStatus expected;
    };
    const Case cases[] = {
        {0, "554 go away\r\n", SendStatusNoConnection},
        {1, "501 bad HELO\r\n", SendStatusHelo},
        {2, "550 sender refused\r\n", SendStatusMailFrom},
        {3, "550 no such user\r\n", SendStatusRcptTo},
        {4, "451 try later\r\n", SendStatusData},
        {5, "552 too big\r\n", SendStatusEndOfData},
        // A reply whose code only begins like the expected one is no acceptance.
        {1, "2500 odd\r\n", SendStatusHelo},
        {3, "252 cannot verify\r\n", SendStatusRcptTo},
    };
    for (const auto& c : cases) {
        auto script = AcceptingScript();
        script[c.refusedStep] = Say(c.reply);
        // With the script cut after the refusal, anything the client still sends is recorded in
        // Trailing and gets no answer. A client that went on would therefore be noticed.
        script.resize(c.refusedStep + 1);
        ScriptedSmtpServer server(script);
        TolvaMail mail;
        FillMail(mail, server.Address());
        EXPECT_EQ(mail.SendMail(), c.expected) << c.reply;
        server.Join();
        // The client stops at the refusal: no later command, no "Quit". The
        // data section that step 5 refuses is no command line.
        EXPECT_EQ(server.Commands().size(), std::min<size_t>(c.refusedStep, 4)) << c.reply;
        // The data section is sent only after a 354 reply, so step 5 is the one case that has
        // data. A refusal at step 3 leaves three commands and no data.
        EXPECT_EQ(server.Data().empty(), c.refusedStep < 5) << c.reply;
        EXPECT_EQ(server.Trailing(), "") << c.reply;
    }
}

// Covers the shapes in which a reply may arrive: several lines, pieces, bare LF, or a connection
// that closes first. The script keeps its full length here, because most cases must go on to a
// sent mail.
TEST(TolvaMailDialogue, ReplyFramings) {
    struct Case {
        const char* name;
        size_t step;
        ScriptStep reply;
        SendStatus expected;
    };
    // In a multi-line reply "250-" announces more lines and "250 " or a bare "250" ends it. The
    // split cases cut inside the code and between CR and LF, with 80 ms between the parts, so a
    // client that took one read for one reply would misjudge them.
    const Case cases[] = {
        {"251 accepts the recipient", 3, Say("251 User not local; will forward\r\n"), SendStatusSent},
        {"multi-line greeting", 0, Say("220-first\r\n220-second\r\n220 ready\r\n"), SendStatusSent},
        {"multi-line HELO reply", 1, Say("250-mail.example.org\r\n250-SIZE 1000\r\n250 HELP\r\n"), SendStatusSent},
        {"multi-line reply judged by its final line", 2, Say("250-looks fine\r\n550 but no\r\n"),
         SendStatusMailFrom},
        {"reply split across packets", 1, SayInParts({"2", "50 hel", "lo\r\n"}, 80), SendStatusSent},
        {"multi-line reply split across packets", 0, SayInParts({"220-one\r", "\n220-two\r\n22", "0 go\r\n"}, 80),
         SendStatusSent},
        {"code alone on the final line", 2, Say("250\r\n"), SendStatusSent},
        {"bare LF line ends", 4, Say("354 go ahead\n"), SendStatusSent},
        {"closed before HELO reply", 1, CloseConnection(), SendStatusHelo},
        {"closed instead of the data reply", 5, CloseConnection(), SendStatusEndOfData},
    };
    for (const auto& c : cases) {
        auto script = AcceptingScript();
        script[c.step] = c.reply;
        ScriptedSmtpServer server(script);
        TolvaMail mail;
        FillMail(mail, server.Address());
        EXPECT_EQ(mail.SendMail(), c.expected) << c.name;
        server.Join();
    }
}

// A silent server keeps the connection open and only reads, so nothing but the client's own
// time-out can end the dialogue. Silence in place of the greeting counts as no connection,
// although the connection itself was made.
TEST(TolvaMailDialogue, SilentServerEndsAtTheTimeOut) {
    struct Case {
        size_t step;
        SendStatus expected;
    };
    const Case cases[] = {{0, SendStatusNoConnection}, {3, SendStatusRcptTo}};
    for (const auto& c : cases) {
        auto script = AcceptingScript();
        script[c.step] = StaySilent();
        script.resize(c.step + 1);
        ScriptedSmtpServer server(script);
        TolvaMail mail;
        FillMail(mail, server.Address());
        // Must come after FillMail, which sets 3 seconds. The server waits until the client
        // closes, so Join returns soon after the client gives up.
        mail.ReplyTimeout(1);
        EXPECT_EQ(mail.SendMail(), c.expected) << "silent at step " << c.step;
        server.Join();
    }
}

// The time-out bounds the whole dialogue: a server that answers every step
// well within it still runs out of it after a few steps, and the status
// tells the step at which it did.
TEST(TolvaMailDialogue, SlowServerRunsOutOfOneTimeOutForTheWholeDialogue) {
    std::vector<ScriptStep> script;
    // Each step of the accepting script has exactly one part, so front() is its whole reply.
    for (const ScriptStep& step : AcceptingScript()) script.push_back(SayAfter(800, step.parts.front()));
    ScriptedSmtpServer server(script);
    TolvaMail mail;
    FillMail(mail, server.Address());
    // If the time-out started anew with each reply, 800 ms would always be within 2 seconds and
    // the mail would be sent.
    mail.ReplyTimeout(2);
    // Greeting at 0.8 s, HELO reply at 1.6 s, the sender's reply would come at 2.4 s.
    EXPECT_EQ(mail.SendMail(), SendStatusMailFrom);
    server.Join();

    // The next mail on the same object has the whole time-out again.
    ScriptedSmtpServer fast(AcceptingScript());
    FillMail(mail, fast.Address());
    EXPECT_EQ(mail.SendMail(), SendStatusSent);
    fast.Join();
}

// Addresses that lead to no server must all give the same status as a refused greeting, whether
// the connection fails, the name is unknown or the address cannot be used.
TEST(TolvaMailDialogue, NoServerGivesStatusOne) {
    std::string closedAddress;
    {
        // A port bound once and released: nothing listens there.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system pick a free one; getsockname then tells which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        closedAddress = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    // Lends its port to the unresolvable name: a client that fell back to loopback for an unknown
    // host would reach this server and be noticed.
    ScriptedSmtpServer listening(AcceptingScript());
    const std::string port = std::to_string(listening.Port());
    // The later entries have port 0, a port above 65535, a port that is no number, an empty port,
    // and no address at all.
    const std::string addresses[] = {
        closedAddress,                    // nothing listens
        "no-such-host.invalid:" + port,   // unresolvable: no connection is tried
        "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:abc", "127.0.0.1:", "",
    };
    for (const auto& address : addresses) {
        TolvaMail mail;
        FillMail(mail, address);
        EXPECT_EQ(mail.SendMail(), SendStatusNoConnection) << "'" << address << "'";
    }
    // Let the listening server's wait end with a real mail, then check that
    // none of the addresses above reached it first.
    TolvaMail mail;
    // The server accepts a single connection. Had one of the addresses above taken it, this mail
    // would get no greeting and could not be sent. Without this mail, Join would wait until the
    // server's 15-second limit.
    FillMail(mail, listening.Address());
    EXPECT_EQ(mail.SendMail(), SendStatusSent);
    listening.Join();
    EXPECT_EQ(listening.Commands().size(), 4u);
}

// Puts CR LF, a lone LF and a lone CR into the values that end up in commands and headers. The
// mail is still sent: the line breaks are dropped and the rest of each value stays.
TEST(TolvaMailDialogue, LineBreaksInValuesAddNoHeaderAndNoCommand) {
    ScriptedSmtpServer server(AcceptingScript());
    TolvaMail mail;
    FillMail(mail, server.Address());
    mail.SubjectText("Hello\r\nBcc: victim@example.net");
    mail.FromName("Eve\r\nX-Injected: yes");
    mail.FromAddress("eve@example.org>\r\nRCPT To: <extra@example.net");
    mail.ToAddress("moderator@example.org\nDATA");
    mail.ToName("Mod\rReply-To: eve@example.org");
    EXPECT_EQ(mail.SendMail(), SendStatusSent);
    server.Join();

    ASSERT_EQ(server.Commands().size(), 4u);
    int rcpt = 0;
    for (const auto& command : server.Commands()) {
        // rfind with position 0 looks only at the start of the command, so the "RCPT" inside the
        // MAIL command is not counted.
        if (command.rfind("RCPT", 0) == 0) ++rcpt;
    }
    EXPECT_EQ(rcpt, 1);
    // Without its CR LF the second command is only more text inside the sender's brackets, and the
    // server sees one line.
    EXPECT_EQ(server.Commands()[1], "MAIL From: <eve@example.org>RCPT To: <extra@example.net>");
    EXPECT_EQ(server.Commands()[2], "RCPT To: <moderator@example.orgDATA>");
    // The injected words may still stand inside a header's value; what counts is that no header
    // line begins with one.
    for (const auto& line : Lines(server.Data())) {
        if (line.empty()) break;  // end of headers
        for (const char* injected : {"Bcc:", "X-Injected:", "Reply-To:", "RCPT"})
            EXPECT_NE(line.rfind(injected, 0), 0u) << line;
    }
}

// Ties BuildMessageData to what SendMail transmits, so that tests or callers which look at the
// built text see the real mail.
TEST(TolvaMailDialogue, BuildMessageDataMatchesTheWire) {
    ScriptedSmtpServer server(AcceptingScript());
    TolvaMail mail;
    FillMail(mail, server.Address());
    EXPECT_EQ(mail.SendMail(), SendStatusSent);
    server.Join();
    // Equal but for the Date line, which may have ticked.
    auto withoutDate = [](std::vector<std::string> lines) {
        // Index 3 is the Date line, as in the wire test. The lines are passed by value, so the
        // caller's copy stays whole.
        lines.erase(lines.begin() + 3);
        return lines;
    };
    // BuildMessageData leaves out the end mark, which the server's record includes; it is added
    // here so that both sides match.
    auto built = Lines(mail.BuildMessageData() + ".\r\n");
    EXPECT_EQ(withoutDate(built), withoutDate(Lines(server.Data())));
}

}  // namespace
}  // namespace tolva
