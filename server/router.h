#pragma once
// Which answer a decoded request path gets: a page, a file, a redirect to the
// folder form of a path, or nothing.
#include <string>

#include "server/config.h"

namespace tolva::server {

struct Route {
    enum class Kind { Page, File, FolderRedirect, NotFound } kind = Kind::NotFound;
    std::string physicalPath;  // the .lua of a page, the file to send
    std::string scriptName;    // a page's route (SCRIPT_NAME)
    bool inert = false;        // below the upload alias: served, never run
};

Route ResolveRoute(const Config& config, const std::string& path);

}  // namespace tolva::server
