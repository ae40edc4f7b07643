// Deleting a message with every reply below it, its rows and stored files.
#include "tests/posting/posting_fixture.h"
#include "tests/posting/undeletable_file.h"

namespace tolva::posting {
namespace {

// Starts each test with two threads in room 1 and a user whose mask allows deleting. Tests send
// their request through Delete and then compare rows, files and the answer page.
class DeleteMessage : public PostingTest {
protected:
    void SetUp() override {
        PostingTest::SetUp();
        // A skip or a fatal failure ends only the base SetUp, not this one. Without the test the
        // lines below would go on with a site that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        site->user.mask = "268435456";
        site->AddUser(50, "bob", "bob@example.test");
        // Thread 1: 1 <- 2 <- 3, 1 <- 4; thread 5 stands alone.
        site->AddMessage(1, 0, 1, 50, 1);
        // The arguments run: id, parent, root, author, room. Parent 0 marks the start of a thread.
        site->AddMessage(2, 1, 1, 50, 1);
        site->AddMessage(3, 2, 1, 50, 1);
        site->AddMessage(4, 1, 1, 50, 1);
        site->AddMessage(5, 0, 5, 50, 1);
        // The message comes first and the LINK id second: message 1 holds link 10, message 3 link
        // 11, message 5 link 12.
        site->AddAttachment(1, 10, 1, 1, "root.txt");
        site->AddAttachment(3, 11, 1, 1, "deep.txt");
        site->AddAttachment(5, 12, 1, 1, "other.txt");
    }
    // The ids are text, so that a test can send one that is no number, such as "1x".
    Answer Delete(const std::string& id, const std::string& forum = "1", const std::string& room = "1",
                  const std::string& method = "POST") {
        Call call;
        call.method = method;
        call.multipart = false;
        // A GET carries the whole order in its query string and a POST in its fields, so the GET
        // that must be refused is complete and fails for its method alone.
        call.query = method == "GET" ? "QUERY=FORUM_MSG_DEL&ID_MESSAGE=" + id + "&ID_FORUM=" + forum +
                                           "&ID_ROOM=" + room
                                     : "";
        if (method == "POST") {
            // The stray quote in ACCESSMASK shows whether the answer encodes the field when it
            // repeats it.
            call.fields = {{"QUERY", "FORUM_MSG_DEL"}, {"ID_FORUM", forum},   {"ID_ROOM", room},
                           {"ID_MESSAGE", id},         {"ACCESSMASK", "268435456'"}, {"POPUP", ""}};
        }
        return site->Serve(call);
    }
    bool Stored(const char* name) const { return std::filesystem::exists(site->RoomFolder(1, 1) / name); }
};

TEST_P(DeleteMessage, ThreadGoesWithEveryRowAndFile) {
    const Answer answer = Delete("1");
    // Of five messages, 1 to 4 go; each count of 1 here is what belongs to thread 5.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=5"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 1);
    EXPECT_FALSE(Stored("root.txt"));
    EXPECT_FALSE(Stored("deep.txt"));
    EXPECT_TRUE(Stored("other.txt"));
    EXPECT_EQ(answer.body.find("alert("), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("parent.FPARAM.document.Info.ID_MSG_PARENT.value = 0;"), std::string::npos);
    EXPECT_NE(answer.body.find("<input type='hidden' name='ACCESSMASK' value='268435456&#39;'>"), std::string::npos);
    EXPECT_NE(answer.body.find("<input type='hidden' name='REFRESHFRAMES' value='YES'>"), std::string::npos);

    // A reused id inherits nothing of the deleted message.
    site->user.mask = "0";
    site->PostMessage(1, 1, 0, "New", "fresh");
    // Message 5 is the highest left, so the new one gets 6. The query after this looks for link
    // rows still kept under the deleted id 1.
    EXPECT_EQ(site->LastMessageId(), 6);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE=1"), 0);
}

TEST_P(DeleteMessage, ReplyInTheMiddleTakesOnlyItsOwnReplies) {
    // Message 2 has the one reply 3, which goes with it. Its parent 1 and its sibling 4 stay, as
    // does root.txt, the file of message 1.
    Delete("2");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (2, 3)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN (1, 4, 5)"), 3);
    EXPECT_FALSE(Stored("deep.txt"));
    EXPECT_TRUE(Stored("root.txt"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=11"), 0);
}

TEST_P(DeleteMessage, DeletesNothingWithoutTheRightOrInTheWrongPlace) {
    struct Case {
        const char* name;
        std::string mask;
        std::string user;
        std::string id, forum, room, method;
    };
    // Each row departs in one value from a deletion that would succeed: the delete mask, ann,
    // message 1, forum 1, room 1, by POST. A row that changed two could pass for the wrong reason.
    const std::vector<Case> cases = {
        {"member mask", "0", "ann", "1", "1", "1", "POST"},
        {"guest mask", "-2147483648", "ann", "1", "1", "1", "POST"},
        {"anonymous with the delete mask", "268435456", "", "1", "1", "1", "POST"},
        {"a GET", "268435456", "ann", "1", "1", "1", "GET"},
        {"room of another forum", "268435456", "ann", "1", "2", "1", "POST"},
        {"another room", "268435456", "ann", "1", "1", "3", "POST"},
        {"no such message", "268435456", "ann", "99", "1", "1", "POST"},
        {"id 0", "268435456", "ann", "0", "1", "1", "POST"},
        {"id not a number", "268435456", "ann", "1x", "1", "1", "POST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site->user.mask = c.mask;
        site->user.name = c.user;
        const Answer answer = Delete(c.id, c.forum, c.room, c.method);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 5);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 3);
        EXPECT_TRUE(Stored("root.txt"));
        // Even a refused deletion answers with the form that leads back to the message list.
        EXPECT_NE(answer.body.find("<form name='SHOW_MESSAGES'"), std::string::npos);
    }
}

TEST_P(DeleteMessage, UndeletableFileAlertsAndKeepsItsRow) {
    for (const UndeletableWay& way : kUndeletableWays) {
        SCOPED_TRACE(way.name);
        // A thread of its own for each way: base+1 <- base+2 <- base+3, base+1 <- base+4.
        const int32_t base = 100 * static_cast<int32_t>(&way - kUndeletableWays + 1);
        const std::string root = "root" + std::to_string(base) + ".txt";
        const std::string deep = "deep" + std::to_string(base) + ".txt";
        site->AddMessage(base + 1, 0, base + 1, 50, 1);
        site->AddMessage(base + 2, base + 1, base + 1, 50, 1);
        site->AddMessage(base + 3, base + 2, base + 1, 50, 1);
        site->AddMessage(base + 4, base + 1, base + 1, 50, 1);
        site->AddAttachment(base + 1, base + 10, 1, 1, root);
        site->AddAttachment(base + 3, base + 11, 1, 1, deep);
        const std::string thread = "(" + std::to_string(base + 1) + ", " + std::to_string(base + 2) + ", " +
                                   std::to_string(base + 3) + ", " + std::to_string(base + 4) + ")";
        // Has to come after the attachment was written and stay alive through the checks, since it
        // is what keeps the file from being deleted.
        UndeletableFile guard(site->RoomFolder(1, 1) / deep, way.how);
        if (!guard.Held()) {
            ASSERT_EQ(way.how, UndeletableFile::How::Locked) << "a file can always be made read-only";
            continue;  // the lock needs root or folder rights this machine does not give
        }
        const Answer answer = Delete(std::to_string(base + 1));
        // At position 0 the alert comes ahead of the rest of the page.
        EXPECT_EQ(answer.body.find("<HTML><SCRIPT>alert('Cannot delete this file.');</SCRIPT></HTML>"), 0u)
            << answer.body;
        // The messages go even though a file stays; the row kept in LINK is what still records
        // that file.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE IN " + thread), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=" + std::to_string(base + 11)), 1);
        EXPECT_TRUE(Stored(deep.c_str()));
        // Every file that cannot go keeps its row; the others go with theirs.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=" + std::to_string(base + 10)),
                  guard.WholeFolder() ? 1 : 0);
        // If the whole folder is held, root's file cannot go either and keeps its row; if just the
        // deep file is held, root's file and row both go.
        EXPECT_EQ(Stored(root.c_str()), guard.WholeFolder());
        EXPECT_TRUE(Stored("other.txt"));
        EXPECT_NE(answer.body.find("<form name='SHOW_MESSAGES'"), std::string::npos);
    }
}

TEST_P(DeleteMessage, MissingFileAndLoopsOfParentsEndCleanly) {
    // A file that is already gone counts as deleted: no alert, and its LINK row goes too.
    std::filesystem::remove(site->RoomFolder(1, 1) / "root.txt");
    // Makes message 5 its own parent. A walk that did not remember the messages it had met would
    // find 5 below 5 without end.
    site->Db().Run("UPDATE MESSAGE SET ID_MESSAGE_PARENT=5 WHERE ID_MESSAGE=5");
    const Answer first = Delete("1");
    EXPECT_EQ(first.body.find("alert("), std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=10"), 0);
    Delete("5");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
}

// A database that fails while the place is checked is reported as such,
// never taken for a message of another room; nothing is deleted.
TEST_P(DeleteMessage, DatabaseFailureIsReportedAndDeletesNothing) {
    // Renaming the table makes the check of the room's forum fail as a query, which differs from a
    // query that finds no row.
    site->Db().Run("ALTER TABLE FORUM_ROOM RENAME TO FORUM_ROOM_AWAY");
    const Answer answer = Delete("1");
    // Put back before the checks, so that the database is whole again whatever they find.
    site->Db().Run("ALTER TABLE FORUM_ROOM_AWAY RENAME TO FORUM_ROOM");
    EXPECT_NE(answer.body.find("The DataBase is not available. Please, try later."), std::string::npos) << answer.body;
    EXPECT_EQ(answer.response->Status(), "503 Service Unavailable");
    // The list form must not submit itself here, or the error text would be replaced at once.
    EXPECT_EQ(answer.body.find("SHOW_MESSAGES.submit()"), std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 5);
    EXPECT_TRUE(Stored("root.txt"));
}

// A chain far deeper than a call stack holds goes whole, the deepest reply
// first, without recursion; the thread beside it stays.
TEST_P(DeleteMessage, DeepChainNeedsNoDeepStack) {
    constexpr int kDepth = 50000;
    // Leaves messages 1 and 5, in both tables, so that the totals below follow from the chain
    // alone.
    site->Db().Run("DELETE FROM MESSAGE WHERE ID_MESSAGE <> 1 AND ID_MESSAGE <> 5");
    site->Db().Run("DELETE FROM ROOM_MESSAGE WHERE ID_MESSAGE <> 1 AND ID_MESSAGE <> 5");
    test::LoadReplyChain(site->Db(), 5, kDepth);
    // One row per reply plus messages 1 and 5, 50002 in all. A chain loaded short would make the
    // test prove nothing, so it stops here.
    ASSERT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), kDepth + 2);
    const Answer answer = Delete("5");
    EXPECT_EQ(answer.body.find("alert("), std::string::npos);
    // The 50000 replies and message 5 are gone; message 1 is the one left.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE = 5"), 0);
    EXPECT_FALSE(Stored("other.txt"));
    EXPECT_TRUE(Stored("root.txt"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DeleteMessage, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
