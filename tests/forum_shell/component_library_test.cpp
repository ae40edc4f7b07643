// The component as the host loads it: the shared library, its identifier,
// and a page's calls by name.
#include "tests/forum_shell/forum_fixture.h"

#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"

namespace tolva {
namespace {

class ComponentLibrary : public ::testing::Test {
protected:
    // Runs once, ahead of the suite's tests, so the class is already registered when they look it
    // up.
    static void SetUpTestSuite() { ClassRegistry::Instance().LoadLibrary(TOLVA_FORUM_COMPONENT); }
    void SetUp() override {
        m_folder = test::MakeTempFolder("library");
        // With no key requested, the registry file holds just its header line, so no stored
        // setting can alter the page checked below.
        test::UseForumRegistry(m_folder, {}, false);
    }
    std::filesystem::path m_folder;
};

TEST_F(ComponentLibrary, PageCreatesAndDrivesTheObjectByName) {
    auto db = test::TestDatabase::Sqlite(m_folder);
    test::LoadForumRows(*db);
    // The lower-case spelling must resolve as well as the mixed-case one passed to CreateObject
    // further down.
    ASSERT_TRUE(ClassRegistry::Instance().Has("tolvaforum.tolvaforum"));

    Request::Init init;
    init.serverVariables["SCRIPT_NAME"] = "/forum";
    auto request = std::make_shared<Request>(std::move(init));
    auto response = std::make_shared<Response>();
    auto server = std::make_shared<Server>(Server::Init{m_folder.string(), {}});
    auto context = std::make_shared<ScriptingContext>(request, response, server);
    // The context is built from the server, so the server can receive it only after both exist.
    server->AttachContext(context);

    DispatchPtr forum = server->CreateObject("TolvaForum.TolvaForum");
    forum->Put("ConnectString", Variant(db->ConnectString()));
    // A page may spell a property in another case and pass a number as text; the result must still
    // be FORUM=1.
    forum->Put("idforum", Variant("1"));
    forum->Put("USERNAME", Variant("page user"));
    forum->Put("AccessMask", Variant(int32_t(0)));
    forum->Put("Language", Variant("FR"));
    std::vector<Variant> none;
    forum->Call("ShowForum", none);
    server->EndPage();

    EXPECT_NE(response->Body().find("<FRAME NAME=FPARAM SRC='/forum?QUERY=SET_ROOM&amp;FORUM=1&amp;ID_MSG_PARENT=0&amp;"
                                    "ID_AUTHOR=1&amp;POPUP=&amp;ACCESSMASK=0&amp;TITRE=Q%26A'"),
              std::string::npos)
        << response->Body();
    EXPECT_EQ(db->Count("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'page user'"), 1);
}

TEST_F(ComponentLibrary, BrokenRegistryValueFailsTheCreation) {
    test::UseForumRegistry(m_folder, {"\"MaxMsgDisp\"=\"many\""});
    try {
        ClassRegistry::Instance().Create("TolvaForum.TolvaForum");
        // Without this line, a Create that returned normally would let the test pass with nothing
        // checked.
        ADD_FAILURE() << "created";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kErrTypeMismatch);
    }
}

}  // namespace
}  // namespace tolva
