// Posting a file or a link into a file room: what is stored, what is refused
// and that a refusal stores nothing and leaves the files as they were.
#include <thread>

#include "tests/library/library_fixture.h"

namespace tolva::library_test {
namespace {

using AddLink = FileRoomTest;

// The three posts run in order on an empty table, so the ids in the answers and in the queries are
// 1, 2 and 3; a post put between them would shift those numbers.
TEST_P(AddLink, LinkAndFilePostsStoreTheirColumns) {
    const Answer link = PostEntry("  A \"quoted\" site ", "https://example.test/a?b=1");
    EXPECT_NE(link.body.find("Init(1);"), std::string::npos) << link.body;
    // PostEntry sends ID_AUTHOR 77, yet the row must hold 10, the id of the user the request runs
    // as. In an SQL literal two apostrophes stand for one: the double quotes of the description
    // are expected back as single ones, with the outer blanks kept.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = 1 AND ID_AUTHOR = 10 AND FILENAME IS NULL AND FILESIZE IS NULL"
                    " AND FILETYPEMIME IS NULL AND FILECONTENTTYPE IS NULL AND APPROVED IS NULL"
                    " AND HREF = 'https://example.test/a?b=1' AND DESCRIPTION = '  A ''quoted'' site '"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = 2 AND ID_LINK = 1"), 1);

    // A file wins over a link posted with it; the name loses its folders.
    const Answer file = PostEntry("Report", "https://ignored.test", FilePart{"C:\\Users\\ann\\report été.txt", "12345"});
    EXPECT_NE(file.body.find("Init(2);"), std::string::npos) << file.body;
    // Cut after its last backslash the posted path leaves report été.txt, and the five bytes of
    // content give FILESIZE 5. HREF stays null although an address was posted.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = 2 AND FILENAME = 'report été.txt' AND FILESIZE = 5"
                    " AND HREF IS NULL"),
              1);
    EXPECT_EQ(test::ReadFile((FileRoom() / "report été.txt").string()), "12345");

    // Blank texts are unknown texts.
    PostEntry("   ", "ftp://files.example.test/x");
    // Three blanks become null here, while the blanks around the words of the first post were
    // kept: a text is dropped when it holds nothing else, but it is not trimmed.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE ID_LINK = 3 AND DESCRIPTION IS NULL"), 1);
}

// Runs the refusals one after another on one database and one folder and counts rows and files
// once at the end, so a single case that stores something fails the test.
TEST_P(AddLink, RefusedPostsStoreNothing) {
    // The file is put on disk without a LINK row, so the refusal of this name has to come from the
    // folder. Its content differs from the posted one, which would show an overwrite.
    test::WriteFile((FileRoom() / "taken.txt").string(), "first");
    // One character past a limit of 255. As a description it is 256 - 255 = 1 over; after the 21
    // characters of the address in front of it, it makes 277, which is 22 over.
    const std::string longText(256, 'x');
    struct Case {
        const char* what;
        std::string description;
        std::string href;
        std::optional<FilePart> file;
        std::string expected;   // a piece of the answer
        int forum = 1;
        int room = 2;
        std::function<void(TolvaForum&)> setup;
    };
    // PostEntry writes ID_ROOM into each request, so the case without a room sends 0 and does not
    // leave the field out. The address cases cover capitals, a leading blank and a tab inside the
    // scheme, which a plain comparison of the first characters would miss.
    const Case cases[] = {
        {"nothing given", "Only words", "   ", std::nullopt, "Size cannot be null", 1, 2, {}},
        {"a name taken", "Again", "", FilePart{"taken.txt", "second"}, "A file of the same name already exists.", 1, 2, {}},
        {"a script address", "Click", "javascript:alert(1)", std::nullopt, "Link : You must provide", 1, 2, {}},
        {"a script address split by a tab", "Click", " java\tscript:alert(1)", std::nullopt, "Link : You must provide", 1, 2, {}},
        {"a data address", "Click", "DATA:text/html,<b>", std::nullopt, "Link : You must provide", 1, 2, {}},
        {"a long description", longText, "https://example.test", std::nullopt, "Description : There is(are) 1 ", 1, 2, {}},
        {"a long address", "Long", "https://example.test/" + longText, std::nullopt, "Link : There is(are) 22 ", 1, 2, {}},
        {"a room of another forum", "Elsewhere", "https://example.test", std::nullopt, "Cannot upload this file.", 2, 2, {}},
        {"a discussion room", "Talk", "https://example.test", std::nullopt, "Cannot upload this file.", 1, 1, {}},
        {"no room", "None", "https://example.test", std::nullopt, "Cannot upload this file.", 1, 0, {}},
        {"a guest", "Guest", "https://example.test", std::nullopt, "Cannot upload this file.", 1, 2,
         [](TolvaForum& f) { f.AccessMask("-2147483648"); }},
        {"a member who may not post", "Reader", "https://example.test", std::nullopt, "Cannot upload this file.", 1, 2,
         [](TolvaForum& f) { f.AccessMask("536870912"); }},
        {"an anonymous visitor", "Anonymous", "https://example.test", std::nullopt, "Cannot upload this file.", 1, 2,
         [](TolvaForum& f) { f.USERNAME("  "); }},
        {"a name without its user row", "Ghost", "https://example.test", std::nullopt, "Cannot upload this file.", 1, 2,
         [](TolvaForum& f) { f.USERNAME("ghost"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = PostEntry(c.description, c.href, c.file, c.forum, c.room, c.setup);
        EXPECT_NE(answer.body.find(c.expected), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find("parent.FPARAM.Affiche_Barre('VISU');"), std::string::npos);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
    EXPECT_EQ(test::ReadFile((FileRoom() / "taken.txt").string()), "first");
    // One name left means taken.txt alone, so no partly written file of a refused post stays
    // behind. The empty braces become the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FileRoom()), {}), 1);
}

// Status 4 lets the post through, 1 and 3 do not. The value changes in the FORUM row between posts
// while the request stays the same, so the handler has to go by the row.
TEST_P(AddLink, ForumStatusDecidesOnTheServer) {
    for (const auto& [status, stored] : {std::pair{3, false}, std::pair{1, false}, std::pair{4, true}}) {
        SCOPED_TRACE(status);
        site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS = " + std::to_string(status) + " WHERE ID_FORUM = 1");
        // Taken anew in each round, so the expected difference is 0 or 1 whatever earlier rounds
        // stored.
        const int64_t before = Count("SELECT COUNT(*) FROM LINK");
        PostEntry("Status", "https://example.test");
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), before + (stored ? 1 : 0));
    }
}

// A link needs no room folder, so the missing one stops the file post alone. The final count of 1,
// with an HREF, shows that the refused file left no row.
TEST_P(AddLink, FileWithoutItsFolderIsRefusedButALinkIsTaken) {
    std::filesystem::remove_all(FileRoom());
    const Answer file = PostEntry("No folder", "", FilePart{"a.txt", "x"});
    EXPECT_NE(file.body.find("directory is invalid"), std::string::npos) << file.body;
    PostEntry("Still a link", "https://example.test");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE HREF IS NOT NULL"), 1);
}

// The trigger makes the ROOM_LINK insert fail. The saved file and the LINK row have to go as well,
// or the folder would keep bytes without an entry, or the table an entry without a room.
TEST_P(AddLink, AFailedRowStoreRemovesTheSavedFileAndSaysSo) {
    // SQLite takes the raise inside the trigger body; PostgreSQL needs a trigger function, which
    // must exist before the trigger that names it.
    if (GetParam() == "sqlite") {
        site->Db().Run("CREATE TRIGGER REFUSE_ROOM_LINK BEFORE INSERT ON ROOM_LINK BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        site->Db().Run("CREATE FUNCTION REFUSE_ROW() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
        site->Db().Run("CREATE TRIGGER REFUSE_ROOM_LINK BEFORE INSERT ON ROOM_LINK FOR EACH ROW EXECUTE FUNCTION REFUSE_ROW()");
    }
    const Answer answer = PostEntry("Lost rows", "", FilePart{"orphan.txt", "bytes"});
    EXPECT_NE(answer.body.find("The DataBase is not available"), std::string::npos) << answer.body;
    // A stored post answers with this onload call, so its absence shows that the page does not
    // report success.
    EXPECT_EQ(answer.body.find("onload=\"Init("), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(FileRoom() / "orphan.txt"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE THREADS <> 0"), 0);
}

// The forum, room and address are ones that a POST stores in the other tests; here they arrive by
// GET, so following or reloading an address must not add an entry.
TEST_P(AddLink, OnlyAPostStores) {
    Call call;
    call.method = "GET";
    call.query = "QUERY=FORUM_LINK_NEW&TRAITEMENT=yes&ID_ROOM=2&ID_FORUM=1&DESCRIPTION=x&HREF=https://example.test";
    site->Serve(call);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
}

// Both posts race for one free name, and either may win. Finding the name free and taking it must
// act as one step; if both saw it as free, neither would be refused and one would overwrite the
// other.
TEST_P(AddLink, TwoPostsOfOneNameAtOnceGiveExactlyOneRefusal) {
    for (int round = 0; round < 4; ++round) {
        // A fresh name per round: with the name of an earlier round both posts would be refused
        // and the count would be 2.
        const std::string name = "same" + std::to_string(round) + ".txt";
        // Each thread writes its own element and the array is read after both joins, so it needs
        // no lock.
        Answer answers[2];
        std::thread first([&] { answers[0] = PostEntry("One", "", FilePart{name, "one"}); });
        std::thread second([&] { answers[1] = PostEntry("Two", "", FilePart{name, "two"}); });
        first.join();
        second.join();
        int refused = 0;
        for (const Answer& a : answers) refused += a.body.find("A file of the same name already exists.") != std::string::npos;
        EXPECT_EQ(refused, 1) << answers[0].body << answers[1].body;
        EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE FILENAME = '" + name + "'"), 1);
        const std::string stored = test::ReadFile((FileRoom() / name).string());
        // The content has to be one whole upload, the winner's; a mix or an empty file would mean
        // that the refused post had touched it.
        EXPECT_TRUE(stored == "one" || stored == "two") << stored;
    }
}

// Without TRAITEMENT the same handler shows the form and stores nothing. One Call is served three
// times with a changed query: no room, then room 2 with its own forum 1, then room 2 with forum 2,
// which does not hold it.
TEST_P(AddLink, FormPhaseShowsTheFormOnlyForAFileRoomOfTheForum) {
    Call call;
    call.method = "POST";
    call.query = "QUERY=FORUM_LINK_NEW&ID_FORUM=1";
    EXPECT_NE(site->Serve(call).body.find("Cannot upload"), std::string::npos);
    call.query = "QUERY=FORUM_LINK_NEW&ID_ROOM=2&ID_FORUM=1";
    const Answer answer = site->Serve(call);
    EXPECT_NE(answer.body.find("name='Data'"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("QUERY=FORUM_LINK_NEW&amp;TRAITEMENT=YES&amp;ID_ROOM=2"), std::string::npos);
    EXPECT_NE(answer.body.find("LoadHeader('NEW');setFocus()"), std::string::npos);
    call.query = "QUERY=FORUM_LINK_NEW&ID_ROOM=2&ID_FORUM=2";
    EXPECT_EQ(site->Serve(call).body.find("name='Data'"), std::string::npos);
}

// The room folder's names, so a test sees that nothing was saved.
std::vector<std::string> StoredNames(const std::filesystem::path& folder) {
    // The directory iterator throws when the folder is missing, so an empty result means an
    // existing, empty folder. The order of the names is unspecified.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST_P(AddLink, AFileNamedWithBlanksAndNoLinkIsNothingToPost) {
    // The third name is blank once its folders are cut off, so the check for blanks has to see the
    // name after the cut. The content is not empty, which leaves the name as the reason for the
    // refusal.
    for (const std::string name : {" ", "   ", "C:\\Users\\ann\\  "}) {
        SCOPED_TRACE("'" + name + "'");
        const Answer answer = PostEntry("Blank name", "", FilePart{name, "the bytes"});
        EXPECT_NE(answer.body.find("alert('Size cannot be null or/and link cannot be empty.');"), std::string::npos)
            << answer.body;
        EXPECT_EQ(answer.body.find("onload=\"Init("), std::string::npos) << answer.body;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_COUNT WHERE THREADS <> 0 OR WAITING_THREADS <> 0"), 0);
    EXPECT_TRUE(StoredNames(FileRoom()).empty());

    // With a link the post holds the link.
    const Answer link = PostEntry("Blank name, a link", "https://example.test/b", FilePart{"  ", "the bytes"});
    EXPECT_NE(link.body.find("Init(1);"), std::string::npos) << link.body;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK WHERE FILENAME IS NULL AND HREF = 'https://example.test/b'"), 1);
}

// A name longer than its column or than the file system takes in one name
// (255 bytes: "é" takes two) gets the room's length alert; nothing is stored.
TEST_P(AddLink, AFileNameThatCannotBeStoredWholeGetsTheLengthAlert) {
    for (const auto& c : posting::OverlongNames()) {
        SCOPED_TRACE(c.what);
        const Answer answer = PostEntry("Long name", "", FilePart{c.name, "long"});
        EXPECT_NE(answer.body.find("alert('File : There is(are) " + std::to_string(c.over) +
                                   " character(s) over the limit.');"),
                  std::string::npos)
            << answer.body;
        EXPECT_NE(answer.body.find("if (top.waitWin) parent.FPARAM.HideWaitPost();"), std::string::npos);
        // A 503 or the database alert would mean that the name got as far as a store that failed,
        // instead of being refused for its length.
        EXPECT_NE(answer.response->Status(), "503 Service Unavailable");
        EXPECT_EQ(answer.body.find("The DataBase is not available"), std::string::npos);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ROOM_LINK"), 0);
    EXPECT_TRUE(StoredNames(FileRoom()).empty());

    // The longest names that fit are stored whole.
    for (const std::string& name : posting::LongestFittingNames()) {
        const Answer stored = PostEntry("Fits", "", FilePart{name, "fits"});
        EXPECT_NE(stored.body.find("onload=\"Init("), std::string::npos) << stored.body;
        EXPECT_EQ(test::ReadFile((FileRoom() / name).string()), "fits");
    }
    // The overlong posts stored nothing, so 2 is the number of names LongestFittingNames gives;
    // the two have to change together.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 2);
}

// Runs the tests above once per engine name; GetParam returns that name, and the trigger test
// chooses its SQL by it.
INSTANTIATE_TEST_SUITE_P(Engines, AddLink, ::testing::ValuesIn(posting::Engines()));

}  // namespace
}  // namespace tolva::library_test
