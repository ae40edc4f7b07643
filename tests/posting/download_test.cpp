// The download handler: a stored file of a room folder through the upload
// component, the names that never reach it, and the files it keeps from
// readers who may not have them.
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

Call DownloadCall(const std::string& fileName, const std::string& room = "1", const std::string& forum = "1") {
    Call call;
    call.multipart = false;
    call.fields = {{"QUERY", "FORUM_DOWNLOAD"}, {"ID_FORUM", forum}, {"ID_ROOM", room},
                   {"FILENAME", fileName}, {"CONTENTTYPE", "text/html"}};
    return call;
}

std::string Header(const Response& response, const std::string& name) {
    for (const auto& [key, value] : response.Headers()) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

const char* const kNotFoundAlert =
    "<HTML><BODY bgcolor='#E6E6E6'><SCRIPT>alert('File not found.\\nIt has been moved or removed');"
    "</SCRIPT></BODY></HTML>";

class Download : public PostingTest {
protected:
    void SetUp() override {
        PostingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(site->RoomFolder(1, 2));
        site->AddUser(50, "bob", "");
        site->AddUser(60, "ann", "");
        site->AddUser(70, "mod", "");
        site->Db().Run("UPDATE FORUM SET MODERATOR='mod@example.test' WHERE ID_FORUM=1");
        // Room 1: an approved attachment, one waiting of bob's, one waiting of ann's.
        site->AddMessage(1, 0, 1, 50, 1);
        site->AddAttachment(1, 1, 1, 1, "open.txt");
        site->AddMessage(2, 0, 2, 50, 1, "N", "N");
        site->AddAttachment(2, 2, 1, 1, "waiting.txt");
        site->AddMessage(3, 0, 3, 60, 1, "N", "N");
        site->AddAttachment(3, 3, 1, 1, "mine.txt");
        // Room 2 (files): bob's entry that waits, and an approved one.
        Entry(4, 50, "entry.txt", "N");
        Entry(5, 50, "public.txt", "Y");
        // A file that no row of the room names.
        test::WriteFile((site->RoomFolder(1, 1) / "loose.txt").string(), "loose");
        // Room 3 of forum 2, which has no moderator: what waits there is not held back.
        site->AddMessage(6, 0, 6, 50, 3, "N", "N");
        site->AddAttachment(6, 6, 2, 3, "other.txt");
    }
    void Entry(int32_t id, int32_t author, const std::string& name, const std::string& approved) {
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, APPROVED) VALUES (" +
                       std::to_string(id) + ", " + std::to_string(author) + ", '" + name + "', 5, '" + approved + "')");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, " + std::to_string(id) + ")");
        test::WriteFile((site->RoomFolder(1, 2) / name).string(), "bytes");
    }
    Answer As(const std::string& user, const std::string& mask, const Call& call) {
        site->user.name = user;
        site->user.mask = mask;
        return site->Serve(call);
    }
};

TEST_P(Download, SendsTheStoredFileUnderItsName) {
    site->Db().Run("UPDATE LINK SET FILENAME='report été.pdf' WHERE ID_LINK=1");
    test::WriteFile((site->RoomFolder(1, 1) / "report été.pdf").string(), "PDF bytes");
    const Answer answer = site->Serve(DownloadCall("report été.pdf"));
    EXPECT_EQ(answer.body, "PDF bytes");
    const std::string disposition = Header(*answer.response, "Content-Disposition");
    EXPECT_EQ(disposition.rfind("attachment;", 0), 0u) << disposition;
    EXPECT_NE(disposition.find("filename*=UTF-8''report%20%C3%A9t%C3%A9.pdf"), std::string::npos) << disposition;
}

TEST_P(Download, RefusedNamesAndMissingFilesAlert) {
    test::WriteFile((site->UploadFolder() / "secret.txt").string(), "secret");
    std::filesystem::remove(site->RoomFolder(1, 1) / "open.txt");
    for (const char* name : {"", ".", "..", "../../secret.txt", "..\\..\\secret.txt", "c:secret.txt", "a/b",
                             "missing.txt", "open.txt"}) {
        SCOPED_TRACE(name);
        const Answer answer = site->Serve(DownloadCall(name));
        EXPECT_EQ(answer.body, kNotFoundAlert);
        EXPECT_EQ(answer.body.find("secret"), std::string::npos);
    }
}

// Who gets which file: what waits for the moderator goes to its author and
// the moderators (the mask that may delete) only, a file counts only in the
// room whose rows name it, and a room only in its own forum.
TEST_P(Download, WaitingFilesGoOnlyToTheirAuthorAndTheModerators) {
    const std::string moderator = "268435456";
    struct Case { const char* user; std::string mask; const char* forum; const char* room; const char* file; bool served; };
    const Case cases[] = {
        {"ann", "0", "1", "1", "open.txt", true},
        {"", "-2147483648", "1", "1", "open.txt", true},
        {"ann", "0", "1", "1", "waiting.txt", false},
        {"", "-2147483648", "1", "1", "waiting.txt", false},
        {"", moderator, "1", "1", "waiting.txt", false},       // anonymous: a guest whatever the mask
        {"ann", "536870912", "1", "1", "waiting.txt", false},
        {"bob", "0", "1", "1", "waiting.txt", true},
        {"mod", moderator, "1", "1", "waiting.txt", true},
        {"ann", moderator, "1", "1", "waiting.txt", true},
        {"ann", "0", "1", "1", "mine.txt", true},
        {"bob", "0", "1", "1", "mine.txt", false},
        {"ann", "0", "1", "2", "entry.txt", false},
        {"bob", "0", "1", "2", "entry.txt", true},
        {"mod", moderator, "1", "2", "entry.txt", true},
        {"ann", "0", "1", "2", "public.txt", true},
        {"ann", "0", "1", "1", "loose.txt", false},
        {"ann", "0", "1", "2", "open.txt", false},
        {"ann", "0", "1", "3", "other.txt", false},         // room 3 is not forum 1's
        {"ann", "0", "2", "1", "open.txt", false},          // nor room 1 forum 2's
        {"ann", "0", "2", "3", "other.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.mask + " " + c.forum + "/" + c.room + "/" + c.file);
        const Answer answer = As(c.user, c.mask, DownloadCall(c.file, c.room, c.forum));
        if (c.served) {
            EXPECT_NE(answer.body.find("bytes"), std::string::npos) << answer.body;
            EXPECT_EQ(answer.body.find("alert("), std::string::npos);
        } else {
            EXPECT_EQ(answer.body, kNotFoundAlert);
        }
    }
}

TEST_P(Download, AnInactiveForumServesNothing) {
    site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS=1 WHERE ID_FORUM=2");
    const Answer answer = site->Serve(DownloadCall("other.txt", "3", "2"));
    EXPECT_NE(answer.body.find("Open Forum Error : This forum is inactive"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find("bytes"), std::string::npos);
    // A forum that takes no new posts still serves what it holds.
    site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS=3 WHERE ID_FORUM=2");
    EXPECT_EQ(site->Serve(DownloadCall("other.txt", "3", "2")).body, "bytes");
}

TEST_P(Download, NoDatabaseIsNoAnswerAboutRights) {
    const Answer answer = site->Serve(DownloadCall("open.txt"), [](TolvaForum& f) {
        f.ConnectString("sqlite:/nonexistent-folder/none.db");
    });
    EXPECT_NE(answer.body.find("The DataBase is not available. Please, try later."), std::string::npos);
    EXPECT_EQ(answer.body.find("bytes"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, Download, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
