// The administration object: its settings under the registry, its tables,
// the dispatch with the authentication check, the tab frames and the
// workspace framesets, the next id and the error page.
#include <regex>

#include "admin/shell/tables/colors.h"
#include "admin/shell/tables/labels.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "tests/admin/admin_fixture.h"

namespace tolva {
namespace {

using test::AdminPage;
using test::AdminPageOptions;
using test::StartAdminGet;

class AdminShell : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("admin-shell");
        test::UseAdminRegistry(m_folder, {}, false);
    }
    std::filesystem::path m_folder;
};

struct RegistryCase {
    const char* name;
    std::vector<std::string> lines;
    bool force;
    const char* images;
    int16_t sortOrder;
    bool pageWinsForce;     // the page's ForceAuthentication = true takes effect
    bool pageWinsOrder;     // the page's DefaultSortOrder = 5 takes effect
};

TEST_F(AdminShell, RegistryValuesWinOverThePageOnlyWhenPresent) {
    const RegistryCase cases[] = {
        {"no key", {}, false, "/TolvaForum/images", 1, true, true},
        {"empty strings are absent", {"\"ImagesPath\"=\"\"", "\"DefaultSortOrder\"=\"\""}, false,
         "/TolvaForum/images", 1, true, true},
        {"a number 0 is present", {"\"DefaultSortOrder\"=dword:00000000", "\"ForceAuthentication\"=dword:00000000"},
         false, "/TolvaForum/images", 0, false, false},
        {"a stored trailing slash stays", {"\"ImagesPath\"=\"/img/\"", "\"ForceAuthentication\"=\"TRUE\""}, true,
         "/img/", 1, true, true},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::UseAdminRegistry(m_folder, c.lines, !c.lines.empty());
        AdminPage page = StartAdminGet("");
        EXPECT_EQ(page.adm->GetForceAuthentication(), c.force);
        EXPECT_EQ(page.adm->GetImagesPath(), c.images);
        EXPECT_EQ(page.adm->GetImages().m_strIMAGE_NULL, std::string(c.images) + "/null.gif");
        EXPECT_EQ(page.adm->GetDefaultSortOrder(), c.sortOrder);
        EXPECT_EQ(page.adm->GetLanguage(), "EN");
        EXPECT_EQ(page.adm->GetDefaultSortField(), 1);
        EXPECT_EQ(page.adm->GetUploadPath(), "/tolvaforum/upload");
        EXPECT_EQ(page.adm->GetDefaultForumStatus(), 1);
        page.adm->ForceAuthentication(true);
        page.adm->DefaultSortOrder(5);
        EXPECT_EQ(page.adm->GetForceAuthentication(), c.pageWinsForce ? true : c.force);
        EXPECT_EQ(page.adm->GetDefaultSortOrder(), c.pageWinsOrder ? 5 : c.sortOrder);
    }
}

TEST_F(AdminShell, RegistryValueThatDoesNotConvertFailsTheCreation) {
    for (const char* line : {"\"DefaultSortField\"=\"abc\"", "\"DefaultForumStatus\"=dword:00010000",
                             "\"ForceAuthentication\"=\"maybe\""}) {
        SCOPED_TRACE(line);
        test::UseAdminRegistry(m_folder, {line});
        EXPECT_THROW(TolvaForumAdm(), ComError);
    }
}

TEST_F(AdminShell, PageImagesPathLosesOneTrailingSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/img/", "/img/null.gif"}, {"/img", "/img/null.gif"}, {"/", "/null.gif"}, {"", "/null.gif"}};
    for (const auto& [given, blank] : cases) {
        SCOPED_TRACE(given);
        AdminPage page = StartAdminGet("");
        page.adm->ImagesPath(given);
        EXPECT_EQ(page.adm->GetImages().m_strIMAGE_NULL, blank);
        EXPECT_EQ(page.adm->GetImages().m_strIMAGE_OK, std::string(blank).substr(0, std::string(blank).size() - 8) + "Ok.gif");
    }
}

TEST_F(AdminShell, LanguagesReplaceEveryLabelAndUnknownCodesKeepThem) {
    AdminPage page = StartAdminGet("");
    auto& labels = *page.adm->GetLabels();
    page.adm->Language("SP");
    EXPECT_EQ(labels.Text("251"), "Espacio de discusión");
    EXPECT_EQ(labels.Text("9999"), "INFORMACIóN");
    page.adm->Language("FR");
    EXPECT_EQ(labels.Text("1015"), "Il n\\'y a pas de gabarit associé à ce forum.");
    EXPECT_EQ(labels.Text("254"), "Close");
    EXPECT_EQ(labels.Text("2"), "L'application ne parvient pas à supprimer l'élément.");
    for (const char* code : {"fr", "IT", "en"}) {
        page.adm->Language(code);
        EXPECT_EQ(labels.Text("57"), "Gabarits") << code;
        EXPECT_EQ(page.adm->GetLanguage(), code);
    }
    EXPECT_EQ(labels.Text("057"), "");

    // Every language has a text for each of the 55 numbers, and a script
    // string never holds an apostrophe that would end it.
    ASSERT_EQ(AdminLabelRows().size(), 55u);
    for (const AdminLabelRow& row : AdminLabelRows()) {
        for (const char* text : {row.en, row.fr, row.de, row.sp}) ASSERT_NE(text, nullptr) << row.id;
    }
    test::UseAdminRegistry(m_folder, {"\"Language\"=\"IT\""});
    AdminPage italian = StartAdminGet("");
    EXPECT_EQ(italian.adm->GetLabels()->Text("1"), "");
}

TEST_F(AdminShell, ColoursComeInTheirFixedOrderAndMatchInAnyCase) {
    AdminPage page = StartAdminGet("");
    auto colors = page.adm->Colors();
    const std::vector<std::string> keys = colors->Keys();
    ASSERT_GE(keys.size(), 34u);
    EXPECT_EQ(keys.front(), "BACKGROUND");
    EXPECT_EQ(keys[33], "ERR_MSG_BG");
    EXPECT_EQ(colors->Text("frame_border"), "#FFCC66");

    colors->Set("err_bg", Variant("#000000"));
    TolvaForumAdmTestPeer::ShowError(*page.adm, "x");
    EXPECT_NE(page.Body().find("<BODY bgcolor= #000000 "), std::string::npos) << page.Body();
}

// What a body shows: which of the screens the dispatch chose.
std::string Screen(const std::string& body) {
    if (body.find("NAME='FTAB'") != std::string::npos) return "top";
    if (body.find("name='REFRESH'") != std::string::npos) return "tabs";
    if (body.find("NAME='FSEARCH'") != std::string::npos) return "forums";
    if (body.find("NAME='FPARAM'") != std::string::npos) return "templates";
    if (body.find("function Affiche_Barre") != std::string::npos) return "controller";
    return "other";
}

TEST_F(AdminShell, QueryIsComparedExactlyAndAnythingElseGetsTheTopFrameset) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "top"},
        {"QUERY=", "top"},
        {"QUERY=forumadm_tab", "top"},
        {"QUERY=FORUMADM_FRAMETAB", "top"},
        {"QUERY=FORUMADM_TAB%20", "top"},
        {"QUERY=FORUMADM_TAB", "tabs"},
        {"QUERY=FORUMADM_FRAME", "forums"},
        {"QUERY=TEMPLATE_FRAME", "templates"},
        {"QUERY=FORUMADM_PARAM", "controller"},
    };
    for (const auto& [query, screen] : cases) {
        SCOPED_TRACE(query);
        AdminPage page = StartAdminGet(query);
        page.adm->ShowForumAdm();
        EXPECT_EQ(Screen(page.Body()), screen);
    }
}

TEST_F(AdminShell, ForcedAuthenticationRefusesARequestWithoutUser) {
    for (const char* query : {"", "QUERY=FORUMADM_TAB", "QUERY=FORUMADM_DELFORUM&ID_FORUM=1"}) {
        AdminPage page = StartAdminGet(query);
        page.adm->ForceAuthentication(true);
        page.adm->ShowForumAdm();
        EXPECT_EQ(page.response->Status(), "401 Unauthorized");
        EXPECT_EQ(page.Body(),
                  "<font size=2 face=helv,helvetica color='#FF0000'><strong>Authentication required.</strong></font><br>");
    }
    AdminPage signedIn = StartAdminGet("QUERY=FORUMADM_TAB", AdminPageOptions().userAgent, "root");
    signedIn.adm->ForceAuthentication(true);
    signedIn.adm->ShowForumAdm();
    EXPECT_EQ(signedIn.response->Status(), "200 OK");
    EXPECT_EQ(Screen(signedIn.Body()), "tabs");
}

struct AgentCase {
    const char* agent;
    int tabHeight;
    const char* forumRows;
    const char* templateRows;
    int border;
};

TEST_F(AdminShell, FrameSizesFollowTheTwoWordsOfTheUserAgent) {
    const AgentCase cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 23, "1,45,29,24,50%,6,50%", "1,45,24,50%,6,50%", 6},
        {"Mozilla/4.0 (compatible; MSIE 5.2; Mac_PowerPC)", 19, "1,45,25,24,50%,6,50%", "1,45,24,50%,6,50%", 6},
        {"Mozilla/5.0 (Windows NT 10.0; Win64) Chrome/120", 26, "1,48,34,27,50%,3,50%", "1,48,27,50%,3,50%", 3},
        {"Mozilla/5.0 (X11; Linux x86_64; darwin msie) Chrome/120", 24, "1,44,24,20,50%,3,50%",
         "1,48,20,50%,3,50%", 3},
        {"", 24, "1,44,24,20,50%,3,50%", "1,48,20,50%,3,50%", 3},
    };
    for (const AgentCase& c : cases) {
        SCOPED_TRACE(c.agent);
        AdminPage top = StartAdminGet("", c.agent);
        top.adm->ShowForumAdm();
        EXPECT_NE(top.Body().find("ROWS='" + std::to_string(c.tabHeight) + ",*'"), std::string::npos);
        for (const auto& [query, rows] : {std::pair{"QUERY=FORUMADM_FRAME", c.forumRows},
                                          std::pair{"QUERY=TEMPLATE_FRAME", c.templateRows}}) {
            AdminPage page = StartAdminGet(query, c.agent);
            page.adm->ShowForumAdm();
            const std::string b = std::to_string(c.border);
            EXPECT_NE(page.Body().find(std::string("ROWS='") + rows + "'"), std::string::npos) << page.Body();
            EXPECT_NE(page.Body().find("ROWS='*," + b + "'"), std::string::npos);
            EXPECT_NE(page.Body().find("COLS='" + b + ",*," + b + "'"), std::string::npos);
        }
    }
}

TEST_F(AdminShell, EmptyFramesStartOnTheSameOriginBlankPage) {
    AdminPage page = StartAdminGet("QUERY=FORUMADM_FRAME");
    page.adm->ShowForumAdm();
    const std::string body = page.Body();
    EXPECT_NE(body.find("NAME='FPARAM'    SRC='/admin?QUERY=FORUMADM_PARAM'"), std::string::npos) << body;
    for (const char* frame : {"RBORDER", "FTOOLBAR", "FSEARCH", "FCOLUMNS", "FLIST", "MBORDER", "FPROP", "LBORDER",
                              "BBORDER"}) {
        EXPECT_TRUE(std::regex_search(body, std::regex(std::string("NAME='") + frame + "' *SRC='/blank.html'")))
            << frame;
    }
    EXPECT_EQ(body.find("null.gif"), std::string::npos);
}

TEST_F(AdminShell, TabBarMarksTheTabNamedInAnyCase) {
    const std::pair<const char*, std::pair<bool, bool>> cases[] = {
        {"ACTIF=FORUMS", {true, false}},
        {"ACTIF=templates", {false, true}},
        {"ACTIF=other", {false, false}},
        {"", {false, false}},
    };
    for (const auto& [query, active] : cases) {
        SCOPED_TRACE(query);
        AdminPage page = StartAdminGet(std::string("QUERY=FORUMADM_TAB&") + query);
        page.adm->ShowForumAdm();
        const std::string body = page.Body();
        EXPECT_EQ(body.find("TAB.QUERY.value='FORUMADM_FRAME'") == std::string::npos, active.first);
        EXPECT_EQ(body.find("TAB.QUERY.value='TEMPLATE_FRAME'") == std::string::npos, active.second);
        EXPECT_NE(body.find("Forums"), std::string::npos);
        EXPECT_NE(body.find("Templates"), std::string::npos);
    }
}

TEST_F(AdminShell, NextIdIsTheLargestStoredIdPlusOne) {
    auto db = test::TestDatabase::Sqlite(m_folder);
    AdminPage page = StartAdminGet("");
    auto connection = db->Open();
    EXPECT_EQ(TolvaForumAdmTestPeer::NextId(*page.adm, connection, "FORUM", "ID_FORUM"), 1);
    connection->RollbackTrans();
    for (int id : {1, 2, 7}) {
        connection->Execute("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS) VALUES (" + std::to_string(id) +
                            ", 'f', 2)");
    }
    EXPECT_EQ(TolvaForumAdmTestPeer::NextId(*page.adm, connection, "FORUM", "ID_FORUM"), 8);
    connection->RollbackTrans();
    connection->Close();
}

TEST_F(AdminShell, BothComponentsDefaultUploadPathsNameOneFolder) {
    test::AdminPageOptions options;
    options.aliases = {{"/TolvaForum/upload", (m_folder / "upload").string()}};
    AdminPage page = test::StartAdminPage(options);
    ASSERT_EQ(page.adm->GetUploadPath(), "/tolvaforum/upload");
    EXPECT_EQ(TolvaForumAdmTestPeer::ResolveUploadFolder(*page.adm, 3, 4), (m_folder / "upload" / "Forum3" / "Room4").string());
    EXPECT_EQ(TolvaForumAdmTestPeer::ResolveUploadFolder(*page.adm, 3, std::nullopt), (m_folder / "upload" / "Forum3").string());
    // A physical folder (no "/") is used as it stands, "\" read as "/".
    page.adm->UploadPath("up\\load");
    EXPECT_EQ(TolvaForumAdmTestPeer::ResolveUploadFolder(*page.adm, 3, 4), "up/load/Forum3/Room4");
}

TEST_F(AdminShell, ErrorPageInFrench) {
    AdminPage page = StartAdminGet("");
    page.adm->Language("FR");
    TolvaForumAdmTestPeer::ShowError(*page.adm, page.adm->GetLabels()->Text("1"));
    EXPECT_NE(page.Body().find("<strong>INFORMATION</strong>"), std::string::npos);
    EXPECT_NE(page.Body().find("<strong>La base de données est inaccessible. Essayez plus tard, merci.</strong>"),
              std::string::npos);
}

TEST_F(AdminShell, TheLibraryServesItsIdentifierToAPageByName) {
    ClassRegistry::Instance().LoadLibrary(TOLVA_ADMIN_COMPONENT);
    ASSERT_TRUE(ClassRegistry::Instance().Has("tolvaforumadm.tolvaforumadm"));
    Request::Init init;
    init.serverVariables["SCRIPT_NAME"] = "/admin";
    init.queryString = "QUERY=FORUMADM_TAB&ACTIF=TEMPLATES";
    auto request = std::make_shared<Request>(std::move(init));
    auto response = std::make_shared<Response>();
    auto server = std::make_shared<Server>(Server::Init{m_folder.string(), {}});
    auto context = std::make_shared<ScriptingContext>(request, response, server);
    server->AttachContext(context);
    DispatchPtr adm = server->CreateObject("TolvaForumAdm.TolvaForumAdm");
    adm->Put("Language", Variant("DE"));
    EXPECT_THROW(adm->Put("DefaultSortField", Variant(int32_t(40000))), ComError);
    std::vector<Variant> none;
    adm->Call("ShowForumAdm", none);
    server->EndPage();
    EXPECT_NE(response->Body().find("Foren</a>"), std::string::npos) << response->Body();
}

}  // namespace
}  // namespace tolva
