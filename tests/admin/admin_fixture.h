#pragma once
// The administration object on a real page context, a real database file
// (or PostgreSQL) and a registry file of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/shell/tolva_forum_adm.h"
#include "tests/forum_shell/forum_fixture.h"

namespace tolva {

// Reaches the private helpers of the component for the tests.
struct TolvaForumAdmTestPeer {
    static int32_t NextId(TolvaForumAdm& a, const data::ConnectionPtr& c, const std::string& t, const std::string& col) {
        return a.NextId(c, t, col);
    }
    static void ShowError(TolvaForumAdm& a, const std::string& m) { a.ShowError(m); }
    static std::string ResolveUploadFolder(TolvaForumAdm& a, int32_t forum, std::optional<int32_t> room) {
        return a.ResolveUploadFolder(forum, room);
    }
    static void DeleteRoomContents(const data::ConnectionPtr& c, const std::string& rooms) {
        TolvaForumAdm::DeleteRoomContents(c, rooms);
    }
};

namespace test {

// Writes a registry export with the given lines below the administration's
// key and makes it the registry.
void UseAdminRegistry(const std::filesystem::path& folder, const std::vector<std::string>& lines, bool withKey = true);

struct AdminPage {
    std::shared_ptr<Request> request;
    std::shared_ptr<Response> response;
    std::shared_ptr<Server> server;
    std::shared_ptr<ScriptingContext> context;
    std::shared_ptr<TolvaForumAdm> adm;
    std::string Body() const { return response->Body(); }
};

struct AdminPageOptions {
    std::string method = "GET";
    std::string query;                    // the query string
    std::string form;                     // a url-encoded body (a POST)
    std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120";
    std::string remoteUser;
    std::string webRoot;                  // default: a temp folder
    std::vector<Server::Alias> aliases;
};

// A started object; the test sets its properties and calls ShowForumAdm.
AdminPage StartAdminPage(const AdminPageOptions& options);
// A GET with that query string.
AdminPage StartAdminGet(const std::string& query, const std::string& userAgent = AdminPageOptions().userAgent,
                        const std::string& remoteUser = {});
// A POST of that form, with the query string given.
AdminPage StartAdminPost(const std::string& query, const std::string& form);

// "A=1&B=x y" form-encoded from pairs.
std::string FormOf(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace test
}  // namespace tolva
