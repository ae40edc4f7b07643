// Moderate as the moderation page calls it: approving and rejecting messages
// and file-room entries, and the error it raises when a step fails.
#include "tests/posting/posting_fixture.h"
#include "tests/posting/undeletable_file.h"

namespace tolva::posting {
namespace {

// The literal is above the int32_t maximum, so it is cast to the negative number with the same
// bits, -2147221403. The test below that makes a database delete fail expects this number, while
// the named constants after it stand for outcomes Moderate tells apart.
constexpr int32_t kModerationError = static_cast<int32_t>(0x80040065);
constexpr int32_t kNotFound = TolvaForum::kErrModerationNotFound;
constexpr int32_t kAttachment = TolvaForum::kErrModerationAttachment;
constexpr int32_t kFileKept = TolvaForum::kErrModerationFileKept;
constexpr int32_t kNotNotified = TolvaForum::kErrModerationNotNotified;
constexpr int32_t kNoDatabase = TolvaForum::kErrModerationNoDatabase;

// Every test starts from the same waiting items: message 1 with reply 2 and attachment LINK 1,
// message 3 alone, and in room 2 the entries LINK 2 (a stored file) and LINK 3 (a web address).
// The tests count whole tables against this set, three waiting messages and three LINK rows, so
// adding a row here changes the numbers they expect.
class Moderate : public PostingTest {
protected:
    void SetUp() override {
        PostingTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the code below would go on with a site that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(site->RoomFolder(1, 2));
        site->AddUser(50, "bob", "");
        site->AddMessage(1, 0, 1, 50, 1, "N", "N");
        site->AddMessage(2, 1, 1, 50, 1, "N", "N");
        site->AddMessage(3, 0, 3, 50, 1, "N", "N");
        // Message 1 owns LINK 1. The row's APPROVED stays NULL, since an attachment has no
        // approval of its own; a later test relies on that.
        site->AddAttachment(1, 1, 1, 1, "attached.txt");
        // File-room entries of room 2: a stored file and a web link.
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, APPROVED) VALUES (2, 50, 'entry.txt', 5, 'N')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 2)");
        test::WriteFile((site->RoomFolder(1, 2) / "entry.txt").string(), "entry");
        // This entry has no FILENAME, so rejecting it involves no file and a failure there can
        // only come from the rows.
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF, APPROVED) VALUES (3, 50, 'http://example.test/', 'N')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 3)");
    }
    // Returns the number that Moderate raised, 0 for success. The page output is copied only for
    // callers that pass a body pointer.
    int32_t Run(const std::string& type, int32_t id, bool approved, std::string* body = nullptr) {
        int32_t error = 0;
        const Answer answer = site->Moderate(type, id, approved, error);
        if (body) *body = answer.body;
        return error;
    }
};

TEST_P(Moderate, ApprovesMessagesAndEntries) {
    std::string body;
    EXPECT_EQ(Run("MSG", 3, true, &body), 0);
    EXPECT_TRUE(body.empty()) << body;
    EXPECT_EQ(site->Db().Scalar("SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=3").ToString(), "Y");
    EXPECT_EQ(Run("LINK", 2, true), 0);
    EXPECT_EQ(site->Db().Scalar("SELECT APPROVED FROM LINK WHERE ID_LINK=2").ToString(), "Y");
}

// The moderation page tells the moderator what happened, so a decision that
// found nothing to act on raises its own number and changes nothing.
TEST_P(Moderate, DecisionsOnNothingSayWhatTheyFound) {
    struct Case { const char* type; int32_t id; bool approved; int32_t error; };
    // No row may change anything, so the same counts hold after each pass. A decision that did act
    // would also upset the rows after it.
    const Case cases[] = {
        {"MSG", 99, true, kNotFound},   {"MSG", 99, false, kNotFound},
        {"LINK", 99, true, kNotFound},  {"LINK", 99, false, kNotFound},
        // LINK 1 is message 1's attachment; "msg" in lower case names an entry.
        {"LINK", 1, true, kAttachment}, {"LINK", 1, false, kAttachment},
        {"msg", 1, true, kAttachment},  {"MSG", 0, false, kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id) + (c.approved ? " approve" : " reject"));
        std::string body;
        EXPECT_EQ(Run(c.type, c.id, c.approved, &body), c.error);
        EXPECT_TRUE(body.empty()) << body;
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE APPROVED='N'"), 3);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 3);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_LINK=1"), 1);
        EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
    }
}

// A rejection whose file or row could not be removed says so; what could
// not go stays named by its row.
TEST_P(Moderate, RejectionsThatCouldNotRemoveEverythingSaySo) {
    for (const UndeletableWay& way : kUndeletableWays) {
        SCOPED_TRACE(way.name);
        // An entry and a message with its attachment of their own for each way.
        const int32_t id = 10 * static_cast<int32_t>(&way - kUndeletableWays + 1);
        const std::string entry = "entry" + std::to_string(id) + ".txt";
        const std::string attached = "attached" + std::to_string(id) + ".txt";
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, APPROVED) VALUES (" +
                       std::to_string(id) + ", 50, '" + entry + "', 5, 'N')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, " + std::to_string(id) + ")");
        test::WriteFile((site->RoomFolder(1, 2) / entry).string(), "entry");
        site->AddMessage(id, 0, id, 50, 1, "N", "N");
        // The reply shows that a rejection still takes the whole branch when the attachment's file
        // cannot go.
        site->AddMessage(id + 1, id, id, 50, 1, "N", "N");
        site->AddAttachment(id, id + 5, 1, 1, attached);
        {
            UndeletableFile guard(site->RoomFolder(1, 2) / entry, way.how);
            if (!guard.Held()) {
                // Only the Locked way may be unavailable. If any other way fails to hold the file,
                // the assertion ends the test; otherwise the pass is skipped, including its
                // attachment half.
                ASSERT_EQ(way.how, UndeletableFile::How::Locked) << "a file can always be made read-only";
                continue;  // the lock needs root or folder rights this machine does not give
            }
            std::string body;
            EXPECT_EQ(Run("LINK", id, false, &body), kFileKept);
            EXPECT_NE(body.find("alert('Cannot delete this file.');"), std::string::npos) << body;
            // An entry whose file stays is kept whole: its LINK row, its ROOM_LINK row and the
            // file are all still there.
            EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=" + std::to_string(id)), 1);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=" + std::to_string(id)), 1);
            EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 2) / entry));
        }
        {
            UndeletableFile guard(site->RoomFolder(1, 1) / attached, way.how);
            std::string body;
            EXPECT_EQ(Run("MSG", id, false, &body), kFileKept);
            EXPECT_NE(body.find("alert('Cannot delete this file.');"), std::string::npos) << body;
            // Unlike an entry, the message and its reply do go. Only the attachment's LINK row
            // remains, so that the file left on disk still has a row naming it.
            EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (" + std::to_string(id) + ", " +
                            std::to_string(id + 1) + ")"),
                      0);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=" + std::to_string(id + 5)), 1);
            EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / attached));
        }
    }
    // A row the database refuses to delete is a failed step.
    if (GetParam() == "sqlite") {
        // The trigger aborts the delete of a ROOM_LINK row. Nothing drops it again, so this step
        // has to come after the loop. PostgreSQL needs a separate function for the same effect.
        site->Db().Run("CREATE TRIGGER KEEP_ROOM_LINK BEFORE DELETE ON ROOM_LINK BEGIN SELECT RAISE(ABORT, 'kept'); END");
    } else {
        site->Db().Run("CREATE FUNCTION KEEP_ROW() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'kept'; END $$ LANGUAGE plpgsql");
        site->Db().Run("CREATE TRIGGER KEEP_ROOM_LINK BEFORE DELETE ON ROOM_LINK FOR EACH ROW EXECUTE FUNCTION KEEP_ROW()");
    }
    // LINK 3 is the web address, so no file is in play and the error comes from the refused row
    // delete alone.
    EXPECT_EQ(Run("LINK", 3, false), kModerationError);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=3"), 1);
}

TEST_P(Moderate, RejectedMessageGoesWithItsAttachmentAndReplies) {
    EXPECT_EQ(Run("MSG", 1, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (1, 2)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_MESSAGE IN (1, 2)"), 0);
    // No id is needed in the condition, because the fixture has a single attachment.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=1"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
    // Without attachment: its two rows.
    EXPECT_EQ(Run("MSG", 3, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 0);
    // Of the fixture's three LINK rows only attachment 1 has gone; the room 2 entries 2 and 3 are
    // untouched by message rejections.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 2);
}

TEST_P(Moderate, RejectedEntriesGoWithTheirFile) {
    EXPECT_EQ(Run("LINK", 2, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=2"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=2"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 2) / "entry.txt"));
    EXPECT_EQ(Run("LINK", 3, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=3"), 0);
    // Entries 2 and 3 held the only ROOM_LINK rows, so the table must now be empty, while the
    // attachment in room 1 keeps its file.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
    EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
}

TEST_P(Moderate, AnAttachmentIsNeverModeratedAsAnEntry) {
    // "msg" in lower case names a file-room entry; LINK 1 is message 1's attachment.
    EXPECT_EQ(Run("msg", 1, false), kAttachment);
    EXPECT_EQ(Run("msg", 1, true), kAttachment);
    // APPROVED still being NULL shows that the refused approval wrote nothing to the row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=1 AND APPROVED IS NULL"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_LINK=1"), 1);
    // Message 1 shares its id with the link, so this also shows that "msg" did not act on the
    // message.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=1 AND APPROVED='N'"), 1);
    EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
}

TEST_P(Moderate, ReplyWhoseParentHasNoAddressRaises) {
    site->AddUser(51, "carl", "carl@example.test");
    // The parent asks to be notified, but its author bob was added with an empty address, so a
    // notice is due that cannot be sent.
    site->Db().Run("UPDATE MESSAGE SET NOTIFICATION='Y' WHERE ID_MESSAGE=1");
    site->Db().Run("UPDATE MESSAGE SET ID_AUTHOR=51 WHERE ID_MESSAGE=2");
    std::string body;
    EXPECT_EQ(Run("MSG", 2, true, &body), kNotNotified);
    // The doubled backslash matters: the page holds a backslash and an n, which the script string
    // turns into a line break.
    EXPECT_NE(body.find("<script>alert('True-The server could not warn Firstbob Lastbob\\nthat you answered his "
                        "message.');</script>"),
              std::string::npos)
        << body;
    // The failed notice does not undo the approval, although an error number is raised.
    EXPECT_EQ(site->Db().Scalar("SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=2").ToString(), "Y");
}

TEST_P(Moderate, NoDatabaseShowsTheErrorPage) {
    int32_t error = 0;
    // Called directly because Run has no parameter for the setup function. The folder in the path
    // does not exist, so the connection fails whichever engine the test runs for.
    const Answer answer = site->Moderate("MSG", 1, true, error, [](TolvaForum& f) {
        f.ConnectString("sqlite:/nonexistent-folder/none.db");
    });
    EXPECT_EQ(error, kNoDatabase);
    EXPECT_NE(answer.body.find("The DataBase is not available. Please, try later."), std::string::npos);
}

// Runs each test once per engine; GetParam() gives the engine's name, which the trigger test uses
// to choose its SQL.
INSTANTIATE_TEST_SUITE_P(Engines, Moderate, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
