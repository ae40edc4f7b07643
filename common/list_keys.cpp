// The list keys beside each message; see list_keys.h.
#include "common/list_keys.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "common/room_counts.h"

namespace tolva {

namespace {

using data::Connection;
using data::Engine;

// A fixed key, another than the kept counts' one, with the schema's name
// beside it: sessions that find the columns missing at the same moment take
// turns adding them, and forums kept in other schemas of one database
// never turn a list page away for each other.
const char* const kAddLock = "SELECT pg_advisory_xact_lock(7301403, hashtext(current_schema()))";
const char* const kTryAddLock =
    "SELECT CASE WHEN pg_try_advisory_xact_lock(7301403, hashtext(current_schema())) THEN 1 ELSE 0 END";

struct KeyIndex {
    const char* name;
    const char* key;     // the sort columns after the room
    const char* rest;    // the columns the list reads or tests beside them
};

// A table whose rows keep their room and author's name: messages and file
// entries. Their trigger names begin with the three stems (the table, its
// association rows, the users).
struct KeyedTable {
    const char* table;
    const char* id;
    const char* places;          // the association rows that place a row in a room
    const char* stems[3];
    const char* partial;         // the rows the indexes hold, or "" for all
    bool blnNullsFirst;          // PostgreSQL's indexes put an unknown key first, as the list does
    KeyIndex indexes[4];
};

const KeyedTable kTables[] = {
    {"MESSAGE", "ID_MESSAGE", "ROOM_MESSAGE", {"MESSAGE", "ROOM_MESSAGE", "USERS"},
     " WHERE ID_MESSAGE_PARENT IS NULL", false,
     {{kRoomDateIndex, "DATE_CREATION", "ID_MESSAGE, ID_AUTHOR, APPROVED"},
      {kRoomSubjectIndex, "SUBJECT", "ID_MESSAGE, ID_AUTHOR, APPROVED"},
      {kRoomAuthorIndex, "AUTHOR_LASTNAME", "ID_MESSAGE, ID_AUTHOR, APPROVED"},
      {nullptr, nullptr, nullptr}}},
    // A file entry that is a message's attachment has no association row:
    // its room stays unknown and no file room lists it.
    {"LINK", "ID_LINK", "ROOM_LINK", {"LINK", "ROOM_LINK", "USERS_LINK"}, "", true,
     {{kLinkRoomDescriptionIndex, "DESCRIPTION", "ID_LINK, ID_AUTHOR, APPROVED"},
      {kLinkRoomAuthorIndex, "AUTHOR_LASTNAME", "ID_AUTHOR, ID_LINK, APPROVED"},
      {kLinkRoomDateIndex, "DATE_UPDATE", "ID_LINK, ID_AUTHOR, APPROVED"},
      {kLinkRoomIndex, nullptr, "ID_LINK, ID_AUTHOR, APPROVED"}}},
};

std::string Replaced(std::string text, const KeyedTable& t) {
    const std::pair<const char*, const char*> holes[] = {{"{T}", t.table}, {"{ID}", t.id}, {"{P}", t.places}};
    for (const auto& [hole, value] : holes) {
        for (size_t at = text.find(hole); at != std::string::npos; at = text.find(hole, at)) {
            text.replace(at, std::string(hole).size(), value);
            at += std::string(value).size();
        }
    }
    return text;
}

// The room a row is in and its author's name, read from the rows as they
// stand (kMultiPlaced for a row placed more than once).
std::string RoomOf(const KeyedTable& t, const std::string& row) {
    return "(SELECT CASE WHEN COUNT(*) > 1 THEN " + std::to_string(kMultiPlaced) + " ELSE MAX(R.ID_ROOM) END FROM " +
           t.places + " R WHERE R." + t.id + " = " + row + ")";
}
std::string NameOf(const std::string& author) {
    return "(SELECT U.LASTNAME FROM USERS U WHERE U.ID_USER = " + author + ")";
}

bool ColumnsPresent(Connection& connection, const KeyedTable& t) {
    std::string table = t.table;
    for (char& c : table) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Variant found = connection.Scalar(
        connection.GetEngine() == Engine::SQLite
            ? "SELECT COUNT(*) FROM pragma_table_info('" + std::string(t.table) + "') WHERE UPPER(name) = 'ID_ROOM'"
            : "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema()"
              " AND table_name = '" + table + "' AND column_name = 'id_room'");
    return !found.IsNull() && !found.IsEmpty() && std::llround(found.ToDouble()) > 0;
}

// The walked indexes, with the author and approval the list tests.
void AddIndexes(Connection& connection, const KeyedTable& t) {
    const char* nulls = t.blnNullsFirst && connection.GetEngine() != Engine::SQLite ? " NULLS FIRST" : "";
    for (const KeyIndex& index : t.indexes) {
        if (!index.name) continue;
        const std::string key = index.key ? std::string(index.key) + nulls + ", " : std::string();
        connection.Execute(std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + t.table +
                           " (ID_ROOM, " + key + index.rest + ")" + t.partial);
    }
}

// SQLite cannot change the row being written: each trigger sets the keys
// again from the rows, only where they differ, so that no trigger wakes
// itself even where recursive triggers are on.
struct SqliteTrigger {
    int stem;            // whose trigger: the table's, its association rows', the users'
    const char* suffix;
    const char* event;   // what wakes it ({T} the table, {P} its association rows, {ID} their id)
    const char* rows;    // the rows it sets again
    bool blnRoom;        // sets the room
    bool blnName;        // sets the author's name
};
const SqliteTrigger kSqliteTriggers[] = {
    {0, "_LIST_KEYS_NEW", "AFTER INSERT ON {T}", "{ID} = NEW.{ID}", true, true},
    {0, "_LIST_KEYS_CHANGED", "AFTER UPDATE OF {ID}, ID_AUTHOR, ID_ROOM, AUTHOR_LASTNAME ON {T}",
     "{ID} = NEW.{ID}", true, true},
    {1, "_LIST_KEYS_NEW", "AFTER INSERT ON {P}", "{ID} = NEW.{ID}", true, false},
    {1, "_LIST_KEYS_CHANGED", "AFTER UPDATE ON {P}", "{ID} IN (OLD.{ID}, NEW.{ID})", true, false},
    {1, "_LIST_KEYS_GONE", "AFTER DELETE ON {P}", "{ID} = OLD.{ID}", true, false},
    {2, "_LIST_KEYS_NEW", "AFTER INSERT ON USERS", "ID_AUTHOR = NEW.ID_USER", false, true},
    {2, "_LIST_KEYS_CHANGED", "AFTER UPDATE OF ID_USER, LASTNAME ON USERS", "ID_AUTHOR IN (OLD.ID_USER, NEW.ID_USER)",
     false, true},
    {2, "_LIST_KEYS_GONE", "AFTER DELETE ON USERS", "ID_AUTHOR = OLD.ID_USER", false, true},
};

void AddSqliteTriggers(Connection& connection, const KeyedTable& t) {
    const std::string room = RoomOf(t, std::string(t.table) + "." + t.id);
    const std::string name = NameOf(std::string(t.table) + ".ID_AUTHOR");
    for (const SqliteTrigger& trigger : kSqliteTriggers) {
        std::string set;
        std::string differs;
        if (trigger.blnRoom) {
            set = "ID_ROOM = " + room;
            differs = "ID_ROOM IS NOT " + room;
        }
        if (trigger.blnName) {
            set += (set.empty() ? "" : ", ") + std::string("AUTHOR_LASTNAME = ") + name;
            differs += (differs.empty() ? "" : " OR ") + std::string("AUTHOR_LASTNAME IS NOT ") + name;
        }
        connection.Execute(std::string("CREATE TRIGGER IF NOT EXISTS ") + t.stems[trigger.stem] + trigger.suffix +
                           " " + Replaced(trigger.event, t) + " BEGIN UPDATE " + t.table + " SET " + set +
                           " WHERE " + Replaced(trigger.rows, t) + " AND (" + differs + "); END");
    }
}

std::string PostgresName(const KeyedTable& t, int stem) {
    std::string name = std::string(t.stems[stem]) + "_list_keys";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Every trigger and index of the table in place (a table dropped and made
// again, as a restore may do, loses its own): then the columns are there too.
bool Present(Connection& connection, const KeyedTable& t) {
    std::string indexes;   // 'A', 'B' for SQLite's IN
    std::string rows;      // ('A'), ('B') for PostgreSQL's VALUES
    int64_t expected = 0;
    for (const KeyIndex& index : t.indexes) {
        if (!index.name) continue;
        indexes += (indexes.empty() ? "'" : ", '") + std::string(index.name) + "'";
        rows += (rows.empty() ? "('" : ", ('") + std::string(index.name) + "')";
        ++expected;
    }
    std::string sql;
    if (connection.GetEngine() == Engine::SQLite) {
        std::string triggers;
        for (const SqliteTrigger& trigger : kSqliteTriggers) {
            triggers += (triggers.empty() ? "'" : ", '") + std::string(t.stems[trigger.stem]) + trigger.suffix + "'";
            ++expected;
        }
        sql = "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'trigger' AND UPPER(name) IN (" + triggers +
              ")) OR (type = 'index' AND UPPER(name) IN (" + indexes + "))";
    } else {
        expected += 3;
        sql = "SELECT (SELECT COUNT(*) FROM pg_trigger WHERE tgname IN ('" + PostgresName(t, 0) + "', '" +
              PostgresName(t, 1) + "', '" + PostgresName(t, 2) + "') AND tgrelid IN (to_regclass('" + t.table +
              "'), to_regclass('" + t.places + "'), to_regclass('users')))"
              " + (SELECT COUNT(*) FROM pg_class WHERE oid IN (SELECT to_regclass(LOWER(N)) FROM (VALUES " + rows +
              ") AS I(N)))";
    }
    const Variant found = connection.Scalar(sql);
    return !found.IsNull() && !found.IsEmpty() && std::llround(found.ToDouble()) == expected;
}

bool Present(Connection& connection) {
    for (const KeyedTable& t : kTables) {
        if (!Present(connection, t)) return false;
    }
    return true;
}

// PostgreSQL sets the keys of the row being written; the other tables'
// triggers touch the rows they concern, which sets them again.
void AddPostgresTriggers(Connection& connection, const KeyedTable& t) {
    const std::string own = PostgresName(t, 0);
    const std::string places = PostgresName(t, 1);
    const std::string users = PostgresName(t, 2);
    connection.Execute(
        "CREATE OR REPLACE FUNCTION " + own + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " NEW.ID_ROOM := " + RoomOf(t, std::string("NEW.") + t.id) + ";"
        " NEW.AUTHOR_LASTNAME := " + NameOf("NEW.ID_AUTHOR") + ";"
        " RETURN NEW; END $$");
    connection.Execute(Replaced(
        "CREATE OR REPLACE FUNCTION " + places + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF TG_OP <> 'INSERT' THEN UPDATE {T} SET ID_ROOM = NULL WHERE {ID} = OLD.{ID}; END IF;"
        " IF TG_OP <> 'DELETE' THEN UPDATE {T} SET ID_ROOM = NULL WHERE {ID} = NEW.{ID}; END IF;"
        " RETURN NULL; END $$", t));
    connection.Execute(Replaced(
        "CREATE OR REPLACE FUNCTION " + users + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF TG_OP <> 'INSERT' THEN UPDATE {T} SET AUTHOR_LASTNAME = NULL WHERE ID_AUTHOR = OLD.ID_USER; END IF;"
        " IF TG_OP <> 'DELETE' THEN UPDATE {T} SET AUTHOR_LASTNAME = NULL WHERE ID_AUTHOR = NEW.ID_USER; END IF;"
        " RETURN NULL; END $$", t));
    connection.Execute("DROP TRIGGER IF EXISTS " + own + " ON " + t.table);
    connection.Execute(Replaced("CREATE TRIGGER " + own +
                                " BEFORE INSERT OR UPDATE OF {ID}, ID_AUTHOR, ID_ROOM, AUTHOR_LASTNAME"
                                " ON {T} FOR EACH ROW EXECUTE PROCEDURE " + own + "()", t));
    connection.Execute("DROP TRIGGER IF EXISTS " + places + " ON " + t.places);
    connection.Execute("CREATE TRIGGER " + places + " AFTER INSERT OR UPDATE OR DELETE ON " + t.places +
                       " FOR EACH ROW EXECUTE PROCEDURE " + places + "()");
    connection.Execute("DROP TRIGGER IF EXISTS " + users + " ON USERS");
    connection.Execute("CREATE TRIGGER " + users + " AFTER INSERT OR UPDATE OF ID_USER, LASTNAME OR DELETE ON USERS"
                       " FOR EACH ROW EXECUTE PROCEDURE " + users + "()");
}

// Inside the caller's transaction: for each table without them, the
// columns, filled from the rows, their indexes and the triggers that keep them.
// False when blnWait is off and another session holds what the work needs.
bool AddWhenMissing(Connection& connection, bool blnWait) {
    const bool sqlite = connection.GetEngine() == Engine::SQLite;
    if (!sqlite) {
        if (blnWait) {
            connection.Scalar(kAddLock);
        } else {
            const Variant got = connection.Scalar(kTryAddLock);
            if (got.IsNull() || got.IsEmpty() || std::llround(got.ToDouble()) != 1) return false;
            // A statement still reading the tables would hold the change
            // of a table's columns, and every reader queued behind it.
            connection.Execute("SET LOCAL lock_timeout = '100ms'");
        }
    }
    for (const KeyedTable& t : kTables) {
        if (Present(connection, t)) continue;
        if (!ColumnsPresent(connection, t)) {
            connection.Execute(std::string("ALTER TABLE ") + t.table + " ADD COLUMN ID_ROOM INTEGER");
            connection.Execute(std::string("ALTER TABLE ") + t.table + " ADD COLUMN AUTHOR_LASTNAME TEXT");
        }
        connection.Execute(std::string("UPDATE ") + t.table + " SET ID_ROOM = " +
                           RoomOf(t, std::string(t.table) + "." + t.id) +
                           ", AUTHOR_LASTNAME = " + NameOf(std::string(t.table) + ".ID_AUTHOR"));
        AddIndexes(connection, t);
        if (sqlite) {
            AddSqliteTriggers(connection, t);
        } else {
            AddPostgresTriggers(connection, t);
        }
    }
    return true;
}

}  // namespace

bool EnsureListKeys(Connection& connection, bool blnWait) {
    if (Present(connection)) return true;
    bool blnDone = false;
    try {
        RunInTransaction(connection, [&] {
            // SQLite's transaction holds the writer's lock: look again inside it.
            blnDone = Present(connection) || AddWhenMissing(connection, blnWait);
        });
    } catch (const std::exception&) {
        if (blnWait) throw;
        return false;   // rolled back: a later call tries again
    }
    return blnDone;
}

}  // namespace tolva
