/*
 * Drives the forum component in-process against a temporary folder and a test database, so that a
 * test can send a request and then examine page, rows and files. Site owns both and removes the
 * folder when it goes. Requests pass through Run, which encodes the Call, builds a fresh request,
 * response, server and forum object, lets the caller adjust the forum, runs one action and returns
 * the ended page; Serve, Moderate and PostMessage supply the call and the action. The Add methods
 * write rows directly, bypassing the component. The Smtp functions search a mail folder named by
 * the environment.
 */
#include "tests/posting/posting_fixture.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/room_counts.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"

namespace tolva::posting {

namespace {

std::atomic<int> g_counter{0};
const char* const kBoundary = "----tolvaPostingBoundary7MA4YWxk";

// The class registry is shared by the process, so the library is loaded by the first Site and
// later ones skip it. If that load throws, call_once stays unset and the next Site tries again.
void LoadUploadComponent() {
    static std::once_flag once;
    std::call_once(once, [] { ClassRegistry::Instance().LoadLibrary(TOLVA_UPLOAD_COMPONENT); });
}

// Values go in unescaped, so neither a field nor the file content may contain the boundary line.
std::string MultipartBody(const Call& call) {
    std::string body;
    for (const auto& [name, value] : call.fields) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    }
    // The FILENAME part is sent even without a file, with an empty name and no content, as a
    // browser submits a file input left blank.
    const FilePart none{"", "", "application/octet-stream"};
    const FilePart& file = call.file ? *call.file : none;
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"FILENAME\"; filename=\"" +
            file.name + "\"\r\nContent-Type: " + file.contentType + "\r\n\r\n" + file.content + "\r\n";
    body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

// Carries the fields alone: a file set on the call is not sent in this form, so attachments need a
// multipart call.
std::string UrlEncodedBody(const Call& call) {
    std::string body;
    for (const auto& [name, value] : call.fields) {
        if (!body.empty()) body += '&';
        body += Server::URLEncode(name) + "=" + Server::URLEncode(value);
    }
    return body;
}

}  // namespace

// The process id keeps parallel test processes apart and the atomic counter keeps calls within one
// process apart, so mail found for an address belongs to one test even when the mail folder is
// shared.
std::string UniqueAddress(const std::string& tag) {
    return tag + "-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++) + "@example.test";
}

// The number is how many whole characters must go before the name fits 255 bytes. 200 two-byte
// characters take 400 bytes and 127 of them fit (254), so 73 are over. The mixed name takes 250 +
// 5 * 2 = 260 bytes: dropping two accents leaves 256, still too long, so the answer is 3.
std::vector<OverlongName> OverlongNames() {
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "é";
    std::string mixed(250, 'a');
    for (int i = 0; i < 5; ++i) mixed += "é";
    return {
        {"200 two-byte characters", accents, 73},
        {"300 characters", std::string(300, 'b'), 45},
        {"255 characters in 260 bytes", mixed, 3},
    };
}

// Both names sit at the 255-byte limit: 255 one-byte characters fill it, and 127 two-byte ones
// take 254, where one more would make 256.
std::vector<std::string> LongestFittingNames() {
    std::string accents;
    for (int i = 0; i < 127; ++i) accents += "é";
    return {std::string(255, 'c'), accents};
}

// The order matters: RoomFolder builds on m_upload, and the SQLite database is placed in m_folder.
// The database pointer may come back null; then no rows are loaded, and the methods that use m_db
// must not be called.
Site::Site(const std::string& engine) {
    LoadUploadComponent();
    m_folder = test::MakeTempFolder("posting");
    test::UseForumRegistry(m_folder, {}, false);
    m_upload = m_folder / "upload";
    std::filesystem::create_directories(RoomFolder(1, 1));
    std::filesystem::create_directories(RoomFolder(2, 3));
    m_db = engine == "sqlite" ? test::TestDatabase::Sqlite(m_folder) : test::TestDatabase::Postgres();
    if (m_db) test::LoadForumRows(*m_db);
}

Site::~Site() {
    // The database is let go before its folder is removed, since the SQLite one lives there. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    m_db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::filesystem::path Site::RoomFolder(int forum, int room) const {
    return m_upload / ("Forum" + std::to_string(forum)) / ("Room" + std::to_string(room));
}

// Concurrent clients may call this on one Site, because each call builds its own objects; `user`
// and `mailServer` are shared and must not change meanwhile.
Answer Site::Run(const Call& call, const std::function<void(TolvaForum&)>& setup,
                 const std::function<void(TolvaForum&)>& action) {
    Request::Init init;
    init.method = call.method;
    init.queryString = call.query;
    init.serverVariables["SCRIPT_NAME"] = "/forum";
    init.serverVariables["HTTP_USER_AGENT"] = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120";
    init.serverVariables["SERVER_NAME"] = "forum.example.test";
    init.serverVariables["SERVER_PORT"] = "8080";
    init.serverVariables["HTTPS"] = "off";
    init.serverVariables["REMOTE_USER"] = user.name;
    // Applied after the defaults, so a call can replace any of them, REMOTE_USER included.
    for (const auto& [name, value] : call.serverVariables) init.serverVariables[name] = value;
    auto body = std::make_shared<std::string>();
    if (call.method == "POST") {
        if (call.multipart) {
            *body = MultipartBody(call);
            init.contentType = std::string("multipart/form-data; boundary=") + kBoundary;
        } else {
            *body = UrlEncodedBody(call);
            init.contentType = "application/x-www-form-urlencoded";
        }
        init.contentLength = static_cast<int64_t>(body->size());
        auto offset = std::make_shared<size_t>(0);
        // The lambda holds shared ownership of the text and the offset, so both outlive this
        // block. Reads continue where the last one stopped: a 10-byte body read 4 at a time gives
        // 4, 4, 2 and then 0, which marks the end.
        init.body = [body, offset](char* buffer, size_t max) {
            const size_t n = std::min(max, body->size() - *offset);
            std::copy_n(body->data() + *offset, n, buffer);
            *offset += n;
            return n;
        };
    }
    auto request = std::make_shared<Request>(std::move(init));
    auto response = std::make_shared<Response>();
    Server::Init serverInit;
    serverInit.webRoot = (m_folder / "web").string();
    std::filesystem::create_directories(serverInit.webRoot);
    serverInit.aliases = {{"/TolvaForum/upload", m_upload.string()}};
    auto server = std::make_shared<Server>(std::move(serverInit));
    auto context = std::make_shared<ScriptingContext>(request, response, server);
    server->AttachContext(context);

    auto forum = std::make_shared<TolvaForum>();
    forum->OnStartPage(context);
    forum->ConnectString(m_db->ConnectString());
    forum->UploadPath("/TolvaForum/upload");
    forum->ModeratePath("/moderate");
    forum->Language("EN");
    forum->USERNAME(user.name);
    forum->FirstName(user.first);
    forum->LastName(user.last);
    forum->Email(user.email);
    forum->AccessMask(user.mask);
    forum->MailServerAddress(mailServer);
    forum->MailServerTimeOut(5);
    forum->EnableReplyNotification(true);
    forum->EnableAttachment(true);
    // Runs after the defaults above and before the action, so a test can override a property, such
    // as the connection string, for this one request.
    if (setup) setup(*forum);
    action(*forum);
    // The page is ended before the body is read, so the Answer holds the finished output.
    server->EndPage();
    forum->OnEndPage();
    return {response->Body(), response};
}

Answer Site::Serve(const Call& call, const std::function<void(TolvaForum&)>& setup) {
    return Run(call, setup, [](TolvaForum& forum) { forum.ShowForum(); });
}

// A ComError is caught inside the action, not around Run, so the page still ends and an Answer
// comes back with the error number. `error` stays 0 when none was thrown; other exceptions pass
// through.
Answer Site::Moderate(const std::string& type, int32_t id, bool approved, int32_t& error,
                      const std::function<void(TolvaForum&)>& setup) {
    error = 0;
    Call call;
    call.method = "POST";
    call.multipart = false;
    return Run(call, setup, [&](TolvaForum& forum) {
        try {
            forum.Moderate(type, id, approved);
        } catch (const ComError& e) {
            error = e.Number();
        }
    });
}

// A parent of 0 starts a new thread. ID_AUTHOR and ACCESSMASK are fixed form values that do not
// follow `user`, whose name and mask reach the component through Run.
Answer Site::PostMessage(int forum, int room, int parent, const std::string& subject, const std::string& body,
                         std::optional<FilePart> file, const std::string& notify,
                         const std::function<void(TolvaForum&)>& setup) {
    Call call;
    call.query = "QUERY=FORUM_MSG_NEW&TRAITEMENT=YES";
    call.fields = {{"SUBJECT", subject},
                   {"NOTIFY", notify},
                   {"BODY", body},
                   {"ID_MSG_ROOT", "-1"},
                   {"TRAITEMENT", "YES"},
                   {"ACCESSMASK", "0"},
                   {"POPUP", ""},
                   {"ID_MSG_PARENT", std::to_string(parent)},
                   {"ID_FORUM", std::to_string(forum)},
                   {"ID_ROOM", std::to_string(room)},
                   {"ID_AUTHOR", "77"}};
    call.file = std::move(file);
    return Serve(call, setup);
}

int32_t Site::LastMessageId() const {
    const Variant id = m_db->Scalar("SELECT MAX(ID_MESSAGE) FROM MESSAGE");
    // MAX over an empty table yields a null, which is reported as 0.
    return id.IsNull() || id.IsEmpty() ? 0 : id.ToInt32();
}

int32_t Site::UserId(const std::string& name) const {
    const Variant id = m_db->Scalar("SELECT ID_USER FROM USERS WHERE USERNAME = '" + name + "'");
    return id.IsNull() || id.IsEmpty() ? 0 : id.ToInt32();
}

void Site::AddUser(int32_t id, const std::string& name, const std::string& email) {
    m_db->Run("INSERT INTO USERS (ID_USER, USERNAME, FIRSTNAME, LASTNAME, EMAIL) VALUES (" + std::to_string(id) +
              ", '" + name + "', 'First" + name + "', 'Last" + name + "', " +
              (email.empty() ? std::string("NULL") : "'" + email + "'") + ")");
}

// A parent of 0 and an empty `approved` are stored as NULL. The root is not derived from the
// parent: a message that starts a thread must be given its own id as root.
void Site::AddMessage(int32_t id, int32_t parent, int32_t root, int32_t author, int32_t room,
                      const std::string& notification, const std::string& approved) {
    m_db->Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, "
              "NOTIFICATION, APPROVED) VALUES (" +
              std::to_string(id) + ", " + (parent == 0 ? std::string("NULL") : std::to_string(parent)) + ", " +
              std::to_string(root) + ", " + std::to_string(author) + ", 'Subject " + std::to_string(id) +
              "', 'Body " + std::to_string(id) + "', '" + notification + "', " +
              (approved.empty() ? std::string("NULL") : "'" + approved + "'") + ")");
    m_db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (" + std::to_string(room) + ", " +
              std::to_string(id) + ")");
    // Rows written by hand: their kept counts are made again from them.
    auto connection = m_db->Open();
    RecountRoom(*connection, room);
    connection->Close();
}

// Forum and room only choose the folder for the file; the rows do not record them. FILESIZE 5
// matches the five bytes written, so keep the two in step.
void Site::AddAttachment(int32_t message, int32_t link, int forum, int room, const std::string& fileName) {
    m_db->Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE) VALUES (" + std::to_string(link) +
              ", 1, '" + fileName + "', 5)");
    m_db->Run("INSERT INTO MESSAGE_LINK (ID_MESSAGE, ID_LINK) VALUES (" + std::to_string(message) + ", " +
              std::to_string(link) + ")");
    test::WriteFile((RoomFolder(forum, room) / fileName).string(), "bytes");
}

// Both variables must be set and non-empty: with a port but no folder, mail could be sent but not
// read back.
std::optional<int> Smtp::Port() {
    const char* port = std::getenv("TOLVA_TEST_SMTP_PORT");
    const char* dir = std::getenv("TOLVA_TEST_SMTP_DIR");
    if (!port || !*port || !dir || !*dir) return std::nullopt;
    return std::atoi(port);
}

namespace {

std::vector<std::string> MessagesTo(const std::string& address) {
    std::vector<std::string> found;
    const char* dir = std::getenv("TOLVA_TEST_SMTP_DIR");
    if (!dir) return found;
    std::error_code ec;
    // A folder that cannot be opened gives an end iterator through `ec`, so it counts as holding
    // no mail.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir) / "new", ec)) {
        const std::string text = test::ReadFile(entry.path().string());
        // Only the recipient headers count: a body may name the address too.
        size_t end = text.find("\n\n");
        if (end == std::string::npos) end = text.find("\r\n\r\n");
        // With no blank line in either style, `end` is npos and the whole text is taken as
        // headers.
        const std::string head = text.substr(0, end);
        size_t line = 0;
        while (line < head.size()) {
            size_t next = head.find('\n', line);
            if (next == std::string::npos) next = head.size();
            const std::string one = head.substr(line, next - line);
            // The address is matched as a substring, so it should be distinctive, as UniqueAddress
            // makes it. The break below counts a message once even if both headers name the
            // address.
            if ((one.rfind("To:", 0) == 0 || one.rfind("X-RcptTo:", 0) == 0) && one.find(address) != std::string::npos) {
                found.push_back(text);
                break;
            }
            line = next + 1;
        }
    }
    return found;
}

}  // namespace

// Delivery may lag behind the post, so the folder is polled. It is searched at least once, even
// with a wait of 0; with 120 ms the looks fall at about 0, 50 and 100 ms. If several messages
// match, the one returned follows directory order, which is not arrival order.
std::optional<std::string> Smtp::MessageTo(const std::string& address, int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    do {
        const std::vector<std::string> found = MessagesTo(address);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// Counts what is there now without waiting, so a 0 right after a post may just mean that the mail
// has not arrived yet.
size_t Smtp::CountTo(const std::string& address) { return MessagesTo(address).size(); }

}  // namespace tolva::posting
