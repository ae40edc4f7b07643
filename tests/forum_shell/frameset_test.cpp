// The main frameset for each layout of PercentListSize and Tile.
#include <regex>

#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

using test::PageOptions;
using test::StartPage;

class MainFrameset : public test::SampleForumTest {
protected:
    void SetUp() override {
        OpenSampleForum("frameset");
    }
    // Serves the main page of forum 1 with the layout set on the object itself; the registry has
    // no forum key, so the layout does not come from there. The default user is a signed-in
    // member, and an empty one makes the visitor a guest.
    std::string Frameset(const std::string& agent, int16_t tile, int16_t percent, const std::string& user = "u",
                         const std::string& popup = "") {
        PageOptions options;
        options.userAgent = agent;
        auto page = StartPage(options);
        page.forum->ConnectString(m_db->ConnectString());
        page.forum->IdForum(1);
        page.forum->USERNAME(user);
        page.forum->AccessMask("268435456");
        page.forum->Tile(tile);
        page.forum->PercentListSize(percent);
        page.forum->PopUp(popup);
        page.forum->ShowForum();
        return page.Body();
    }
};

// Returns the first capture group of each match, in page order, so the pattern must contain a
// group.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    // The iterator keeps a pointer to the expression, so it has to be a named object that outlives
    // the loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// The two agents lead to different heights for the second row of the frameset: 25 for this one, 35
// for the other.
const char* const kMsie = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
const char* const kChromium = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120";

TEST_F(MainFrameset, Layouts) {
    struct Case {
        const char* agent;
        int16_t tile;
        int16_t percent;
        std::vector<std::string> rows;
        std::vector<std::string> cols;
        std::vector<std::string> frames;
    };
    // Document order of the frames, which is the same in all the layouts below: the tile changes
    // how framesets nest around them, not their sequence.
    const std::vector<std::string> stacked = {"RBORDER", "FHEADER", "FPARAM", "FCOLUMNS", "FLIST",
                                              "MBORDER", "FBOTTOM", "LBORDER", "BBORDER"};
    // With percent 65 the list takes 65%, the border 3 and the message the remaining 35%. At 100
    // the list takes all the space and the other two shrink to 0; at 0 the message does. Tile 1
    // puts these sizes in the rows, tile 2 in a nested frameset's columns, and tile 7 gives the
    // same nesting as 2.
    const Case cases[] = {
        {kMsie, 1, 65, {"*,3", "45,25,26,65%,3,35%"}, {"3,*,3"}, stacked},
        {kChromium, 1, 65, {"*,3", "45,35,26,65%,3,35%"}, {"3,*,3"}, stacked},
        {kChromium, 1, 100, {"*,3", "45,35,26,*,0,0"}, {"3,*,3"}, stacked},
        {kChromium, 1, 0, {"*,3", "45,35,26,0,0,*"}, {"3,*,3"}, stacked},
        {kChromium, 2, 65, {"*,3", "45,35,*", "35,*"}, {"3,*,3", "65%,3,35%"}, stacked},
        {kChromium, 2, 0, {"*,3", "45,35,*", "35,*"}, {"3,*,3", "0,0,*"}, stacked},
        {kMsie, 7, 100, {"*,3", "45,25,*", "35,*"}, {"3,*,3", "*,0,0"}, stacked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " tile " + std::to_string(c.tile) + " p " + std::to_string(c.percent));
        const std::string body = Frameset(c.agent, c.tile, c.percent);
        // Whole lists are compared, so a missing, extra or reordered frameset fails as well as a
        // wrong size.
        EXPECT_EQ(Matches(body, "<FRAMESET ROWS='([^']*)'"), c.rows);
        EXPECT_EQ(Matches(body, "<FRAMESET COLS='([^']*)'"), c.cols);
        EXPECT_EQ(Matches(body, "<FRAME NAME=(\\w+)"), c.frames);
        // No reload on resize, whatever the browser.
        EXPECT_EQ(body.find("onresize"), std::string::npos);
        // Browsers ignore a frameset that follows a body element, so the page must not contain
        // one.
        EXPECT_EQ(body.find("<BODY"), std::string::npos);
        // The closing tag and its line end are nine characters, and nothing may follow them.
        EXPECT_EQ(body.substr(body.size() - 9), "</HTML>\r\n");
    }
}

TEST_F(MainFrameset, BlankFramesStartOnAPageNotAnImage) {
    const std::string body = Frameset(kChromium, 1, 65);
    const auto sources = Matches(body, "SRC='([^']*)'");
    // Stops the test on a wrong count, because the loop below relies on the position of FPARAM in
    // the list.
    ASSERT_EQ(sources.size(), 9u);
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i == 2) continue;  // FPARAM
        EXPECT_EQ(sources[i], "/blank.html");
    }
    EXPECT_EQ(body.find("null.gif"), std::string::npos);
    EXPECT_NE(body.find("FRAME NAME=LBORDER SRC='/blank.html' SCROLLING=NO MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE FRAMEBORDER=NO>"),
              std::string::npos);
}

// For a guest the author becomes -1 and the mask -2147483648, even though the page set 268435456.
// The separators are written &amp; because the address is in an HTML attribute, while the
// ampersand of the title is %26 so that it does not end the value.
TEST_F(MainFrameset, ParameterFrameAddress) {
    struct Case { std::string user; std::string popup; std::string expected; };
    const Case cases[] = {
        {"member", "", "/forum?QUERY=SET_ROOM&amp;FORUM=1&amp;ID_MSG_PARENT=0&amp;ID_AUTHOR=1&amp;POPUP=&amp;"
                       "ACCESSMASK=268435456&amp;TITRE=Q%26A"},
        {"", "YES", "/forum?QUERY=SET_ROOM&amp;FORUM=1&amp;ID_MSG_PARENT=0&amp;ID_AUTHOR=-1&amp;POPUP=YES&amp;"
                    "ACCESSMASK=-2147483648&amp;TITRE=Q%26A"},
    };
    for (const Case& c : cases) {
        const std::string body = Frameset(kChromium, 1, 65, c.user, c.popup);
        EXPECT_NE(body.find("<FRAME NAME=FPARAM SRC='" + c.expected + "'"), std::string::npos) << body;
        EXPECT_NE(body.find("<HTML><HEAD><title>\r\nQ&amp;A</title>\r\n"), std::string::npos);
    }
}

TEST_F(MainFrameset, TitleIsEncodedForEachPlace) {
    // The doubled quote is SQL for a single one. The title thus holds angle brackets, an
    // apostrophe, an ampersand and double quotes, which HTML and an address encode differently.
    m_db->Run("UPDATE FORUM SET TITLE = '<b>it''s</b> & \"co\"' WHERE ID_FORUM = 1");
    const std::string body = Frameset(kChromium, 1, 65);
    EXPECT_NE(body.find("&lt;b&gt;it&#39;s&lt;/b&gt; &amp; &quot;co&quot;</title>"), std::string::npos) << body;
    // The SRC attribute is enclosed in apostrophes, so one left unencoded in the title would end
    // the address early. Spaces become plus signs here.
    EXPECT_NE(body.find("TITRE=%3Cb%3Eit%27s%3C%2Fb%3E+%26+%22co%22'"), std::string::npos) << body;
}

// The last segment of the script name is replaced: /sites/one/forum gives /sites/one/blank.html,
// just as /forum gives /blank.html in the tests above.
TEST_F(MainFrameset, BlankPageSitsBesideTheHostPage) {
    PageOptions options;
    options.scriptName = "/sites/one/forum";
    auto page = StartPage(options);
    page.forum->ConnectString(m_db->ConnectString());
    page.forum->IdForum(1);
    page.forum->ShowForum();
    EXPECT_NE(page.Body().find("FRAME NAME=FHEADER SRC='/sites/one/blank.html'"), std::string::npos);
}

}  // namespace
}  // namespace tolva
