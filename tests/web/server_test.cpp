/*
 * Checks the server object: turning site paths into physical ones, the text encoders, the script
 * timeout and the page hooks of objects it creates. The first tests work on a fixed folder layout
 * from SiteServer and compare tables of inputs and results. The hook test joins request, response
 * and server in a context, which must be attached before objects are created, since their start
 * hook receives it. EndPage then runs the end hooks and lets the objects go.
 */
#include <gtest/gtest.h>

#include "platform/automation/class_registry.h"
#include "platform/web/web.h"

namespace tolva {
namespace {

Server SiteServer() {
    // The aliases overlap on purpose: big lies inside upload but maps to another disk folder. The
    // slash ending "/data/upload/" must not show up doubled or trailing in the results.
    return Server(Server::Init{"/srv/site/web",
                               {{"/TolvaForum/upload", "/data/upload/"},
                                {"/TolvaForum/upload/big", "/mnt/big"},
                                {"/TolvaForum/images", "/srv/site/images"}}});
}

TEST(ServerTest, MapPath) {
    const Server server = SiteServer();
    // Only the alias part is matched without regard to case; what follows is appended. In
    // "//a/./b//" the empty and "." segments drop out, leaving a and b below the root folder.
    const struct { const char* site; const char* physical; } cases[] = {
        {"/TolvaForum/upload", "/data/upload"},
        {"/tolvaforum/UPLOAD/1/2/f.txt", "/data/upload/1/2/f.txt"},   // letter case of the alias ignored
        {"\\TolvaForum\\upload\\3\\4", "/data/upload/3/4"},           // "\" read as "/"
        {"/TolvaForum/upload/big/x", "/mnt/big/x"},                   // the longest alias wins
        {"/TolvaForum/uploads/x", "/srv/site/web/TolvaForum/uploads/x"},  // whole segments only
        {"/TolvaForum/images/", "/srv/site/images"},
        {"/index.html", "/srv/site/web/index.html"},
        {"/", "/srv/site/web"},
        {"forum", "/srv/site/web/forum"},                             // relative: from "/"
        {"TolvaForum/upload/7", "/data/upload/7"},
        {"//a/./b//", "/srv/site/web/a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(server.MapPath(c.site), c.physical);
    }
}

TEST(ServerTest, MapPathRefusesLeavingItsFolder) {
    const Server server = SiteServer();
    // A ".." segment is refused even where the result would stay inside, as in "/a/../b". The
    // array holds std::string because a char pointer would end at the zero byte: the last entry
    // would shrink to "/TolvaForum/upload/x", an ordinary path, hence the explicit 23.
    const std::string refused[] = {
        "/../etc/passwd",
        "/TolvaForum/upload/../../etc",   // out of the alias
        "/TolvaForum/upload/..",
        "\\TolvaForum\\upload\\..\\images",
        "/a/../b",
        "..",
        std::string("/TolvaForum/upload/x\0/y", 23),
    };
    for (const std::string& site : refused) {
        SCOPED_TRACE(site);
        try {
            server.MapPath(site);
            // Unlike FAIL, this doesn't leave the test, so the remaining paths are still tried.
            ADD_FAILURE() << "mapped";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kErrInvalidCall);
        }
    }
}

TEST(ServerTest, Encoders) {
    // The two URL forms differ in four characters: URLEncode turns a space into "+", encodes "/"
    // and "~" and keeps "*", while URLPathEncode writes "%20", keeps "/" and "~" and encodes "*".
    // Both encode UTF-8 byte by byte, so one accented letter becomes two escapes; HTMLEncode
    // leaves it alone.
    const struct { const char* text; const char* url; const char* path; const char* html; } cases[] = {
        {"a b", "a+b", "a%20b", "a b"},
        {"O'Brien & <Co> \"x\"", "O%27Brien+%26+%3CCo%3E+%22x%22", "O%27Brien%20%26%20%3CCo%3E%20%22x%22",
         "O&#39;Brien &amp; &lt;Co&gt; &quot;x&quot;"},
        {"/up load/f.txt", "%2Fup+load%2Ff.txt", "/up%20load/f.txt", "/up load/f.txt"},
        {"caf\xC3\xA9", "caf%C3%A9", "caf%C3%A9", "caf\xC3\xA9"},
        {"a-b_c.d~e*f", "a-b_c.d%7Ee*f", "a-b_c.d~e%2Af", "a-b_c.d~e*f"},
        {"?=&#+", "%3F%3D%26%23%2B", "%3F%3D%26%23%2B", "?=&amp;#+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Server::URLEncode(c.text), c.url);
        EXPECT_EQ(Server::URLPathEncode(c.text), c.path);
        EXPECT_EQ(Server::HTMLEncode(c.text), c.html);
    }
    Server server = SiteServer();
    std::vector<Variant> args{Variant("'")};
    EXPECT_EQ(server.Call("htmlencode", args), Variant("&#39;"));
}

TEST(ServerTest, ScriptTimeout) {
    Server server = SiteServer();
    EXPECT_EQ(server.Get("ScriptTimeout"), Variant(int32_t{90}));
    // Numeric text is converted. The two refused values below must leave the 300 in force.
    server.Put("ScriptTimeout", Variant("300"));
    EXPECT_EQ(server.ScriptTimeout(), 300);
    EXPECT_THROW(server.Put("ScriptTimeout", Variant(int32_t{0})), ComError);
    EXPECT_THROW(server.Put("ScriptTimeout", Variant("soon")), ComError);
    EXPECT_EQ(server.ScriptTimeout(), 300);
}

// Objects that note their hooks in one shared journal.
class HookedObject : public DispatchObject {
public:
    HookedObject(std::string name, std::shared_ptr<std::vector<std::string>> journal, bool failAtEnd)
        : m_name(std::move(name)), m_journal(std::move(journal)) {
        DefineMethod("OnStartPage", [this](std::vector<Variant>& args) {
            // The context is held only for this call. Keeping it in the object would keep context
            // and server alive and spoil the cycle check at the end of the test.
            const DispatchPtr context = args.at(0).ToObject();
            m_journal->push_back(m_name + " start " + (context->Get("Request").IsObject() ? "with request" : "bare"));
            return Variant();
        });
        DefineMethod("OnEndPage", [this, failAtEnd](std::vector<Variant>&) -> Variant {
            m_journal->push_back(m_name + " end");
            if (failAtEnd) throw ComError(kErrFail, "end failed");
            return Variant();
        });
    }

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_journal;
};

TEST(ServerTest, PageHooksRunInCreationOrderAndEndErrorsAreSwallowed) {
    auto journal = std::make_shared<std::vector<std::string>>();
    auto counter = std::make_shared<int>(0);
    // The factory holds journal and counter by shared pointer, so it stays valid for as long as
    // the registry keeps it. Only the first object made fails at its end.
    ClassRegistry::Instance().Register("ServerTest.Hooked", [journal, counter] {
        ++*counter;
        return std::make_shared<HookedObject>("#" + std::to_string(*counter), journal, *counter == 1);
    });
    auto request = std::make_shared<Request>(Request::Init{});
    auto response = std::make_shared<Response>();
    auto server = std::make_shared<Server>(Server::Init{"/srv", {}});
    std::weak_ptr<Server> weakServer = server;
    {
        auto context = std::make_shared<ScriptingContext>(request, response, server);
        server->AttachContext(context);
        std::vector<Variant> args{Variant("servertest.hooked")};
        // The returned object is dropped at once, yet "#1 end" is expected later, so the server
        // must hold its own reference until the page ends.
        server->Call("CreateObject", args);
        args = {Variant("ServerTest.Hooked")};
        // Going through the context shows that it hands out the same server, whose EndPage also
        // reaches this object.
        const DispatchPtr second = context->Get("Server").ToObject()->Call("CreateObject", args).ToObject();
        // The error thrown by #1 must neither escape from here nor keep the end hook of #2 from
        // running.
        server->EndPage();
        EXPECT_EQ(*journal, (std::vector<std::string>{"#1 start with request", "#2 start with request", "#1 end",
                                                      "#2 end"}));
        // A count of 1 means the server released its reference at EndPage and only this variable
        // is left.
        EXPECT_EQ(second.use_count(), 1);
    }
    // With the context gone the server is held by this test alone: no cycle.
    request.reset();
    response.reset();
    server.reset();
    EXPECT_TRUE(weakServer.expired());
}

}  // namespace
}  // namespace tolva
