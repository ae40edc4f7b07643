// Loads the real TolvaTest library and drives it the way a page does:
// through the registry, the server's CreateObject and dispatch by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/automation/class_registry.h"
#include "platform/web/web.h"

namespace tolva {
namespace {

// The members are initialised in the order they are declared, so context must stay last: it is
// built from the other three. Attaching it to the server is what lets created objects get the page
// hooks and reach the response.
struct Page {
    std::shared_ptr<Request> request = std::make_shared<Request>(Request::Init{});
    std::shared_ptr<Response> response = std::make_shared<Response>();
    std::shared_ptr<Server> server = std::make_shared<Server>(Server::Init{"/srv/web", {}});
    std::shared_ptr<ScriptingContext> context = std::make_shared<ScriptingContext>(request, response, server);
    Page() { server->AttachContext(context); }
};

class ComponentChainTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. The registry is a single shared instance, so the tests
    // can create the class without loading the library again.
    static void SetUpTestSuite() {
        const std::vector<std::string> ids = ClassRegistry::Instance().LoadLibrary(TOLVA_TEST_COMPONENT);
        ASSERT_EQ(ids, std::vector<std::string>{"TolvaTest.TolvaTest"});
    }
};

TEST_F(ComponentChainTest, FolderLoadFindsTheLibrary) {
    // The library is already loaded by now, so this also shows that finding it a second time is no
    // error and still reports its identifier.
    const std::vector<std::string> ids =
        ClassRegistry::Instance().LoadFolder(std::filesystem::path(TOLVA_TEST_COMPONENT).parent_path().string());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "TolvaTest.TolvaTest"), ids.end());
    EXPECT_TRUE(ClassRegistry::Instance().Has("tolvatest.TOLVATEST"));
    EXPECT_THROW(ClassRegistry::Instance().LoadLibrary("/nonexistent/lib.so"), std::runtime_error);
    EXPECT_THROW(ClassRegistry::Instance().LoadFolder("/nonexistent-folder"), std::runtime_error);
}

TEST_F(ComponentChainTest, UnknownIdentifierCannotBeCreated) {
    Page page;
    try {
        page.server->CreateObject("TolvaTest.Missing");
        // FAIL leaves the test function without throwing, so the handler below cannot mistake it
        // for the expected error.
        FAIL() << "created";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kErrCannotCreate);
    }
}

TEST_F(ComponentChainTest, HooksRunInOrderAroundThePage) {
    Page page;
    std::vector<Variant> args{Variant("TolvaTest.TolvaTest")};
    // Goes through Call by name, as a script would, instead of the C++ method that the other tests
    // use.
    const DispatchPtr object = page.server->Call("CreateObject", args).ToObject();
    object->Put("small", Variant("12"));
    object->Put("Name", Variant("Ann"));
    object->Put("Flag", Variant("true"));
    std::vector<Variant> text{Variant("<b>hi</b>")};
    object->Call("Echo", text);
    page.server->EndPage();
    // The log gives the order: "start" on creation, then each property under the component's own
    // spelling with its converted value, and "end" from EndPage. "small" is logged as Small and
    // "true" as True. Echo leaves no entry; its text goes to the response.
    EXPECT_EQ(object->Get("Log"), Variant("start;Small=12;Name=Ann;Flag=True;end"));
    EXPECT_EQ(page.response->Body(), "<b>hi</b>");
    // EndPage let go of the object: only this test holds it now.
    EXPECT_EQ(object.use_count(), 1);
}

TEST_F(ComponentChainTest, ConversionErrorLeavesThePropertyUnchanged) {
    Page page;
    const DispatchPtr object = page.server->CreateObject("TolvaTest.TolvaTest");
    // 300 and 5 fit their types and are the values that must survive the refused assignments
    // below.
    object->Put("Small", Variant(int32_t{300}));
    object->Put("Big", Variant(int32_t{5}));
    // Small holds 16 bits, at most 32767, so 40000 overflows; Big holds 32 bits, so 5e9 does. Text
    // must be a number as a whole: "12abc" and "0x10" are type mismatches, and so is Null.
    const struct { const char* name; Variant value; int32_t error; } cases[] = {
        {"Small", Variant("40000"), kErrOverflow},
        {"Small", Variant("12abc"), kErrTypeMismatch},
        {"Small", Variant::Null(), kErrTypeMismatch},
        {"Big", Variant("0x10"), kErrTypeMismatch},
        {"Big", Variant(5e9), kErrOverflow},
        {"Flag", Variant("maybe"), kErrTypeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            object->Put(c.name, c.value);
            // ADD_FAILURE instead of FAIL, so that the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), c.error);
        }
    }
    EXPECT_EQ(object->Get("Small"), Variant(int16_t{300}));
    EXPECT_EQ(object->Get("Big"), Variant(int32_t{5}));
    EXPECT_EQ(object->Get("Flag"), Variant(false));
    // Only the two accepted assignments are logged, so a refused value never gets as far as being
    // recorded. Flag was never set and keeps its initial false.
    EXPECT_EQ(object->Get("Log"), Variant("start;Small=300;Big=5"));
    page.server->EndPage();
}

TEST_F(ComponentChainTest, ComponentErrorsCrossWithNumberAndWriteOnlyIsHidden) {
    Page page;
    const DispatchPtr object = page.server->CreateObject("TolvaTest.TolvaTest");
    std::vector<Variant> none;
    try {
        object->Call("Fail", none);
        FAIL() << "no error";
    } catch (const ComError& e) {
        // The component's own number, 1005, travels on top of kErrObjectBase, and the description
        // arrives unchanged.
        EXPECT_EQ(e.Number() - kErrObjectBase, 1005);
        EXPECT_EQ(e.Description(), "inner secret text");
    }
    // Name can be set, as the hook test does, but not read; Log is the reverse.
    EXPECT_THROW(object->Get("Name"), ComError);
    EXPECT_THROW(object->Put("Log", Variant("x")), ComError);
    page.server->EndPage();
}

// With no context attached, creation succeeds but "start" is missing from the log, and Echo fails
// because there is no response to write to.
TEST_F(ComponentChainTest, WithoutAContextNoHookRuns) {
    Server server(Server::Init{"/srv/web", {}});
    const DispatchPtr object = server.CreateObject("TolvaTest.TolvaTest");
    EXPECT_EQ(object->Get("Log"), Variant(""));
    std::vector<Variant> text{Variant("x")};
    EXPECT_THROW(object->Call("Echo", text), ComError);
}

}  // namespace
}  // namespace tolva
