#pragma once
// The server's configuration: "key = value" lines, "#" comments, repeated
// "alias" keys. Every key has a working default, so no file is needed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolva::server {

struct FolderAlias {
    std::string sitePrefix;   // "/TolvaForum/upload", no trailing "/"
    std::string folder;       // absolute physical folder
};

struct Config {
    std::string confFile;     // empty when the defaults alone are used
    std::string baseDir;      // relative paths are read from here

    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = 8080;
    std::string publicName = "127.0.0.1";
    uint16_t publicPort = 8080;
    bool publicHttps = false;

    std::string webRoot;
    std::string components;   // empty: the folder beside the executable's build tree
    std::string registry;
    std::vector<FolderAlias> aliases;
    std::string uploadAlias = "/TolvaForum/upload";
    // The page that answers every address below the upload alias, handing out
    // a file only as the forum's download would; empty: the files are served
    // as they lie (inert, but without those checks).
    std::string uploadPage = "/forum";

    // A POST that may send mail: to this route, with these query fields
    // (a value, or any value when empty is allowed).
    struct MailPost {
        std::string route;
        std::vector<std::pair<std::string, std::optional<std::string>>> fields;
    };
    std::vector<MailPost> mailPosts;
    int workers = 8;
    int mailWorkers = 4;        // POSTs that may send mail run apart (the key post_workers is read too)
    int authWorkers = 2;        // crypt checks of logins not yet remembered
    int connectionThreads = 4;  // libmicrohttpd event loops sharing the connections
    int64_t maxBody = 52428800;
    int64_t maxHeader = 16384;
    int requestTimeout = 120;
    int idleTimeout = 30;
    int maxConnectionsPerAddress = 64;
    int maxConnections = 0;        // 0: sized from the open-file limit at start
    int64_t maxFormBody = 1048576;  // url-encoded forms, read whole by the pages
    int64_t maxSpoolTotal = 268435456;  // request bodies held at once, all connections
    int64_t maxDiscard = 104857600;     // bytes of a refused body read and dropped before closing
    std::vector<std::string> trustedProxies;  // addresses or CIDR blocks, as written
    int64_t pageInstructionBudget = 200000000;
    int64_t pageMemoryMb = 64;

    std::string usersFile;
    std::string realm = "Tolva forum";
    std::vector<std::string> protect;
    int loginCacheSeconds = 300;
    int loginCacheEntries = 10000;
    int loginFailureLimit = 10;
    int loginFailureWindow = 60;

    std::string connectString;  // sqlite: paths made absolute

    // Every key as the pages see it (Site.<key>), defaults included.
    std::map<std::string, std::string> values;

    std::string Value(const std::string& key) const;
    std::string ResolvePath(const std::string& path) const;  // relative to baseDir
};

// Reads a configuration file; throws std::runtime_error with the file name and
// line number on a line that cannot be read.
Config LoadConfig(const std::string& confFile);
// The defaults alone, paths relative to baseDir.
Config DefaultConfig(const std::string& baseDir);
// The file a bare "tolva-server" reads: site/tolva.conf below the current
// folder, else the source tree's; empty when neither exists.
std::string FindDefaultConfig();
// "ADDR:PORT" or "[v6]:PORT"; throws std::runtime_error when malformed.
void ParseListen(const std::string& text, std::string& address, uint16_t& port);

}  // namespace tolva::server
