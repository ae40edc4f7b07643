/*
 * Builds the server's settings from built-in defaults and, in LoadConfig, a file of "key = value"
 * lines laid over them. The text of each key first lands in config.values; Finish then turns many
 * of those texts into typed fields, checks their ranges and makes folder paths absolute. baseDir
 * has to be set before Finish runs, since ResolvePath depends on it. Input that does not read ends
 * in an exception, so a half-read configuration is not returned.
 */
#include "server/config.h"

#include "server/forwarded_for.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolva::server {
namespace {

namespace stdfs = std::filesystem;

// Starting text of the keys, including ones that Finish leaves as plain text, such as Language.
// Those it does read pass the same checks as text from a file, so a default outside its range
// would make DefaultConfig throw.
const std::vector<std::pair<const char*, const char*>>& Defaults() {
    static const std::vector<std::pair<const char*, const char*>> defaults = {
        {"listen", "127.0.0.1:8080"},
        {"public_name", "127.0.0.1"},
        {"public_port", "8080"},
        {"public_https", "off"},
        {"web_root", "web"},
        {"components", ""},
        {"registry", "registry.reg"},
        {"upload_alias", "/TolvaForum/upload"},
        {"upload_page", "/forum"},
        {"workers", "8"},
        {"mail_workers", "4"},
        {"mail_posts", "/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT /forum?QUERY=FORUM_LINK_NEW&TRAITEMENT /moderate"},
        {"auth_workers", "2"},
        {"connection_threads", "4"},
        {"max_body", "52428800"},
        {"max_header", "16384"},
        {"request_timeout", "120"},
        {"idle_timeout", "30"},
        {"max_connections_per_address", "64"},
        {"max_connections", "0"},
        {"max_form_body", "1048576"},
        {"max_spool_total", "268435456"},
        {"max_discard", "104857600"},
        {"trusted_proxies", ""},
        {"page_instruction_budget", "200000000"},
        {"page_memory_mb", "64"},
        {"users_file", "data/users"},
        {"realm", "Tolva forum"},
        {"protect", "/admin /moderate /signin"},
        {"login_cache_seconds", "300"},
        {"login_cache_entries", "10000"},
        {"login_failure_limit", "10"},
        {"login_failure_window", "60"},
        {"short_date", "%m/%d/%Y"},
        {"short_time", "%H:%M:%S"},
        {"ConnectString", "sqlite:data/forum.db"},
        {"schema_sqlite", "schema/sqlite.sql"},
        {"schema_postgresql", "schema/postgresql.sql"},
        {"schema_demo", "schema/demo.sql"},
        {"UploadPath", "/TolvaForum/upload"},
        {"ImagesPath", "/TolvaForum/images"},
        {"Language", "EN"},
        {"MaxMsgDisp", "20"},
        {"MaxFileDisp", "20"},
        {"ModeratePath", "/moderate"},
        {"MailServerAddress", "127.0.0.1"},
        {"MailServerTimeOut", "10"},
        {"MemberMask", "0"},
        {"Moderators", ""},
        {"Administrators", ""},
        {"ModeratorMask", "268435456"},
        {"ModerateMailHtml", "true"},
        {"EnableReplyNotification", "true"},
        {"DefaultReplyNotification", "true"},
        {"ReplyNotificationSubject", ""},
        {"ReplyNotificationBody", ""},
        {"MailDomain", ""},
        {"EnableAttachment", "true"},
        {"MaxFileSize", "10485760"},
        {"AllowedFilesList", ""},
        {"DeniedFilesList", "exe;com;bat;cmd;scr;js;vbs;html;htm;svg;php;lua"},
        {"HTMLEncode", "true"},
    };
    return defaults;
}

// Used just when the file has no alias line: a single one replaces both entries, so a file that
// adds an alias must repeat these to keep them.
const std::vector<std::pair<const char*, const char*>>& DefaultAliases() {
    static const std::vector<std::pair<const char*, const char*>> aliases = {
        {"/TolvaForum/images", "images"},
        {"/TolvaForum/upload", "data/upload"},
    };
    return aliases;
}

// Strips \r as well, because getline leaves it on the lines of a file with CRLF line ends.
std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string Where(const std::string& file, int line) {
    return (file.empty() ? std::string("configuration") : file) + ":" + std::to_string(line);
}

// The whole text must be a number: from_chars stops at the "k" of "8k", end falls short and the
// key is refused, as are empty text and a leading "+". Both bounds are allowed. Callers that
// narrow the result rely on high fitting the smaller type.
int64_t ReadInteger(const Config& config, const std::string& key, int64_t low, int64_t high) {
    const std::string text = config.Value(key);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw std::runtime_error("configuration key " + key + ": \"" + text + "\" is not a whole number from " +
                                 std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

// Empty text means off, so "public_https =" does not fail. The unsigned char cast is needed
// because tolower is undefined for negative values other than EOF.
bool ReadSwitch(const Config& config, const std::string& key) {
    std::string text = config.Value(key);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "on" || text == "yes" || text == "true" || text == "1") return true;
    if (text == "off" || text == "no" || text == "false" || text == "0" || text.empty()) return false;
    throw std::runtime_error("configuration key " + key + ": \"" + text + "\" is neither on nor off");
}

// Gives routes and prefixes one spelling: "/forum/" becomes "/forum", while a lone "/" is kept.
std::string NormalPrefix(std::string prefix) {
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

// "/pics/ => images" gives the prefix "/pics" and the folder images below baseDir. The folder is
// checked before ResolvePath, which would turn an empty one into baseDir itself.
FolderAlias ReadAlias(const Config& config, const std::string& text, const std::string& where) {
    const size_t arrow = text.find("=>");
    if (arrow == std::string::npos) throw std::runtime_error(where + ": alias needs \"PREFIX => FOLDER\"");
    FolderAlias alias{NormalPrefix(Trim(text.substr(0, arrow))), Trim(text.substr(arrow + 2))};
    if (alias.sitePrefix.empty() || alias.sitePrefix[0] != '/' || alias.folder.empty())
        throw std::runtime_error(where + ": alias needs a site prefix beginning with \"/\" and a folder");
    alias.folder = config.ResolvePath(alias.folder);
    return alias;
}

// "ROUTE" or "ROUTE?NAME=VALUE&NAME", separated by blanks; a name without
// "=" asks only that the field is there.
std::vector<Config::MailPost> ReadMailPosts(const std::string& text) {
    // The default entry "/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT" yields the route "/forum" and two
    // fields, QUERY with its value and TRAITEMENT with nullopt. Values are kept as written,
    // without percent decoding.
    std::vector<Config::MailPost> posts;
    std::istringstream list(text);
    for (std::string one; list >> one;) {
        Config::MailPost post;
        const size_t mark = one.find('?');
        post.route = NormalPrefix(one.substr(0, mark));
        if (post.route.empty() || post.route[0] != '/')
            throw std::runtime_error("configuration key mail_posts: \"" + one + "\" does not begin with a route");
        if (mark != std::string::npos) {
            std::istringstream fields(one.substr(mark + 1));
            for (std::string field; std::getline(fields, field, '&');) {
                if (field.empty()) continue;
                const size_t eq = field.find('=');
                if (eq == 0)
                    throw std::runtime_error("configuration key mail_posts: \"" + one + "\" has a field without a name");
                if (eq == std::string::npos) post.fields.emplace_back(field, std::nullopt);
                else post.fields.emplace_back(field.substr(0, eq), field.substr(eq + 1));
            }
        }
        posts.push_back(std::move(post));
    }
    return posts;
}

// Fills the typed fields in place and may throw halfway; callers return the Config only when it
// succeeds. aliasLines pairs each alias text with its place in the file for error messages.
void Finish(Config& config, const std::vector<std::pair<std::string, std::string>>& aliasLines) {
    ParseListen(config.Value("listen"), config.listenAddress, config.listenPort);
    config.publicName = config.Value("public_name");
    config.publicPort = static_cast<uint16_t>(ReadInteger(config, "public_port", 1, 65535));
    config.publicHttps = ReadSwitch(config, "public_https");
    config.webRoot = config.ResolvePath(config.Value("web_root"));
    // Empty has to stay empty here: ResolvePath would turn it into baseDir, and an unset key would
    // then name a real folder. registry and users_file follow the same rule.
    config.components = config.Value("components").empty() ? std::string() : config.ResolvePath(config.Value("components"));
    config.registry = config.Value("registry").empty() ? std::string() : config.ResolvePath(config.Value("registry"));
    config.uploadAlias = NormalPrefix(config.Value("upload_alias"));
    config.uploadPage = NormalPrefix(config.Value("upload_page"));
    if (!config.uploadPage.empty() && (config.uploadPage[0] != '/' || config.uploadPage == "/"))
        throw std::runtime_error("configuration key upload_page: \"" + config.uploadPage +
                                 "\" is not the route of a page (\"/upload\"), nor empty");
    config.workers = static_cast<int>(ReadInteger(config, "workers", 1, 1024));
    config.mailWorkers = static_cast<int>(ReadInteger(config, "mail_workers", 1, 1024));
    config.mailPosts = ReadMailPosts(config.Value("mail_posts"));
    config.authWorkers = static_cast<int>(ReadInteger(config, "auth_workers", 1, 256));
    config.connectionThreads = static_cast<int>(ReadInteger(config, "connection_threads", 1, 256));
    // INT64_C makes the shift 64 bits wide; 1 << 40 would overflow a 32-bit int.
    config.maxBody = ReadInteger(config, "max_body", 0, INT64_C(1) << 40);
    config.maxHeader = ReadInteger(config, "max_header", 1024, 1 << 24);
    config.requestTimeout = static_cast<int>(ReadInteger(config, "request_timeout", 1, 86400));
    config.idleTimeout = static_cast<int>(ReadInteger(config, "idle_timeout", 1, 86400));
    config.maxConnectionsPerAddress = static_cast<int>(ReadInteger(config, "max_connections_per_address", 0, 1000000));
    config.maxConnections = static_cast<int>(ReadInteger(config, "max_connections", 0, 1000000));
    config.maxFormBody = ReadInteger(config, "max_form_body", 0, INT64_C(1) << 40);
    config.maxSpoolTotal = ReadInteger(config, "max_spool_total", 0, INT64_C(1) << 50);
    config.maxDiscard = ReadInteger(config, "max_discard", 0, INT64_C(1) << 50);
    config.trustedProxies.clear();
    {
        std::string list = config.Value("trusted_proxies");
        // Commas become blanks, so "a,b", "a b" and "a, b" split into the same two entries.
        for (char& c : list) if (c == ',') c = ' ';
        std::istringstream proxies(list);
        for (std::string one; proxies >> one;) config.trustedProxies.push_back(one);
        TrustedProxies check(config.trustedProxies);  // throws on an entry that does not read
    }
    config.pageInstructionBudget = ReadInteger(config, "page_instruction_budget", 1000, INT64_C(1) << 50);
    config.pageMemoryMb = ReadInteger(config, "page_memory_mb", 1, 1 << 20);
    config.usersFile = config.Value("users_file").empty() ? std::string() : config.ResolvePath(config.Value("users_file"));
    config.realm = config.Value("realm");
    config.loginCacheSeconds = static_cast<int>(ReadInteger(config, "login_cache_seconds", 0, 86400));
    config.loginCacheEntries = static_cast<int>(ReadInteger(config, "login_cache_entries", 0, 10000000));
    config.loginFailureLimit = static_cast<int>(ReadInteger(config, "login_failure_limit", 0, 1000000));
    config.loginFailureWindow = static_cast<int>(ReadInteger(config, "login_failure_window", 1, 86400));
    config.protect.clear();
    std::istringstream protect(config.Value("protect"));
    for (std::string path; protect >> path;) config.protect.push_back(NormalPrefix(path));

    config.aliases.clear();
    if (aliasLines.empty()) {
        for (const auto& [prefix, folder] : DefaultAliases())
            config.aliases.push_back({prefix, config.ResolvePath(folder)});
    } else {
        for (const auto& [text, where] : aliasLines) config.aliases.push_back(ReadAlias(config, text, where));
    }

    config.connectString = config.Value("ConnectString");
    // Ties a relative SQLite path to baseDir, so the database does not depend on where the server
    // was started: with baseDir "/srv/site", "sqlite:data/forum.db" becomes
    // "sqlite:/srv/site/data/forum.db". The 7 is the length of "sqlite:". An empty path and
    // ":memory:" name no file and stay as they are.
    if (config.connectString.rfind("sqlite:", 0) == 0) {
        const std::string path = config.connectString.substr(7);
        if (!path.empty() && path != ":memory:") config.connectString = "sqlite:" + config.ResolvePath(path);
        // Written back so that Value("ConnectString") and connectString name the same database.
        config.values["ConnectString"] = config.connectString;
    }
}

}  // namespace

// An unknown key gives empty text, just like a key set to nothing. ReadInteger then refuses it,
// while ReadSwitch takes it as off.
std::string Config::Value(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// Works on the text alone: the path need not exist, and links are not followed when ".." parts are
// folded away. Callers for which empty means none must test for that first.
std::string Config::ResolvePath(const std::string& path) const {
    if (path.empty()) return baseDir;
    stdfs::path p(path);
    if (p.is_absolute()) return p.lexically_normal().string();
    return (stdfs::path(baseDir) / p).lexically_normal().string();
}

// The brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:8080"
// gives "::1" and 8080. address and port are written after the checks pass, so a failed call
// leaves them untouched. Port 0 is accepted, and the host is checked just for being there.
void ParseListen(const std::string& text, std::string& address, uint16_t& port) {
    std::string host;
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw std::runtime_error("listen address \"" + text + "\" is not [ADDR]:PORT");
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("listen address \"" + text + "\" is not ADDR:PORT");
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // The port is read into a wider type, so 70000 is refused here instead of wrapping to 4464 in
    // the cast below.
    if (host.empty() || portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || value > 65535)
        throw std::runtime_error("listen address \"" + text + "\" has no valid port");
    address = host;
    port = static_cast<uint16_t>(value);
}

Config DefaultConfig(const std::string& baseDir) {
    Config config;
    // An empty baseDir means the working directory. Making it absolute now keeps the paths fixed
    // if that directory changes later.
    config.baseDir = stdfs::absolute(baseDir.empty() ? stdfs::path(".") : stdfs::path(baseDir)).lexically_normal().string();
    for (const auto& [key, value] : Defaults()) config.values[key] = value;
    Finish(config, {});
    return config;
}

Config LoadConfig(const std::string& confFile) {
    std::ifstream in(confFile);
    if (!in) throw std::runtime_error("cannot read configuration file " + confFile);
    Config config;
    config.confFile = stdfs::absolute(confFile).lexically_normal().string();
    config.baseDir = stdfs::path(config.confFile).parent_path().string();
    for (const auto& [key, value] : Defaults()) config.values[key] = value;

    std::vector<std::pair<std::string, std::string>> aliasLines;
    bool mailWorkersNamed = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        // Splitting at the first = lets a value hold more of them, as "alias = /pics => images"
        // does.
        const size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0)
            throw std::runtime_error(Where(config.confFile, number) + ": expected \"key = value\"");
        const std::string key = Trim(text.substr(0, eq));
        const std::string value = Trim(text.substr(eq + 1));
        if (key.empty()) throw std::runtime_error(Where(config.confFile, number) + ": empty key");
        if (key == "alias") {
            // Alias lines pile up instead of replacing one another as other keys do. The position
            // is stored because ReadAlias runs after the file has been read.
            aliasLines.emplace_back(value, Where(config.confFile, number));
            std::string& all = config.values["alias"];
            all += all.empty() ? value : "\n" + value;
        } else {
            // A later line for the same key wins, and an unknown key is stored without complaint.
            config.values[key] = value;
        }
        // The pool's earlier name is still read; the new one wins.
        if (key == "mail_workers") mailWorkersNamed = true;
        // The order of the two lines does not matter: after mail_workers this is skipped, and a
        // mail_workers line further down overwrites what was set here.
        if (key == "post_workers" && !mailWorkersNamed) config.values["mail_workers"] = value;
    }
    try {
        Finish(config, aliasLines);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(config.confFile + ": " + e.what());
    }
    return config;
}

// Tries two places relative to the working directory, then one fixed at build time if
// TOLVA_SOURCE_DIR is defined; the first regular file wins. The error_code overload makes a failed
// lookup count as no file instead of throwing. Empty text means nothing was found.
std::string FindDefaultConfig() {
    std::error_code ec;
    for (const char* candidate : {"site/tolva.conf", "tolva.conf"}) {
        if (stdfs::is_regular_file(candidate, ec)) return stdfs::absolute(candidate).string();
    }
#ifdef TOLVA_SOURCE_DIR
    const std::string source = std::string(TOLVA_SOURCE_DIR) + "/site/tolva.conf";
    if (stdfs::is_regular_file(source, ec)) return source;
#endif
    return {};
}

}  // namespace tolva::server
