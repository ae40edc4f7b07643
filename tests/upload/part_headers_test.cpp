// Content-Disposition and Content-Type as browsers and other clients send
// them, the boundary of a post, RFC 5987 names and the folder-free name.
#include <gtest/gtest.h>

#include "upload/part_headers.h"
#include "upload/posted_file.h"

namespace tolva {
namespace {

// Feeds single header lines to PartHeaders and compares the fields it fills in, then checks two
// free functions: MultipartBoundary, which takes the boundary out of a request's content type, and
// ClientFileBaseName, which cuts the folder off a client's file name. Each table row is
// independent, with a fresh PartHeaders where one is needed. Absence and emptiness are kept apart
// throughout: nullptr in a table means the value must be unset, while "" means it was sent empty.
struct DispositionCase {
    const char* line;
    const char* name;      // nullptr: no name
    const char* filename;  // nullptr: not a file part
};

TEST(PartHeaders, DispositionTable) {
    // Browsers escape a quote or line break in a file name as %22, %0D or %0A but leave a percent
    // sign alone, so just those are decoded and 100%25.txt stays as sent. The extended filename*
    // replaces the plain one when it can be decoded: the Latin-1 byte E9 becomes C3 A9 in UTF-8.
    // With an unsupported charset (KOI8-R) or a broken escape (%G1) the plain name stands. A
    // quoted value that is never closed runs to the end of the line.
    const DispositionCase cases[] = {
        {"Content-Disposition: form-data; name=\"SUBJECT\"", "SUBJECT", nullptr},
        {"content-disposition:form-data;name=BODY", "BODY", nullptr},
        {"Content-Disposition: form-data; name=\"FILENAME\"; filename=\"a.txt\"", "FILENAME", "a.txt"},
        {"Content-Disposition: form-data; name=\"FILENAME\"; filename=\"\"", "FILENAME", ""},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"C:\\docs\\a.txt\"", "f", "C:\\docs\\a.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"say \\\"hi\\\".txt\"", "f", "say \"hi\".txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"back\\\\slash\"", "f", "back\\slash"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"q%22uote.txt\"", "f", "q\"uote.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"100%25.txt\"", "f", "100%25.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"line%0Abreak\"", "f", "line\nbreak"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"semi;colon.txt\"", "f", "semi;colon.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"r\xC3\xA9sum\xC3\xA9.pdf\"", "f", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"euro.txt\"; filename*=UTF-8''%E2%82%AC.txt", "f",
         "\xE2\x82\xAC.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename*=iso-8859-1'en'%E9t%E9.txt", "f", "\xC3\xA9t\xC3\xA9.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"plain.txt\"; filename*=KOI8-R''%C1", "f", "plain.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"plain.txt\"; filename*=UTF-8''%G1", "f", "plain.txt"},
        {"Content-Disposition: form-data; name=\"unterminated", "unterminated", nullptr},
        {"Content-Disposition: form-data", nullptr, nullptr},
    };
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE(c.line);
        PartHeaders headers;
        headers.AddLine(c.line);
        EXPECT_TRUE(headers.hasDisposition);
        EXPECT_EQ(headers.disposition, "form-data");
        // Has to be an ASSERT: if name were unset where one is expected, the dereference below
        // would be undefined.
        ASSERT_EQ(headers.name.has_value(), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(*headers.name, c.name);
        }
        ASSERT_EQ(headers.filename.has_value(), c.filename != nullptr);
        if (c.filename) {
            EXPECT_EQ(*headers.filename, c.filename);
        }
    }
}

TEST(PartHeaders, ContentTypeAndOtherHeaders) {
    PartHeaders headers;
    // Blanks around the value are trimmed on both sides.
    headers.AddLine("Content-Type:   image/png  ");
    headers.AddLine("X-Other: ignored");
    // A line without a colon is passed over without an exception, and the content type read before
    // it stays.
    headers.AddLine("no colon here");
    EXPECT_EQ(headers.contentType, "image/png");
    EXPECT_FALSE(headers.hasDisposition);
}

TEST(PartHeaders, BoundaryTable) {
    // The type is compared without regard to case and has to be form-data; multipart/mixed gives
    // nothing even with a boundary. Quotes allow a space or semicolon inside the value. An empty
    // boundary, or one holding a carriage return, counts as none, since it could not mark a line
    // of the body.
    const std::pair<const char*, const char*> cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
        {"multipart/form-data; charset=utf-8; boundary=----x", "----x"},
        {"multipart/form-data; boundary=", nullptr},
        {"multipart/form-data", nullptr},
        {"multipart/mixed; boundary=abc", nullptr},
        {"application/x-www-form-urlencoded", nullptr},
        {"", nullptr},
        {"multipart/form-data; boundary=\"a\rb\"", nullptr},
    };
    for (const auto& [type, boundary] : cases) {
        SCOPED_TRACE(type);
        const std::optional<std::string> got = MultipartBoundary(type);
        ASSERT_EQ(got.has_value(), boundary != nullptr);
        if (boundary) {
            EXPECT_EQ(*got, boundary);
        }
    }
    // An overlong boundary is refused outright and not cut to length, because a shortened one
    // would never match the body.
    EXPECT_FALSE(MultipartBoundary("multipart/form-data; boundary=" + std::string(201, 'x')));
}

TEST(PartHeaders, ClientNameLosesItsFolder) {
    // The cut is made after the last slash or backslash, whichever system the client runs on. What
    // remains is not judged here: "dir/" leaves an empty name, "a/.." leaves "..", and "C:x" has
    // no separator and stays whole. The upload refuses those three later, as ClientNamesTable in
    // the reader's tests shows.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "a.txt"},
        {"..\\a", "a"},
        {"/etc/x", "x"},
        {"C:\\x", "x"},
        {"C:\\Documents and Settings\\ann\\report.doc", "report.doc"},
        {"../../etc/passwd", "passwd"},
        {"dir/", ""},
        {"a/..", ".."},
        {"C:x", "C:x"},
    };
    for (const auto& [client, base] : cases) EXPECT_EQ(ClientFileBaseName(client), base) << client;
}

}  // namespace
}  // namespace tolva
