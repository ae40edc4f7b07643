#pragma once
// Which answer a decoded request path gets: a page, a file, a redirect to the
// folder form of a path, or nothing. Below the upload alias it is the page
// that checks the file (or, without one, the file itself, inert).
#include <optional>
#include <string>

#include "server/config.h"

namespace tolva::server {

struct Route {
    enum class Kind { Page, File, FolderRedirect, NotFound } kind = Kind::NotFound;
    std::string physicalPath;  // the .lua of a page, the file to send
    std::string scriptName;    // a page's route (SCRIPT_NAME)
    bool inert = false;        // below the upload alias: served, never run
    // Below the upload alias when a page checks its files: the path below the
    // alias ("/Forum1/Room2/name"), handed to that page.
    std::optional<std::string> uploadFile;
};

Route ResolveRoute(const Config& config, const std::string& path);

}  // namespace tolva::server
