/*
 * Checks when a response sends its status, headers and data, and what it refuses to send. Wire
 * stands at the receiving end: its sink notes what arrives and can act as a client that leaves.
 * Until End or BeginStream everything is held back and can still be changed; after that the status
 * is fixed and writes go straight to the sink.
 */
#include <gtest/gtest.h>

#include "platform/web/web.h"

namespace tolva {
namespace {

struct Wire {
    std::string status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string data;
    int begins = 0;
    size_t acceptChunks = SIZE_MAX;  // chunks taken before the client goes away

    // Both functions capture this, so the Wire must stay in place and outlive the Response; the
    // tests declare it first for that reason. The first takes status and headers, the second
    // returns false for a chunk it no longer accepts.
    Response::Sink Sink() {
        return Response::Sink{
            [this](const std::string& s, const std::vector<std::pair<std::string, std::string>>& h) {
                status = s;
                headers = h;
                ++begins;
            },
            [this](std::string_view chunk) {
                if (acceptChunks == 0) return false;
                --acceptChunks;
                data.append(chunk);
                return true;
            }};
    }
};

TEST(ResponseTest, BufferedAnswerGoesOutAtTheEnd) {
    Wire wire;
    Response response(wire.Sink());
    EXPECT_EQ(response.ContentType(), "text/html; charset=utf-8");
    EXPECT_EQ(response.Status(), "200 OK");
    response.Write("dropped");
    response.Clear();
    std::vector<Variant> args{Variant("<p>")};
    response.Call("Write", args);
    // Writing Null adds nothing, so the data below is still just "<p>".
    args = {Variant::Null()};
    response.Call("Write", args);
    response.Put("Status", Variant("401 Unauthorized"));
    args = {Variant("WWW-Authenticate"), Variant("Basic realm=\"x\"")};
    response.Call("AddHeader", args);
    EXPECT_EQ(wire.begins, 0);
    response.End();
    // A second End must send nothing: begins stays 1 and the data isn't doubled.
    response.End();
    EXPECT_EQ(wire.begins, 1);
    EXPECT_EQ(wire.status, "401 Unauthorized");
    EXPECT_EQ(wire.data, "<p>");
    ASSERT_EQ(wire.headers.size(), 2u);
    EXPECT_EQ(wire.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
    EXPECT_EQ(wire.headers[1].first, "WWW-Authenticate");
}

TEST(ResponseTest, StreamingWritesStraightThroughAndSurvivesAGoneClient) {
    Wire wire;
    // The buffered "head" uses up the first chunk when streaming begins and "a\0b" the second, so
    // "lost" is the first one refused.
    wire.acceptChunks = 2;
    Response response(wire.Sink());
    response.SetContentType("application/x-msdownload");
    response.Write("head");
    response.BeginStream();
    EXPECT_TRUE(response.IsStreaming());
    EXPECT_EQ(wire.begins, 1);
    EXPECT_EQ(wire.headers[0].second, "application/x-msdownload");
    EXPECT_EQ(wire.data, "head");
    // The explicit length keeps the zero byte, where a plain literal would end after "a".
    response.BinaryWrite(std::string("a\0b", 3));
    EXPECT_EQ(wire.data, std::string("heada\0b", 7));
    EXPECT_TRUE(response.IsClientConnected());
    response.BinaryWrite("lost");
    EXPECT_FALSE(response.IsClientConnected());
    // The sink would accept data again, so "after" staying out shows that the response itself
    // remembers the lost client.
    wire.acceptChunks = 10;
    response.BinaryWrite("after");  // dropped without an error, the handler runs on
    EXPECT_EQ(wire.data, std::string("heada\0b", 7));
    EXPECT_THROW(response.SetStatus("500 Internal Server Error"), ComError);
    response.End();
    EXPECT_EQ(wire.begins, 1);
}

TEST(ResponseTest, HeadersThatWouldSplitTheAnswerAreRefused) {
    Response response;
    const struct { const char* name; const char* value; } bad[] = {
        {"X-A", "1\r\nSet-Cookie: x=1"},
        {"X-B", "1\nx"},
        {"Bad Name", "1"},
        {"", "1"},
        {"X:C", "1"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(response.AddHeader(c.name, c.value), ComError);
    }
    // The code must have three digits and not start with 0, and no line break may follow it. The
    // reason text is optional, as the bare "404" further down shows.
    for (const char* status : {"OK", "20 x", "200 OK\r\nX: y", "2000 x", "099 x"}) {
        SCOPED_TRACE(status);
        EXPECT_THROW(response.SetStatus(status), ComError);
    }
    EXPECT_THROW(response.SetContentType("text/html\r\nX: y"), ComError);
    // A refused header or content type must leave nothing behind in the list.
    EXPECT_TRUE(response.Headers().empty());
    response.SetStatus("404");
    response.AddHeader("Content-Disposition", "attachment; filename=\"a b.txt\"");
    EXPECT_EQ(response.Headers().size(), 1u);
}

}  // namespace
}  // namespace tolva
