// The message list: sorting, paging, searching, expansion, moderation, the
// room's own forum, and encoding of what comes from the request and the rows.
#include <algorithm>

#include "forum/discussion/message_list.h"
#include "platform/automation/error.h"
#include "tests/discussion_read/read_fixture.h"

namespace tolva::test {
namespace {

using Ids = std::vector<int>;

// Nothing is added to ReadRoom here; the class gives these tests a suite name of their own, under
// which the instantiation at the end runs each of them once per database engine.
class MessageList : public ReadRoom {};

// The three threads are set up by hand so that the orders can be read off the rows: by subject 11,
// 10, 12 (apple, banana, cherry), by last name 11, 12, 10 (Alpha, Mid, Zeta) and by date 12, 10,
// 11, each ascending.
TEST_P(MessageList, SortCodesAndDirections) {
    User(1, "Ann", "Zeta", Variant::Null());
    User(2, "Bob", "Alpha", Variant::Null());
    User(3, "Cid", "Mid", Variant::Null());
    Thread(10, 1, "banana", "2024-01-02 10:00:00");
    Thread(11, 2, "apple", "2024-01-03 10:00:00");
    Thread(12, 3, "cherry", "2024-01-01 10:00:00");
    // defaultField is the settings' sort field, which counts when TRI gives no usable one. sensTri
    // is what the page must hand back in its hidden field: the request's own number, so 2 stays 2
    // although it sorts like 1, and 0 when the request gave no number.
    struct Case { std::string fields; int defaultField; Ids order; std::string sensTri; };
    const Case cases[] = {
        {"TRI=1&SENSTRI=1", 3, {11, 10, 12}, "1"},
        {"TRI=1&SENSTRI=0", 3, {12, 10, 11}, "0"},
        {"TRI=2&SENSTRI=2", 3, {11, 12, 10}, "2"},     // any number but 0 is ascending
        {"TRI=2&SENSTRI=0", 3, {10, 12, 11}, "0"},
        {"TRI=3&SENSTRI=1", 3, {12, 10, 11}, "1"},
        {"TRI=3&SENSTRI=0", 3, {11, 10, 12}, "0"},
        // No number: the settings' field and direction (3 and 0: newest first).
        {"TRI=7&SENSTRI=abc", 3, {11, 10, 12}, "0"},
        {"TRI=x", 1, {12, 10, 11}, "0"},
        {"", 1, {12, 10, 11}, "0"},
        // A default field outside 1-3 still gives a page, in date order.
        {"SENSTRI=1", 9, {12, 10, 11}, "1"},
        {"TRI=0&SENSTRI=0", -4, {11, 10, 12}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Settings s;
        s.defaultSortField = c.defaultField;
        const std::string body = List(c.fields, s);
        EXPECT_EQ(RowIds(body), c.order);
        EXPECT_TRUE(Has(body, Hidden("SENSTRI", c.sensTri))) << body;
        // The closing tags show that the page was written to its end, also for the default fields
        // 9 and -4, which name no column.
        EXPECT_TRUE(Has(body, "</BODY>\r\n</HTML>\r\n"));
    }
}

// All seven threads share author, subject and date, so the sort key alone decides nothing. Each
// page is a separate request; unless ties are broken the same way every time, a thread could stand
// on two pages and another on none.
TEST_P(MessageList, ThreadsWithEqualKeysPageWithoutOverlap) {
    User(1, "Ann", "Same", Variant::Null());
    for (int id = 1; id <= 7; ++id) Thread(id, 1, "same", "2024-01-01 10:00:00");
    Settings s;
    s.maxMsgDisp = 3;
    Ids seen;
    for (int page = 1; page <= 3; ++page) {
        const Ids ids = RowIds(List("TRI=1&SENSTRI=1&PAGE=" + std::to_string(page), s));
        seen.insert(seen.end(), ids.begin(), ids.end());
    }
    // Sorting the ids drops the order in which ties were listed, which the test leaves open. The
    // comparison then fails on a repeated id as well as on a missing one; the pages hold 3, 3 and
    // 1.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (Ids{1, 2, 3, 4, 5, 6, 7}));
}

// With 25 threads and 10 a page there are three pages of 10, 10 and 5 rows. A page past the end,
// even a number too large for 32 bits, becomes page 3, while zero, negative numbers and text that
// is no number become page 1.
TEST_P(MessageList, PagingEdges) {
    User(1, "Ann", "A", Variant::Null());
    // 25 threads, newest first: ids 25 .. 1.
    for (int id = 1; id <= 25; ++id) {
        char date[32];
        // The day is padded to two digits to make a valid date, and each id gets a day of its own.
        // A higher id is therefore always newer, and page 2 starts at 15.
        std::snprintf(date, sizeof date, "2024-01-%02d 10:00:00", id);
        Thread(id, 1, "t" + std::to_string(id), date);
    }
    Settings ten;
    ten.maxMsgDisp = 10;
    // page is the raw request text and shown the page number the answer must name in its hidden
    // field and its pager; first and rows describe the ids listed on it.
    struct Case { std::string page; int shown; int first; int rows; };
    const Case cases[] = {
        {"5", 3, 5, 5}, {"3", 3, 5, 5}, {"1", 1, 25, 10}, {"2", 2, 15, 10},
        {"0", 1, 25, 10}, {"-3", 1, 25, 10}, {"abc", 1, 25, 10}, {"", 1, 25, 10}, {"99999999999", 3, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("PAGE=" + c.page);
        const std::string body = List("PAGE=" + Enc(c.page) + "&REFRESHFRAMES=YES", ten);
        const Ids ids = RowIds(body);
        // The count is asserted, not just expected, because the next line reads ids.front(), which
        // is undefined on an empty vector.
        ASSERT_EQ(static_cast<int>(ids.size()), c.rows);
        EXPECT_EQ(ids.front(), c.first);
        EXPECT_TRUE(Has(body, Hidden("PAGE", std::to_string(c.shown))));
        EXPECT_TRUE(Has(body, "<b>" + std::to_string(c.shown) + "</b>"));
        // The header call gets the totals of the room, 25 threads and no replies, whichever page
        // is shown.
        EXPECT_TRUE(Has(body, "parent.FPARAM.Affiche_Entete(25 , 0);\r\nparent.FPARAM.Affiche_Barre('VISU');"));
    }
    const std::string last = List("PAGE=5", ten);
    // PAGE=5 is answered as page 3, so Previous leads to 2, not to 4. The current number is bold
    // without a link, and Next stays as plain text because no page follows.
    EXPECT_TRUE(Has(last, "<td><a HREF='JavaScript:page(2);'>&lt;&nbsp;Previous&nbsp;</A>"
                          "<a HREF='JavaScript:page(1);'>&nbsp;1&nbsp;</A><a HREF='JavaScript:page(2);'>&nbsp;2&nbsp;</A>"
                          "<b>3</b>&nbsp;Next&nbsp;&gt;</td></tr>"))
        << last;
    const std::string first = List("PAGE=1", ten);
    EXPECT_TRUE(Has(first, "<td>&lt;&nbsp;Previous&nbsp;<b>1</b><a HREF='JavaScript:page(2);'>&nbsp;2&nbsp;</A>"
                           "<a HREF='JavaScript:page(3);'>&nbsp;3&nbsp;</A><a HREF='JavaScript:page(2);'>&nbsp;Next&nbsp;&gt;</A></td></tr>"));

    // No paging: every thread, no pager, the page passed on as a number.
    const std::string all = List("PAGE=4");
    EXPECT_EQ(RowIds(all).size(), 25u);
    EXPECT_FALSE(Has(all, "JavaScript:page("));
    // With no pages to clamp to, 4 goes back as it came, whereas PAGE=5 above came back as 3.
    EXPECT_TRUE(Has(all, Hidden("PAGE", "4")));

    // Exactly one page: no pager.
    Settings many;
    many.maxMsgDisp = 25;
    // 25 threads at 25 a page is the boundary: one more thread would need a second page and with
    // it the pager.
    EXPECT_FALSE(Has(List("", many), "JavaScript:page("));
    // A page size of 0 cannot cut pages.
    Settings zero;
    zero.maxMsgDisp = 0;
    EXPECT_EQ(RowIds(List("", zero)).size(), 25u);
}

// No rows are inserted, so every request meets an empty room and PAGE=3 points past its end.
// REFRESHFRAMES counts only when it is exactly "YES"; the lower-case form gives the page without
// the calls to the parent frame.
TEST_P(MessageList, EmptyRoomAndCallBack) {
    Settings ten;
    ten.maxMsgDisp = 10;
    struct Case { std::string fields; bool callBack; };
    const Case cases[] = {
        {"REFRESHFRAMES=YES", true}, {"REFRESHFRAMES=yes", false}, {"REFRESHFRAMES=NO", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string body = List(c.fields + "&PAGE=3", ten);
        EXPECT_TRUE(RowIds(body).empty());
        EXPECT_FALSE(Has(body, "JavaScript:page("));
        // Comparing with callBack checks that the script is there when asked for and absent when
        // not. The searched text runs on to the closing tags, which fixes the script as the last
        // thing in the body.
        EXPECT_EQ(Has(body, "<SCRIPT>\r\nparent.FPARAM.Affiche_Entete(0 , 0);\r\nparent.FPARAM.Affiche_Barre('VISU');\r\n"
                            "</SCRIPT>\r\n</BODY>\r\n</HTML>\r\n"),
                  c.callBack);
        EXPECT_EQ(Has(body, "document.DISP_MESSAGE.submit();\r\n  document.SHOW_MESSAGES.LISTEEXP"), c.callBack);
        // rfind with start position 0 can match only at the very beginning, so this tests a prefix
        // without searching the whole page.
        EXPECT_EQ(body.rfind("<html>\r\n<head>\r\n<STYLE>", 0), 0u);
    }
}

// Thread 7 is left out of the rows and the totals because its author 99 has no USERS row. Before
// moderation that leaves threads 1, 2 and 3 and replies 4, 5 and 6, hence 3 and 3, and the mark
// "N" has no effect yet.
TEST_P(MessageList, CountsLeaveOutWhatWaitsInAModeratedForum) {
    User(1, "Ann", "A", Variant::Null());
    Thread(1, 1, "open", "2024-01-01 10:00:00");
    Thread(2, 1, "waiting", "2024-01-02 10:00:00", "b", Variant("N"));
    Thread(3, 1, "approved", "2024-01-03 10:00:00", "b", Variant("Y"));
    Message(4, 1, 1, 1, "reply ok", "b", "2024-01-04 10:00:00");
    Message(5, 1, 1, 1, "reply waits", "b", "2024-01-05 10:00:00", Variant("N"));
    Message(6, 5, 1, 1, "below waiting", "b", "2024-01-06 10:00:00");
    Thread(7, 99, "no author row", "2024-01-07 10:00:00");

    std::string body = List("REFRESHFRAMES=YES&LISTEEXP=A1A");
    EXPECT_EQ(RowIds(body), (Ids{3, 2, 1, 4, 5, 6}));
    EXPECT_TRUE(Has(body, "Affiche_Entete(3 , 3);"));
    EXPECT_TRUE(Has(body, "open (3)"));

    // Only the forum changes here, not the messages: the same "N" marks now hold back thread 2 and
    // reply 5, while thread 1 and reply 4, which were given no mark, stay visible.
    Moderate(1);
    body = List("REFRESHFRAMES=YES&LISTEEXP=A1A");
    // Reply 6 loses its row together with its parent 5, because the tree is followed from the root
    // down. The page therefore shows one reply of thread 1 while the counts below say two.
    EXPECT_EQ(RowIds(body), (Ids{3, 1, 4}));
    EXPECT_TRUE(Has(body, "Affiche_Entete(2 , 2);"));   // reply 6 is not waiting, so it is counted
    EXPECT_TRUE(Has(body, "open (2)"));
}

// Room 3 belongs to forum 2. Asked for through forum 1 it must look empty, although it holds a
// thread; the second request, through forum 2, shows that the thread can be listed.
TEST_P(MessageList, RoomOfAnotherForumOrInactiveForum) {
    User(1, "Ann", "A", Variant::Null());
    Thread(1, 1, "in room 3", "2024-01-01 10:00:00", "b", Variant::Null(), 3);
    Page page = Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=3&REFRESHFRAMES=YES", Settings());
    EXPECT_TRUE(RowIds(page.Body()).empty());
    EXPECT_TRUE(Has(page.Body(), "Affiche_Entete(0 , 0);"));
    page = Request("QUERY=FORUM_MSG_LIST&ID_FORUM=2&ID_ROOM=3&REFRESHFRAMES=YES", Settings());
    EXPECT_EQ(RowIds(page.Body()), (Ids{1}));

    // Status 1 makes the forum inactive, so the request that has just listed thread 1 must now
    // give the message and no rows.
    m_db->Run("UPDATE FORUM SET ID_FORUM_STATUS = 1 WHERE ID_FORUM = 2");
    page = Request("QUERY=FORUM_MSG_LIST&ID_FORUM=2&ID_ROOM=3", Settings());
    EXPECT_TRUE(Has(page.Body(), "Open Forum Error : This forum is inactive"));
    EXPECT_TRUE(RowIds(page.Body()).empty());
}

// A request without one of the ids names no room: it gets the whole list
// frame of a room that does not exist, never a failed page.
TEST_P(MessageList, MissingIdsListAsARoomThatDoesNotExist) {
    User(1, "Ann", "A", Variant::Null());
    Thread(1, 1, "in room 1", "2024-01-01 10:00:00");
    // In these requests the id fields are absent altogether. A field that is present but holds no
    // number, even an empty one, fails the request instead, as FailuresBeforeAndAfterOpening
    // checks.
    for (const std::string query : {"QUERY=FORUM_MSG_LIST&ID_ROOM=1&REFRESHFRAMES=YES",
                                    "QUERY=FORUM_MSG_LIST&ID_FORUM=1&REFRESHFRAMES=YES",
                                    "QUERY=FORUM_MSG_LIST&REFRESHFRAMES=YES&CRITERIA=room"}) {
        SCOPED_TRACE(query);
        // The page is declared ahead of the assertion because the assignment sits inside the
        // macro's own block, and the checks after it still need the result.
        Page page;
        ASSERT_NO_THROW(page = Request(query, Settings()));
        const std::string body = page.Body();
        EXPECT_EQ(body.rfind("<html>\r\n<head>\r\n<STYLE>", 0), 0u);
        EXPECT_TRUE(RowIds(body).empty());
        EXPECT_TRUE(Has(body, "Affiche_Entete(0 , 0);"));
        EXPECT_TRUE(Has(body, "</BODY>\r\n</HTML>\r\n"));
    }
    // The same room listed with both ids shows thread 1, so the empty lists above come from the
    // missing ids and not from an empty room.
    EXPECT_EQ(RowIds(List("")), (Ids{1}));
}

// The text is a bound pattern: "%" and "_" keep their LIKE meaning, nothing
// else of it reaches the SQL.
TEST_P(MessageList, SearchKeepsTheWildcardsOfAPattern) {
    User(1, "Ann", "A", Variant::Null());
    Thread(1, 1, "100% sure", "2024-01-01 10:00:00", "plain");
    Thread(2, 1, "snake_case", "2024-01-02 10:00:00", "plain");
    Thread(3, 1, "it's here", "2024-01-03 10:00:00", "plain");
    Thread(4, 1, "other", "2024-01-04 10:00:00", "nothing");
    Thread(5, 1, "quiet root", "2024-01-05 10:00:00", "nothing");
    // The root's own texts do not hold "100%", only this reply's subject does, so a search for it
    // has to bring in thread 5 for the sake of reply 6.
    Message(6, 5, 5, 1, "reply with 100%", "x", "2024-01-06 10:00:00");
    Thread(7, 1, "it\"s a double quote", "2024-01-07 10:00:00", "plain");
    Thread(8, 1, "bang!x", "2024-01-08 10:00:00", "plain");
    // rows is the page order, threads and replies are the two numbers of the header call. A root
    // listed for its reply counts as a thread: "100%" lists 5, 6 and 1, which makes 2 threads (5
    // and 1) and 1 reply.
    struct Case { std::string criteria; Ids rows; int threads; int replies; };
    // "_" stands for any one character, so "1_0" finds "100%" and "e_c" finds "snake_case". Blanks
    // around the text are dropped, and "!" is matched as itself. An empty text is no search: the
    // threads come back closed, so reply 6 is counted but has no row, while "%" lists it as well.
    const Case cases[] = {
        {"%", {8, 7, 5, 6, 4, 3, 2, 1}, 7, 1},
        {"%%%%%%%%", {8, 7, 5, 6, 4, 3, 2, 1}, 7, 1},
        {"_", {8, 7, 5, 6, 4, 3, 2, 1}, 7, 1},
        {"100%", {5, 6, 1}, 2, 1},
        {"1_0", {5, 6, 1}, 2, 1},
        {"e_c", {2}, 1, 0},
        {"%%sure", {1}, 1, 0},
        {"it's", {3}, 1, 0},
        {"  it's  ", {3}, 1, 0},
        {"!x", {8}, 1, 0},
        {"'; DELETE FROM MESSAGE; --", {}, 0, 0},
        {"') OR 1=1 OR ('", {}, 0, 0},
        {"", {8, 7, 5, 4, 3, 2, 1}, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        const std::string body = List("REFRESHFRAMES=YES&CRITERIA=" + Enc(c.criteria));
        EXPECT_EQ(RowIds(body), c.rows);
        EXPECT_TRUE(Has(body, "Affiche_Entete(" + std::to_string(c.threads) + " , " + std::to_string(c.replies) + ");"));
    }
    // The SQL written in some of the search texts was only looked for as text: all eight messages
    // are still there.
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM MESSAGE"), 8);

    // The root listed for its reply is not marked; the reply is, by itself.
    const std::string body = List("CRITERIA=%25");
    EXPECT_TRUE(Has(body, "<SPAN ID=div5 CLASS=mu>quiet root (1)</SPAN>"));
    EXPECT_TRUE(Has(body, "<SPAN ID=div6 CLASS=mu><font color='#B22222'><b>reply with 100%</b></font></SPAN>"));
    EXPECT_TRUE(Has(body, "<SPAN ID=div1 CLASS=mu><font color='#B22222'><b>100% sure</b></font></SPAN>"));
    // The hidden field holds the decoded text: the request carried "%25" and the page gives back
    // "%".
    EXPECT_TRUE(Has(body, Hidden("CRITERIA", "%")));
}

// LIKE differs between the engines: PostgreSQL's heeds letter case, SQLite's ignores it for ASCII
// letters only. The lower-case bodies give both a match on the same row, so that the test can look
// at the mark alone.
TEST_P(MessageList, SearchMarkIgnoresLetterCase) {
    User(1, "Ann", "A", Variant::Null());
    // The body matches in every engine; the mark reads the subject too.
    Thread(1, 1, "HELLO World", "2024-01-01 10:00:00", "say hello");
    Thread(2, 1, "Ünïcode ÉTÉ", "2024-01-02 10:00:00", "été");
    std::string body = List("CRITERIA=hello");
    EXPECT_TRUE(Has(body, "<font color='#B22222'><b>HELLO World</b></font></SPAN>")) << body;
    body = List("CRITERIA=" + Enc("été"));
    // The mark has to fold accented letters too: "été" must be found in "ÉTÉ", not just ASCII
    // letters in another case.
    EXPECT_TRUE(Has(body, "<b>Ünïcode ÉTÉ</b>"));
}

// Thread 12 has the replies 13 and 16, with 14 below 13 and 15 below 14; thread 40 has one reply
// and thread 50 none. LISTEEXP names open threads as groups of the form A12A, and a thread's
// replies are in the page only if its group is there.
TEST_P(MessageList, ServerSideExpansion) {
    User(1, "Ann", "A", Variant::Null());
    Thread(12, 1, "twelve", "2024-01-02 10:00:00");
    Thread(40, 1, "forty", "2024-01-01 10:00:00");
    Thread(50, 1, "alone", "2024-01-03 10:00:00");
    Message(13, 12, 12, 1, "r13", "b", "2024-01-04 10:00:00");
    Message(14, 13, 12, 1, "r14", "b", "2024-01-05 10:00:00");
    Message(15, 14, 12, 1, "r15", "b", "2024-01-06 10:00:00");
    Message(16, 12, 12, 1, "r16", "b", "2024-01-07 10:00:00");
    Message(41, 40, 40, 1, "r41", "b", "2024-01-08 10:00:00");

    const std::string body = List("LISTEEXP=A12A&PAGE=1");
    // Depth first, each parent's replies by id.
    EXPECT_EQ(RowIds(body), (Ids{50, 12, 13, 14, 15, 16, 40}));
    // The links name the page's expansion text, written once.
    EXPECT_TRUE(Has(body, "<SCRIPT>var strExpansion = 'A12A';</SCRIPT>"));
    // An open thread gets the minus image and a link that takes its group out of the list. The
    // closed thread 40 gets plus and a link that expands it, and no REP40 table, since its replies
    // are not in the page.
    EXPECT_TRUE(Has(body, "<a NAME=a12></A><a href=\"javascript:collapse(1,12,WithoutGroup(strExpansion,12))\"><img NAME='IMG12' src='/TolvaForum/images/minus.gif'"));
    EXPECT_TRUE(Has(body, "ID='REP12' border='0'"));
    EXPECT_TRUE(Has(body, "<a NAME=a40></A><a href=\"javascript:expand(1,40,strExpansion);\"><img NAME='IMG40' src='/TolvaForum/images/plus.gif'"));
    EXPECT_FALSE(Has(body, "REP40"));
    // A thread without replies has nothing to open, so a blank image of the same 13 by 13 size
    // keeps the column aligned and its link shows the message.
    EXPECT_TRUE(Has(body, "<a NAME=a50></A><a href=\"javascript:dm(50,true)\"><img src='/TolvaForum/images/null.gif' border='0' height=13 width=13>"));
    // The indent is 13 pixels for each level, counting the root's: 26 for reply 13, 39 for 14
    // below it and 52 for 15 below that.
    EXPECT_TRUE(Has(body, "<A NAME=a13></A><img src='/TolvaForum/images/null.gif' border=0 height=13 width=26>"));
    EXPECT_TRUE(Has(body, "<A NAME=a14></A><img src='/TolvaForum/images/null.gif' border=0 height=13 width=39>"));
    EXPECT_TRUE(Has(body, "<A NAME=a15></A><img src='/TolvaForum/images/null.gif' border=0 height=13 width=52>"));
    EXPECT_TRUE(Has(body, Hidden("LISTEEXP", "A12A")));
    EXPECT_TRUE(Has(body, "document.SHOW_MESSAGES.LISTEEXP.value = 'A12A';"));

    // Malformed expansion text counts as empty.
    for (const std::string bad : {"A12A<script>", "A12A;A40A", "12 40", "a12a"}) {
        SCOPED_TRACE(bad);
        const std::string b = List("LISTEEXP=" + Enc(bad));
        // The whole text is dropped, even where it starts with the well-formed A12A, so no thread
        // opens. Lower-case "a12a" does not count as a group.
        EXPECT_EQ(RowIds(b), (Ids{50, 12, 40}));
        EXPECT_TRUE(Has(b, Hidden("LISTEEXP", "")));
        // The page writes its own tags as upper-case SCRIPT, so a lower-case one could only have
        // come from the request.
        EXPECT_FALSE(Has(b, "<script>"));
    }
    // A group that stands twice stays twice; the collapse link's script
    // drops the first (checked in the browser).
    EXPECT_TRUE(Has(List("LISTEEXP=A12AA40AA12A&PAGE=1"), "var strExpansion = 'A12AA40AA12A';"));
}

// Writing closed replies into the page takes two things: the clientSide setting, which is on
// unless changed, and "MSIE" in upper case in the user agent. If either is lacking, only open
// threads carry their replies.
TEST_P(MessageList, ClientSideExpansionOnlyForMsie) {
    User(1, "Ann", "A", Variant::Null());
    Thread(12, 1, "twelve", "2024-01-02 10:00:00");
    Thread(40, 1, "forty", "2024-01-01 10:00:00");
    Message(13, 12, 12, 1, "r13", "b", "2024-01-04 10:00:00");
    Message(41, 40, 40, 1, "r41", "b", "2024-01-08 10:00:00");
    Settings msie;
    msie.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    std::string body = List("LISTEEXP=A12A&PAGE=1", msie);
    // Reply 41 is in the page although only thread 12 is open; its table is hidden by style, so
    // the browser can show it without another request.
    EXPECT_EQ(RowIds(body), (Ids{12, 13, 40, 41}));
    EXPECT_TRUE(Has(body, "<table bgcolor=white ID='REP12' border='0'"));
    EXPECT_TRUE(Has(body, "<table bgcolor=white ID='REP40' style='display:none;' border='0'"));
    // The hidden thread has the plus image but calls collapse, where the server-side page calls
    // expand: its replies are already in the page.
    EXPECT_TRUE(Has(body, "javascript:collapse(1,40,WithoutGroup(strExpansion,40))\"><img NAME='IMG40' src='/TolvaForum/images/plus.gif'"));
    EXPECT_TRUE(Has(body, "table.style.display = 'none';"));

    msie.clientSide = false;
    body = List("LISTEEXP=A12A&PAGE=1", msie);
    EXPECT_EQ(RowIds(body), (Ids{12, 13, 40}));
    Settings lower;
    lower.userAgent = "Mozilla/4.0 (compatible; msie 6.0)";
    body = List("LISTEEXP=A12A&PAGE=1", lower);
    EXPECT_EQ(RowIds(body), (Ids{12, 13, 40}));
    EXPECT_TRUE(Has(body, "document.SHOW_MESSAGES.LISTEEXP.value=strListeExp2;"));
}

// Each of the threads 10, 20, 30 and 40 has one reply with the next id and is a day newer than the
// one before. Opening by itself takes the allExpanded setting together with INIT in the request,
// or else a search.
TEST_P(MessageList, AllExpandedOnFirstLoadAndSearchExpansion) {
    User(1, "Ann", "A", Variant::Null());
    for (int t = 0; t < 4; ++t) {
        const int id = 10 * (t + 1);
        char date[32];
        std::snprintf(date, sizeof date, "2024-02-%02d 10:00:00", t + 1);
        Thread(id, 1, "thread" + std::to_string(id), date);
        Message(id + 1, id, id, 1, "reply" + std::to_string(id + 1), "b", date);
    }
    Settings s;
    s.allExpanded = true;
    s.maxMsgDisp = 2;
    // Newest first: page 1 holds 40 and 30, page 2 holds 20 and 10.
    std::string body = List("INIT=1&PAGE=2", s);
    EXPECT_EQ(RowIds(body), (Ids{20, 21, 10, 11}));
    // The threads opened by the setting are named in the script variable only, and only those of
    // this page. The form's field stays empty, so they are not passed on as if the reader had
    // opened them.
    EXPECT_TRUE(Has(body, Hidden("LISTEEXP", "")));
    EXPECT_FALSE(Has(body, "document.SHOW_MESSAGES.LISTEEXP.value ="));
    EXPECT_TRUE(Has(body, "var strExpansion = 'A20AA10A';"));
    EXPECT_TRUE(Has(body, "javascript:collapse(2,20,WithoutGroup(strExpansion,20))"));
    // Not a first load: nothing opens by itself.
    EXPECT_EQ(RowIds(List("PAGE=2", s)), (Ids{20, 10}));

    // While searching, every listed thread with replies opens.
    body = List("CRITERIA=thread&PAGE=1", s);
    // Replies 41 and 31 do not hold "thread" themselves; they are listed because their matching
    // roots are opened. No INIT is needed for that.
    EXPECT_EQ(RowIds(body), (Ids{40, 41, 30, 31}));
    EXPECT_TRUE(Has(body, "var strExpansion = 'A40AA30A';"));
    EXPECT_TRUE(Has(body, "javascript:collapse(1,30,WithoutGroup(strExpansion,30))"));
}

// The same kind of text is written differently in each place: as entities in HTML text,
// percent-encoded in the mail link and with backslash escapes in a script string.
TEST_P(MessageList, HostileTextsAreEncodedForTheirPlace) {
    User(1, "<img src=x onerror=alert(1)>", "O'Neil\"", Variant("x'><script>alert(2)</script>@example.org"));
    User(2, "<b>bold</b>", "Plain", Variant::Null());
    Thread(1, 1, "<script>alert(3)</script>", "2024-01-01 10:00:00", "it's");
    Thread(2, 2, "Tom & Jerry's \"show\"", "2024-01-02 10:00:00");
    const std::string hostile = "'><script>alert(4)</script>";
    // The search for an apostrophe keeps both threads on the page: thread 1 has it in its body
    // "it's", thread 2 in its subject.
    const std::string body = List("TRI=" + Enc(hostile) + "&SENSTRI=1&CRITERIA=" + Enc("'") + "&ACCESSMASK=" +
                                  Enc(hostile) + "&POPUP=" + Enc(hostile) + "&ID_MSG_VIEW=" + Enc("1);alert(5"));
    EXPECT_FALSE(Has(body, "<script>")) << body;
    EXPECT_FALSE(Has(body, "<img src=x")) << body;
    EXPECT_FALSE(Has(body, "alert(5"));
    EXPECT_TRUE(Has(body, "&lt;script&gt;alert(3)&lt;/script&gt;"));
    EXPECT_TRUE(Has(body, "Tom &amp; Jerry&#39;s &quot;show&quot;"));
    EXPECT_TRUE(Has(body, "href='mailto:x%27%3E%3Cscript%3Ealert%282%29%3C%2Fscript%3E@example.org' class='Lkau'"));
    // In a script string the angle brackets become \x3c and \x3e, since HTML would end the script
    // block at a closing tag even inside quotes.
    EXPECT_TRUE(Has(body, "document.SHOW_MESSAGES.TRI.value = '\\'\\x3e\\x3cscript\\x3ealert(4)\\x3c/script\\x3e';"));
    // "1);alert(5" is no number, so init gets 0 and no message is opened; with a number the call
    // to dm follows, as SubjectCutAndRowDetails shows.
    EXPECT_TRUE(Has(body, "onload='init(parent.FPARAM.document.Info.ID_MSG_PARENT.value,0);'>"));
    EXPECT_TRUE(Has(body, "<font color=black>&lt;b&gt;bold&lt;/b&gt; Plain</font>"));

    // Without HTMLEncode the subject's markup is the author's to make.
    Settings raw;
    raw.htmlEncode = false;
    EXPECT_TRUE(Has(List("", raw), "<SPAN ID=div1 CLASS=mu><script>alert(3)</script></SPAN>"));
}

TEST_P(MessageList, SubjectCutAndRowDetails) {
    User(1, "Ann", "Lee", Variant("ann@example.org"));
    User(2, "Bo", Variant::Null(), Variant::Null());
    Thread(1, 1, std::string(80, 's'), "2024-03-04 05:06:07");
    // This subject has 72 characters as stored, just the length that fits, but encoding makes it
    // 80. The cut at 72 then falls inside the first entity and leaves "&a".
    Thread(2, 2, std::string(70, 'a') + "&&", "2024-03-03 05:06:07");
    const std::string body = List("ID_MSG_VIEW=2");
    EXPECT_TRUE(Has(body, ">" + std::string(72, 's') + "...</SPAN>"));
    // Encoded first: each ampersand counts as five characters.
    EXPECT_TRUE(Has(body, ">" + std::string(70, 'a') + "&a...</SPAN>"));
    EXPECT_TRUE(Has(body, "<td width='25%'><a href='mailto:ann@example.org' class='Lkau'>Ann Lee</A></td>"));
    // Without a mail address the name is plain text instead of a link. The missing last name
    // leaves the blank that separates the two.
    EXPECT_TRUE(Has(body, "<td width='25%' class='au'><font color=black>Bo </font></td>"));
    EXPECT_TRUE(Has(body, "<td width='20%' class='dat'>03/04/2024 05:06:07</td>"));
    EXPECT_TRUE(Has(body, "onload=\"init(parent.FPARAM.document.Info.ID_MSG_PARENT.value,2);dm(2,true);\">"));
    // The first thread of the page takes the alternate colours.
    EXPECT_TRUE(Has(body, "<form name=SHOW_MESSAGES method=POST action='/forum?QUERY=FORUM_MSG_LIST' target='FLIST'>"));
    EXPECT_TRUE(Has(body, "<form name=DISP_MESSAGE method=POST action='/forum?QUERY=FORUM_MSG_DISPLAY' target='FBOTTOM'>"));
    EXPECT_TRUE(Has(body, Hidden("ID_MESSAGE", "-1")));
}

TEST_P(MessageList, FailuresBeforeAndAfterOpening) {
    // Ids that are no numbers fail the request before anything is written.
    for (const std::string query : {"QUERY=FORUM_MSG_LIST&ID_FORUM=x&ID_ROOM=1",
                                    "QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM="}) {
        SCOPED_TRACE(query);
        PageOptions options;
        options.query = query;
        // The page is built here and ShowForum called directly, so that the page object outlives
        // the exception and its body can still be read.
        auto page = StartPage(options);
        page.forum->ConnectString(m_db->ConnectString());
        EXPECT_THROW(page.forum->ShowForum(), ComError);
        EXPECT_EQ(page.Body(), "");
    }
    Settings gone;
    // SQLite creates a missing file but not a missing folder, so the open fails. The path is used
    // in both engine runs, and the failure ends in a message page, not in an exception.
    gone.connect = "sqlite:" + (m_folder / "missing" / "none.db").string();
    const std::string body = List("", gone);
    EXPECT_TRUE(Has(body, "The DataBase is not available. Please, try later."));
    EXPECT_FALSE(Has(body, "<STYLE>"));

    // A query that fails after the head: the partial page stays, the error passes on.
    User(1, "Ann", "Lee", Variant::Null());
    Thread(1, 1, "Kept", "2024-01-01 10:00:00");
    RecountAll(*m_connection);
    m_db->Run("DROP TABLE ROOM_MESSAGE");
    PageOptions options;
    options.query = "QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1";
    auto page = StartPage(options);
    page.forum->ConnectString(m_db->ConnectString());
    EXPECT_THROW(page.forum->ShowForum(), ComError);
    EXPECT_TRUE(Has(page.Body(), "<STYLE>"));
}

// A room large enough for the list to walk the threads in date order
// beside a small room read room first: both give the pages of the sorted
// room, from either end, with exact counts.
TEST_P(MessageList, LargeRoomPagesMatchTheSortedRoom) {
    for (int u = 1; u <= 5; ++u) User(u, "F" + std::to_string(u), "L" + std::to_string(u % 3), Variant::Null());
    m_db->Run("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (4, 'Small', 1)");
    m_db->Run("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, 4)");
    // Thread t: root 10t and the chain 10t+1 .. 10t+4, one minute apart by
    // thread; every seventh thread in room 4; the author of every fiftieth
    // from the third on has no USERS row.
    const bool pg = GetParam() == "postgresql";
    const std::string date = pg ? "TIMESTAMP '2024-01-01 00:00:00' + I * INTERVAL '1 minute' + J * INTERVAL '1 second'"
                                : "datetime('2024-01-01 00:00:00', '+' || I || ' minutes', '+' || J || ' seconds')";
    constexpr int kThreads = 1000;
    // Thread 7, for example, becomes root 70 with 71 answering it, 72 answering 71 and so on to
    // 74. Subjects run from T1999 down to T1000, all with four digits, so their text order is
    // their number order.
    m_db->Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY,"
              " DATE_CREATION, NOTIFICATION, APPROVED)"
              " WITH RECURSIVE T(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM T WHERE I < " + std::to_string(kThreads) +
              "), K(J) AS (SELECT 0 UNION ALL SELECT J + 1 FROM K WHERE J < 4)"
              " SELECT I * 10 + J, CASE WHEN J = 0 THEN NULL WHEN J = 1 THEN I * 10 ELSE I * 10 + J - 1 END, I * 10,"
              " CASE WHEN I % 50 = 3 THEN 99 ELSE I % 5 + 1 END, 'T' || (2000 - I) || '-' || J, 'body', " + date +
              ", 'N', NULL FROM T CROSS JOIN K");
    // Division is between integers: root 70 gives 7, and 7 % 7 = 0 puts the whole thread in room
    // 4. That makes 142 threads there and 858 in room 1.
    m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) SELECT CASE WHEN ID_MESSAGE_ROOT / 10 % 7 = 0 THEN 4"
              " ELSE 1 END, ID_MESSAGE FROM MESSAGE");
    // The expected ids are worked out from the rules of the inserts, not read from the database.
    // Unmoderated, room 1 lists 841 threads and room 4 lists 139, the rest having no author row.
    const auto listed = [](int room, bool moderated) {
        Ids ids;
        for (int t = kThreads; t >= 1; --t) {
            if ((t % 7 == 0 ? 4 : 1) != room || t % 50 == 3 || (moderated && t % 10 == 5)) continue;
            ids.push_back(t * 10);
        }
        return ids;   // newest first
    };
    const auto slice = [](const Ids& all, int page, int size, bool ascending) {
        Ids order = all;
        if (ascending) std::reverse(order.begin(), order.end());
        // Pages count from 1 and the end is cut to the list. The start is not, so page must not
        // lie past the last one; the loop below asks for none beyond pages.
        const size_t first = static_cast<size_t>((page - 1) * size);
        return Ids(order.begin() + first, order.begin() + std::min(order.size(), first + size));
    };
    Settings s;
    s.maxMsgDisp = 20;
    // The unmoderated pass has to come first, because the other one changes the approval marks of
    // the rows for good.
    for (const bool moderated : {false, true}) {
        if (moderated) {
            Moderate(1);
            m_db->Run("UPDATE MESSAGE SET APPROVED = 'N' WHERE ID_MESSAGE_ROOT / 10 % 10 = 5 AND ID_MESSAGE_PARENT IS NULL");
            // Ids ending in 4 are the last replies of the chains. Nothing hangs below them, so
            // each thread loses just one reply and its count goes from 4 to 3.
            m_db->Run("UPDATE MESSAGE SET APPROVED = 'N' WHERE ID_MESSAGE % 10 = 4");
            m_db->Run("UPDATE MESSAGE SET APPROVED = 'Y' WHERE ID_MESSAGE % 10 = 3");
        }
        for (const int room : {1, 4}) {
            const Ids all = listed(room, moderated);
            // Adding 19 before dividing rounds up: 841 threads make 43 pages, the last with a
            // single row.
            const int pages = static_cast<int>((all.size() + 19) / 20);
            // Replies of the room: four a thread, whoever wrote its root;
            // one of them waits in the moderated forum.
            int replies = 0;
            // Threads that are not listed still add their replies, so the totals follow different
            // rules: unmoderated, room 1 has 841 threads but 858 * 4 = 3432 replies.
            for (int t = 1; t <= kThreads; ++t)
                if ((t % 7 == 0 ? 4 : 1) == room) replies += moderated ? 3 : 4;
            for (const int page : {1, 2, pages / 2, pages - 1, pages}) {
                for (const int sens : {0, 1}) {
                    SCOPED_TRACE("moderated " + std::to_string(moderated) + " room " + std::to_string(room) +
                                 " page " + std::to_string(page) + " SENSTRI " + std::to_string(sens));
                    const std::string body =
                        Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=" + std::to_string(room) + "&TRI=3&SENSTRI=" +
                                    std::to_string(sens) + "&PAGE=" + std::to_string(page) + "&REFRESHFRAMES=YES",
                                s)
                            .Body();
                    EXPECT_EQ(RowIds(body), slice(all, page, 20, sens == 1));
                    EXPECT_TRUE(Has(body, "parent.FPARAM.Affiche_Entete(" + std::to_string(all.size()) + " , " +
                                              std::to_string(replies) + ");"));
                    EXPECT_TRUE(Has(body, moderated ? "-0 (3)" : "-0 (4)"));
                }
            }
            // By subject, the newest thread has the smallest subject.
            const std::string bySubject =
                Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=" + std::to_string(room) + "&TRI=1&SENSTRI=1&PAGE=2", s)
                    .Body();
            EXPECT_EQ(RowIds(bySubject), slice(all, 2, 20, false));
        }
    }
}

// A chain of replies far deeper than a call stack holds: the list writes it
// with a work list of its own, and an expanded thread shows its first
// replies only, so the page stays the same size however deep the chain.
TEST_P(MessageList, DeepChainIsWrittenBoundedWithPlusAndWithASearch) {
    constexpr int kDepth = 50000;
    User(1, "Ann", "A", Variant::Null());
    Thread(1, 1, "deep", "2024-01-01 10:00:00");
    LoadReplyChain(*m_db, 1, kDepth);
    // The id lies beyond the chain, which takes 2 to kDepth + 1, and the older date puts this
    // thread after the deep one.
    Thread(kDepth + 10, 1, "shallow", "2023-01-01 10:00:00");
    const int shown = discussion::kMaxRepliesPerThread;
    struct Case { std::string fields; int threads; int replies; };
    // The second search matches only the chain's last reply, so the header says 1 and 1. The page
    // still shows the thread's first replies, and the match is among those that the closing row
    // merely counts.
    const Case cases[] = {
        {"LISTEEXP=A1A&PAGE=1", 2, kDepth},
        {"CRITERIA=" + Enc("reply " + std::to_string(kDepth + 1)), 1, 1},
        {"CRITERIA=" + Enc("%"), 2, kDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string body = List("REFRESHFRAMES=YES&" + c.fields);
        const std::vector<int> rows = RowIds(body);
        // Asserted first because the loop below reads rows[0] to rows[shown].
        ASSERT_GE(rows.size(), static_cast<size_t>(shown + 1));
        // The thread, then its first replies in chain order.
        for (int k = 0; k <= shown; ++k) ASSERT_EQ(rows[k], k + 1) << k;
        EXPECT_EQ(rows.size(), static_cast<size_t>(shown + c.threads));
        EXPECT_TRUE(Has(body, "deep (" + std::to_string(kDepth) + ")"));
        EXPECT_TRUE(Has(body, "... (+" + std::to_string(kDepth - shown) + ")"));
        // The closing row is indented like the last reply shown, at depth shown, and its link
        // opens that reply: the root is 1, so the reply at that depth has the id shown + 1.
        EXPECT_TRUE(Has(body, "width=" + std::to_string((shown + 1) * 13) + "><A href=\"javascript:dm(" +
                                  std::to_string(shown + 1) + ",true)\">"));
        EXPECT_TRUE(Has(body, "Affiche_Entete(" + std::to_string(c.threads) + " , " + std::to_string(c.replies) + ");"));
        EXPECT_LT(body.size(), 2u << 20);
    }
    // Client-side expansion reads the same bounded tree, hidden.
    Settings msie;
    msie.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    EXPECT_EQ(RowIds(List("PAGE=1", msie)).size(), static_cast<size_t>(shown + 2));
    // A thread just within the bound shows whole, without the closing row.
    m_db->Run("DELETE FROM MESSAGE WHERE ID_MESSAGE > " + std::to_string(shown + 1) + " AND ID_MESSAGE <= " +
              std::to_string(kDepth + 1));
    // Replies 2 to shown + 1 are left, exactly as many as the bound allows. The other row is the
    // shallow thread.
    const std::string whole = List("LISTEEXP=A1A");
    EXPECT_EQ(RowIds(whole).size(), static_cast<size_t>(shown + 2));
    EXPECT_FALSE(Has(whole, "... (+"));
}

// Request fields that the list echoes or parses cannot make its answer grow
// faster than the rows it lists: LISTEEXP names at most the room's threads
// (its valid prefix), and is written a fixed number of times; a search text
// is cut to a subject's length.
TEST_P(MessageList, HugeRequestFieldsGiveASmallAnswer) {
    User(1, "Ann", "A", Variant::Null());
    for (int t = 1; t <= 20; ++t) {
        Thread(10 * t, 1, "thread" + std::to_string(t), "2024-01-01 10:00:" + std::string(t < 10 ? "0" : "") + std::to_string(t));
        Message(10 * t + 1, 10 * t, 10 * t, 1, "reply", "b", "2024-02-01 10:00:00");
    }
    const std::string plain = List("PAGE=1");
    std::string every;
    for (int t = 1; t <= 20; ++t) every += "A" + std::to_string(10 * t) + "A";
    // With all 20 threads open the page has 20 roots and 20 replies. Its size is the measure for
    // the huge requests below, which may add 8 KB at most.
    const std::string expanded = List("PAGE=1&LISTEEXP=" + every);
    EXPECT_EQ(RowIds(expanded).size(), 40u);

    std::string huge;
    huge.reserve(20u << 20);
    while (huge.size() < (20u << 20)) huge += every;
    // The three texts are whole groups repeated to 20 MB, the same with its last group cut short,
    // and digits that form no group at all.
    for (const std::string& listeexp : {huge, huge.substr(0, huge.size() - 1), std::string(20u << 20, '7')}) {
        const std::string body = List("PAGE=1&LISTEEXP=" + listeexp);
        EXPECT_LT(body.size(), expanded.size() + 8 * 1024);
    }
    const std::string body = List("PAGE=1&LISTEEXP=" + huge);
    // Naming the same threads over and over does not repeat their rows.
    EXPECT_EQ(RowIds(body).size(), 40u);
    // The prefix that stays holds whole groups, as many as the list may keep.
    const std::smatch kept = [&] {
        // A match keeps iterators into the searched string, so body must stay alive and unchanged
        // for as long as kept is read.
        std::smatch m;
        static const std::regex value("name=LISTEEXP value='([A0-9]*)'");
        std::regex_search(body, m, value);
        return m;
    }();
    ASSERT_FALSE(kept.empty());
    const std::string prefix = kept[1];
    EXPECT_EQ(prefix, huge.substr(0, prefix.size()));
    EXPECT_EQ(prefix.back(), 'A');
    // Each group has two letters A, one at either end, so twice the number of groups is expected.
    EXPECT_EQ(std::count(prefix.begin(), prefix.end(), 'A'), 2 * static_cast<long>(discussion::kFreeExpansionGroups));

    // A search text is cut to 250 characters, counted as characters.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    const std::string cut = List("CRITERIA=" + Enc(accents));
    // The letter takes two bytes in UTF-8, so 250 characters are 500 bytes; 502 would be one
    // character more. Counting bytes would have kept only 125 letters.
    EXPECT_TRUE(Has(cut, Hidden("CRITERIA", accents.substr(0, 500))));
    EXPECT_FALSE(Has(cut, Hidden("CRITERIA", accents.substr(0, 502))));
    // A megabyte of wildcards, once cut, still matches everything, and the search opens each
    // thread: 40 rows again.
    EXPECT_EQ(RowIds(List("CRITERIA=" + Enc(std::string(1u << 20, '%')))).size(), 40u);
}

// LargeRoomPagesMatchTheSortedRoom reads these names with GetParam() and takes SQLite's date
// functions for any name but "postgresql", so another engine would need its own expression there.
INSTANTIATE_TEST_SUITE_P(Engines, MessageList, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace tolva::test
