// Downloads of stored files: the answer's headers, the bytes streamed in
// chunks to the client, and the refusals that leave the answer untouched.
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "tests/upload/upload_test_util.h"
#include "upload/file_download.h"
#include "upload/upload_errors.h"

namespace tolva {
namespace {

using namespace testing_upload;

// Drives SendFileDownload and AttachmentDisposition and looks at what leaves the response. Client
// stands in for the browser: its two sink callbacks record the status, headers and bytes that the
// Response passes on, and can break off after a set number of writes. The callbacks capture the
// Client's address, so a Client has to outlive the Response it made and stay where it is. The
// refusal test looks at the Response itself instead, to show that a page already under way keeps
// its text and gains no headers.
struct Client {
    bool begun = false;
    std::string status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string bytes;
    size_t writes = 0;
    size_t goAwayAfter = SIZE_MAX;  // writes before the client disconnects

    std::shared_ptr<Response> MakeResponse() {
        Response::Sink sink;
        sink.begin = [this](const std::string& s, const std::vector<std::pair<std::string, std::string>>& h) {
            begun = true;
            status = s;
            headers = h;
        };
        sink.write = [this](std::string_view chunk) {
            // Returning false is how the response learns that the client has gone. With
            // goAwayAfter at 2, the calls made while writes is 0 and 1 are taken; the third is
            // turned down and neither counted nor stored.
            if (writes >= goAwayAfter) return false;
            ++writes;
            bytes.append(chunk);
            return true;
        };
        return std::make_shared<Response>(sink);
    }
    std::string Header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        // A marker instead of an empty string, so that a header never sent can't pass for one sent
        // with an empty value.
        return "<none>";
    }
};

TEST(AttachmentDisposition, Table) {
    // A plain ASCII name is quoted as it is, spaces and semicolons included. Any other gets two
    // forms: a fallback with one underscore per replaced character, and the exact name
    // percent-encoded as UTF-8. The two bytes C3 A9 are one character, so they give one underscore
    // in caf_.txt but %C3%A9 in the second form. A quote or a percent sign also calls for both
    // forms.
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "attachment; filename=\"report.pdf\""},
        {"plan v2; final.doc", "attachment; filename=\"plan v2; final.doc\""},
        {"caf\xC3\xA9.txt", "attachment; filename=\"caf_.txt\"; filename*=UTF-8''caf%C3%A9.txt"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "attachment; filename=\"__.txt\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt"},
        {"say \"hi\".txt", "attachment; filename=\"say _hi_.txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
        {"100%.txt", "attachment; filename=\"100_.txt\"; filename*=UTF-8''100%25.txt"},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(AttachmentDisposition(name), value) << name;
}

TEST(FileDownload, StreamsTheFileWithItsHeaders) {
    TempFolder folder;
    const std::string content = BinaryContent(200000);
    WriteFile(folder / "r\xC3\xA9sum\xC3\xA9.bin", content);
    Client client;
    auto response = client.MakeResponse();
    // Page text already buffered must be dropped: the comparison of bytes with content below would
    // fail if it were sent ahead of the file, and Content-Length would be wrong too.
    response->Write("stray page text");
    // The last separator is a backslash, so the name in the header comes out right only if
    // backslashes are taken as folder separators on every platform.
    SendFileDownload(*response, folder.Path() + "\\r\xC3\xA9sum\xC3\xA9.bin", "application/x-msdownload");
    response->End();
    ASSERT_TRUE(client.begun);
    EXPECT_EQ(client.status, "200 OK");
    EXPECT_EQ(client.Header("Content-Type"), "application/x-msdownload");
    EXPECT_EQ(client.Header("Content-Disposition"),
              "attachment; filename=\"r_sum_.bin\"; filename*=UTF-8''r%C3%A9sum%C3%A9.bin");
    EXPECT_EQ(client.Header("Content-Length"), "200000");
    EXPECT_EQ(client.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(client.bytes, content);
    // Chunks of 65536 bytes turn 200000 bytes into three full writes (196608) and a last one of
    // 3392, hence at least four.
    EXPECT_GE(client.writes, 4u);  // in chunks, not in one piece
}

TEST(FileDownload, EmptyFileAndDefaultType) {
    TempFolder folder;
    WriteFile(folder / "empty.txt", "");
    Client client;
    auto response = client.MakeResponse();
    // An empty type falls back to the general binary type; it is not looked up from the .txt
    // extension.
    SendFileDownload(*response, folder / "empty.txt", "");
    response->End();
    EXPECT_EQ(client.Header("Content-Length"), "0");
    EXPECT_EQ(client.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(client.bytes, "");
}

TEST(FileDownload, ClientGoneStopsTheSending) {
    TempFolder folder;
    WriteFile(folder / "big.bin", std::string(1 << 20, 'x'));
    Client client;
    // The file is 1 MiB, or 16 chunks of 64 KiB, so the client leaves long before the end.
    client.goAwayAfter = 2;
    auto response = client.MakeResponse();
    // A client that leaves is no error: the call has to return normally, or the exception would
    // fail the test.
    SendFileDownload(*response, folder / "big.bin", "application/x-msdownload");
    EXPECT_FALSE(response->IsClientConnected());
    EXPECT_EQ(client.bytes.size(), 2u * 65536u);
}

TEST(FileDownload, RefusalsTable) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "Forum1/Room2");
    WriteFile(folder / "Forum1/secret.txt", "secret");
    WriteFile(folder / "Forum1/Room2/a.txt", "a");
    std::filesystem::create_symlink(folder / "Forum1/secret.txt", folder / "Forum1/Room2/link.txt");
    // Several of these paths lead to files that exist: the ones with ".." reach secret.txt,
    // "./a.txt" is a.txt itself, and link.txt points at a real file. They are refused for their
    // form or for being a link, not because nothing is there.
    const std::string cases[] = {
        folder / "Forum1/Room2/missing.txt",
        folder / "Forum1/Room2/../secret.txt",
        folder.Path() + "\\Forum1\\Room2\\..\\secret.txt",
        folder / "Forum1/Room2/./a.txt",
        folder / "Forum1/Room2",
        folder / "Forum1/Room2/",
        folder / "Forum1/Room2/link.txt",
        folder / "Forum1/Room2/C:a.txt",
        "",
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        Client client;
        auto response = client.MakeResponse();
        // Buffered text lets the last check tell a response left alone from one that was cleared
        // before the path was judged.
        response->Write("page so far");
        try {
            SendFileDownload(*response, path, "application/x-msdownload");
            ADD_FAILURE() << "sent";
        } catch (const ComError& e) {
            // Every refusal carries the same number, so the caller can't tell a forbidden path
            // from a missing file.
            EXPECT_EQ(e.Number(), kErrObjectBase + kLabelFileNotFound);
        }
        EXPECT_FALSE(response->IsStreaming());
        EXPECT_TRUE(response->Headers().empty());
        EXPECT_EQ(response->Body(), "page so far");
    }
}

}  // namespace
}  // namespace tolva
