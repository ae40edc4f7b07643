#pragma once
// The database the list benchmarks make once per run: in a folder of its own
// (an SQLite file there), or in the throw-away PostgreSQL database that
// TOLVA_BENCH_PG names, with the engine's schema, forum 1 and 50 authors of
// 17 last names. The caller goes on in the open transaction and commits.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/data/data.h"
#include "platform/registry/registry.h"

namespace tolva::bench {

struct BenchDatabase {
    std::filesystem::path folder;
    std::string connect;
    bool postgres = false;
    data::ConnectionPtr connection;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline BenchDatabase MakeBenchDatabase(const std::string& name, const std::string& sourceDir) {
    BenchDatabase db;
    db.folder = std::filesystem::temp_directory_path() / ("tolva-" + name + "-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(db.folder);
    registry::SetRegistryFile((db.folder / "none.reg").string());
    const char* pg = std::getenv("TOLVA_BENCH_PG");
    db.postgres = pg && *pg;
    db.connect = db.postgres ? std::string(pg) : "sqlite:" + (db.folder / "forum.db").string();
    data::CreateDatabase(db.connect);
    db.connection = data::Connection::Create();
    db.connection->Open(db.connect);
    data::ExecuteScript(*db.connection,
                        ReadText(sourceDir + (db.postgres ? "/site/schema/postgresql.sql" : "/site/schema/sqlite.sql")));
    db.connection->Execute(
        "INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM) VALUES (1, 'Bench', 2, 1)");
    db.connection->BeginTrans();
    for (int u = 1; u <= 50; ++u)
        db.connection->Execute(
            "INSERT INTO USERS (ID_USER, USERNAME, FIRSTNAME, LASTNAME, EMAIL) VALUES (?, ?, ?, ?, ?)",
            {Variant(u), Variant("user" + std::to_string(u)), Variant("First" + std::to_string(u)),
             Variant("Last" + std::to_string(u % 17)), Variant("user" + std::to_string(u) + "@example.org")});
    return db;
}

}  // namespace tolva::bench
