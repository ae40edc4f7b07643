/*
 * Builds by hand what one test needs to run the administration object without a web server: a
 * registry export on disk made the current registry, and a request, response, server and scripting
 * context filled from an options struct. StartAdminGet and StartAdminPost only fill those options,
 * and StartAdminPage does the wiring and ends by passing the context to the object's OnStartPage.
 * The page then holds shared pointers to all the parts, so a test can set properties, show the
 * page and read the response afterwards.
 */
#include "tests/admin/admin_fixture.h"

#include <atomic>

#include "platform/registry/registry.h"

namespace tolva::test {

namespace {
std::atomic<int> g_counter{0};
}

// With withKey false the file holds just the header and lines is ignored, which gives a registry
// without the administration's key.
void UseAdminRegistry(const std::filesystem::path& folder, const std::vector<std::string>& lines, bool withKey) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (withKey) {
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForumAdm]\r\n";
        for (const std::string& line : lines) text += line + "\r\n";
    }
    // The counter gives each call in this process a file name of its own, so a second call in the
    // same folder does not overwrite the first export.
    const auto path = folder / ("admin-registry-" + std::to_string(g_counter++) + ".reg");
    WriteFile(path.string(), text);
    registry::SetRegistryFile(path.string());
}

AdminPage StartAdminPage(const AdminPageOptions& options) {
    AdminPage page;
    Request::Init init;
    init.method = options.method;
    init.queryString = options.query;
    init.serverVariables["SCRIPT_NAME"] = "/admin";
    init.serverVariables["HTTP_USER_AGENT"] = options.userAgent;
    init.serverVariables["REMOTE_USER"] = options.remoteUser;
    init.serverVariables["SERVER_NAME"] = "127.0.0.1";
    init.serverVariables["SERVER_PORT"] = "8080";
    // An empty form leaves content type, length and body unset, even when the method is POST.
    if (!options.form.empty()) {
        init.contentType = "application/x-www-form-urlencoded";
        init.contentLength = static_cast<int64_t>(options.form.size());
        // Text and read position are shared, so copies of the callable continue from the same
        // offset, and the text outlives options. A form of 10 bytes read with max 4 gives 4, 4, 2
        // and then 0.
        auto body = std::make_shared<std::string>(options.form);
        auto offset = std::make_shared<size_t>(0);
        init.body = [body, offset](char* buffer, size_t max) {
            const size_t n = std::min(max, body->size() - *offset);
            std::copy_n(body->data() + *offset, n, buffer);
            *offset += n;
            return n;
        };
    }
    page.request = std::make_shared<Request>(std::move(init));
    page.response = std::make_shared<Response>();
    Server::Init serverInit;
    serverInit.webRoot = options.webRoot.empty() ? MakeTempFolder("admin-web").string() : options.webRoot;
    serverInit.aliases = options.aliases;
    page.server = std::make_shared<Server>(std::move(serverInit));
    page.context = std::make_shared<ScriptingContext>(page.request, page.response, page.server);
    page.adm = std::make_shared<TolvaForumAdm>();
    page.adm->OnStartPage(page.context);
    return page;
}

AdminPage StartAdminGet(const std::string& query, const std::string& userAgent, const std::string& remoteUser) {
    AdminPageOptions options;
    options.query = query;
    options.userAgent = userAgent;
    options.remoteUser = remoteUser;
    return StartAdminPage(options);
}

AdminPage StartAdminPost(const std::string& query, const std::string& form) {
    AdminPageOptions options;
    options.method = "POST";
    options.query = query;
    options.form = form;
    return StartAdminPage(options);
}

std::string FormOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!text.empty()) text += "&";
        // Names and values are encoded separately, so an & or = inside a value cannot split the
        // field.
        text += Server::URLEncode(name) + "=" + Server::URLEncode(value);
    }
    return text;
}

}  // namespace tolva::test
