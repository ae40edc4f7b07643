#pragma once
// A forum object on a real page context and a real database file, with a
// registry file of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <map>
#include <string>

#include "forum/shell/tolva_forum.h"
#include "platform/data/data.h"
#include "platform/web/web.h"

namespace tolva {

// Reaches the private helpers of the component for the tests.
struct TolvaForumTestPeer {
    static void OpenConnection(TolvaForum& f, data::ConnectionPtr& c) { f.OpenConnection(c); }
    static int32_t NextId(TolvaForum& f, const data::ConnectionPtr& c, const std::string& t, const std::string& col) {
        return f.NextId(c, t, col);
    }
    static std::shared_ptr<Dictionary> GetMessageFields(TolvaForum& f, const data::ConnectionPtr& c, int32_t id) {
        return f.GetMessageFields(c, id);
    }
    static std::shared_ptr<Dictionary> GetAuthorFields(TolvaForum& f, const data::ConnectionPtr& c, const std::string& k, int32_t id) {
        return f.GetAuthorFields(c, k, id);
    }
    static bool IsNotificationOn(TolvaForum& f, const data::ConnectionPtr& c, int32_t id) { return f.IsNotificationOn(c, id); }
    static std::string GetForumModerator(TolvaForum& f, const data::ConnectionPtr& c, int32_t id) { return f.GetForumModerator(c, id); }
    static std::string GetForumTitle(TolvaForum& f, int32_t id) { return f.GetForumTitle(id); }
    static std::string GetTemplatePath(TolvaForum& f, int32_t id) { return f.GetTemplatePath(id); }
    static void ShowError(TolvaForum& f, const std::string& m) { f.ShowError(m); }
    static void WriteNoMultiClickScript(TolvaForum& f) { f.WriteNoMultiClickScript(); }
    static std::string RoomFolderPath(TolvaForum& f, int32_t forum, int32_t room) { return f.RoomFolderPath(forum, room); }
    static std::optional<std::string> StoredFilePath(TolvaForum& f, int32_t forum, int32_t room, const std::string& n) {
        return f.StoredFilePath(forum, room, n);
    }
    static std::string StoredFileAddress(TolvaForum& f, int32_t forum, int32_t room, const std::string& n) {
        return f.StoredFileAddress(forum, room, n);
    }
    static bool DeleteMessageWithReplies(TolvaForum& f, const data::ConnectionPtr& c, int32_t id) { return f.DeleteMessageWithReplies(c, id); }
    static bool DeleteLinkEntry(TolvaForum& f, const data::ConnectionPtr& c, int32_t id) { return f.DeleteLinkEntry(c, id); }
    using CommitSeam = std::function<void(const data::ConnectionPtr&)>;
    static void AroundPostCommit(TolvaForum& f, CommitSeam before, CommitSeam after) {
        f.m_fnBeforePostCommit = std::move(before);
        f.m_fnAfterPostCommit = std::move(after);
    }
};

namespace test {

std::string SourcePath(const std::string& relative);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// A fresh folder below the system's temporary folder.
std::filesystem::path MakeTempFolder(const std::string& tag);

// Writes a registry export with the given lines below the forum's key (each
// a line such as "\"Tile\"=dword:00000002") and makes it the registry.
void UseForumRegistry(const std::filesystem::path& folder, const std::vector<std::string>& lines,
                      bool withKey = true);

// A database of one engine loaded with the schema, dropped at the end.
class TestDatabase {
public:
    // SQLite in a file of the folder.
    static std::unique_ptr<TestDatabase> Sqlite(const std::filesystem::path& folder);
    // PostgreSQL in a schema of its own on TOLVA_TEST_PG; null when none is
    // configured (the caller skips).
    static std::unique_ptr<TestDatabase> Postgres();
    ~TestDatabase();
    const std::string& ConnectString() const { return m_connectString; }
    data::ConnectionPtr Open() const;
    void Run(const std::string& sql) const;
    Variant Scalar(const std::string& sql) const;
    int64_t Count(const std::string& sql) const;

private:
    std::string m_connectString;
    std::string m_adminConnectString;
    std::string m_schema;
};

// Skips (or fails when services are required) when PostgreSQL is missing.
#define TOLVA_REQUIRE_PG(db)                                                              \
    if (!(db)) {                                                                          \
        const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");                     \
        if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_PG is not set"; \
        GTEST_SKIP() << "TOLVA_TEST_PG is not set";                                       \
    }

// One request through one forum object, the way a page serves it.
struct Page {
    std::shared_ptr<Request> request;
    std::shared_ptr<Response> response;
    std::shared_ptr<Server> server;
    std::shared_ptr<ScriptingContext> context;
    std::shared_ptr<TolvaForum> forum;
    std::string Body() const { return response->Body(); }
};

struct PageOptions {
    std::string query;                    // the query string
    std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120";
    std::string scriptName = "/forum";
    std::string webRoot;                  // default: a temp folder
    std::vector<Server::Alias> aliases;
};

Page StartPage(const PageOptions& options);

// The rows of the sample forum: forum 1 (status 2, default room 1) with the
// discussion room 1 and the file room 2; forum 2 with room 3.
void LoadForumRows(const TestDatabase& db);
// A chain of replies below the stored message lngRoot (a thread's root):
// message lngRoot + 1 answers lngRoot, each next one the one before, lngDepth
// in all, placed in the room of lngRoot and by its author, at its date.
// Written by the engine in one statement, so a deep chain loads in a moment.
void LoadReplyChain(const TestDatabase& db, int32_t lngRoot, int32_t lngDepth);

// A fixture on the sample forum: a fresh folder with an empty registry and
// the sample rows in a SQLite file of that folder.
class SampleForumTest : public ::testing::Test {
protected:
    void OpenSampleForum(const std::string& tag) {
        m_folder = MakeTempFolder(tag);
        UseForumRegistry(m_folder, {}, false);
        m_db = TestDatabase::Sqlite(m_folder);
        LoadForumRows(*m_db);
    }
    std::filesystem::path m_folder;
    std::unique_ptr<TestDatabase> m_db;
};

}  // namespace test
}  // namespace tolva
