/*
 * Gives page scripts a request, an answer, server helpers and a context tying them together,
 * callable from C++ and by member name. Constructors register the named members, whose lambdas
 * unpack Variant arguments and forward to the C++ methods. A request body can be drawn once, so
 * the first of Form or BinaryRead to use it shuts out the other. An answer collects status,
 * headers and body until BeginStream or End hands them to the sink, if there is one; header
 * changes then raise an error. Server remembers objects created while a context is attached, so
 * AttachContext comes before CreateObject and EndPage comes last.
 */
#include "platform/web/web.h"

#include "platform/automation/ascii_text.h"

#include <algorithm>

#include "platform/automation/class_registry.h"

namespace tolva {
namespace {

std::string UpperText(std::string_view text) { return ToUpperAscii(text); }

// Returns -1 for a character that is no hex digit, which DecodeFormText uses to tell an escape
// from a stray percent sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding byte by byte: "%41+c" gives "A c", as 4 * 16 + 1 is 65. The result is raw
// bytes, with no check that they form valid UTF-8.
std::string DecodeFormText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            // Steps over both digits, so decoded text is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            // A stray "%" is kept as it came rather than refusing the field.
            out.push_back(c);
        }
    }
    return out;
}

bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void AppendEscape(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Stricter than IsHeaderValue, as a tab counts here too. The cast matters where char is signed:
// UTF-8 bytes would be negative and pass for control characters.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool IsHeaderName(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsAlnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// A header value may hold tabs but never a line break or NUL: those would
// let page text start a header or answer of its own.
bool IsHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
}

[[noreturn]] void RaiseInvalidCall(const std::string& what) { throw ComError(kErrInvalidCall, what); }

const Variant& Arg(const std::vector<Variant>& args, size_t index) {
    if (index >= args.size()) throw ComError(kErrWrongArgCount, "Wrong number of arguments");
    return args[index];
}

// Text arguments of the host objects: Null and Empty are no text, as the
// page engine writes them.
std::string TextArg(const std::vector<Variant>& args, size_t index) {
    const Variant& value = Arg(args, index);
    return value.IsNull() ? std::string() : value.ToString();
}

// Splits a site path into names for MapPath and the alias table. Both slashes separate, and empty
// or "." parts vanish, so "/a//./b\c" gives a, b and c. A ".." part raises an error even where the
// path would stay inside, as in "a/../b".
std::vector<std::string> SiteSegments(std::string_view sitePath) {
    std::vector<std::string> segments;
    std::string current;
    auto flush = [&] {
        if (current == "..") RaiseInvalidCall("The path may not leave its folder: '" + std::string(sitePath) + "'");
        if (!current.empty() && current != ".") segments.push_back(current);
        current.clear();
    };
    for (char c : sitePath) {
        if (c == '/' || c == '\\') flush();
        else current.push_back(c);
    }
    flush();
    return segments;
}

}  // namespace

// ---------------------------------------------------------------- FieldList

void FieldList::Add(std::string name, std::string value) { m_items.emplace_back(std::move(name), std::move(value)); }

// Walks the fields in arrival order, so "a=1&A=2" yields "1, 2" for "a". The optional stays unset
// until the first match, which keeps a field sent empty apart from one not sent.
std::optional<std::string> FieldList::Get(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& [key, value] : m_items) {
        if (!EqualsNoCase(key, name)) continue;
        if (joined) {
            *joined += ", ";
            *joined += value;
        } else {
            joined = value;
        }
    }
    return joined;
}

// Splits on & and = before decoding, so an encoded %26 or %3D stays part of its name or value.
// Pairs without a name are dropped, "a" and "a=" both give empty text, and "a=b=c" gives "b=c".
FieldList FieldList::ParseUrlEncoded(std::string_view text) {
    FieldList fields;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t amp = text.find('&', pos);
        const std::string_view pair = text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            std::string name = DecodeFormText(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : DecodeFormText(pair.substr(equals + 1));
            if (!name.empty()) fields.Add(std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return fields;
}

// ---------------------------------------------------------------- Request

Request::Request(Init init) : m_init(std::move(init)) {
    m_query = FieldList::ParseUrlEncoded(m_init.queryString);
    // Names that differ just in case fold into one key, and the later in map order wins. The four
    // assignments below follow the loop so that the request's own values replace supplied ones.
    for (const auto& [name, value] : m_init.serverVariables) m_serverVariables[UpperText(name)] = value;
    m_serverVariables["REQUEST_METHOD"] = m_init.method;
    m_serverVariables["QUERY_STRING"] = m_init.queryString;
    m_serverVariables["CONTENT_TYPE"] = m_init.contentType;
    m_serverVariables["CONTENT_LENGTH"] = std::to_string(m_init.contentLength);

    DefineMethod("Item", [this](std::vector<Variant>& args) { return FieldValue(Item(TextArg(args, 0))); });
    DefineMethod("QueryString", [this](std::vector<Variant>& args) {
        if (args.empty()) return Variant(m_init.queryString);
        return FieldValue(QueryString(TextArg(args, 0)));
    });
    DefineMethod("Form", [this](std::vector<Variant>& args) {
        // Without a name the script gets the whole form as text, rebuilt from the parsed fields
        // rather than kept from the wire, so escapes may be spelled differently.
        if (args.empty()) {
            ReadFormOnce();
            std::string all;
            for (const auto& [name, value] : m_form.Items()) {
                if (!all.empty()) all += '&';
                all += Server::URLEncode(name) + "=" + Server::URLEncode(value);
            }
            return Variant(all);
        }
        return FieldValue(Form(TextArg(args, 0)));
    });
    DefineMethod("ServerVariables", [this](std::vector<Variant>& args) { return Variant(ServerVariables(TextArg(args, 0))); });
    DefineProperty("TotalBytes", [this] {
        // A total above 2147483647 does not fit the 32-bit integer, so 3000000000, for example,
        // goes out as a double.
        const int64_t total = TotalBytes();
        return total <= INT32_MAX ? Variant(static_cast<int32_t>(total)) : Variant(static_cast<double>(total));
    });
    // As the page engine does, the count argument comes back holding the
    // number of bytes actually read.
    DefineMethod("BinaryRead", [this](std::vector<Variant>& args) {
        const int32_t count = Arg(args, 0).ToInt32();
        // Checked while still signed: converted to size_t, -1 would become an enormous count.
        if (count < 0) RaiseInvalidCall("BinaryRead needs a count of zero or more bytes");
        std::string bytes = BinaryRead(static_cast<size_t>(count));
        args[0] = Variant(static_cast<int32_t>(bytes.size()));
        return Variant(std::move(bytes));
    });
}

Variant Request::FieldValue(const std::optional<std::string>& value) { return value ? Variant(*value) : Variant(); }

Variant Request::CallDefault(std::vector<Variant>& args) { return FieldValue(Item(TextArg(args, 0))); }

// The body is drawn only when the query string lacks the name. A hit there leaves BinaryRead
// usable, while a miss with a url-encoded body rules it out.
std::optional<std::string> Request::Item(std::string_view name) {
    if (std::optional<std::string> value = m_query.Get(name)) return value;
    return Form(name);
}

std::optional<std::string> Request::QueryString(std::string_view name) const { return m_query.Get(name); }

std::optional<std::string> Request::Form(std::string_view name) {
    ReadFormOnce();
    return m_form.Get(name);
}

// Parses the body at the first need and does nothing after that. Once BinaryRead has run, the
// guard leaves m_form empty, so form lookups find nothing rather than fail. The type is compared
// without its parameters, so a trailing "; charset=utf-8" does no harm.
void Request::ReadFormOnce() {
    if (m_bodyUse != BodyUse::None) return;
    std::string_view type = m_init.contentType;
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    // Any other body (multipart above all) stays unread for BinaryRead.
    if (!EqualsNoCase(type, "application/x-www-form-urlencoded")) return;
    m_bodyUse = BodyUse::Form;
    if (!m_init.body) return;
    std::string text;
    char buffer[16384];
    while (const size_t got = m_init.body(buffer, sizeof buffer)) text.append(buffer, got);
    m_form = FieldList::ParseUrlEncoded(text);
}

const std::string& Request::RawQueryString() const { return m_init.queryString; }

std::string Request::ServerVariables(std::string_view name) const {
    const auto it = m_serverVariables.find(UpperText(name));
    return it == m_serverVariables.end() ? std::string() : it->second;
}

int64_t Request::TotalBytes() const { return m_init.contentLength; }

// Draws until count bytes are in or the reader returns 0, since one call may deliver less than
// asked. A later call continues where the last stopped. Even a count of 0 claims the body for
// binary use.
std::string Request::BinaryRead(size_t count) {
    if (m_bodyUse == BodyUse::Form)
        RaiseInvalidCall("BinaryRead cannot be used once the form fields of the request were read");
    m_bodyUse = BodyUse::Binary;
    std::string bytes;
    if (!m_init.body) return bytes;
    char buffer[65536];
    while (bytes.size() < count) {
        // Bytes taken beyond count could not be given back, so no more than the missing part is
        // requested: 100000 becomes 65536 and then 34464 if the reader fills the first request.
        const size_t want = std::min(sizeof buffer, count - bytes.size());
        const size_t got = m_init.body(buffer, want);
        if (got == 0) break;
        bytes.append(buffer, std::min(got, want));
    }
    return bytes;
}

const std::string& Request::Method() const { return m_init.method; }

// ---------------------------------------------------------------- Response

Response::Response() { DefineMembers(); }

Response::Response(Sink sink) : m_sink(std::move(sink)) { DefineMembers(); }

// Shared by both constructors, so a response answers to the same names with or without a sink. The
// property setters go through SetStatus and SetContentType and meet their checks.
void Response::DefineMembers() {
    DefineMethod("Write", [this](std::vector<Variant>& args) {
        Write(TextArg(args, 0));
        return Variant();
    });
    DefineMethod("BinaryWrite", [this](std::vector<Variant>& args) {
        BinaryWrite(TextArg(args, 0));
        return Variant();
    });
    DefineProperty("Status", [this] { return Variant(Status()); }, [this](const Variant& v) { SetStatus(v.ToString()); });
    DefineProperty("ContentType", [this] { return Variant(ContentType()); },
                   [this](const Variant& v) { SetContentType(v.ToString()); });
    DefineMethod("AddHeader", [this](std::vector<Variant>& args) {
        AddHeader(TextArg(args, 0), TextArg(args, 1));
        return Variant();
    });
    DefineMethod("Clear", [this](std::vector<Variant>&) {
        Clear();
        return Variant();
    });
}

// Takes the bytes of Write, BinaryWrite and BeginStream to the sink while streaming, otherwise
// into m_body. A chunk the sink reports as failed clears m_connected, and later calls return at
// the top.
void Response::Send(std::string_view bytes) {
    // Once the client is gone the rest is dropped, and the handler runs on to its end.
    if (!m_connected || m_ended || bytes.empty()) return;
    if (m_streaming && m_sink.write) {
        if (!m_sink.write(bytes)) m_connected = false;
        return;
    }
    m_body.append(bytes);
}

void Response::Write(std::string_view text) { Send(text); }

void Response::BinaryWrite(std::string_view bytes) { Send(bytes); }

// The setters call this before changing anything, because a change after BeginStream or End would
// not reach the client. It holds without a sink too, so tests meet the same error.
void Response::RequireHeadersOpen() const {
    if (m_streaming || m_ended) RaiseInvalidCall("The headers of the answer have already been sent");
}

void Response::SetStatus(std::string status) {
    RequireHeadersOpen();
    // The length test comes first so that begin() + 3 stays within the text. With the checks
    // below, "404" and "404 Not Found" pass, while "40", "4040" and "099 X" raise.
    const bool code = status.size() >= 3 && std::all_of(status.begin(), status.begin() + 3, [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!code || (status.size() > 3 && status[3] != ' ') || HasControl(status) || status[0] == '0')
        RaiseInvalidCall("Invalid status: '" + status + "'");
    m_status = std::move(status);
}

const std::string& Response::Status() const { return m_status; }

void Response::SetContentType(std::string type) {
    RequireHeadersOpen();
    if (HasControl(type)) RaiseInvalidCall("Invalid content type");
    m_contentType = std::move(type);
}

const std::string& Response::ContentType() const { return m_contentType; }

// Does not look for an earlier header of that name, so a repeated one goes out twice, as
// Set-Cookie needs.
void Response::AddHeader(std::string name, std::string value) {
    RequireHeadersOpen();
    if (!IsHeaderName(name)) RaiseInvalidCall("Invalid header name: '" + name + "'");
    if (!IsHeaderValue(value)) RaiseInvalidCall("Invalid value of the header " + name);
    m_headers.emplace_back(std::move(name), std::move(value));
}

const std::vector<std::pair<std::string, std::string>>& Response::Headers() const { return m_headers; }

// Empties just the buffer: status and headers stay, and bytes already streamed cannot be recalled.
void Response::Clear() { m_body.clear(); }

std::vector<std::pair<std::string, std::string>> Response::HeadersToSend() const {
    std::vector<std::pair<std::string, std::string>> headers;
    headers.reserve(m_headers.size() + 1);
    if (!m_contentType.empty()) headers.emplace_back("Content-Type", m_contentType);
    headers.insert(headers.end(), m_headers.begin(), m_headers.end());
    return headers;
}

void Response::BeginStream() {
    if (m_streaming || m_ended) return;
    m_streaming = true;
    if (!m_sink.begin) return;  // no client: the body keeps collecting in the buffer
    m_sink.begin(m_status, HeadersToSend());
    // The buffer is emptied before sending. As m_streaming is already true, Send hands the text to
    // the sink instead of appending it to m_body.
    std::string buffered;
    buffered.swap(m_body);
    Send(buffered);
}

bool Response::IsStreaming() const { return m_streaming; }

bool Response::IsClientConnected() const { return m_connected; }

const std::string& Response::Body() const { return m_body; }

// Sends the head and the buffer together unless streaming already did. m_body is kept, so Body
// still returns the text afterwards. m_ended turns a second End into a no-op, drops later writes
// and closes the headers.
void Response::End() {
    if (m_ended) return;
    if (!m_streaming && m_sink.begin) {
        m_sink.begin(m_status, HeadersToSend());
        if (m_sink.write && !m_body.empty() && !m_sink.write(m_body)) m_connected = false;
    }
    m_ended = true;
}

// ---------------------------------------------------------------- Server

Server::Server(Init init) : m_webRoot(std::move(init.webRoot)) {
    // Prefixes are split the same way as the paths MapPath receives, so the two can be compared
    // part by part. A prefix holding ".." makes the constructor throw.
    for (Alias& alias : init.aliases) m_aliases.push_back(MappedAlias{SiteSegments(alias.sitePrefix), std::move(alias.folder)});
    DefineMethod("CreateObject", [this](std::vector<Variant>& args) { return Variant(CreateObject(TextArg(args, 0))); });
    DefineMethod("MapPath", [this](std::vector<Variant>& args) { return Variant(MapPath(TextArg(args, 0))); });
    DefineMethod("URLEncode", [](std::vector<Variant>& args) { return Variant(URLEncode(TextArg(args, 0))); });
    DefineMethod("URLPathEncode", [](std::vector<Variant>& args) { return Variant(URLPathEncode(TextArg(args, 0))); });
    DefineMethod("HTMLEncode", [](std::vector<Variant>& args) { return Variant(HTMLEncode(TextArg(args, 0))); });
    DefineProperty("ScriptTimeout", [this] { return Variant(ScriptTimeout()); },
                   [this](const Variant& v) { SetScriptTimeout(v.ToInt32()); });
}

// The object is remembered after OnStartPage has returned, so one whose start hook throws gets no
// OnEndPage. Without a live context it comes back with no hook called and is not remembered.
DispatchPtr Server::CreateObject(const std::string& progId) {
    DispatchPtr object = ClassRegistry::Instance().Create(progId);
    const std::shared_ptr<ScriptingContext> context = m_context.lock();
    if (!context) return object;
    if (object->HasMember("OnStartPage")) {
        std::vector<Variant> args{Variant(DispatchPtr(context))};
        object->Call("OnStartPage", args);
    }
    m_pageObjects.push_back(object);
    return object;
}

// Picks the alias with the most matching leading parts, then appends what is left. With
// "/TolvaForum/upload" mapped to "/srv/upload", "/tolvaforum/UPLOAD/a.txt" gives
// "/srv/upload/a.txt", while "/TolvaForum/uploads/a.txt" does not match, as whole parts are
// compared. The disk is not consulted.
std::string Server::MapPath(std::string_view sitePath) const {
    if (sitePath.find('\0') != std::string_view::npos) RaiseInvalidCall("The path holds a NUL character");
    const std::vector<std::string> segments = SiteSegments(sitePath);
    const MappedAlias* best = nullptr;
    for (const MappedAlias& alias : m_aliases) {
        // The size test guards std::equal below, which reads as many parts from segments as the
        // alias has. Between aliases of equal length, >= keeps the one listed first.
        if (alias.segments.size() > segments.size() || (best && best->segments.size() >= alias.segments.size())) continue;
        if (std::equal(alias.segments.begin(), alias.segments.end(), segments.begin(), EqualsNoCase)) best = &alias;
    }
    std::string physical = best ? best->folder : m_webRoot;
    while (physical.size() > 1 && physical.back() == '/') physical.pop_back();
    for (size_t i = best ? best->segments.size() : 0; i < segments.size(); ++i) {
        if (physical.empty() || physical.back() != '/') physical += '/';
        physical += segments[i];
    }
    return physical;
}

// Works on bytes, so a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9". The reserve covers
// the worst case of three characters for each byte.
std::string Server::URLEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (IsAlnum(u) || c == '-' || c == '_' || c == '.' || c == '*') out.push_back(c);
        else if (c == ' ') out.push_back('+');
        else AppendEscape(out, u);
    }
    return out;
}

// A blank becomes %20 because + in a path is a literal plus. An existing % is escaped again, so a
// path must be encoded just once.
std::string Server::URLPathEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (IsAlnum(u) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') out.push_back(c);
        else AppendEscape(out, u);
    }
    return out;
}

// Goes through the input once, so the & of an entity just written is not encoded again, but input
// that already holds entities is. Both quote marks are covered, which lets the result stand inside
// a quoted attribute.
std::string Server::HTMLEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

int32_t Server::ScriptTimeout() const { return m_scriptTimeout; }

void Server::SetScriptTimeout(int32_t seconds) {
    if (seconds <= 0) RaiseInvalidCall("ScriptTimeout must be a positive number of seconds");
    m_scriptTimeout = seconds;
}

// The context owns this server, so a strong pointer back would keep both alive for good. The
// caller must hold the context while the page runs; once it is gone, CreateObject acts as if none
// were attached.
void Server::AttachContext(const std::shared_ptr<ScriptingContext>& context) { m_context = context; }

void Server::EndPage() {
    std::vector<DispatchPtr> objects;
    // Taking the list first keeps the loop valid if an OnEndPage handler creates another object,
    // which then lands in the emptied m_pageObjects.
    objects.swap(m_pageObjects);
    for (const DispatchPtr& object : objects) {
        try {
            if (object->HasMember("OnEndPage")) {
                std::vector<Variant> none;
                object->Call("OnEndPage", none);
            }
        } catch (...) {
            // The page is over; one object's failure must not keep the others from ending.
        }
    }
    m_context.reset();
}

// ---------------------------------------------------------------- ScriptingContext

ScriptingContext::ScriptingContext(std::shared_ptr<Request> request, std::shared_ptr<Response> response,
                                   std::shared_ptr<Server> server)
    : m_request(std::move(request)), m_response(std::move(response)), m_server(std::move(server)) {
    DefineProperty("Request", [this] { return Variant(DispatchPtr(m_request)); });
    DefineProperty("Response", [this] { return Variant(DispatchPtr(m_response)); });
    DefineProperty("Server", [this] { return Variant(DispatchPtr(m_server)); });
}

std::shared_ptr<Request> ScriptingContext::GetRequest() const { return m_request; }
std::shared_ptr<Response> ScriptingContext::GetResponse() const { return m_response; }
std::shared_ptr<Server> ScriptingContext::GetServer() const { return m_server; }

}  // namespace tolva
