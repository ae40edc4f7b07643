/*
 * Prepares a forum database from the command line and repairs its derived data. One entry point
 * makes the database if needed, loads the schema and optional demo script when the FORUM table is
 * absent, then creates an upload folder for each room row. The other rebuilds list keys and room
 * counts from existing rows. Both open their own connection, checkpoint SQLite before closing it,
 * and turn exceptions into a message on stderr and exit status 1.
 */
#include "server/init_database.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/error.h"
#include "common/list_keys.h"
#include "common/room_counts.h"
#include "platform/data/data.h"
#include "server/request_path.h"

namespace tolva::server {
namespace {

namespace stdfs = std::filesystem;

// Binary mode keeps the script's bytes as they are. A file that cannot be opened throws, which
// ends InitDatabase with status 1.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first alias that covers the whole upload path wins: a prefix of equal length leaves no
// remainder. Otherwise the two strings are joined as they stand, so "/srv/site" and "/upload" give
// "/srv/site/upload".
std::string UploadFolder(const Config& config) {
    for (const FolderAlias& alias : config.aliases) {
        if (HasPathPrefix(config.uploadAlias, alias.sitePrefix) && alias.sitePrefix.size() == config.uploadAlias.size())
            return alias.folder;
    }
    return config.webRoot + config.uploadAlias;
}

// The pooled session outlives a command and is never closed, so SQLite
// would leave the rows in the write-ahead log: a copy of the database file
// alone would miss them.
void CheckpointSqlite(data::Connection& connection) {
    if (connection.GetEngine() != data::Engine::SQLite) return;
    const Variant busy = connection.Scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!busy.IsEmpty() && !busy.IsNull() && busy.ToInt32() != 0)
        std::fprintf(stderr, "tolva-server: the write-ahead log is in use; the rows stay in it until it is checkpointed\n");
}

}  // namespace

int InitDatabase(const Config& config) {
    try {
        // SQLite creates a missing file but not its directory. For "sqlite:data/forum.db",
        // substr(7) leaves "data/forum.db" and "data" is made; a bare file name needs nothing.
        if (config.connectString.rfind("sqlite:", 0) == 0) {
            const stdfs::path file(config.connectString.substr(7));
            if (file.has_parent_path()) stdfs::create_directories(file.parent_path());
        }
        // The one place that makes a new database: serving never does.
        data::CreateDatabase(config.connectString);
        auto connection = data::Connection::Create();
        connection->Open(config.connectString);
        const bool sqlite = connection->GetEngine() == data::Engine::SQLite;
        // Limiting the PostgreSQL query to the current schema keeps a FORUM table in another
        // schema from blocking the load.
        const Variant tables = connection->Scalar(
            sqlite ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'FORUM'"
                   : "SELECT COUNT(*) FROM information_schema.tables WHERE UPPER(table_name) = 'FORUM' "
                     "AND table_schema = current_schema()");
        // Existing tables skip only the scripts: the folders below are still made, so a second run
        // can restore missing ones.
        if (!tables.IsEmpty() && tables.ToInt32() > 0) {
            std::fprintf(stderr, "tolva-server: the database already has its tables; nothing loaded\n");
        } else {
            const std::string schema = config.ResolvePath(config.Value(sqlite ? "schema_sqlite" : "schema_postgresql"));
            data::ExecuteScript(*connection, ReadFile(schema));
            const std::string demo = config.Value("schema_demo");
            if (!demo.empty()) data::ExecuteScript(*connection, ReadFile(config.ResolvePath(demo)));
            // Whatever rows the demo script brings, the kept counts match them.
            RecountAll(*connection);
            std::fprintf(stderr, "tolva-server: schema and demo rows loaded\n");
        }

        const stdfs::path upload(UploadFolder(config));
        stdfs::create_directories(upload);
        data::Recordset rooms;
        rooms.Open("SELECT ID_FORUM, ID_ROOM FROM FORUM_ROOM", connection);
        int folders = 0;
        while (!rooms.EOF_()) {
            const int32_t forum = rooms["ID_FORUM"].ToInt32();
            const int32_t room = rooms["ID_ROOM"].ToInt32();
            // Forum 2, room 5 becomes Forum2/Room5. Existing directories are no error, and the
            // total counts rooms, not new folders.
            stdfs::create_directories(upload / ("Forum" + std::to_string(forum)) / ("Room" + std::to_string(room)));
            ++folders;
            rooms.MoveNext();
        }
        // Closed before the checkpoint, which an open read could hold up.
        rooms.Close();
        CheckpointSqlite(*connection);
        connection->Close();
        std::fprintf(stderr, "tolva-server: %d room folders below %s\n", folders, upload.string().c_str());
        return 0;
    } catch (const ComError& e) {
        std::fprintf(stderr, "tolva-server: initdb failed: %s\n", e.Description().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: initdb failed: %s\n", e.what());
    }
    return 1;
}

}  // namespace tolva::server

namespace tolva::server {

int RecountDatabase(const Config& config) {
    try {
        auto connection = data::Connection::Create();
        connection->Open(config.connectString);
        // The list keys are rebuilt from the rows as well: added where missing.
        EnsureListKeys(*connection);
        RecountAll(*connection);
        // Read after the rebuild, so the reported number is that of the fresh table.
        const Variant rooms = connection->Scalar("SELECT COUNT(*) FROM ROOM_COUNT");
        CheckpointSqlite(*connection);
        connection->Close();
        std::fprintf(stderr, "tolva-server: counts of %s rooms rebuilt from their rows\n", rooms.ToString().c_str());
        return 0;
    } catch (const ComError& e) {
        std::fprintf(stderr, "tolva-server: recount failed: %s\n", e.Description().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: recount failed: %s\n", e.what());
    }
    return 1;
}

}  // namespace tolva::server
