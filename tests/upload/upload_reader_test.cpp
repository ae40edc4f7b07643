// Posts read through the component's typed surface, from a Request whose
// body arrives in chosen chunks: fields, files, names, limits, lists, and
// refusals that keep nothing.
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "tests/upload/upload_test_util.h"
#include "upload/tolva_upload.h"
#include "upload/upload_errors.h"

namespace tolva {
namespace {

using namespace testing_upload;

// Runs whole posts through TolvaUpload and checks fields, files, refusal labels and what is left
// on disk. Prepare loads a body into source and starts a page on the current upload object;
// UploadLabel then reads the post and turns a refusal into its label. Files are first spooled to
// one temporary folder and reach the other through SaveAs, so counting the spool's entries shows
// whether anything was left behind. An object keeps its first successful result, which is why
// loops over several posts make a new one for each.
class UploadReaderTest : public ::testing::Test {
protected:
    TempFolder spool;
    TempFolder target;
    std::shared_ptr<BodySource> source = std::make_shared<BodySource>();
    // Declared after the two folders and therefore destroyed before them, so the component lets go
    // of its spooled files while their folder still exists.
    std::shared_ptr<TolvaUpload> upload = std::make_shared<TolvaUpload>();

    // Acts on whatever source and upload hold at the time, so a test that replaces either has to
    // do so first. Limits and lists are not touched here and may be set before the call.
    void Prepare(std::string body, size_t chunk = 65536,
                 const std::string& contentType = "multipart/form-data; boundary=" + kBoundary) {
        source->body = std::move(body);
        source->chunk = chunk;
        // Several tests reuse one source; without the reset, pulled would still count the bytes of
        // the post before.
        source->pulled = 0;
        auto request = MakeRequest(source, contentType);
        auto context = std::make_shared<ScriptingContext>(request, std::make_shared<Response>(),
                                                          std::make_shared<Server>(Server::Init{"/srv/web", {}}));
        upload->OnStartPage(context);
        upload->SetSpoolFolder(spool.Path());
    }

    // The label of the refusal, 0 when the upload passed.
    int32_t UploadLabel() {
        try {
            upload->Upload();
            return 0;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Source(), "TolvaUpload");
            return UploadLabelOf(e.Number());
        }
    }
};

TEST_F(UploadReaderTest, FieldsAndFileOfAMessagePost) {
    const std::string content = BinaryContent(300000);
    // The parts have to come out the same however the body arrives. At 77 bytes a chunk is shorter
    // than a file part's headers, so header lines and boundaries are split over many reads; at
    // 65536 several small parts share one.
    for (size_t chunk : {size_t{1} << 16, size_t{4096}, size_t{1000}, size_t{77}}) {
        SCOPED_TRACE(chunk);
        upload = std::make_shared<TolvaUpload>();
        Prepare(Body({Field("SUBJECT", "Re: caf\xC3\xA9"), Field("BODY", "two\r\nlines"), Field("NOTIFY", "ON"),
                      FilePart("FILENAME", "report.pdf", content, "application/pdf"), Field("ID_FORUM", "3"),
                      Field("ID_FORUM", "4")}),
                chunk);
        ASSERT_EQ(UploadLabel(), 0);
        EXPECT_EQ(upload->FormItem("subject"), "Re: caf\xC3\xA9");
        EXPECT_EQ(upload->FormItem("BODY"), "two\r\nlines");
        // A field posted more than once is joined with a comma and a space, in the order sent.
        EXPECT_EQ(upload->FormItem("ID_FORUM"), "3, 4");
        // The typed surface tells an absent field from an empty one; the script's Item gives an
        // empty string for it.
        EXPECT_EQ(upload->FormItem("MISSING"), std::nullopt);
        const auto file = upload->File("filename");
        EXPECT_FALSE(file->IsMissing());
        EXPECT_EQ(file->FileName(), "report.pdf");
        EXPECT_EQ(file->Size(), 300000);
        EXPECT_EQ(file->ContentType(), "application/pdf");
        EXPECT_EQ(file->TypeMime(), "application/pdf");
        const std::string saved = target / ("copy" + std::to_string(chunk) + ".pdf");
        file->SaveAs(saved);
        EXPECT_EQ(ReadFile(saved), content);
        // Still one after SaveAs, so saving copies the spooled file and does not move it. The
        // count is one on every pass because the file of the pass before has been released by
        // then.
        EXPECT_EQ(spool.Count(), 1u);  // the spooled copy, until the component goes
        upload.reset();
        // The file shares ownership of its data and stays usable once the component has gone.
        EXPECT_EQ(file->Size(), 300000);
    }
}

TEST_F(UploadReaderTest, SpoolIsRemovedWithTheLastHolder) {
    Prepare(Body({FilePart("FILENAME", "a.txt", "abc")}));
    ASSERT_EQ(UploadLabel(), 0);
    std::shared_ptr<PostedFile> file = upload->File("FILENAME");
    upload.reset();
    // The component is gone but file still holds the data, so the spooled copy has to stay; it
    // goes when the last pointer is released below.
    EXPECT_EQ(spool.Count(), 1u);
    file.reset();
    EXPECT_EQ(spool.Count(), 0u);
}

TEST_F(UploadReaderTest, EmptyFileFieldIsMissing) {
    // Browsers send a file input with nothing chosen as a part with an empty file name and no
    // content. That is a normal post and has to pass.
    Prepare(Body({Field("DESCRIPTION", "link only"), FilePart("FILENAME", "", ""), Field("HREF", "http://x/")}));
    ASSERT_EQ(UploadLabel(), 0);
    const auto file = upload->File("FILENAME");
    EXPECT_TRUE(file->IsMissing());
    EXPECT_EQ(file->Size(), 0);
    EXPECT_EQ(file->FileName(), "");
    EXPECT_EQ(file->TypeMime(), "");
    // No spool file is created for a part without a name, not even an empty one.
    EXPECT_EQ(spool.Count(), 0u);
    EXPECT_TRUE(upload->File("NOT_POSTED")->IsMissing());
    try {
        file->SaveAs(target / "x");
        ADD_FAILURE() << "saved a missing file";
    } catch (const ComError& e) {
        EXPECT_EQ(UploadLabelOf(e.Number()), kLabelCannotSave);
    }
    // The refusal comes before the target is opened, so no empty file is left under that name.
    EXPECT_EQ(target.Count(), 0u);
}

TEST_F(UploadReaderTest, ZeroByteFileWithANameIsNotMissing) {
    Prepare(Body({FilePart("FILENAME", "empty.txt", "")}));
    ASSERT_EQ(UploadLabel(), 0);
    // The name decides, not the size: a file with a name and no bytes was really sent.
    EXPECT_FALSE(upload->File("FILENAME")->IsMissing());
    EXPECT_EQ(upload->File("FILENAME")->Size(), 0);
}

struct NameCase {
    const char* sent;     // the filename parameter as it stands in the header
    const char* stored;   // nullptr: refused
    int32_t label;
};

TEST_F(UploadReaderTest, ClientNamesTable) {
    // The folder is cut off and escapes are decoded first; what remains has to be usable as a file
    // name. So "a/.." fails as "..", "dir/" as an empty name and "C:x" for its colon, while a
    // decoded quote passes. A line break, even one sent as %0A, and bytes that are not valid UTF-8
    // are refused as well.
    const NameCase cases[] = {
        {"..\\a", "a", 0},
        {"/etc/x", "x", 0},
        {"C:\\x", "x", 0},
        {"C:\\My Documents\\plan v2.doc", "plan v2.doc", 0},
        {"say \\\"hi\\\".txt", "say \"hi\".txt", 0},
        {"q%22uote.txt", "q\"uote.txt", 0},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt", 0},
        {"a/..", nullptr, kLabelCannotSave},
        {"dir/", nullptr, kLabelCannotSave},
        {"C:x", nullptr, kLabelCannotSave},
        {"line%0Abreak.txt", nullptr, kLabelCannotSave},
        {"bad\xFFutf8.txt", nullptr, kLabelCannotSave},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.sent);
        upload = std::make_shared<TolvaUpload>();
        // Field A comes ahead of the file, so it has been read by the time the name is refused;
        // that is what lets the check below prove that earlier fields are dropped too. The header
        // is written out by hand to let the escapes in sent through unchanged.
        Prepare(Body({Field("A", "1"),
                      {std::string("Content-Disposition: form-data; name=\"FILENAME\"; filename=\"") + c.sent + "\"\r\n",
                       "data"}}));
        ASSERT_EQ(UploadLabel(), c.label);
        if (c.stored) {
            EXPECT_EQ(upload->File("FILENAME")->FileName(), c.stored);
        } else {
            EXPECT_EQ(upload->FormItem("A"), std::nullopt);  // nothing kept
            EXPECT_EQ(spool.Count(), 0u);
        }
    }
}

TEST_F(UploadReaderTest, ExtendedNameWins) {
    Prepare(Body({{"Content-Disposition: form-data; name=\"FILENAME\"; filename=\"fallback.txt\"; "
                   "filename*=UTF-8''%E2%82%AC%20rate.txt\r\n",
                   "x"}}));
    ASSERT_EQ(UploadLabel(), 0);
    EXPECT_EQ(upload->File("FILENAME")->FileName(), "\xE2\x82\xAC rate.txt");
}

TEST_F(UploadReaderTest, MalformedPostsKeepNothing) {
    // The file is large enough for the cut at 150000 to fall inside its data, after part of it has
    // been read.
    const std::string good = Body({Field("SUBJECT", "s"), FilePart("FILENAME", "a.txt", std::string(200000, 'a'))});
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 4), "multipart/form-data; boundary=" + kBoundary},   // no final boundary
        {good.substr(0, 150000), "multipart/form-data; boundary=" + kBoundary},            // cut off inside the file
        {good, "multipart/form-data; boundary=other"},                                     // wrong boundary
        {good, "multipart/form-data"},                                                     // no boundary
        {"SUBJECT=s", "application/x-www-form-urlencoded"},                                // not multipart
        {"", "multipart/form-data; boundary=" + kBoundary},                                // no body
        {"--" + kBoundary + "\r\nX: " + std::string(20000, 'h') + "\r\n\r\nv\r\n--" + kBoundary + "--",
         "multipart/form-data; boundary=" + kBoundary},                                    // huge header line
    };
    for (const auto& [body, type] : cases) {
        SCOPED_TRACE(type + " / " + body.substr(0, 60));
        upload = std::make_shared<TolvaUpload>();
        Prepare(body, 8192, type);
        // All of these give one general label, whether the fault lies in the content type, the
        // boundary or the body.
        EXPECT_EQ(UploadLabel(), kLabelUploadFailed);
        EXPECT_EQ(upload->FormItem("SUBJECT"), std::nullopt);
        EXPECT_TRUE(upload->File("FILENAME")->IsMissing());
        // A file that was partly spooled when the body broke off has to be removed, not just left
        // out of the results.
        EXPECT_EQ(spool.Count(), 0u);
    }
}

TEST_F(UploadReaderTest, BodyBeyondTheLimitIsRefusedBeforeItIsRead) {
    upload->SetMaxTextBytes(1000);
    upload->SetMaxFileSize(10000);
    // The content alone equals the file limit, the text limit and the framing allowance together;
    // the part's headers and boundaries then push the body past the sum.
    Prepare(Body({FilePart("FILENAME", "big.bin", std::string(10000 + 1000 + kFramingAllowance, 'b'))}));
    EXPECT_EQ(UploadLabel(), kLabelFileTooLarge);
    // Nothing was pulled, so the refusal rests on the length the request states and costs no
    // reading.
    EXPECT_EQ(source->pulled, 0u);
    EXPECT_EQ(spool.Count(), 0u);
}

TEST_F(UploadReaderTest, FileBeyondTheLimitIsRefusedWhileReading) {
    // Set at a quarter of the 400000 bytes sent, so there is plenty left unread if the reader
    // stops in time.
    upload->SetMaxFileSize(100000);
    // Within the early allowance, so the limit can only be seen in the stream.
    Prepare(Body({Field("SUBJECT", "s"), FilePart("FILENAME", "big.bin", std::string(400000, 'b')),
                  Field("AFTER", "x")}),
            4096);
    EXPECT_EQ(UploadLabel(), kLabelFileTooLarge);
    // At most one 64 KiB read beyond the limit.
    EXPECT_LT(source->pulled, 100000u + 65536u + 1024u);
    EXPECT_EQ(spool.Count(), 0u);
    // The field had been read in full before the file grew too large, yet it isn't kept: a refused
    // post leaves no partial result.
    EXPECT_EQ(upload->FormItem("SUBJECT"), std::nullopt);
}

TEST_F(UploadReaderTest, FileSizeLimitEdges) {
    // The file has 1000 bytes and the limit is inclusive: 1000 passes and 999 does not. Zero is a
    // real limit that refuses any content, while -1 stands for no limit.
    const std::pair<int32_t, int32_t> cases[] = {{1000, 0}, {999, kLabelFileTooLarge}, {0, kLabelFileTooLarge}, {-1, 0}};
    for (const auto& [limit, label] : cases) {
        SCOPED_TRACE(limit);
        upload = std::make_shared<TolvaUpload>();
        upload->SetMaxFileSize(limit);
        Prepare(Body({FilePart("FILENAME", "a.bin", std::string(1000, 'z')), FilePart("OTHER", "", "")}), 333);
        EXPECT_EQ(UploadLabel(), label);
    }
    upload = std::make_shared<TolvaUpload>();
    upload->SetMaxFileSize(0);
    // Under a limit of zero a post without file content still passes: the empty file field has no
    // bytes to count, and text is measured against its own bound.
    Prepare(Body({FilePart("FILENAME", "", ""), Field("A", "text is not a file")}));
    EXPECT_EQ(UploadLabel(), 0);
}

TEST_F(UploadReaderTest, TextBeyondItsBoundIsRefused) {
    upload->SetMaxTextBytes(5000);
    Prepare(Body({Field("BODY", std::string(6000, 't'))}), 1024);
    // Too much text carries the same label as a file that is too large, so the page needs just one
    // size message.
    EXPECT_EQ(UploadLabel(), kLabelFileTooLarge);
    upload = std::make_shared<TolvaUpload>();
    upload->SetMaxTextBytes(5000);
    Prepare(Body({Field("BODY", std::string(4000, 't'))}), 1024);
    EXPECT_EQ(UploadLabel(), 0);
}

TEST_F(UploadReaderTest, FileListsTable) {
    struct ListCase {
        const char* allowed;
        const char* denied;
        const char* name;
        int32_t label;
    };
    // A type missing from the allowed list and a type on the denied list have different labels,
    // and the denied one wins when "bat" is on both. In the last row the folder is called dir.pdf;
    // it is cut off before the judging, so the type is exe and not pdf.
    const ListCase cases[] = {
        {"", "", "a.exe", 0},
        {"pdf;txt", "", "a.TXT", 0},
        {"pdf;txt", "", "a.exe", kLabelFileNotAllowed},
        {"", "*.exe, *.bat", "run.bat", kLabelFileRefused},
        {"bat", "bat", "run.bat", kLabelFileRefused},
        {"pdf", "", "C:\\dir.pdf\\a.exe", kLabelFileNotAllowed},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        upload = std::make_shared<TolvaUpload>();
        upload->SetAllowedFilesList(c.allowed);
        upload->SetDeniedFilesList(c.denied);
        source = std::make_shared<BodySource>();
        Prepare(Body({FilePart("FILENAME", c.name, std::string(100000, 'f'))}), 4096);
        EXPECT_EQ(UploadLabel(), c.label);
        // The name is judged before the file's bytes are read.
        if (c.label != 0) {
            // The body holds more than 100000 bytes, so having pulled 64 KiB or less shows that
            // the refusal came without reading the file to its end.
            EXPECT_LE(source->pulled, 65536u);
        }
    }
    // An empty file field is not judged by the lists.
    upload = std::make_shared<TolvaUpload>();
    upload->SetAllowedFilesList("pdf");
    Prepare(Body({FilePart("FILENAME", "", "")}));
    EXPECT_EQ(UploadLabel(), 0);
}

TEST_F(UploadReaderTest, FirstFileOfAFieldIsKept) {
    // The empty part does not take the field's place, so one.txt, the first part with a name, is
    // kept and two.txt is dropped. The sizes differ on purpose: 1 and not 2 shows that the content
    // is the first file's as well.
    Prepare(Body({FilePart("FILENAME", "", ""), FilePart("FILENAME", "one.txt", "1"), FilePart("FILENAME", "two.txt", "22"),
                  FilePart("OTHER", "o.txt", "o")}));
    ASSERT_EQ(UploadLabel(), 0);
    EXPECT_EQ(upload->File("FILENAME")->FileName(), "one.txt");
    EXPECT_EQ(upload->File("FILENAME")->Size(), 1);
    EXPECT_EQ(upload->File("other")->FileName(), "o.txt");
    // One each for one.txt and o.txt; the dropped two.txt must leave nothing in the spool.
    EXPECT_EQ(spool.Count(), 2u);
}

TEST_F(UploadReaderTest, SecondUploadCallKeepsTheFirstResult) {
    Prepare(Body({Field("A", "1")}));
    ASSERT_EQ(UploadLabel(), 0);
    // A repeated call succeeds and changes nothing, so code that calls Upload twice for one page
    // still finds its fields.
    ASSERT_EQ(UploadLabel(), 0);
    EXPECT_EQ(upload->FormItem("A"), "1");
}

TEST_F(UploadReaderTest, SaveAsIsExclusive) {
    Prepare(Body({FilePart("FILENAME", "a.txt", "new content")}));
    ASSERT_EQ(UploadLabel(), 0);
    const auto file = upload->File("FILENAME");
    WriteFile(target / "taken.txt", "old content");
    struct SaveCase {
        std::string path;
        int32_t label;
    };
    // The order matters: the first row creates fresh.txt and the second has to find it there. One
    // file object serves every row, so a refused save must not spoil it for the next. A missing
    // folder and an empty path have labels of their own; a name that is taken or unusable shares
    // kLabelCannotSave.
    const SaveCase cases[] = {
        {target / "fresh.txt", 0},
        {target / "fresh.txt", kLabelCannotSave},        // the second save of the same name
        {target / "taken.txt", kLabelCannotSave},        // never replaces another file
        {target.Path(), kLabelCannotSave},               // a folder's place: "taken" by the folder
        {target / "no-such-folder/a.txt", kLabelFolderInvalid},
        {target / "bad:name.txt", kLabelCannotSave},
        {target / "..", kLabelCannotSave},
        {"", kLabelNoTargetFile},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t label = 0;
        try {
            file->SaveAs(c.path);
        } catch (const ComError& e) {
            label = UploadLabelOf(e.Number());
        }
        EXPECT_EQ(label, c.label);
    }
    // Read after the loop, so it also shows that the refused second save did not empty or cut
    // short the first copy.
    EXPECT_EQ(ReadFile(target / "fresh.txt"), "new content");
    EXPECT_EQ(ReadFile(target / "taken.txt"), "old content");
    // Backslashes are folder separators.
    std::string windowsStyle = target.Path() + "\\win.txt";
    file->SaveAs(windowsStyle);
    EXPECT_EQ(ReadFile(target / "win.txt"), "new content");
    // A link in the name's place is not followed.
    std::filesystem::create_symlink(target / "elsewhere.txt", target / "link.txt");
    // The link's target doesn't exist, so a test for existence that follows links would call the
    // name free, and opening it for writing would create elsewhere.txt. The name itself has to
    // count as taken.
    EXPECT_THROW(file->SaveAs(target / "link.txt"), ComError);
    EXPECT_FALSE(std::filesystem::exists(target / "elsewhere.txt"));
}

// A post past the server's own body limit reaches the page without its body,
// marked by the server; it is refused as a file over the limit is, whatever
// the component's own limit, so the forms give their size alert.
TEST_F(UploadReaderTest, PostPastTheServersLimitIsRefusedAsTooLarge) {
    struct Case { std::string name; std::string mark; int32_t label; };
    const Case cases[] = {
        {"marked by the server", "1", kLabelFileTooLarge},
        {"not marked", "", kLabelUploadFailed},
    };
    for (const Case& c : cases) {
        // Built directly and not through MakeRequest, because the request must arrive as a form
        // post that has no body.
        Request::Init init;
        init.method = "POST";
        init.contentType = "multipart/form-data; boundary=" + kBoundary;
        // Without a mark the variable is left out altogether, so the second case is an ordinary
        // post with an empty body and gets the general label.
        if (!c.mark.empty()) init.serverVariables["BODY_OVER_LIMIT"] = c.mark;
        auto request = std::make_shared<Request>(std::move(init));
        auto context = std::make_shared<ScriptingContext>(request, std::make_shared<Response>(),
                                                          std::make_shared<Server>(Server::Init{"/srv/web", {}}));
        auto fresh = std::make_shared<TolvaUpload>();
        fresh->OnStartPage(context);
        fresh->SetSpoolFolder(spool.Path());
        // With the component's own limit switched off, the size label can come from the server's
        // mark alone.
        fresh->SetMaxFileSize(-1);
        int32_t label = 0;
        try {
            fresh->Upload();
        } catch (const ComError& e) {
            label = UploadLabelOf(e.Number());
        }
        EXPECT_EQ(label, c.label) << c.name;
        EXPECT_EQ(spool.Count(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace tolva
