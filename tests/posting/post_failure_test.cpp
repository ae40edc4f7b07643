// A post that meets a failing database, a commit whose answer is lost, or
// texts that do not fit their columns: never a silent refusal, never a
// duplicate, and the same answer on both engines.
#include "platform/automation/error.h"
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

using PostFailure = PostingTest;
using Peer = TolvaForumTestPeer;

const char* const kNotAvailable = "alert('The DataBase is not available. Please, try later.');";

bool Has(const Answer& a, const std::string& piece) { return a.body.find(piece) != std::string::npos; }

std::string HeaderOf(const Answer& a, const std::string& name) {
    for (const auto& [key, value] : a.response->Headers())
        if (key == name) return value;
    return {};
}

// The typed text comes back in the form, with the label-1 alert, as 503.
void ExpectGivenBack(const Answer& a, const std::string& subject, const std::string& body) {
    EXPECT_TRUE(Has(a, kNotAvailable)) << a.body;
    EXPECT_TRUE(Has(a, "<form name='Data'")) << a.body;
    EXPECT_TRUE(Has(a, "name='SUBJECT' size='54' maxlength='250' value='" + subject + "'")) << a.body;
    EXPECT_TRUE(Has(a, ">" + body + "</textarea>")) << a.body;
    EXPECT_EQ(a.response->Status(), "503 Service Unavailable");
    EXPECT_EQ(HeaderOf(a, "Retry-After"), "30");
}

// Each way the database can fail on the way to storing: before the
// connection, in the rights, in the user's row, in the moderator, in the
// message tables. None reads as "no right" and none stores anything.
TEST_P(PostFailure, DatabaseFailureGivesTheTypedFormBack) {
    struct Case {
        const char* name;
        std::string connect;          // another connection string
        const char* away = nullptr;   // a table or column taken away for the post
        const char* back = nullptr;
    };
    const std::string missing = "sqlite:" + (site->UploadFolder().parent_path() / "gone" / "forum.db").string();
    const Case cases[] = {
        {"SQLite file missing", missing},
        {"SQLite file missing in an existing folder", "sqlite:" + (site->UploadFolder().parent_path() / "none.db").string()},
        {"nothing listens", "postgresql://tolva@127.0.0.1:1/none?connect_timeout=2"},
        {"room table gone", "", "ALTER TABLE FORUM_ROOM RENAME TO FORUM_ROOM_AWAY",
         "ALTER TABLE FORUM_ROOM_AWAY RENAME TO FORUM_ROOM"},
        {"users table gone", "", "ALTER TABLE USERS RENAME TO USERS_AWAY", "ALTER TABLE USERS_AWAY RENAME TO USERS"},
        {"moderator unreadable", "", "ALTER TABLE FORUM RENAME COLUMN MODERATOR TO MODERATOR_AWAY",
         "ALTER TABLE FORUM RENAME COLUMN MODERATOR_AWAY TO MODERATOR"},
        {"message table gone", "", "ALTER TABLE MESSAGE RENAME TO MESSAGE_AWAY",
         "ALTER TABLE MESSAGE_AWAY RENAME TO MESSAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.away) site->Db().Run(c.away);
        const Answer a = site->PostMessage(1, 1, 0, "Typed subject", "typed &lt;body&gt;", std::nullopt, "ON",
                                           [&](TolvaForum& f) {
                                               if (!c.connect.empty()) f.ConnectString(c.connect);
                                           });
        if (c.back) site->Db().Run(c.back);
        ExpectGivenBack(a, "Typed subject", "typed &amp;lt;body&amp;gt;");
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 0);
    }
    // A missing SQLite file stays missing: opening never creates it.
    EXPECT_FALSE(std::filesystem::exists(site->UploadFolder().parent_path() / "none.db"));
    // The same post with the database back is stored.
    const Answer stored = site->PostMessage(1, 1, 0, "Typed subject", "typed");
    EXPECT_TRUE(Has(stored, "Init(1);")) << stored.body;
    EXPECT_EQ(stored.response->Status(), "200 OK");
}

// The session of the post ends, from another session, at the commit.
void EndSession(const test::TestDatabase& db, const data::ConnectionPtr& c) {
    if (c->GetEngine() != data::Engine::PostgreSQL) return;
    const std::string pid = c->Scalar("SELECT pg_backend_pid()").ToString();
    db.Run("SELECT pg_terminate_backend(" + pid + ")");
}

TEST_P(PostFailure, CommitWhoseAnswerIsLostIsCheckedOnce) {
    // The rows reach the database, the answer does not: the post is told
    // that it is stored, and it is stored once.
    const Answer lost = site->PostMessage(1, 1, 0, "Lost answer", "kept", FilePart{"kept.txt", "file"}, "ON",
                                          [&](TolvaForum& f) {
                                              Peer::AroundPostCommit(f, nullptr, [&](const data::ConnectionPtr& c) {
                                                  EndSession(site->Db(), c);
                                                  throw ComError(kErrFail, "the server closed the connection");
                                              });
                                          });
    EXPECT_TRUE(Has(lost, "Init(1);")) << lost.body;
    EXPECT_FALSE(Has(lost, kNotAvailable));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_MESSAGE=1"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE=1"), 1);
    EXPECT_EQ(test::ReadFile((site->RoomFolder(1, 1) / "kept.txt").string()), "file");

    // The session ends before the commit: nothing is stored and the user is
    // told so, with the typed text back.
    const Answer failed = site->PostMessage(1, 1, 0, "Never stored", "typed", std::nullopt, "ON",
                                            [&](TolvaForum& f) {
                                                Peer::AroundPostCommit(f, [&](const data::ConnectionPtr& c) {
                                                    EndSession(site->Db(), c);
                                                    if (c->GetEngine() == data::Engine::SQLite)
                                                        throw ComError(kErrFail, "disk I/O error");
                                                }, nullptr);
                                            });
    ExpectGivenBack(failed, "Never stored", "typed");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 1);

    // The user sends it again: stored now, once.
    const Answer again = site->PostMessage(1, 1, 0, "Never stored", "typed");
    EXPECT_TRUE(Has(again, "Init(2);")) << again.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 2);
}

// A post sent again after its answer was lost shows the stored message and
// stores nothing; another text, another parent or another author is a new post.
TEST_P(PostFailure, RetriedPostMakesNoDuplicate) {
    site->PostMessage(1, 1, 0, "Once", "only once");
    site->PostMessage(1, 1, 1, "Re: Once", "reply");
    struct Case { const char* name; int parent; std::string subject; std::string body; std::string user; int id; };
    const Case cases[] = {
        {"same new subject", 0, "Once", "only once", "ann", 1},
        {"same reply", 1, "Re: Once", "reply", "ann", 2},
        {"other body", 0, "Once", "only once!", "ann", 3},
        {"same text as a reply", 1, "Once", "only once", "ann", 4},
        {"other author", 0, "Once", "only once", "bob", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site->user.name = c.user;
        const Answer a = site->PostMessage(1, 1, c.parent, c.subject, c.body);
        EXPECT_TRUE(Has(a, "Init(" + std::to_string(c.id) + ");")) << a.body;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 5);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 5);
}

// Texts are measured in characters against the columns the schema declares,
// and control characters are dropped, alike on both engines.
TEST_P(PostFailure, TextsThatDoNotFitTheirColumns) {
    const std::string e = "\xC3\xA9";   // one character, two bytes
    auto times = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        const char* name;
        std::string subject;
        std::string body;
        std::string file;         // the attachment's name, none when empty
        int over;                 // characters over the column; 0: stored
        std::string storedSubject;
        std::string storedBody;
    };
    const Case cases[] = {
        {"subject of 250 characters", std::string(250, 's'), "b", "", 0, std::string(250, 's'), "b"},
        {"subject of 250 two-byte characters", times(e, 250), "b", "", 0, times(e, 250), "b"},
        {"subject of 251 characters", std::string(251, 's'), "b", "", 1, "", ""},
        {"subject of 5000 characters", std::string(5000, 's'), "b", "", 4750, "", ""},
        {"subject of 251 two-byte characters", times(e, 251), "b", "", 1, "", ""},
        {"body has no declared length", "long body", std::string(300000, 'b'), "", 0, "long body",
         std::string(300000, 'b')},
        {"file name of 255 characters", "file", "b", std::string(251, 'f') + ".txt", 0, "file", "b"},
        {"file name of 256 characters", "file", "b", std::string(252, 'f') + ".txt", 1, "", ""},
        {"NUL and controls are dropped", std::string("a\0b\x01" "c\x7F", 6) + "d\xC2\x85",
         std::string("x\0y\x1Bz", 5), "", 0, "abcd", "xyz"},
        {"tab, CR and LF stay", "t\tt", "line\r\nnext\tcol\n", "", 0, "t\tt", "line\r\nnext\tcol\n"},
        {"bytes that are no UTF-8", "bad\xFF" "byte", "\xC3(", "", 0, "bad\xEF\xBF\xBD" "byte", "\xEF\xBF\xBD("},
        {"subject of 251 with one control", std::string(250, 's') + "\x01", "b2", "", 0, std::string(250, 's'), "b2"},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FilePart> file;
        if (!c.file.empty()) file = FilePart{c.file, "content"};
        const Answer a = site->PostMessage(1, 1, 0, c.subject, c.body, file);
        if (c.over > 0) {
            EXPECT_TRUE(Has(a, "alert('There is(are) " + std::to_string(c.over) + " character")) << a.body;
            EXPECT_TRUE(Has(a, "<form name='Data'"));
            EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), stored);
            if (!c.file.empty()) {
                std::error_code tooLong;
                EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / c.file, tooLong));
            }
            continue;
        }
        ++stored;
        ASSERT_TRUE(Has(a, "Init(" + std::to_string(stored) + ");")) << a.body.substr(0, 2000);
        const std::string id = std::to_string(stored);
        EXPECT_EQ(site->Db().Scalar("SELECT SUBJECT FROM MESSAGE WHERE ID_MESSAGE=" + id).ToString(), c.storedSubject);
        EXPECT_EQ(site->Db().Scalar("SELECT BODY FROM MESSAGE WHERE ID_MESSAGE=" + id).ToString(), c.storedBody);
        if (!c.file.empty()) {
            EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / c.file));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PostFailure, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
