// Deleting an entry: only with the delete right, only an entry of the
// request's file room, rows before the file is gone for good, and an entry
// whose file cannot be deleted stays whole.
#include "common/room_counts.h"
#include "tests/library/library_fixture.h"
#include "tests/posting/undeletable_file.h"

namespace tolva::library_test {
namespace {

using DeleteLink = FileRoomTest;

// The handler goes by the whole value, not by one bit: 268435457 has this bit set and one more,
// and is refused below.
const char* const kDeleteMask = "268435456";

// The defaults make a delete that succeeds, so a test names just what it changes. With GET,
// Request moves the fields into the query string.
Answer Delete(FileRoomTest& t, const std::string& id, const std::string& forum = "1", const std::string& room = "2",
              const std::string& mask = kDeleteMask, const std::string& method = "POST") {
    return t.Request("FORUM_LINK_DEL", {{"ID_LINK", id}, {"ID_FORUM", forum}, {"ID_ROOM", room}},
                     [mask](TolvaForum& f) { f.AccessMask(mask); }, method);
}

TEST_P(DeleteLink, FileAndLinkEntriesGoWithTheirRows) {
    test::WriteFile((FileRoom() / "a.txt").string(), "a");
    AddEntry(1, 10, "File", "a.txt");
    AddEntry(2, 10, "Link", "", "https://e.test");
    // No such file is on disk: an entry whose file is already gone must still be deletable, or its
    // rows could not be cleared.
    AddEntry(3, 10, "Gone file", "missing.txt");
    for (const char* id : {"1", "2", "3"}) {
        const Answer answer = Delete(*this, id);
        // A delete that finds no such entry in the room gives this answer too, so the counts below
        // are the proof that the rows are gone.
        EXPECT_NE(answer.body.find("parent.FPARAM.document.Info.ID_LINK.value = 0;"), std::string::npos) << answer.body;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
    EXPECT_FALSE(std::filesystem::exists(FileRoom() / "a.txt"));
}

// There are three kinds of refusal. A missing right or a GET gets the alert, an id that is no
// entry of the named file room gets the same answer as a finished delete, and an id or room that
// is not a number gets the database message.
TEST_P(DeleteLink, RefusedDeletesChangeNothing) {
    test::WriteFile((FileRoom() / "keep.txt").string(), "keep");
    AddEntry(1, 10, "Keep", "keep.txt");
    // A message's attachment: a LINK row without a ROOM_LINK row in the room.
    site->AddMessage(5, 0, 5, 10, 1);
    // Link 7 belongs to message 5 in forum 1, room 1. The cases name it once with its own room and
    // once with the file room; both must leave it alone.
    site->AddAttachment(5, 7, 1, 1, "attached.txt");
    struct Case {
        const char* what;
        std::string id, forum, room, mask, method;
        const char* expected;
    };
    const Case cases[] = {
        {"a member", "1", "1", "2", "0", "POST", "alert('Cannot delete this file.');"},
        {"a guest", "1", "1", "2", "-2147483648", "POST", "alert('Cannot delete this file.');"},
        {"a mask near the delete mask", "1", "1", "2", "268435457", "POST", "alert('Cannot delete this file.');"},
        {"a GET", "1", "1", "2", kDeleteMask, "GET", "alert('Cannot delete this file.');"},
        {"another forum", "1", "2", "2", kDeleteMask, "POST", "Info.ID_LINK.value = 0"},
        {"a discussion room", "1", "1", "1", kDeleteMask, "POST", "Info.ID_LINK.value = 0"},
        {"an attachment", "7", "1", "1", kDeleteMask, "POST", "Info.ID_LINK.value = 0"},
        {"an attachment named in the file room", "7", "1", "2", kDeleteMask, "POST", "Info.ID_LINK.value = 0"},
        {"no id", "", "1", "2", kDeleteMask, "POST", "The DataBase is not available"},
        {"an id of letters", "1x", "1", "2", kDeleteMask, "POST", "The DataBase is not available"},
        {"a room of letters", "1", "1", "two", kDeleteMask, "POST", "The DataBase is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = Delete(*this, c.id, c.forum, c.room, c.mask, c.method);
        EXPECT_NE(answer.body.find(c.expected), std::string::npos) << answer.body;
    }
    // Delete sets just the mask, so this case calls Request itself: the right is there, but the
    // user name is empty.
    const Answer anonymous = Request("FORUM_LINK_DEL", {{"ID_LINK", "1"}, {"ID_FORUM", "1"}, {"ID_ROOM", "2"}},
                                     [](TolvaForum& f) { f.AccessMask(kDeleteMask); f.USERNAME(""); });
    EXPECT_NE(anonymous.body.find("Cannot delete this file."), std::string::npos);
    // The two LINK rows are entry 1 and attachment 7; the single ROOM_LINK row is the entry's and
    // the MESSAGE_LINK row the attachment's.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK"), 1);
    EXPECT_TRUE(std::filesystem::exists(FileRoom() / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(site->RoomFolder(1, 1) / "attached.txt"));
}

// For each way of holding a file the delete is tried twice: during the hold, when rows and file
// must both stay, and after it, when both must go.
TEST_P(DeleteLink, AFileThatCannotGoKeepsItsRows) {
    for (const posting::UndeletableWay& way : posting::kUndeletableWays) {
        SCOPED_TRACE(way.name);
        // The position in the array gives the id, 0 + 1 = 1 for the first way. This needs the loop
        // variable to be a reference, as a copy would not lie in the array.
        const int32_t id = static_cast<int32_t>(&way - posting::kUndeletableWays + 1);
        const std::string name = "locked" + std::to_string(id) + ".txt";
        const std::string strId = std::to_string(id);
        test::WriteFile((FileRoom() / name).string(), "locked");
        AddEntry(id, 10, "Locked", name);
        {
            // The guard lives until the end of this block, so it is gone before the second delete,
            // which has to succeed.
            posting::UndeletableFile guard(FileRoom() / name, way.how);
            // Without a hold the delete would go through and the checks below would fail for the
            // wrong reason.
            ASSERT_TRUE(guard.Held());
            const Answer answer = Delete(*this, strId);
            EXPECT_NE(answer.body.find("alert('Cannot delete this file.');"), std::string::npos) << answer.body;
            EXPECT_EQ(answer.body.find("Info.ID_LINK.value = 0"), std::string::npos);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = " + strId), 1);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK = " + strId), 1);
            EXPECT_TRUE(std::filesystem::exists(FileRoom() / name));
        }
        Delete(*this, strId);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
        EXPECT_FALSE(std::filesystem::exists(FileRoom() / name));
    }
}

TEST_P(DeleteLink, KeptCountsFollowPostsAndDeletes) {
    // Reads the kept counts and compares them with a fresh count of the rows, so each call checks
    // the numbers against the tables as well as returning them.
    const auto kept = [&] {
        auto c = site->Db().Open();
        const RoomCounts counts = ReadRoomCounts(*c, 2);
        EXPECT_EQ(counts, CountRoomRows(*c, 2));
        c->Close();
        return counts;
    };
    PostEntry("One", "https://e.test/1");
    PostEntry("Two", "", FilePart{"two.txt", "2"});
    EXPECT_EQ(kept().lngThreads, 2);
    // From here on a post waits for approval, so the third one raises the waiting count.
    Moderate("mod@example.test");
    PostEntry("Waits", "https://e.test/3", std::nullopt, 1, 2, [](TolvaForum& f) { f.MailServerTimeOut(1); });
    EXPECT_EQ(kept().lngWaitingThreads, 1);
    // The ids follow the posting order: 2 is the file, 3 the waiting entry, and 99 does not exist.
    // That leaves 1 thread and 0 waiting; the delete of 99 must not lower a count.
    for (const char* id : {"2", "3", "99"}) Delete(*this, id);
    const RoomCounts last = kept();
    EXPECT_EQ(last.lngThreads, 1);
    EXPECT_EQ(last.lngWaitingThreads, 0);
    const Answer list = Request("FORUM_LINK_LIST", {{"ID_FORUM", "1"}, {"ID_ROOM", "2"}});
    EXPECT_NE(list.body.find("Affiche_Entete(1 );"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, DeleteLink, ::testing::ValuesIn(posting::Engines()));

}  // namespace
}  // namespace tolva::library_test
