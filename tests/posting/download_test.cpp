// The download handler: a stored file of a room folder through the upload
// component, and the names that never reach it.
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

using Download = PostingTest;

Call DownloadCall(const std::string& fileName, const std::string& room = "1") {
    Call call;
    call.multipart = false;
    call.fields = {{"QUERY", "FORUM_DOWNLOAD"}, {"ID_FORUM", "1"}, {"ID_ROOM", room},
                   {"FILENAME", fileName}, {"CONTENTTYPE", "text/html"}};
    return call;
}

std::string Header(const Response& response, const std::string& name) {
    for (const auto& [key, value] : response.Headers()) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

TEST_P(Download, SendsTheStoredFileUnderItsName) {
    test::WriteFile((site->RoomFolder(1, 1) / "report été.pdf").string(), "PDF bytes");
    const Answer answer = site->Serve(DownloadCall("report été.pdf"));
    EXPECT_EQ(answer.body, "PDF bytes");
    const std::string disposition = Header(*answer.response, "Content-Disposition");
    EXPECT_EQ(disposition.rfind("attachment;", 0), 0u) << disposition;
    EXPECT_NE(disposition.find("filename*=UTF-8''report%20%C3%A9t%C3%A9.pdf"), std::string::npos) << disposition;
}

TEST_P(Download, RefusedNamesAndMissingFilesAlert) {
    test::WriteFile((site->UploadFolder() / "secret.txt").string(), "secret");
    const std::string alert = "<HTML><BODY bgcolor='#E6E6E6'><SCRIPT>alert('File not found.\\nIt has being moved or "
                              "removed');</SCRIPT></BODY></HTML>";
    for (const char* name : {"", ".", "..", "../../secret.txt", "..\\..\\secret.txt", "c:secret.txt", "a/b",
                             "missing.txt"}) {
        SCOPED_TRACE(name);
        const Answer answer = site->Serve(DownloadCall(name));
        EXPECT_EQ(answer.body, alert);
        EXPECT_EQ(answer.body.find("secret"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Download, ::testing::Values("sqlite"));

}  // namespace
}  // namespace tolva::posting
