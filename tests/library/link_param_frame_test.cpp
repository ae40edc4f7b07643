// The file room's controller page: which posting functions and toolbar
// buttons each mask and forum status gets, and which rooms it opens.
#include "tests/library/library_fixture.h"

namespace tolva::library_test {
namespace {

using LinkParamFrame = FileRoomTest;

// The forum number travels as FORUM here, not as ID_FORUM as in the list request. The defaults ask
// for room 2 of forum 1 as author 10, outside a popup.
Answer Frame(FileRoomTest& t, const std::string& mask, const std::string& room = "2", const std::string& forum = "1",
             const std::string& popup = "") {
    return t.Request("FORUM_LINK_PARAM", {{"FORUM", forum}, {"ID_ROOM", room}, {"ID_AUTHOR", "10"},
                                          {"ACCESSMASK", mask}, {"POPUP", popup}}, {}, "GET");
}

bool Has(const Answer& a, const std::string& text) { return a.body.find(text) != std::string::npos; }

TEST_P(LinkParamFrame, MasksDecideFunctionsAndButtons) {
    struct Case {
        const char* mask;
        int status;
        bool functions, newFile, send, del;
    };
    // An empty or non-numeric mask gives the same as -2147483648: the page comes, but without
    // posting functions or buttons. Status 3 takes away only the new-file button, and deletion
    // appears with 268435456 alone, under both statuses.
    const Case cases[] = {
        {"-2147483648", 2, false, false, false, false},
        {"", 2, false, false, false, false},
        {"abc", 2, false, false, false, false},
        {"536870912", 2, true, false, true, false},
        {"268435456", 2, true, true, true, true},
        {"0", 2, true, true, true, false},
        {"0", 3, true, false, true, false},
        {"268435456", 3, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " status " + std::to_string(c.status));
        // The status is stored before the request because the page depends on it. It stays in the
        // database afterwards, so the popup check after the loop runs with status 3 from the last
        // case.
        site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS = " + std::to_string(c.status) + " WHERE ID_FORUM = 1");
        const Answer a = Frame(*this, c.mask);
        // Expected for every mask, so a refused user still gets a working controller page and not
        // an error.
        EXPECT_TRUE(Has(a, "function SetParam()"));
        EXPECT_EQ(Has(a, "function NouveauFichier()"), c.functions);
        EXPECT_EQ(Has(a, "function EnvoyerFichier()"), c.functions);
        EXPECT_EQ(Has(a, "function ShowWaitPost()"), c.functions);
        EXPECT_EQ(Has(a, "noMultiClick"), c.functions);
        EXPECT_EQ(Has(a, "if (strTraitement == 'VISU') ftarget.write('<td align=\"center\" width=\"80\" bgcolor=\"#"),
                  c.newFile);
        EXPECT_EQ(Has(a, "javascript:parent.FPARAM.NouveauFichier();"), c.newFile);
        EXPECT_EQ(Has(a, "javascript:parent.FPARAM.EnvoyerFichier()"), c.send);
        EXPECT_EQ(Has(a, "javascript:parent.FPARAM.Supprimer()"), c.del);
    }
    EXPECT_TRUE(Has(Frame(*this, "0", "2", "1", "YES"), "javascript: parent.close();"));
}

TEST_P(LinkParamFrame, OnlyAFileRoomOfAnActiveForumOpens) {
    const Answer open = Frame(*this, "0");
    EXPECT_TRUE(Has(open, "name=FORMLIST"));
    EXPECT_TRUE(Has(open, "value='FORUM_LINK_LIST'"));
    EXPECT_TRUE(Has(open, "<option value=\"2\" selected>Files</option>"));
    EXPECT_TRUE(Has(open, "<option value=\"1\">Talk</option>"));
    // Room 1 is offered in the room list above, yet this page does not open it; room 2 is refused
    // as soon as it is asked for under forum 2.
    for (const auto& [room, forum] : {std::pair{"1", "1"}, std::pair{"3", "1"}, std::pair{"2", "2"}, std::pair{"9", "1"}}) {
        SCOPED_TRACE(std::string(room) + " in " + forum);
        EXPECT_FALSE(Has(Frame(*this, "0", room, forum), "name=FORMLIST"));
    }
    // The same request opened the form at the start of the test, so only the status change can
    // account for the refusal.
    site->Db().Run("UPDATE FORUM SET ID_FORUM_STATUS = 1 WHERE ID_FORUM = 1");
    EXPECT_FALSE(Has(Frame(*this, "0"), "name=FORMLIST"));
}

// Runs on sqlite alone, so a difference between the database engines would not show in these
// tests.
INSTANTIATE_TEST_SUITE_P(Engines, LinkParamFrame, ::testing::Values("sqlite"));

}  // namespace
}  // namespace tolva::library_test
