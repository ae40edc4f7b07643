// The component as the forum meets it: loaded from the component folder,
// created through the server under its identifier, driven by member names.
#include <gtest/gtest.h>

#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "tests/upload/upload_test_util.h"

namespace tolva {
namespace {

using namespace testing_upload;

// Drives the upload component late bound, as a script would: members are called by name and values
// travel as Variants. Page builds one request around a body, attaches its context to the server
// and then creates the component through that server, which is how the component gets at the
// request and response. The suite's set-up loads the component library first, since creation by
// identifier depends on the class being registered. Errors come back as ComError, whose number
// scripts compare with the object error base plus a label.
struct Page {
    std::shared_ptr<BodySource> source = std::make_shared<BodySource>();
    std::shared_ptr<Request> request;
    std::shared_ptr<Response> response = std::make_shared<Response>();
    std::shared_ptr<Server> server = std::make_shared<Server>(Server::Init{"/srv/web", {}});
    std::shared_ptr<ScriptingContext> context;
    explicit Page(std::string body) {
        source->body = std::move(body);
        // The request shares ownership of source, which was filled on the line before.
        request = MakeRequest(source);
        context = std::make_shared<ScriptingContext>(request, response, server);
        server->AttachContext(context);
    }
    DispatchPtr Create() { return server->CreateObject("TolvaUpload.TolvaUpload"); }
};

// Takes args by value so that a braced list at the call site becomes a named vector, which can
// then be handed on to the object.
Variant Call(const DispatchPtr& object, std::string_view name, std::vector<Variant> args = {}) {
    return object->Call(name, args);
}

class UploadComponentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Done once for the suite, as registration lasts beyond a single test. The comparison also
        // makes sure that the library offers this one identifier and no other.
        const std::vector<std::string> ids = ClassRegistry::Instance().LoadLibrary(TOLVA_UPLOAD_COMPONENT);
        ASSERT_EQ(ids, std::vector<std::string>{"TolvaUpload.TolvaUpload"});
    }
};

TEST_F(UploadComponentTest, PostReadByName) {
    TempFolder target;
    Page page(Body({Field("SUBJECT", "Hello"), FilePart("FILENAME", "C:\\docs\\notes.TXT", "note", "text/plain")}));
    const DispatchPtr upload = page.Create();
    // The member name is in lower case and the value is a string, as a script might write it.
    // Names match without regard to case, and the text is converted, so the property reads back as
    // the integer 1000.
    upload->Put("maxfilesize", Variant("1000"));
    upload->Put("DeniedFilesList", Variant("exe;bat"));
    upload->Put("AllowedFilesList", Variant(""));
    EXPECT_EQ(upload->Get("MaxFileSize"), Variant(int32_t{1000}));
    Call(upload, "UPLOAD");
    const DispatchPtr form = upload->Get("Form").ToObject();
    EXPECT_EQ(Call(form, "Item", {Variant("SUBJECT")}), Variant("Hello"));
    std::vector<Variant> args{Variant("subject")};
    // The default member does what Item does, which lets a script write form("subject"). The field
    // was posted as SUBJECT, so the lookup ignores case.
    EXPECT_EQ(form->CallDefault(args), Variant("Hello"));
    // A field that was not posted reads as an empty string instead of raising an error; an
    // unticked checkbox, for one, is not sent at all.
    EXPECT_EQ(Call(form, "Item", {Variant("NOTIFY")}).ToString(), "");
    const DispatchPtr files = upload->Get("Files").ToObject();
    const DispatchPtr file = Call(files, "Item", {Variant("FILENAME")}).ToObject();
    // The client sent C:\docs\notes.TXT; the folder is gone and the case of the extension is kept.
    EXPECT_EQ(file->Get("filename"), Variant("notes.TXT"));
    EXPECT_EQ(file->Get("Size"), Variant(int32_t{4}));
    EXPECT_EQ(file->Get("ContentType"), Variant("text/plain"));
    EXPECT_EQ(file->Get("typeMIME"), Variant("text/plain"));
    EXPECT_EQ(file->Get("IsMissing"), Variant(false));
    Call(file, "saveas", {Variant(target.Path() + "\\notes.TXT")});
    EXPECT_EQ(ReadFile(target / "notes.TXT"), "note");
    std::vector<Variant> missingArgs{Variant("ATTACHMENT")};
    // A name that was not posted still yields a file object, so a script can ask for IsMissing or
    // Size without first testing for nothing.
    const DispatchPtr missing = files->CallDefault(missingArgs).ToObject();
    EXPECT_EQ(missing->Get("IsMissing"), Variant(true));
    EXPECT_EQ(missing->Get("Size"), Variant(int32_t{0}));
    page.server->EndPage();
}

TEST_F(UploadComponentTest, RefusalNumberNamesTheLabel) {
    Page page(Body({FilePart("FILENAME", "setup.exe", "MZ")}));
    const DispatchPtr upload = page.Create();
    upload->Put("DeniedFilesList", Variant("*.exe"));
    try {
        Call(upload, "upload");
        FAIL() << "accepted";
    } catch (const ComError& e) {
        // Scripts subtract the base and branch on the label, so the figure is written out here
        // instead of the constant: changing a label would break them. As hexadecimal the number is
        // 0x80040000 plus 0x3F7, which is 1015; the cast is needed because Number() is signed.
        EXPECT_EQ(e.Number() - kErrObjectBase, 1015);
        EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x800403F7u);
    }
    // Nothing was kept: the file reads as missing.
    const DispatchPtr file = Call(upload->Get("Files").ToObject(), "Item", {Variant("FILENAME")}).ToObject();
    EXPECT_EQ(file->Get("IsMissing"), Variant(true));
}

TEST_F(UploadComponentTest, BadPropertyValuesAreErrorsNotCrashes) {
    Page page(Body({}));
    const DispatchPtr upload = page.Create();
    EXPECT_THROW(upload->Put("MaxFileSize", Variant("ten")), ComError);
    // 1e12 is far beyond a 32-bit integer and has to be refused, not wrapped or cut down to some
    // other limit.
    EXPECT_THROW(upload->Put("MaxFileSize", Variant(1e12)), ComError);
    // Item and DownloadFile are called without their arguments; the count has to be checked before
    // the first one is read.
    EXPECT_THROW(Call(upload->Get("Form").ToObject(), "Item"), ComError);
    EXPECT_THROW(Call(upload, "DownloadFile"), ComError);
    EXPECT_THROW(upload->Get("NoSuchMember"), ComError);
}

TEST_F(UploadComponentTest, DownloadByName) {
    TempFolder folder;
    WriteFile(folder / "a.txt", "content");
    // A download reads nothing from the request, so the body may be empty.
    Page page("");
    const DispatchPtr upload = page.Create();
    Call(upload, "DownloadFile", {Variant(folder / "a.txt"), Variant("application/x-msdownload")});
    EXPECT_TRUE(page.response->IsStreaming());
    EXPECT_EQ(page.response->Body(), "content");  // no client attached: the stream collects here
    try {
        // The path is judged before the response is touched, so the error is the one for a missing
        // file even though the page is already streaming.
        Call(upload, "DownloadFile", {Variant(folder / "gone.txt"), Variant("application/x-msdownload")});
        FAIL() << "sent";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kErrObjectBase + 1040);
    }
}

TEST_F(UploadComponentTest, WithoutAPageTheCallsFail) {
    // Created by the registry and not through a server, the object never gets a page. Both calls
    // need one, for the request or the response, and have to report an error instead of using a
    // null context. The odd spelling shows that identifiers ignore case.
    const DispatchPtr upload = ClassRegistry::Instance().Create("tolvaupload.TOLVAUPLOAD");
    EXPECT_THROW(Call(upload, "upload"), ComError);
    EXPECT_THROW(Call(upload, "DownloadFile", {Variant("/x"), Variant("t")}), ComError);
}

}  // namespace
}  // namespace tolva
