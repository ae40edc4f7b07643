// Posting a new subject or a reply, with or without attachment, and the posts
// that must store nothing.
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

using AddMessage = PostingTest;

// The basic path: one post without parent, checked first in the rows it writes and then in the
// page it answers with.
TEST_P(AddMessage, NewSubjectStoresItsRowsAndReloadsTheList) {
    const Answer answer = site->PostMessage(1, 1, 0, "Say \"hi\"", "Line one\r\nLine two");
    const int32_t id = site->LastMessageId();
    // The checks below name message 1 outright, so a different id ends the test here instead of
    // failing each of them in turn.
    ASSERT_EQ(id, 1) << answer.body;
    const int32_t author = site->UserId("ann");
    ASSERT_GT(author, 0);
    // The parent argument 0 is stored as NULL, not as 0, and a message that starts a thread is its
    // own root. APPROVED stays NULL because this forum has no moderator; with one it would be 'N'.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=1 AND ID_MESSAGE_PARENT IS NULL AND "
                    "ID_MESSAGE_ROOT=1 AND NOTIFICATION='Y' AND APPROVED IS NULL AND ID_AUTHOR=" +
                    std::to_string(author)),
              1);
    // Double quotes in a subject are stored as single quotes. The body goes in unchanged, with its
    // CR LF line break.
    EXPECT_EQ(site->Db().Scalar("SELECT SUBJECT FROM MESSAGE WHERE ID_MESSAGE=1").ToString(), "Say 'hi'");
    EXPECT_EQ(site->Db().Scalar("SELECT BODY FROM MESSAGE WHERE ID_MESSAGE=1").ToString(), "Line one\r\nLine two");
    EXPECT_FALSE(site->Db().Scalar("SELECT DATE_CREATION FROM MESSAGE WHERE ID_MESSAGE=1").IsNull());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM=1 AND ID_MESSAGE=1"), 1);
    // The page hands the id of the new message to Init, so this string appears only if the post
    // was stored. Other tests rely on the same mark for success.
    EXPECT_NE(answer.body.find("onload=\"Init(1);\""), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("action='/forum?QUERY=FORUM_MSG_LIST' target='FLIST'"), std::string::npos);
    // The parent's id stands between the two letters: 'A0A' for a new subject, 'A2A' in the next
    // test for a reply to message 2.
    EXPECT_NE(answer.body.find("'A0A'"), std::string::npos);
    EXPECT_NE(answer.body.find("<input type='hidden' name='REFRESHFRAMES' value='YES'>"), std::string::npos);
    // No moderator and no parent: no mail step, no alert.
    EXPECT_EQ(answer.body.find("<script>alert("), std::string::npos);
}

// Builds the chain 1 <- 2 <- 3. Two levels are needed: for message 2 the parent and the root are
// both 1, so only message 3, with parent 2 and root 1, shows that the root is copied from the
// parent's row and is not the parent's own id.
TEST_P(AddMessage, RepliesTakeTheirRootFromTheParentAndTheAuthorFromTheLogin) {
    site->PostMessage(1, 1, 0, "Root", "r");
    // The empty last argument turns notification off, which is why message 2 is expected with
    // NOTIFICATION='N' where the first test finds 'Y'.
    site->PostMessage(1, 1, 1, "Re: Root", "first reply", std::nullopt, "");
    const Answer deep = site->PostMessage(1, 1, 2, "Re: Re: Root", "second level");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=2 AND ID_MESSAGE_PARENT=1 AND ID_MESSAGE_ROOT=1 "
                    "AND NOTIFICATION='N'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=3 AND ID_MESSAGE_PARENT=2 AND ID_MESSAGE_ROOT=1"),
              1);
    // The posted ID_AUTHOR (77) is ignored: the author is the signed-in user.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_AUTHOR=77"), 0);
    // Three posts under one login share a single USERS row; a post must not add its author again.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 1);
    EXPECT_NE(deep.body.find("'A2A'"), std::string::npos) << deep.body;
}

TEST_P(AddMessage, ModeratedForumStoresTheMessageAsWaiting) {
    // Has to run before the post: whether the message waits is settled when its row is written, so
    // a moderator set afterwards would leave APPROVED at NULL.
    site->Db().Run("UPDATE FORUM SET MODERATOR='mod@example.test' WHERE ID_FORUM=1");
    const Answer answer = site->PostMessage(1, 1, 0, "Wait", "for me");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=1 AND APPROVED='N'"), 1);
    // Nothing listens at the mail server: the failed send is reported, the post stays.
    EXPECT_NE(answer.body.find("<script>alert('1-The server could not warn mod@example.test');</script>"),
              std::string::npos)
        << answer.body;
    // The page still opens on message 1, after the alert: failing to warn the moderator does not
    // turn a stored post into a refused one.
    EXPECT_NE(answer.body.find("Init(1);"), std::string::npos);
}

TEST_P(AddMessage, AttachmentIsStoredInTheRoomFolderWithItsRows) {
    // With a moderator the message itself waits for approval, yet the LINK row checked below keeps
    // APPROVED at NULL. The waiting state is held by the message and not repeated on its
    // attachment.
    site->Db().Run("UPDATE FORUM SET MODERATOR='mod@example.test' WHERE ID_FORUM=1");
    site->PostMessage(1, 1, 0, "With file", "see file", FilePart{"notes été.txt", "hello file", "text/plain"});
    // The accented name with a space must be the same on disk and in LINK.FILENAME, since the file
    // is found again by joining the room's folder and that name.
    const auto stored = site->RoomFolder(1, 1) / "notes été.txt";
    ASSERT_TRUE(std::filesystem::exists(stored));
    EXPECT_EQ(test::ReadFile(stored.string()), "hello file");
    // FILESIZE counts bytes: "hello file" is 10.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK=1 AND FILESIZE=10 AND FILECONTENTTYPE='text/plain' AND "
                    "HREF IS NULL AND DESCRIPTION IS NULL AND APPROVED IS NULL"),
              1);
    EXPECT_EQ(site->Db().Scalar("SELECT FILENAME FROM LINK WHERE ID_LINK=1").ToString(), "notes été.txt");
    EXPECT_FALSE(site->Db().Scalar("SELECT FILETYPEMIME FROM LINK WHERE ID_LINK=1").ToString().empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE=1 AND ID_LINK=1"), 1);
    // An attachment is tied to its message by MESSAGE_LINK alone; a ROOM_LINK row would tie the
    // file to the room as well.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
}

// Two ways of posting no usable file: a good name with no content, and content under a name of
// blanks. Neither is an error, so both messages are stored and just the file is dropped.
TEST_P(AddMessage, EmptyOrBlankFileStoresNoAttachment) {
    site->PostMessage(1, 1, 0, "Empty file", "b", FilePart{"empty.txt", "", "text/plain"});
    site->PostMessage(1, 1, 0, "Blank name", "b", FilePart{"   ", "x", "text/plain"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "empty.txt"));
}

TEST_P(AddMessage, AttachmentsSwitchedOffIgnoreThePostedFile) {
    // The closing lambda receives the forum object that serves this post, so a test can change one
    // setting without touching the fixture's other requests.
    site->PostMessage(1, 1, 0, "No files here", "b", FilePart{"a.txt", "abc"}, "ON",
                      [](TolvaForum& f) { f.EnableAttachment(false); });
    // Switching attachments off drops the file without a refusal: the message itself is stored.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "a.txt"));
}

// Two refusals in a row, a name already taken and a folder that is gone. In both the message must
// not be stored without its file, so the count of MESSAGE stays at the 1 left by the first post.
TEST_P(AddMessage, RefusedAttachmentStoresNothingAndGivesTheFormBack) {
    site->PostMessage(1, 1, 0, "First", "one", FilePart{"same.txt", "first"});
    const Answer second = site->PostMessage(1, 1, 0, "Second", "typed <text>", FilePart{"same.txt", "second"});
    EXPECT_NE(second.body.find("alert('A file of the same name already exists.');"), std::string::npos)
        << second.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 1);
    // Reading the old content back shows that the refused upload did not overwrite the file before
    // the clash was noticed.
    EXPECT_EQ(test::ReadFile((site->RoomFolder(1, 1) / "same.txt").string()), "first");
    // The user's text comes back in the form.
    EXPECT_NE(second.body.find("value='Second'"), std::string::npos);
    // The typed text returns inside a textarea, so its angle brackets have to be encoded; left
    // raw, a typed tag could end the field and break the form.
    EXPECT_NE(second.body.find(">typed &lt;text&gt;</textarea>"), std::string::npos);

    // Takes the stored same.txt away along with the folder. The next post uses another name, so
    // its refusal can come from the missing folder and not from a name clash.
    std::filesystem::remove_all(site->RoomFolder(1, 1));
    const Answer noFolder = site->PostMessage(1, 1, 0, "Third", "three", FilePart{"other.txt", "x"});
    // The label holds an apostrophe, which reaches the page as \' so that it does not close the
    // alert's string.
    EXPECT_NE(noFolder.body.find("alert('The file could not be uploaded because of the directory is invalid or "
                                 "doesn\\'t exist.');"),
              std::string::npos)
        << noFolder.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
}

TEST_P(AddMessage, UploadRefusalAlertsItsLabelAndStoresNothing) {
    // 200 bytes against a limit of 100.
    const Answer answer = site->PostMessage(1, 1, 0, "Big", "b", FilePart{"big.txt", std::string(200, 'x')}, "ON",
                                            [](TolvaForum& f) { f.MaxFileSize(100); });
    // Position 0 means that the answer starts with this short page; the posting form does not come
    // before it.
    EXPECT_EQ(answer.body.find("<HTML><BODY bgcolor='"), 0u) << answer.body;
    // The check stops at the opening quote of the alert, so the wording of the label is left open
    // here.
    EXPECT_NE(answer.body.find("parent.FPARAM.Affiche_Barre('VISU');if (top.waitWin) parent.FPARAM.HideWaitPost();"
                               "alert('"),
              std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "big.txt"));
}

TEST_P(AddMessage, EmptySubjectAlertsAndShowsTheFormAgain) {
    const Answer answer = site->PostMessage(1, 1, 0, "", "lost body");
    EXPECT_NE(answer.body.find("alert('You must provide a Subject');"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("<form name='Data'"), std::string::npos);
    // After a missing subject the form comes back without the typed body, unlike after a refused
    // attachment, where the text is kept.
    EXPECT_EQ(answer.body.find("lost body"), std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
}

TEST_P(AddMessage, LongBodyIsStoredWhole) {
    std::string body;
    while (body.size() < 120000) body += "Ünïcode line of a long message.\r\n";
    // The loop stops at the first length of 120000 bytes or more. The size and the two-byte
    // letters would show a body cut at a buffer's end, or split inside a letter, on its way in or
    // out.
    site->PostMessage(1, 1, 0, "Long", body);
    EXPECT_EQ(site->Db().Scalar("SELECT BODY FROM MESSAGE WHERE ID_MESSAGE=1").ToString(), body);
}

// Each post that is not allowed stores nothing and answers with the short
// page without an alert.
struct Refusal {
    const char* name;
    int forum;
    int room;
    int parent;
    // The defaults from here on describe a POST that may be stored: a signed-in user with mask 0.
    // A row in the table therefore spells out values only as far as the one that must cause its
    // refusal.
    std::string mask = "0";
    std::string user = "ann";
    std::string method = "POST";
    // Null when the row needs no change to the database.
    const char* sql = nullptr;   // run before the post
};

// An attachment name longer than its column or than the file system takes
// in one name (255 bytes: "é" takes two) gets the form's length alert with
// the typed text; nothing is stored.
TEST_P(AddMessage, AnAttachmentNameThatCannotBeStoredWholeGetsTheLengthAlert) {
    for (const auto& c : OverlongNames()) {
        SCOPED_TRACE(c.what);
        const Answer answer = site->PostMessage(1, 1, 0, "Long name", "typed body", FilePart{c.name, "long"});
        // The alert counts the characters beyond the limit, so each name carries its own expected
        // excess in c.over.
        EXPECT_NE(answer.body.find("alert('There is(are) " + std::to_string(c.over) + " character(s) over the limit.');"),
                  std::string::npos)
            << answer.body;
        EXPECT_NE(answer.body.find("if (top.waitWin) parent.FPARAM.HideWaitPost();"), std::string::npos);
        EXPECT_NE(answer.body.find("value='Long name'"), std::string::npos);
        EXPECT_NE(answer.body.find(">typed body</textarea>"), std::string::npos);
        // 503 is the answer to a failing database. A name that is too long has to be caught before
        // the insert, not come back as a database error.
        EXPECT_NE(answer.response->Status(), "503 Service Unavailable");
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    // The folder is checked as a whole, since a cut-off name would leave a file that a look-up by
    // the full name misses.
    EXPECT_TRUE(std::filesystem::is_empty(site->RoomFolder(1, 1)));

    // The longest names that fit are stored whole.
    for (const std::string& name : LongestFittingNames()) {
        const Answer stored = site->PostMessage(1, 1, 0, "Fits", "b " + name.substr(0, 3), FilePart{name, "fits"});
        EXPECT_NE(stored.body.find("onload=\"Init("), std::string::npos) << stored.body;
        // Reading through the full name proves that the file system took it whole.
        EXPECT_EQ(test::ReadFile((site->RoomFolder(1, 1) / name).string()), "fits");
    }
    // One row for each name that fits, and none from the refused names above.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 2);
}

TEST_P(AddMessage, RefusedPostsStoreNothing) {
    site->AddUser(50, "bob", "bob@example.test");
    // Gives the row "parent of another room" a parent that does exist, so its refusal comes from
    // the place and not from a missing message.
    site->AddMessage(40, 0, 40, 50, 3);   // a message of room 3 (forum 2)
    const std::vector<Refusal> cases = {
        {"guest mask", 1, 1, 0, "-2147483648"},
        {"reader mask", 1, 1, 0, "536870912"},
        {"unreadable mask", 1, 1, 0, "80000000h"},
        {"anonymous visitor", 1, 1, 0, "0", " "},
        {"room of another forum", 1, 3, 0},
        {"no such forum", 9, 1, 0},
        {"parent of another room", 1, 1, 40},
        {"parent that does not exist", 1, 1, 99},
        {"a GET", 1, 1, 0, "0", "ann", "GET"},
        {"inactive forum", 1, 1, 0, "0", "ann", "POST", "UPDATE FORUM SET ID_FORUM_STATUS=1 WHERE ID_FORUM=1"},
        {"forum closed to posts", 1, 1, 0, "0", "ann", "POST", "UPDATE FORUM SET ID_FORUM_STATUS=3 WHERE ID_FORUM=1"},
    };
    // The rows share one database, so the counts must hold after each of them: a single post that
    // slipped through would also fail the rows that follow.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sql) site->Db().Run(c.sql);
        site->user.mask = c.mask;
        site->user.name = c.user;
        // Built by hand instead of through PostMessage, because the method varies as well.
        Call call;
        call.method = c.method;
        call.query = "QUERY=FORUM_MSG_NEW&TRAITEMENT=YES";
        // The ACCESSMASK field is the same in each row, while the mask under test is set on
        // site->user. The guest and reader rows must be refused whatever the form claims.
        call.fields = {{"SUBJECT", "S"}, {"BODY", "B"}, {"ID_FORUM", std::to_string(c.forum)},
                       {"ID_ROOM", std::to_string(c.room)}, {"ID_MSG_PARENT", std::to_string(c.parent)},
                       {"ACCESSMASK", "268435456"}};
        // A file goes along with each post, so that a refusal coming after the upload was stored
        // would leave refused.txt behind.
        call.file = FilePart{"refused.txt", "x"};
        const Answer answer = site->Serve(call);
        // The whole body is compared: nothing may be added, such as an alert that gives the
        // reason.
        EXPECT_EQ(answer.body, "<HTML><BODY bgcolor='" + std::string("#E6E6E6") +
                                   "'><SCRIPT>parent.FPARAM.Affiche_Barre('VISU');if (top.waitWin) "
                                   "parent.FPARAM.HideWaitPost();</SCRIPT></BODY></HTML>")
            << answer.body;
        // The one message is number 40, added above.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
        EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "refused.txt"));
        // Undoes the status 1 or 3 set by the last rows. Without it the row after "inactive forum"
        // would start from the state its predecessor left, and so would a row added later.
        site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS=2 WHERE ID_FORUM=1");
    }
}

// The place is the reading pane's: a discussion room, and for a reply a
// parent and a thread root that this reader may see.
TEST_P(AddMessage, RepliesGoOnlyUnderAParentAndRootTheReaderMaySee) {
    site->AddUser(50, "bob", "bob@example.test");
    // The moderator is what makes the approval mark matter: messages 60 and 82 are waiting, the
    // others approved.
    site->Db().Run("UPDATE FORUM SET MODERATOR='mod@example.test' WHERE ID_FORUM=1");
    site->AddMessage(60, 0, 60, 50, 1, "N", "N");   // bob's thread, waiting for approval
    site->AddMessage(70, 0, 69, 50, 1, "N", "Y");   // a damaged row: its root is gone
    site->AddMessage(80, 0, 80, 50, 1, "N", "Y");
    // Message 81 is the visible parent for the reply at the end; 80 is the root of both.
    site->AddMessage(81, 80, 80, 50, 1, "N", "Y");
    site->AddMessage(82, 81, 80, 50, 1, "N", "N");  // a waiting reply in that thread
    const struct {
        const char* what;
        int room;
        int parent;
    } cases[] = {
        {"a file room", 2, 0},
        {"a parent waiting for another's approval", 1, 60},
        {"a parent whose root is gone", 1, 70},
        {"a waiting parent in an approved thread", 1, 82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Posted as the fixture's user, who wrote none of these messages. Waiting messages are
        // shown to their own author, so posting as bob would change what the rows about approval
        // test.
        const Answer answer = site->PostMessage(1, c.room, c.parent, "Re", "refused", FilePart{"refused.txt", "x"});
        EXPECT_EQ(answer.body, "<HTML><BODY bgcolor='#E6E6E6'><SCRIPT>parent.FPARAM.Affiche_Barre('VISU');"
                               "if (top.waitWin) parent.FPARAM.HideWaitPost();</SCRIPT></BODY></HTML>")
            << answer.body;
    }
    // The five are the messages added above: 60, 70, 80, 81 and 82.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 5);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_FALSE(std::filesystem::exists(site->RoomFolder(1, 1) / "refused.txt"));

    // Under a visible parent of that thread the reply is stored.
    const Answer stored = site->PostMessage(1, 1, 81, "Re", "taken");
    // The new id is one above the highest stored, 82. The reply gets parent 81 but root 80, so the
    // root again comes from the parent's row.
    EXPECT_NE(stored.body.find("onload=\"Init(83);\""), std::string::npos) << stored.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE=83 AND ID_MESSAGE_PARENT=81 AND ID_MESSAGE_ROOT=80"), 1);
}

TEST_P(AddMessage, FormPhaseOffersTheReplySubjectAndStoresNothing) {
    site->AddUser(50, "bob", "bob@example.test");
    site->AddMessage(1, 0, 1, 50, 1);
    // The doubled quote is SQL for one apostrophe; the stored subject is: Re: it's <b>.
    site->Db().Run("UPDATE MESSAGE SET SUBJECT='Re: it''s <b>' WHERE ID_MESSAGE=1");
    // Neither an empty value nor "yes" in small letters counts as the order to store; the posts
    // that are stored send "YES".
    for (const char* traitement : {"", "yes"}) {
        SCOPED_TRACE(traitement);
        Call call;
        call.multipart = false;
        call.query = std::string("QUERY=FORUM_MSG_NEW&TRAITEMENT=") + traitement;
        // The posted subject and body are there to be ignored, and the quote in ACCESSMASK is
        // there to be encoded when the form repeats the field.
        call.fields = {{"ID_MSG_PARENT", "1"}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"}, {"ACCESSMASK", "0'"},
                       {"SUBJECT", "posted"}, {"BODY", "posted"}};
        const Answer answer = site->Serve(call);
        // "Re: " is put in front even though the parent's subject already starts with it, and the
        // apostrophe and the tag arrive encoded, as they sit inside a quoted attribute.
        EXPECT_NE(answer.body.find("value='Re: Re: it&#39;s &lt;b&gt;'"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find("<input type='hidden' name='ID_MSG_ROOT' value='1'>"), std::string::npos);
        EXPECT_NE(answer.body.find("<input type='hidden' name='ACCESSMASK' value='0&#39;'>"), std::string::npos);
        EXPECT_NE(answer.body.find("action='/forum?QUERY=FORUM_MSG_NEW&amp;TRAITEMENT=YES'"), std::string::npos);
        EXPECT_NE(answer.body.find("document.Data.BODY.focus();"), std::string::npos);
        // Just the parent added above.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 1);
    }
}

// The reply form shows the parent's subject only where the reading pane
// would show the parent: placed in the request's room, that room in the
// request's forum, and, while it waits for the moderator, to its author alone.
TEST_P(AddMessage, ReplyFormOffersOnlyAParentTheReaderMaySee) {
    site->AddUser(50, "bob", "bob@example.test");
    // The fixture's login name gets the known id 60, which makes message 3 her own waiting
    // message, while message 2 is bob's.
    site->AddUser(60, "ann", "ann@example.test");
    site->AddMessage(1, 0, 1, 50, 1);
    site->AddMessage(2, 0, 2, 50, 1, "N", "N");
    site->AddMessage(3, 0, 3, 60, 1, "N", "N");
    site->AddMessage(4, 0, 4, 50, 3);
    site->Db().Run("UPDATE FORUM SET MODERATOR='mod@example.test' WHERE ID_FORUM=1");
    // The same message is asked for by different readers and places. Message 3 waits: ann, its
    // author, is offered it, a visitor without a name is not. Message 4 lies in room 3 of forum 2,
    // so 2/3 offers it while 1/1 and 1/3 do not.
    struct Case { const char* parent; const char* forum; const char* room; const char* user; bool offered; };
    const Case cases[] = {
        {"1", "1", "1", "ann", true},  {"2", "1", "1", "ann", false}, {"2", "1", "1", "bob", true},
        {"3", "1", "1", "ann", true},  {"3", "1", "1", "", false},    {"4", "1", "1", "ann", false},
        {"4", "1", "3", "ann", false}, {"4", "2", "3", "ann", true},  {"1", "2", "1", "ann", false},
        {"99", "1", "1", "ann", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " in " + c.forum + "/" + c.room + " for " + c.user);
        site->user.name = c.user;
        Call call;
        call.multipart = false;
        call.query = "QUERY=FORUM_MSG_NEW";
        call.fields = {{"ID_MSG_PARENT", c.parent}, {"ID_FORUM", c.forum}, {"ID_ROOM", c.room}};
        const Answer answer = site->Serve(call);
        // Comparing with c.offered tests both directions: the subject has to appear where it is
        // allowed and stay away where it is not.
        EXPECT_EQ(answer.body.find("Re: Subject") != std::string::npos, c.offered) << answer.body;
        // A parent that is not offered leaves a form with root -1, the same for a hidden message
        // as for number 99, which does not exist.
        EXPECT_EQ(answer.body.find("name='ID_MSG_ROOT' value='-1'") != std::string::npos, !c.offered);
    }
    // An inactive forum opens no form at all.
    site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS=1 WHERE ID_FORUM=2");
    Call call;
    call.multipart = false;
    call.query = "QUERY=FORUM_MSG_NEW";
    // The same parent and place were offered to ann in the loop, and she is still the user after
    // its last row, so the changed status alone accounts for the refusal.
    call.fields = {{"ID_MSG_PARENT", "4"}, {"ID_FORUM", "2"}, {"ID_ROOM", "3"}};
    const Answer answer = site->Serve(call);
    EXPECT_NE(answer.body.find("Open Forum Error : This forum is inactive"), std::string::npos);
    EXPECT_EQ(answer.body.find("name='Data'"), std::string::npos);
}

// A French label with an apostrophe (label 1, written for the error page)
// reaches the posting page's alert encoded, so the page's script still runs.
TEST_P(AddMessage, FrenchDatabaseFailureAlertKeepsItsScriptWhole) {
    // A trigger that rejects inserts into MESSAGE lets the earlier reads succeed and makes the
    // store itself fail. The two engines need different SQL for it.
    if (GetParam() == "sqlite") {
        site->Db().Run("CREATE TRIGGER NO_MESSAGE BEFORE INSERT ON MESSAGE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        // PostgreSQL triggers call a function, which has to exist before the trigger that names
        // it.
        site->Db().Run("CREATE FUNCTION NO_ROW() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
        site->Db().Run("CREATE TRIGGER NO_MESSAGE BEFORE INSERT ON MESSAGE FOR EACH ROW EXECUTE FUNCTION NO_ROW()");
    }
    const Answer answer = site->PostMessage(1, 1, 0, "Sujet", "Texte", std::nullopt, "ON",
                                            [](TolvaForum& f) { f.Language("FR"); });
    // In the page the apostrophe of "n'est" is written \', as the doubled backslash here shows.
    EXPECT_NE(answer.body.find("alert('La base de données n\\'est pas disponible. Veuillez réessayer plus tard.');"),
              std::string::npos)
        << answer.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
}

TEST_P(AddMessage, LengthTestFollowsMaxMsgSize) {
    Call call;
    call.multipart = false;
    call.query = "QUERY=FORUM_MSG_NEW";
    call.fields = {{"ID_FORUM", "1"}, {"ID_ROOM", "1"}};
    const Answer none = site->Serve(call);
    // With no limit set, the script holds no length test at all, not one against zero.
    EXPECT_EQ(none.body.find("BODY.value.length"), std::string::npos);
    const Answer hundred = site->Serve(call, [](TolvaForum& f) { f.MaxMsgSize(100); });
    // The test is "at least limit + 1": 100 characters pass and 101 do not.
    EXPECT_NE(hundred.body.find("if (document.Data.BODY.value.length >= 100 + 1 ) { "), std::string::npos)
        << hundred.body;
}

// Runs each test above once per engine, with the engine's name as its parameter.
INSTANTIATE_TEST_SUITE_P(Engines, AddMessage, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
