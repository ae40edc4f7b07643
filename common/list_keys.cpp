// The list keys beside each message; see list_keys.h.
#include "common/list_keys.h"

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

// The room a message is in and its author's name, read from the rows as
// they stand (kMultiPlaced for a message placed more than once).
std::string RoomOf(const char* message) {
    return "(SELECT CASE WHEN COUNT(*) > 1 THEN " + std::to_string(kMultiPlaced) +
           " ELSE MAX(R.ID_ROOM) END FROM ROOM_MESSAGE R WHERE R.ID_MESSAGE = " + message + ")";
}
const char* const kNameOf = "(SELECT U.LASTNAME FROM USERS U WHERE U.ID_USER = MESSAGE.ID_AUTHOR)";

bool ColumnsPresent(Connection& connection) {
    const Variant found = connection.Scalar(
        connection.GetEngine() == Engine::SQLite
            ? "SELECT COUNT(*) FROM pragma_table_info('MESSAGE') WHERE UPPER(name) = 'ID_ROOM'"
            : "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema()"
              " AND table_name = 'message' AND column_name = 'id_room'");
    return !found.IsNull() && !found.IsEmpty() && std::llround(found.ToDouble()) > 0;
}

// The walked indexes, with the author and approval the list tests.
void AddIndexes(Connection& connection) {
    const std::pair<const char*, const char*> indexes[] = {
        {kRoomDateIndex, "DATE_CREATION"}, {kRoomSubjectIndex, "SUBJECT"}, {kRoomAuthorIndex, "AUTHOR_LASTNAME"}};
    for (const auto& [name, key] : indexes) {
        connection.Execute(std::string("CREATE INDEX IF NOT EXISTS ") + name + " ON MESSAGE (ID_ROOM, " + key +
                           ", ID_MESSAGE, ID_AUTHOR, APPROVED) WHERE ID_MESSAGE_PARENT IS NULL");
    }
}

// SQLite cannot change the row being written: each trigger sets the keys
// again from the rows, only where they differ, so that no trigger wakes
// itself even where recursive triggers are on.
struct SqliteTrigger {
    const char* name;
    const char* event;   // what wakes it
    const char* rows;    // the messages it sets again
    bool blnRoom;        // sets the room
    bool blnName;        // sets the author's name
};
const SqliteTrigger kSqliteTriggers[] = {
    {"MESSAGE_LIST_KEYS_NEW", "AFTER INSERT ON MESSAGE", "ID_MESSAGE = NEW.ID_MESSAGE", true, true},
    {"MESSAGE_LIST_KEYS_CHANGED", "AFTER UPDATE OF ID_MESSAGE, ID_AUTHOR, ID_ROOM, AUTHOR_LASTNAME ON MESSAGE",
     "ID_MESSAGE = NEW.ID_MESSAGE", true, true},
    {"ROOM_MESSAGE_LIST_KEYS_NEW", "AFTER INSERT ON ROOM_MESSAGE", "ID_MESSAGE = NEW.ID_MESSAGE", true, false},
    {"ROOM_MESSAGE_LIST_KEYS_CHANGED", "AFTER UPDATE ON ROOM_MESSAGE",
     "ID_MESSAGE IN (OLD.ID_MESSAGE, NEW.ID_MESSAGE)", true, false},
    {"ROOM_MESSAGE_LIST_KEYS_GONE", "AFTER DELETE ON ROOM_MESSAGE", "ID_MESSAGE = OLD.ID_MESSAGE", true, false},
    {"USERS_LIST_KEYS_NEW", "AFTER INSERT ON USERS", "ID_AUTHOR = NEW.ID_USER", false, true},
    {"USERS_LIST_KEYS_CHANGED", "AFTER UPDATE OF ID_USER, LASTNAME ON USERS",
     "ID_AUTHOR IN (OLD.ID_USER, NEW.ID_USER)", false, true},
    {"USERS_LIST_KEYS_GONE", "AFTER DELETE ON USERS", "ID_AUTHOR = OLD.ID_USER", false, true},
};

void AddSqliteTriggers(Connection& connection) {
    const std::string room = RoomOf("MESSAGE.ID_MESSAGE");
    const std::string name = kNameOf;
    for (const SqliteTrigger& t : kSqliteTriggers) {
        std::string set;
        std::string differs;
        if (t.blnRoom) {
            set = "ID_ROOM = " + room;
            differs = "ID_ROOM IS NOT " + room;
        }
        if (t.blnName) {
            set += (set.empty() ? "" : ", ") + std::string("AUTHOR_LASTNAME = ") + name;
            differs += (differs.empty() ? "" : " OR ") + std::string("AUTHOR_LASTNAME IS NOT ") + name;
        }
        connection.Execute(std::string("CREATE TRIGGER IF NOT EXISTS ") + t.name + " " + t.event +
                           " BEGIN UPDATE MESSAGE SET " + set + " WHERE " + t.rows + " AND (" + differs + "); END");
    }
}

// Every trigger and index in place (a table dropped and made again, as a
// restore may do, loses its own): then the columns are there too.
bool Present(Connection& connection) {
    const std::string indexes = std::string("'") + kRoomDateIndex + "', '" + kRoomSubjectIndex + "', '" +
                                kRoomAuthorIndex + "'";
    std::string sql;
    int64_t expected = 3;
    if (connection.GetEngine() == Engine::SQLite) {
        std::string triggers;
        for (const SqliteTrigger& t : kSqliteTriggers) {
            triggers += (triggers.empty() ? "'" : ", '") + std::string(t.name) + "'";
            ++expected;
        }
        sql = "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'trigger' AND UPPER(name) IN (" + triggers +
              ")) OR (type = 'index' AND UPPER(name) IN (" + indexes + "))";
    } else {
        expected += 3;
        sql = "SELECT (SELECT COUNT(*) FROM pg_trigger WHERE tgname IN ('message_list_keys',"
              " 'room_message_list_keys', 'users_list_keys') AND tgrelid IN (to_regclass('message'),"
              " to_regclass('room_message'), to_regclass('users')))"
              " + (SELECT COUNT(*) FROM pg_class WHERE oid IN (SELECT to_regclass(LOWER(N))"
              " FROM (VALUES (" + std::string("'") + kRoomDateIndex + "'), ('" + kRoomSubjectIndex + "'), ('" +
              kRoomAuthorIndex + "')) AS I(N)))";
    }
    const Variant found = connection.Scalar(sql);
    return !found.IsNull() && !found.IsEmpty() && std::llround(found.ToDouble()) == expected;
}

// PostgreSQL sets the keys of the row being written; the other tables'
// triggers touch the messages they concern, which sets them again.
void AddPostgresTriggers(Connection& connection) {
    connection.Execute(
        "CREATE OR REPLACE FUNCTION MESSAGE_LIST_KEYS() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " NEW.ID_ROOM := " + RoomOf("NEW.ID_MESSAGE") + ";"
        " NEW.AUTHOR_LASTNAME := (SELECT U.LASTNAME FROM USERS U WHERE U.ID_USER = NEW.ID_AUTHOR);"
        " RETURN NEW; END $$");
    connection.Execute(
        "CREATE OR REPLACE FUNCTION ROOM_MESSAGE_LIST_KEYS() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF TG_OP <> 'INSERT' THEN UPDATE MESSAGE SET ID_ROOM = NULL WHERE ID_MESSAGE = OLD.ID_MESSAGE; END IF;"
        " IF TG_OP <> 'DELETE' THEN UPDATE MESSAGE SET ID_ROOM = NULL WHERE ID_MESSAGE = NEW.ID_MESSAGE; END IF;"
        " RETURN NULL; END $$");
    connection.Execute(
        "CREATE OR REPLACE FUNCTION USERS_LIST_KEYS() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF TG_OP <> 'INSERT' THEN UPDATE MESSAGE SET AUTHOR_LASTNAME = NULL WHERE ID_AUTHOR = OLD.ID_USER; END IF;"
        " IF TG_OP <> 'DELETE' THEN UPDATE MESSAGE SET AUTHOR_LASTNAME = NULL WHERE ID_AUTHOR = NEW.ID_USER; END IF;"
        " RETURN NULL; END $$");
    connection.Execute(
        "DROP TRIGGER IF EXISTS MESSAGE_LIST_KEYS ON MESSAGE");
    connection.Execute(
        "CREATE TRIGGER MESSAGE_LIST_KEYS BEFORE INSERT OR UPDATE OF ID_MESSAGE, ID_AUTHOR, ID_ROOM, AUTHOR_LASTNAME"
        " ON MESSAGE FOR EACH ROW EXECUTE PROCEDURE MESSAGE_LIST_KEYS()");
    connection.Execute(
        "DROP TRIGGER IF EXISTS ROOM_MESSAGE_LIST_KEYS ON ROOM_MESSAGE");
    connection.Execute(
        "CREATE TRIGGER ROOM_MESSAGE_LIST_KEYS AFTER INSERT OR UPDATE OR DELETE ON ROOM_MESSAGE"
        " FOR EACH ROW EXECUTE PROCEDURE ROOM_MESSAGE_LIST_KEYS()");
    connection.Execute(
        "DROP TRIGGER IF EXISTS USERS_LIST_KEYS ON USERS");
    connection.Execute(
        "CREATE TRIGGER USERS_LIST_KEYS AFTER INSERT OR UPDATE OF ID_USER, LASTNAME OR DELETE ON USERS"
        " FOR EACH ROW EXECUTE PROCEDURE USERS_LIST_KEYS()");
}

// Inside the caller's transaction: the columns, filled from the rows, their
// indexes and the triggers that keep them.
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
        if (Present(connection)) return true;
    }
    if (!ColumnsPresent(connection)) {
        connection.Execute("ALTER TABLE MESSAGE ADD COLUMN ID_ROOM INTEGER");
        connection.Execute("ALTER TABLE MESSAGE ADD COLUMN AUTHOR_LASTNAME TEXT");
    }
    connection.Execute("UPDATE MESSAGE SET ID_ROOM = " + RoomOf("MESSAGE.ID_MESSAGE") + ", AUTHOR_LASTNAME = " +
                       kNameOf);
    AddIndexes(connection);
    if (sqlite) {
        AddSqliteTriggers(connection);
    } else {
        AddPostgresTriggers(connection);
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
