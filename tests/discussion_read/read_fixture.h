#pragma once
// A discussion room on a real database of either engine, and the list and
// reading pane requested through the forum object as a page would.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/room_counts.h"
#include "tests/forum_shell/forum_fixture.h"

namespace tolva::test {

// The component settings a test varies.
struct ReadSettings {
    int maxMsgDisp = -1;
    int defaultSortField = 3;
    int defaultSortOrder = 0;
    bool htmlEncode = true;
    bool allExpanded = false;
    bool clientSide = true;
    std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120";
    std::string username;
    std::string uploadPath = "/TolvaForum/upload";
    std::string connect;
};

// The rows of LoadForumRows: forum 1 (rooms 1 and 2), forum 2 (room 3).
class ReadRoom : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_folder = MakeTempFolder("read");
        UseForumRegistry(m_folder, {}, false);
        if (GetParam() == "postgresql") {
            m_db = TestDatabase::Postgres();
            TOLVA_REQUIRE_PG(m_db);
        } else {
            m_db = TestDatabase::Sqlite(m_folder);
        }
        LoadForumRows(*m_db);
        m_connection = m_db->Open();
    }
    void TearDown() override {
        if (m_connection) m_connection->Close();
    }

    void User(int id, const Variant& first, const Variant& last, const Variant& email,
              const std::string& username = {}) {
        m_connection->Execute("INSERT INTO USERS (ID_USER, USERNAME, FIRSTNAME, LASTNAME, EMAIL) VALUES (?, ?, ?, ?, ?)",
                              {Variant(int32_t(id)), Variant(username.empty() ? "user" + std::to_string(id) : username),
                               first, last, email});
    }
    // A message placed in a room; a root has parent 0 and is its own root.
    void Message(int id, int parent, int root, int author, const std::string& subject, const std::string& body,
                 const std::string& date, const Variant& approved = Variant::Null(), int room = 1) {
        m_connection->Execute(
            "INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY,"
            " DATE_CREATION, NOTIFICATION, APPROVED) VALUES (?, ?, ?, ?, ?, ?, ?, 'N', ?)",
            {Variant(int32_t(id)), parent ? Variant(int32_t(parent)) : Variant::Null(), Variant(int32_t(root)),
             Variant(int32_t(author)), Variant(subject), Variant(body), Variant(*DateTime::FromIso(date)), approved});
        m_connection->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (?, ?)",
                              {Variant(int32_t(room)), Variant(int32_t(id))});
    }
    void Thread(int id, int author, const std::string& subject, const std::string& date,
                const std::string& body = "body", const Variant& approved = Variant::Null(), int room = 1) {
        Message(id, 0, id, author, subject, body, date, approved, room);
    }
    void Moderate(int forum) { m_db->Run("UPDATE FORUM SET MODERATOR = 'mod@example.org' WHERE ID_FORUM = " + std::to_string(forum)); }

    using Settings = ReadSettings;

    Page Request(const std::string& query, const Settings& s) {
        // The rows are written here by hand: their kept counts are made
        // again, as "tolva-server recount" would after such an edit (unless
        // a test leaves them as such an edit left them).
        if (m_blnRecountFirst) RecountAll(*m_connection);
        PageOptions options;
        options.query = query;
        options.userAgent = s.userAgent;
        auto page = StartPage(options);
        page.forum->ConnectString(s.connect.empty() ? m_db->ConnectString() : s.connect);
        page.forum->MaxMsgDisp(s.maxMsgDisp);
        page.forum->DefaultSortField(static_cast<int16_t>(s.defaultSortField));
        page.forum->DefaultSortOrder(static_cast<int16_t>(s.defaultSortOrder));
        page.forum->HTMLEncode(s.htmlEncode);
        page.forum->AllExpanded(s.allExpanded);
        page.forum->ClientSideExpanded(s.clientSide);
        page.forum->UploadPath(s.uploadPath);
        if (!s.username.empty()) page.forum->USERNAME(s.username);
        page.forum->ShowForum();
        return page;
    }
    std::string List(const std::string& fields, const Settings& s = Settings()) {
        return Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1&" + fields, s).Body();
    }
    std::string Pane(const std::string& fields, const Settings& s = Settings()) {
        return Request("QUERY=FORUM_MSG_DISPLAY&" + fields, s).Body();
    }

    // The ids of the rows written, in document order (threads and replies).
    static std::vector<int> RowIds(const std::string& body) {
        static const std::regex span("<SPAN ID=div([0-9]+) CLASS=mu>");
        std::vector<int> ids;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), span); it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoi((*it)[1]));
        return ids;
    }
    static std::string Hidden(const std::string& name, const std::string& value) {
        return "<input type=hidden name=" + name + " value='" + value + "'>";
    }
    static bool Has(const std::string& body, const std::string& piece) { return body.find(piece) != std::string::npos; }

    std::filesystem::path m_folder;
    std::unique_ptr<TestDatabase> m_db;
    data::ConnectionPtr m_connection;
    bool m_blnRecountFirst = true;
};

// Form encoding of a field value.
inline std::string Enc(const std::string& text) { return Server::URLEncode(text); }

}  // namespace tolva::test
