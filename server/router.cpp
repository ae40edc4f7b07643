#include "server/router.h"

#include <algorithm>
#include <filesystem>

#include "server/content_type.h"
#include "server/request_path.h"

namespace tolva::server {
namespace {

namespace stdfs = std::filesystem;

bool IsFile(const std::string& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

Route FileRoute(const std::string& physical, bool inert) {
    Route route;
    if (IsFile(physical)) {
        route.kind = Route::Kind::File;
        route.physicalPath = physical;
        route.inert = inert;
    }
    return route;
}

}  // namespace

// path keeps the trailing "/" the client sent, so a folder is told from its
// redirect.
Route ResolveRoute(const Config& config, const std::string& path) {
    const bool inert = HasPathPrefix(path, config.uploadAlias);
    if (inert && !config.uploadPage.empty()) {
        // A missing page serves nothing: the files are never handed out unchecked.
        Route route;
        const std::string page = config.webRoot + config.uploadPage + ".lua";
        if (!IsFile(page)) return route;
        route.kind = Route::Kind::Page;
        route.physicalPath = page;
        route.scriptName = config.uploadPage;
        // Never empty, so the page tells an upload address from its own.
        route.uploadFile = path.size() > config.uploadAlias.size() ? path.substr(config.uploadAlias.size()) : "/";
        return route;
    }

    // The longest alias prefix wins, so a nested alias is reachable.
    const FolderAlias* best = nullptr;
    for (const FolderAlias& alias : config.aliases) {
        if (HasPathPrefix(path, alias.sitePrefix) && (!best || alias.sitePrefix.size() > best->sitePrefix.size()))
            best = &alias;
    }
    if (best) {
        const std::string rest = best->sitePrefix == "/" ? path : path.substr(best->sitePrefix.size());
        return FileRoute(best->folder + rest, inert);
    }

    const std::string physical = config.webRoot + (path == "/" ? std::string() : path);
    if (inert) return FileRoute(physical, true);

    std::error_code ec;
    const stdfs::file_status status = stdfs::status(physical, ec);
    if (stdfs::is_directory(status)) {
        Route route;
        if (path != "/" && path.back() != '/') {
            // The caller tells a request with a trailing "/" apart from one without.
            route.kind = Route::Kind::FolderRedirect;
            route.scriptName = path + "/";
            return route;
        }
        const std::string& folderRoute = path;
        if (IsFile(physical + "/index.lua")) {
            route.kind = Route::Kind::Page;
            route.physicalPath = physical + "/index.lua";
            route.scriptName = folderRoute;
            return route;
        }
        return FileRoute(physical + "/index.html", false);
    }
    if (LowerExtension(path) == "lua") return {};
    if (IsFile(physical + ".lua")) {
        Route route;
        route.kind = Route::Kind::Page;
        route.physicalPath = physical + ".lua";
        route.scriptName = path;
        return route;
    }
    Route route;
    if (stdfs::is_regular_file(status)) {
        route.kind = Route::Kind::File;
        route.physicalPath = physical;
    }
    return route;
}

}  // namespace tolva::server
