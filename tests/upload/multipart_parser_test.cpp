// The streaming parser on its own: every way of splitting a body gives the
// same parts, and the malformed bodies are refused.
#include <gtest/gtest.h>

#include "tests/upload/upload_test_util.h"
#include "upload/multipart_parser.h"

namespace tolva {
namespace {

using namespace testing_upload;

// Writes what the parser reports as one text: "[name|filename|type]content;".
class Transcript : public MultipartParser::Handler {
public:
    std::string text;
    void OnPartBegin(const PartHeaders& h) override {
        text += "[" + h.name.value_or("-") + "|" + h.filename.value_or("-") + "|" + h.contentType + "]";
    }
    void OnPartData(std::string_view bytes) override {
        EXPECT_FALSE(bytes.empty());
        text.append(bytes);
    }
    void OnPartEnd() override { text += ";"; }
};

std::string ParseInPieces(const std::string& body, const std::vector<size_t>& cuts,
                          const std::string& boundary = kBoundary) {
    Transcript transcript;
    MultipartParser parser(boundary, transcript);
    size_t from = 0;
    for (size_t cut : cuts) {
        parser.Feed(std::string_view(body).substr(from, cut - from));
        from = cut;
    }
    parser.Feed(std::string_view(body).substr(from));
    parser.Finish();
    return transcript.text;
}

const std::string kSmallBody = "preamble text\r\n" +
                               Body({Field("SUBJECT", "Hello"), Field("EMPTY", ""),
                                     FilePart("FILENAME", "a.txt", "line1\r\n--not-the-boundary\r\n\r\n-"),
                                     Field("BODY", "x\r\n--" + kBoundary.substr(0, 10))}) +
                               "epilogue is ignored";
const std::string kSmallExpected = "[SUBJECT|-|]Hello;[EMPTY|-|];[FILENAME|a.txt|application/octet-stream]line1\r\n"
                                   "--not-the-boundary\r\n\r\n-;[BODY|-|]x\r\n--" + kBoundary.substr(0, 10) + ";";

TEST(MultipartParser, SameResultWhereverTheBodyIsSplit) {
    EXPECT_EQ(ParseInPieces(kSmallBody, {}), kSmallExpected);
    for (size_t cut = 0; cut <= kSmallBody.size(); ++cut)
        ASSERT_EQ(ParseInPieces(kSmallBody, {cut}), kSmallExpected) << "split at " << cut;
    for (size_t a = 0; a <= kSmallBody.size(); a += 7)
        for (size_t b = a; b <= kSmallBody.size(); b += 5) ASSERT_EQ(ParseInPieces(kSmallBody, {a, b}), kSmallExpected);
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < kSmallBody.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(ParseInPieces(kSmallBody, everyByte), kSmallExpected);
}

TEST(MultipartParser, BodyShapes) {
    const std::string b = kBoundary;
    const std::pair<std::string, std::string> cases[] = {
        // no preamble, first boundary at the very start
        {"--" + b + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" + b + "--", "[a|-|]1;"},
        // transport padding after the boundaries
        {"--" + b + " \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" + b + "--  \r\n", "[a|-|]1;"},
        // a part without headers
        {"--" + b + "\r\n\r\norphan\r\n--" + b + "--\r\n", "[-|-|]orphan;"},
        // folded header line
        {"--" + b + "\r\nContent-Disposition: form-data;\r\n name=\"folded\"\r\n\r\nv\r\n--" + b + "--\r\n",
         "[folded|-|]v;"},
        // no parts at all
        {"--" + b + "--\r\n", ""},
        // LF-only lines are content, not boundaries
        {"--" + b + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\n--" + b + "\n\r\n--" + b + "--",
         "[a|-|]1\n--" + b + "\n;"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(ParseInPieces(body, {}), expected) << body;
}

TEST(MultipartParser, MalformedBodiesAreRefused) {
    const std::string b = kBoundary;
    const std::string part = "--" + b + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1";
    const std::string cases[] = {
        "",                                          // empty body
        "no boundary at all",                        // never opens
        part,                                        // missing final boundary
        part + "\r\n--" + b,                         // boundary without "--" or line end
        part + "\r\n--" + b + "-",                   // half a closing mark
        part + "\r\n--" + b + "X\r\n",               // boundary followed by other text
        "--" + b + "\r\nContent-Disposition: form-data; name=a",  // ends inside headers
    };
    for (const std::string& body : cases) {
        Transcript transcript;
        MultipartParser parser(b, transcript);
        EXPECT_THROW(
            {
                parser.Feed(body);
                parser.Finish();
            },
            MalformedBody)
            << body;
    }
}

TEST(MultipartParser, HeaderAndPartBounds) {
    const std::string b = kBoundary;
    MultipartParser::Limits limits;
    limits.maxHeaderBytes = 1024;
    limits.maxParts = 3;
    {
        // One header line longer than the bound, fed in small pieces: refused
        // before the line ever ends.
        Transcript transcript;
        MultipartParser parser(b, transcript, limits);
        parser.Feed("--" + b + "\r\nX-Long: ");
        const std::string piece(100, 'x');
        EXPECT_THROW(
            for (int i = 0; i < 100; ++i) parser.Feed(piece), MalformedBody);
    }
    {
        // Many short header lines that together pass the bound.
        Transcript transcript;
        MultipartParser parser(b, transcript, limits);
        std::string body = "--" + b + "\r\n";
        for (int i = 0; i < 100; ++i) body += "X-H: 123456789012345\r\n";
        EXPECT_THROW(parser.Feed(body), MalformedBody);
    }
    {
        std::string body;
        for (int i = 0; i < 4; ++i) body += "--" + b + "\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n";
        body += "--" + b + "--\r\n";
        Transcript transcript;
        MultipartParser parser(b, transcript, limits);
        EXPECT_THROW(parser.Feed(body), MalformedBody);
    }
}

TEST(MultipartParser, EpilogueIsNotKept) {
    Transcript transcript;
    MultipartParser parser(kBoundary, transcript);
    parser.Feed(Body({Field("a", "1")}));
    EXPECT_TRUE(parser.Done());
    parser.Feed(std::string(1 << 20, 'e'));
    parser.Finish();
    EXPECT_EQ(transcript.text, "[a|-|]1;");
}

}  // namespace
}  // namespace tolva
