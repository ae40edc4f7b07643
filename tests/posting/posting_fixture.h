#pragma once
// A forum site for the posting tests: a real database of either engine, a
// real upload folder behind the site alias, and requests served through a
// real page context that creates the real upload component by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/forum_shell/forum_fixture.h"

namespace tolva::posting {

struct FilePart {
    std::string name;                       // the client's file name
    std::string content;
    std::string contentType = "text/plain";
};

struct Call {
    std::string method = "POST";
    std::string query;                      // without "?"
    std::vector<std::pair<std::string, std::string>> fields;
    bool multipart = true;                  // else url-encoded
    std::optional<FilePart> file;           // the field "FILENAME"
    std::vector<std::pair<std::string, std::string>> serverVariables;
};

struct Answer {
    std::string body;
    std::shared_ptr<Response> response;
};

// The signed-in user of every request unless a test says otherwise.
struct User {
    std::string name = "ann";
    std::string first = "Ann";
    std::string last = "Lee";
    std::string email = "ann@example.test";
    std::string mask = "0";
};

class Site {
public:
    // engine "sqlite" or "postgresql"; null database when PostgreSQL is not configured.
    explicit Site(const std::string& engine);
    ~Site();
    bool Ready() const { return m_db != nullptr; }
    const test::TestDatabase& Db() const { return *m_db; }
    const std::filesystem::path& UploadFolder() const { return m_upload; }
    std::filesystem::path RoomFolder(int forum, int room) const;

    // Serves one request; setup runs after the defaults, before ShowForum.
    Answer Serve(const Call& call, const std::function<void(TolvaForum&)>& setup = {});
    // The same request with Moderate instead of ShowForum; error holds the
    // number Moderate raised (0 for none).
    Answer Moderate(const std::string& type, int32_t id, bool approved, int32_t& error,
                    const std::function<void(TolvaForum&)>& setup = {});

    User user;
    std::string mailServer = "127.0.0.1:1";  // nothing listens: a send fails at step 1

    // A post of the posting form, as the browser sends it.
    Answer PostMessage(int forum, int room, int parent, const std::string& subject, const std::string& body,
                       std::optional<FilePart> file = std::nullopt, const std::string& notify = "ON",
                       const std::function<void(TolvaForum&)>& setup = {});
    int32_t LastMessageId() const;
    int32_t UserId(const std::string& name) const;
    void AddUser(int32_t id, const std::string& name, const std::string& email);
    // A message row placed in a room, written directly.
    void AddMessage(int32_t id, int32_t parent, int32_t root, int32_t author, int32_t room,
                    const std::string& notification = "N", const std::string& approved = "");
    // An attachment row with its stored file.
    void AddAttachment(int32_t message, int32_t link, int forum, int room, const std::string& fileName);

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_upload;
    std::unique_ptr<test::TestDatabase> m_db;
    Answer Run(const Call& call, const std::function<void(TolvaForum&)>& setup,
               const std::function<void(TolvaForum&)>& action);
};

// The engines every database test runs on.
inline std::vector<std::string> Engines() { return {"sqlite", "postgresql"}; }

class PostingTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        site = std::make_unique<Site>(GetParam());
        if (!site->Ready()) {
            const char* require = std::getenv("TOLVA_REQUIRE_SERVICES");
            if (require && std::string(require) == "1") FAIL() << "TOLVA_TEST_PG is not set";
            GTEST_SKIP() << "TOLVA_TEST_PG is not set";
        }
    }
    std::unique_ptr<Site> site;
    int64_t Count(const std::string& sql) const { return site->Db().Count(sql); }
};

// The SMTP server of the test run: its port, and the text of the first
// message that arrived for an address (waits a little for it).
struct Smtp {
    static std::optional<int> Port();
    static std::optional<std::string> MessageTo(const std::string& address, int waitMs = 3000);
    static size_t CountTo(const std::string& address);
};

std::string UniqueAddress(const std::string& tag);

// File names that cannot be stored whole: longer than their column or than the
// file system takes in one name (255 bytes: "é" takes two), each with how many
// characters it is over the limit.
struct OverlongName {
    const char* what;
    std::string name;
    int over;
};
std::vector<OverlongName> OverlongNames();
// The longest names that still fit, in one-byte and in two-byte characters.
std::vector<std::string> LongestFittingNames();

}  // namespace tolva::posting
