// Moderate as the moderation page calls it: approving and rejecting messages
// and file-room entries, and the error it raises when a step fails.
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

constexpr int32_t kModerationError = static_cast<int32_t>(0x80040065);

class Moderate : public PostingTest {
protected:
    void SetUp() override {
        PostingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(site->RoomFolder(1, 2));
        site->AddUser(50, "bob", "");
        site->AddMessage(1, 0, 1, 50, 1, "N", "N");
        site->AddMessage(2, 1, 1, 50, 1, "N", "N");
        site->AddMessage(3, 0, 3, 50, 1, "N", "N");
        site->AddAttachment(1, 1, 1, 1, "attached.txt");
        // File-room entries of room 2: a stored file and a web link.
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, APPROVED) VALUES (2, 50, 'entry.txt', 5, 'N')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 2)");
        test::WriteFile((site->RoomFolder(1, 2) / "entry.txt").string(), "entry");
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF, APPROVED) VALUES (3, 50, 'http://example.test/', 'N')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 3)");
    }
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

TEST_P(Moderate, MissingRecordsRaiseOnApprovalAndStaySilentOnRejection) {
    EXPECT_EQ(Run("MSG", 99, true), kModerationError);
    EXPECT_EQ(Run("LINK", 99, true), kModerationError);
    std::string body;
    EXPECT_EQ(Run("MSG", 99, false, &body), 0);
    EXPECT_EQ(Run("LINK", 99, false), 0);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 3);
}

TEST_P(Moderate, RejectedMessageGoesWithItsAttachmentAndReplies) {
    EXPECT_EQ(Run("MSG", 1, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (1, 2)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_MESSAGE IN (1, 2)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=1"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
    // Without attachment: its two rows.
    EXPECT_EQ(Run("MSG", 3, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 2);
}

TEST_P(Moderate, RejectedEntriesGoWithTheirFile) {
    EXPECT_EQ(Run("LINK", 2, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=2"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=2"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 2) / "entry.txt"));
    EXPECT_EQ(Run("LINK", 3, false), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=3"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
    EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
}

TEST_P(Moderate, AnAttachmentIsNeverModeratedAsAnEntry) {
    // "msg" in lower case names a file-room entry; LINK 1 is message 1's attachment.
    EXPECT_EQ(Run("msg", 1, false), 0);
    EXPECT_EQ(Run("msg", 1, true), kModerationError);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=1 AND APPROVED IS NULL"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_LINK=1"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=1 AND APPROVED='N'"), 1);
    EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
}

TEST_P(Moderate, ReplyWhoseParentHasNoAddressRaises) {
    site->AddUser(51, "carl", "carl@example.test");
    site->Db().Run("UPDATE MESSAGE SET NOTIFICATION='Y' WHERE ID_MESSAGE=1");
    site->Db().Run("UPDATE MESSAGE SET ID_AUTHOR=51 WHERE ID_MESSAGE=2");
    std::string body;
    EXPECT_EQ(Run("MSG", 2, true, &body), kModerationError);
    EXPECT_NE(body.find("<script>alert('True-The server could not warn Firstbob Lastbob\\nthat you answered his "
                        "message.');</script>"),
              std::string::npos)
        << body;
    EXPECT_EQ(site->Db().Scalar("SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE=2").ToString(), "Y");
}

TEST_P(Moderate, NoDatabaseShowsTheErrorPage) {
    int32_t error = 0;
    const Answer answer = site->Moderate("MSG", 1, true, error, [](TolvaForum& f) {
        f.ConnectString("sqlite:/nonexistent-folder/none.db");
    });
    EXPECT_EQ(error, 0);
    EXPECT_NE(answer.body.find("The DataBase is not available. Please, try later."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, Moderate, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
