/*
 * Checks how a request answers from its query string, form body and server variables, and which
 * call gets to consume the body. Requests are filled through Request::Init and asked both by
 * direct methods and by name through Call, CallDefault and Get. The body can be read only once, so
 * the order of Form and BinaryRead decides what each of them returns, and a byte counter shows
 * whether reading has begun.
 */
#include <gtest/gtest.h>

#include "platform/web/web.h"

namespace tolva {
namespace {

// A body handed out in pieces no larger than the step, as a socket would.
BodyReader ChunkedBody(std::string text, size_t step, size_t* pulled = nullptr) {
    // The remaining text sits behind a shared pointer, so copies of the reader go on from the same
    // place instead of starting over. Once it is used up, each pull returns 0. A counter passed as
    // pulled must outlive the reader.
    auto rest = std::make_shared<std::string>(std::move(text));
    return [rest, step, pulled](char* buffer, size_t max) {
        const size_t n = std::min({max, step, rest->size()});
        rest->copy(buffer, n);
        rest->erase(0, n);
        if (pulled) *pulled += n;
        return n;
    };
}

Request MakeRequest(std::string query, std::string contentType = {}, std::string body = {}) {
    Request::Init init;
    init.method = body.empty() ? "GET" : "POST";
    init.queryString = std::move(query);
    init.contentType = std::move(contentType);
    // The size has to be taken before the move below gives the text away. Steps of 7 cut through
    // names and values: the 40-byte form in FieldRules takes at least six pulls.
    init.contentLength = static_cast<int64_t>(body.size());
    if (!body.empty()) init.body = ChunkedBody(std::move(body), 7);
    return Request(std::move(init));
}

TEST(RequestTest, FieldRules) {
    // The id=9 of the form stays out of the joined "1, 2", because a name found in the query
    // string is not looked up further. In bad, %zz is no hex pair and %4 is cut short, so both
    // stay as written.
    Request request = MakeRequest("QUERY=SET_ROOM&EMPTY=&NOVALUE&id=1&ID=2&name=a%20b+c%C3%A9&bad=%zz%4",
                                  "application/x-www-form-urlencoded; charset=UTF-8",
                                  "QUERY=FROM_FORM&SUBJECT=Hello+world&id=9");
    const struct { const char* name; std::optional<std::string> expected; } cases[] = {
        {"QUERY", "SET_ROOM"},               // query string before the form
        {"query", "SET_ROOM"},               // names without regard to case
        {"EMPTY", ""},                       // present and empty
        {"NOVALUE", ""},
        {"MISSING", std::nullopt},           // absent
        {"id", "1, 2"},                      // repeated fields joined
        {"name", "a b c\xC3\xA9"},
        {"bad", "%zz%4"},
        {"SUBJECT", "Hello world"},          // found in the form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request.Item(c.name), c.expected);
    }
    EXPECT_EQ(request.Form("QUERY"), "FROM_FORM");
    EXPECT_EQ(request.QueryString("SUBJECT"), std::nullopt);
    std::vector<Variant> args{Variant("missing")};
    // Through the automation call an absent field is Empty, while a field present without a value
    // is an empty string; callers can tell them apart.
    EXPECT_TRUE(request.CallDefault(args).IsEmpty());
    args = {Variant("EMPTY")};
    EXPECT_EQ(request.CallDefault(args), Variant(""));
    args = {Variant("subject")};
    EXPECT_EQ(request.Call("Form", args), Variant("Hello world"));
}

TEST(RequestTest, ServerVariablesAndDerivedOnes) {
    Request::Init init;
    init.method = "POST";
    init.queryString = "a=1";
    init.contentType = "text/plain";
    // No body reader is set, so CONTENT_LENGTH and TotalBytes are answered from this declared
    // length alone.
    init.contentLength = 42;
    init.serverVariables = {{"script_name", "/forum"}, {"REMOTE_USER", "ann"}};
    Request request(std::move(init));
    EXPECT_EQ(request.ServerVariables("SCRIPT_NAME"), "/forum");
    EXPECT_EQ(request.ServerVariables("remote_user"), "ann");
    EXPECT_EQ(request.ServerVariables("REQUEST_METHOD"), "POST");
    EXPECT_EQ(request.ServerVariables("QUERY_STRING"), "a=1");
    EXPECT_EQ(request.ServerVariables("CONTENT_TYPE"), "text/plain");
    EXPECT_EQ(request.ServerVariables("CONTENT_LENGTH"), "42");
    // An unknown server variable gives an empty string, not nullopt as a missing field does.
    EXPECT_EQ(request.ServerVariables("HTTP_NOT_SENT"), "");
    EXPECT_EQ(request.Get("TotalBytes"), Variant(int32_t{42}));
}

TEST(RequestTest, MultipartBodyIsLeftForBinaryRead) {
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"SUBJECT\"\r\n\r\nHi\r\n--b--\r\n";
    size_t pulled = 0;
    Request::Init init;
    init.method = "POST";
    init.queryString = "QUERY=FORUM_MSG_NEW";
    init.contentType = "multipart/form-data; boundary=b";
    init.contentLength = static_cast<int64_t>(body.size());
    init.body = ChunkedBody(body, 5, &pulled);
    Request request(std::move(init));
    EXPECT_EQ(request.Item("QUERY"), "FORUM_MSG_NEW");
    EXPECT_EQ(request.Item("SUBJECT"), std::nullopt);
    // Looking for SUBJECT must not touch a multipart body: one byte pulled here would be missing
    // from the later BinaryRead.
    EXPECT_EQ(pulled, 0u);
    EXPECT_EQ(request.TotalBytes(), static_cast<int64_t>(body.size()));
    // Read in chunks, each call handing back at most what was asked for.
    std::string got = request.BinaryRead(10);
    EXPECT_EQ(got.size(), 10u);
    std::vector<Variant> args{Variant(int32_t{1000})};
    got += request.Call("BinaryRead", args).ToString();
    // BinaryRead writes the count really read back into its argument. The body has 66 bytes and 10
    // are gone, so the 1000 asked for becomes 56.
    EXPECT_EQ(args[0], Variant(static_cast<int32_t>(body.size() - 10)));
    EXPECT_EQ(got, body);
    EXPECT_EQ(request.BinaryRead(10), "");
}

TEST(RequestTest, FormAndBinaryReadExcludeEachOther) {
    Request formFirst = MakeRequest("", "application/x-www-form-urlencoded", "A=1");
    EXPECT_EQ(formFirst.Form("A"), "1");
    // Form has already used up the body, so BinaryRead must raise an error rather than return an
    // empty string that looks like an empty body.
    try {
        formFirst.BinaryRead(10);
        FAIL() << "read twice";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kErrInvalidCall);
        EXPECT_NE(e.Description().find("BinaryRead"), std::string::npos);
    }

    Request binaryFirst = MakeRequest("", "application/x-www-form-urlencoded", "A=1");
    EXPECT_EQ(binaryFirst.BinaryRead(100), "A=1");
    // The other way round there is no error: after BinaryRead the form fields simply count as
    // absent.
    EXPECT_EQ(binaryFirst.Form("A"), std::nullopt);
    EXPECT_EQ(binaryFirst.Item("A"), std::nullopt);
}

TEST(RequestTest, NoBodyAndBadArguments) {
    Request request = MakeRequest("x=1");
    EXPECT_EQ(request.Form("x"), std::nullopt);
    EXPECT_EQ(request.BinaryRead(5), "");
    std::vector<Variant> none;
    EXPECT_THROW(request.Call("Item", none), ComError);
    std::vector<Variant> negative{Variant(int32_t{-1})};
    EXPECT_THROW(request.Call("BinaryRead", negative), ComError);
    // Without an argument QueryString returns the whole query string, whereas Item above insists
    // on a name.
    EXPECT_EQ(request.Call("QueryString", none), Variant("x=1"));
}

}  // namespace
}  // namespace tolva
