#pragma once
// The Request, Response, Server and ScriptingContext objects the components see.
// They are concrete so tests can build a request without HTTP; the HTTP server
// fills them from the wire. Each also answers by name (IDispatch) for pages.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"

namespace tolva {

// Name/value pairs in arrival order; names compared without regard to case.
class FieldList {
public:
    void Add(std::string name, std::string value);
    // The values of a name joined with ", " (the page engine's rule for a
    // repeated field); nullopt when the name is absent (absent told from empty).
    std::optional<std::string> Get(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Items() const { return m_items; }
    // Parses "a=1&b=%41+c" (application/x-www-form-urlencoded, UTF-8).
    static FieldList ParseUrlEncoded(std::string_view text);

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

// Where the body of a request comes from: pulled on demand, so a large
// multipart post is never held whole in memory. Returns 0 at the end.
using BodyReader = std::function<size_t(char* buffer, size_t max)>;

class Request : public DispatchObject {
public:
    struct Init {
        std::string method = "GET";
        std::string queryString;                 // without "?"
        std::map<std::string, std::string> serverVariables;  // upper-case names: SCRIPT_NAME, REMOTE_USER, HTTP_USER_AGENT...
        std::string contentType;
        int64_t contentLength = 0;
        BodyReader body;                         // may be empty for no body
    };
    explicit Request(Init init);

    // Query string first, then the url-encoded form; nullopt when absent.
    std::optional<std::string> Item(std::string_view name);
    std::string ItemOrEmpty(std::string_view name) { return Item(name).value_or(std::string()); }
    std::optional<std::string> QueryString(std::string_view name) const;
    std::optional<std::string> Form(std::string_view name);   // reads the body once, url-encoded only
    const std::string& RawQueryString() const;
    std::string ServerVariables(std::string_view name) const; // empty when unknown
    int64_t TotalBytes() const;
    // Reads up to count bytes of the body (the upload component's only way in).
    // A body read this way is no longer available to Form, and the reverse.
    std::string BinaryRead(size_t count);
    const std::string& Method() const;
    Variant CallDefault(std::vector<Variant>& args) override;  // Request("NAME") is Item

private:
    enum class BodyUse { None, Form, Binary };
    Init m_init;
    FieldList m_query;
    FieldList m_form;
    BodyUse m_bodyUse = BodyUse::None;
    std::map<std::string, std::string> m_serverVariables;  // upper-case names
    void ReadFormOnce();
    static Variant FieldValue(const std::optional<std::string>& value);
};

class Response : public DispatchObject {
public:
    // Where a streamed answer goes: called with the status, headers and then
    // chunks. Returns false when the client has gone (the handler runs on to its end).
    struct Sink {
        std::function<void(const std::string& status, const std::vector<std::pair<std::string, std::string>>& headers)> begin;
        std::function<bool(std::string_view chunk)> write;
    };
    Response();
    explicit Response(Sink sink);

    void Write(std::string_view text);
    void BinaryWrite(std::string_view bytes);
    void SetStatus(std::string status);                 // "401 Unauthorized"
    const std::string& Status() const;
    void SetContentType(std::string type);              // default "text/html; charset=utf-8"
    const std::string& ContentType() const;
    void AddHeader(std::string name, std::string value);
    const std::vector<std::pair<std::string, std::string>>& Headers() const;
    void Clear();                                       // drops buffered body
    // Begins streaming: the status and headers go out now, and every later
    // write goes straight to the client. Used by downloads.
    void BeginStream();
    bool IsStreaming() const;
    bool IsClientConnected() const;
    const std::string& Body() const;                    // buffered body (what tests read)
    // Ends the answer: sends what is buffered unless already streamed.
    void End();

private:
    Sink m_sink;
    std::string m_status = "200 OK";
    std::string m_contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_body;
    bool m_streaming = false;
    bool m_connected = true;
    bool m_ended = false;
    void DefineMembers();
    void Send(std::string_view bytes);
    void RequireHeadersOpen() const;
    std::vector<std::pair<std::string, std::string>> HeadersToSend() const;
};

class Server : public DispatchObject {
public:
    struct Alias { std::string sitePrefix; std::string folder; };  // "/TolvaForum/upload" -> "/srv/upload"
    struct Init {
        std::string webRoot;                             // physical folder of the site pages
        std::vector<Alias> aliases;
    };
    explicit Server(Init init);

    DispatchPtr CreateObject(const std::string& progId);  // through the ClassRegistry; the page-start hook is the host's job
    // A site path to a physical path: "\" read as "/", aliases by
    // prefix without regard to case, else below the web root. ".." that leaves
    // the alias or root, and NUL, raise ComError(kErrInvalidCall).
    std::string MapPath(std::string_view sitePath) const;
    static std::string URLEncode(std::string_view text);     // form encoding: blanks as "+"
    static std::string URLPathEncode(std::string_view text); // path encoding: "%20", keeps "/"
    static std::string HTMLEncode(std::string_view text);    // & < > " and ' encoded
    int32_t ScriptTimeout() const;
    void SetScriptTimeout(int32_t seconds);
    // The page engine's duty around CreateObject: an object created while a
    // context is attached gets OnStartPage(context) at once (when it has that
    // member), and EndPage calls OnEndPage on each of them, in creation order,
    // then drops them. Errors of OnEndPage are swallowed (the page is over).
    void AttachContext(const std::shared_ptr<class ScriptingContext>& context);
    void EndPage();

private:
    struct MappedAlias { std::vector<std::string> segments; std::string folder; };
    std::string m_webRoot;
    std::vector<MappedAlias> m_aliases;
    int32_t m_scriptTimeout = 90;
    std::weak_ptr<class ScriptingContext> m_context;  // the context holds this server
    std::vector<DispatchPtr> m_pageObjects;           // created under the context, in order
};

class ScriptingContext : public DispatchObject {
public:
    ScriptingContext(std::shared_ptr<Request> request, std::shared_ptr<Response> response,
                     std::shared_ptr<Server> server);
    std::shared_ptr<Request> GetRequest() const;
    std::shared_ptr<Response> GetResponse() const;
    std::shared_ptr<Server> GetServer() const;

private:
    std::shared_ptr<Request> m_request;
    std::shared_ptr<Response> m_response;
    std::shared_ptr<Server> m_server;
};

}  // namespace tolva
