// Every label and colour a page writes goes through the encoder of its place:
// with each label and each colour set to text that would end its place
// (apostrophes, quotes, markup, a closing script tag, braces), no page of the
// discussion room lets any of it out of the string, attribute or rule it
// stands in.
#include "forum/shell/tables/labels.h"
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

using PagePlaces = PostingTest;

const char* const kHostileLabel = "it's \"q\" <b>bold</b> </script>\nnext";
const char* const kHostileColor = "red' onmouseover='alert(1)\" x=\"}</style><i>";

void MakeHostile(TolvaForum& forum) {
    for (const LabelRow& row : ForumLabelRows()) forum.GetLabels()->Set(row.id, Variant(kHostileLabel));
    for (const std::string& key : forum.Colors()->Keys()) forum.Colors()->Set(key, Variant(kHostileColor));
    forum.Colors()->Set("MESSAGE_SUBJECT_BG", Variant(kHostileColor));
}

TEST_P(PagePlaces, HostileLabelsAndColoursStayInTheirPlace) {
    site->AddUser(50, "bob", "bob@example.test");
    site->AddMessage(1, 0, 1, 50, 1);
    site->AddMessage(2, 1, 1, 50, 1);
    site->AddAttachment(1, 1, 1, 1, "file.txt");
    site->user.mask = "268435456";
    struct Page { const char* what; std::string query; std::vector<std::pair<std::string, std::string>> fields; };
    const Page pages[] = {
        {"entry", "ID_FORUM=1", {}},
        {"room selection", "QUERY=SET_ROOM&FORUM=1&ID_ROOM=1", {}},
        {"parameter frame", "QUERY=FORUM_MSG_PARAM&FORUM=1&ID_ROOM=1&ACCESSMASK=268435456&POPUP=YES", {}},
        {"list", "QUERY=FORUM_MSG_LIST", {{"ID_FORUM", "1"}, {"ID_ROOM", "1"}, {"LISTEEXP", "A1A"}, {"INIT", "1"},
                                          {"REFRESHFRAMES", "YES"}, {"MaxMsgDisp", "1"}}},
        {"reading pane", "QUERY=FORUM_MSG_DISPLAY", {{"ID_MESSAGE", "1"}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"}}},
        {"reply form", "QUERY=FORUM_MSG_NEW", {{"ID_MSG_PARENT", "1"}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"}}},
        {"deletion answer", "QUERY=FORUM_MSG_DEL", {{"ID_MESSAGE", "2"}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"},
                                                    {"ACCESSMASK", "268435456"}}},
        {"download refusal", "QUERY=FORUM_DOWNLOAD", {{"FILENAME", "none.txt"}, {"ID_FORUM", "1"}, {"ID_ROOM", "1"}}},
        {"error page", "QUERY=FORUM_MSG_PARAM&FORUM=99", {}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.what);
        Call call;
        call.multipart = false;
        call.query = page.query;
        call.fields = page.fields;
        const Answer answer = site->Serve(call, [](TolvaForum& f) {
            f.MaxMsgDisp(1);
            f.MaxMsgSize(100);
            MakeHostile(f);
        });
        const std::string& body = answer.body;
        EXPECT_FALSE(body.empty());
        for (const char* raw : {"<b>bold", "</script>\n", "onmouseover='", "x=\"}", "</style><i>", "\"q\""}) {
            EXPECT_EQ(body.find(raw), std::string::npos) << raw << " in\n" << body;
        }
    }
    // A post that fails comes back with its alert whole, too.
    const Answer post = site->PostMessage(1, 1, 0, "", "body", std::nullopt, "ON", MakeHostile);
    EXPECT_NE(post.body.find("alert('it\\'s \\\"q\\\" \\x3Cb\\x3Ebold\\x3C/b\\x3E \\x3C/script\\x3E\\nnext');"),
              std::string::npos)
        << post.body;
}

INSTANTIATE_TEST_SUITE_P(Engines, PagePlaces, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
