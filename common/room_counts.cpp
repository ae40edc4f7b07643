#include "common/room_counts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "platform/automation/ascii_text.h"
#include "platform/automation/error.h"
#include "platform/data/backend.h"

namespace tolva {

namespace {

using data::Connection;
using data::Engine;

// Both engines read this text alike; the column types are what a count needs.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS ROOM_COUNT ("
    " ID_ROOM INTEGER NOT NULL PRIMARY KEY,"
    " THREADS INTEGER NOT NULL DEFAULT 0,"
    " REPLIES INTEGER NOT NULL DEFAULT 0,"
    " WAITING_THREADS INTEGER NOT NULL DEFAULT 0,"
    " WAITING_REPLIES INTEGER NOT NULL DEFAULT 0)";

// Any fixed key: sessions that find the table missing at the same moment
// take turns making it, so only one fills it.
const char* const kCreateLock = "SELECT pg_advisory_xact_lock(7301402)";

int64_t CountValue(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return 0;
    return static_cast<int64_t>(std::llround(value.ToDouble()));
}

bool TableExists(Connection& connection) {
    const Variant found = connection.Scalar(
        connection.GetEngine() == Engine::SQLite
            ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'ROOM_COUNT'"
            : "SELECT CASE WHEN to_regclass('room_count') IS NULL THEN 0 ELSE 1 END");
    return CountValue(found) > 0;
}

// The caller holds a transaction. Keeps writers of the rows out until it
// ends, so that counts read from the rows are not overtaken by a change
// whose own addition lands first and is then overwritten.
void LockForRecount(Connection& connection) {
    // SQLite: the transaction is BEGIN IMMEDIATE, which already excludes every writer.
    if (connection.GetEngine() == Engine::PostgreSQL) connection.Execute("LOCK TABLE ROOM_COUNT IN EXCLUSIVE MODE");
}

// The four sums over a room's messages, as the list counts them: a thread is
// a root whose author has a row, a reply any placed message with a parent.
const char* const kMessageSums =
    "SELECT ROOM_MESSAGE.ID_ROOM AS ID_ROOM,"
    " SUM(CASE WHEN MESSAGE.ID_MESSAGE_PARENT IS NOT NULL OR USERS.ID_USER IS NULL THEN 0"
    " WHEN MESSAGE.APPROVED LIKE 'N' THEN 0 ELSE 1 END) AS THREADS,"
    " SUM(CASE WHEN MESSAGE.ID_MESSAGE_PARENT IS NOT NULL OR USERS.ID_USER IS NULL THEN 0"
    " WHEN MESSAGE.APPROVED LIKE 'N' THEN 1 ELSE 0 END) AS WAITING_THREADS,"
    " SUM(CASE WHEN MESSAGE.ID_MESSAGE_PARENT IS NULL THEN 0"
    " WHEN MESSAGE.APPROVED LIKE 'N' THEN 0 ELSE 1 END) AS REPLIES,"
    " SUM(CASE WHEN MESSAGE.ID_MESSAGE_PARENT IS NULL THEN 0"
    " WHEN MESSAGE.APPROVED LIKE 'N' THEN 1 ELSE 0 END) AS WAITING_REPLIES"
    " FROM ROOM_MESSAGE JOIN MESSAGE ON MESSAGE.ID_MESSAGE = ROOM_MESSAGE.ID_MESSAGE"
    " LEFT JOIN USERS ON USERS.ID_USER = MESSAGE.ID_AUTHOR";

const char* const kLinkSums =
    "SELECT ROOM_LINK.ID_ROOM AS ID_ROOM,"
    " SUM(CASE WHEN USERS.ID_USER IS NULL THEN 0 WHEN LINK.APPROVED LIKE 'N' THEN 0 ELSE 1 END) AS THREADS,"
    " SUM(CASE WHEN USERS.ID_USER IS NULL THEN 0 WHEN LINK.APPROVED LIKE 'N' THEN 1 ELSE 0 END) AS WAITING_THREADS,"
    " 0 AS REPLIES, 0 AS WAITING_REPLIES"
    " FROM ROOM_LINK JOIN LINK ON LINK.ID_LINK = ROOM_LINK.ID_LINK"
    " LEFT JOIN USERS ON USERS.ID_USER = LINK.ID_AUTHOR";

// Runs one of the sums with a condition and adds its rows by room.
void AddSums(Connection& connection, const std::string& sums, const std::string& where, const char* groupColumn,
             std::map<int32_t, RoomCounts>& byRoom) {
    data::Recordset rs;
    rs.Open(sums + where + " GROUP BY " + groupColumn, connection.shared_from_this());
    while (!rs.EOF_()) {
        RoomCounts counts;
        counts.lngThreads = CountValue(rs["THREADS"]);
        counts.lngWaitingThreads = CountValue(rs["WAITING_THREADS"]);
        counts.lngReplies = CountValue(rs["REPLIES"]);
        counts.lngWaitingReplies = CountValue(rs["WAITING_REPLIES"]);
        byRoom[rs["ID_ROOM"].ToInt32()] += counts;
        rs.MoveNext();
    }
    rs.Close();
}

// The ids in batches, so that no statement grows without bound.
template <typename Each>
void ForIdBatches(const std::vector<int32_t>& ids, Each&& each) {
    constexpr size_t kBatch = 500;
    for (size_t start = 0; start < ids.size(); start += kBatch) {
        std::string list;
        for (size_t i = start; i < std::min(ids.size(), start + kBatch); ++i) {
            if (!list.empty()) list += ",";
            list += std::to_string(ids[i]);
        }
        each(list);
    }
}

std::vector<RoomCountChange> AsChanges(const std::map<int32_t, RoomCounts>& byRoom) {
    std::vector<RoomCountChange> changes;
    for (const auto& [room, counts] : byRoom) changes.push_back({room, counts});
    return changes;
}

// Every id once: a message named twice must not count twice.
std::vector<int32_t> Distinct(std::vector<int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void WriteAbsolute(Connection& connection, int32_t lngIdRoom, const RoomCounts& counts) {
    connection.Execute(
        "INSERT INTO ROOM_COUNT (ID_ROOM, THREADS, REPLIES, WAITING_THREADS, WAITING_REPLIES) VALUES (" +
        std::to_string(lngIdRoom) + ", " + std::to_string(counts.lngThreads) + ", " +
        std::to_string(counts.lngReplies) + ", " + std::to_string(counts.lngWaitingThreads) + ", " +
        std::to_string(counts.lngWaitingReplies) +
        ") ON CONFLICT (ID_ROOM) DO UPDATE SET THREADS = EXCLUDED.THREADS, REPLIES = EXCLUDED.REPLIES,"
        " WAITING_THREADS = EXCLUDED.WAITING_THREADS, WAITING_REPLIES = EXCLUDED.WAITING_REPLIES");
}

// Every room's counts from the rows, the table emptied first. The caller
// holds the transaction and the recount lock.
void FillFromRows(Connection& connection) {
    std::map<int32_t, RoomCounts> byRoom;
    AddSums(connection, kMessageSums, "", "ROOM_MESSAGE.ID_ROOM", byRoom);
    AddSums(connection, kLinkSums, "", "ROOM_LINK.ID_ROOM", byRoom);
    connection.Execute("DELETE FROM ROOM_COUNT");
    for (const auto& [room, counts] : byRoom) {
        if (!counts.IsZero()) WriteAbsolute(connection, room, counts);
    }
}

// Makes the table when it is missing, inside the caller's transaction, and
// fills it from the rows as they stand in that transaction. True when it
// made it: the caller's own changes are then counted already.
bool CreateWhenMissing(Connection& connection) {
    if (TableExists(connection)) return false;
    if (connection.GetEngine() == Engine::PostgreSQL) {
        connection.Scalar(kCreateLock);
        if (TableExists(connection)) return false;
    }
    connection.Execute(kCreateTable);
    LockForRecount(connection);
    FillFromRows(connection);
    return true;
}

// PostgreSQL reads each statement from a fresh snapshot: a row locked here
// is read below as its last writer left it. SQLite's writer already holds
// the database.
void LockRows(Connection& connection, const char* table, const char* idColumn, const std::string& list) {
    if (connection.GetEngine() == Engine::PostgreSQL && connection.InTransaction())
        connection.Execute(std::string("SELECT 1 FROM ") + table + " WHERE " + idColumn + " IN (" + list + ") FOR UPDATE");
}

}  // namespace

void RunInTransaction(Connection& connection, const std::function<void()>& work) {
    if (connection.InTransaction()) {
        work();
        return;
    }
    connection.BeginTrans();
    try {
        work();
        connection.CommitTrans();
    } catch (...) {
        try {
            if (connection.InTransaction()) connection.RollbackTrans();
        } catch (...) {
        }
        throw;
    }
}

RoomCounts& RoomCounts::operator+=(const RoomCounts& other) {
    lngThreads += other.lngThreads;
    lngReplies += other.lngReplies;
    lngWaitingThreads += other.lngWaitingThreads;
    lngWaitingReplies += other.lngWaitingReplies;
    return *this;
}

RoomCounts RoomCounts::operator-() const {
    return RoomCounts{-lngThreads, -lngReplies, -lngWaitingThreads, -lngWaitingReplies};
}

bool IsWaitingApproval(const Variant& approved, data::Engine engine) {
    if (approved.IsNull() || approved.IsEmpty()) return false;
    const std::string text = approved.ToString();
    return engine == Engine::SQLite ? EqualsNoCase(text, "N") : text == "N";
}

RoomCounts CountChangeOf(bool blnReply, bool blnWaiting, int64_t lngSign) {
    RoomCounts change;
    int64_t& slot = blnReply ? (blnWaiting ? change.lngWaitingReplies : change.lngReplies)
                             : (blnWaiting ? change.lngWaitingThreads : change.lngThreads);
    slot = lngSign;
    return change;
}

std::vector<RoomCountChange> MessageCountsByRoom(Connection& connection, const std::vector<int32_t>& messageIds) {
    std::map<int32_t, RoomCounts> byRoom;
    ForIdBatches(Distinct(messageIds), [&](const std::string& list) {
        LockRows(connection, "MESSAGE", "ID_MESSAGE", list);
        AddSums(connection, kMessageSums, " WHERE ROOM_MESSAGE.ID_MESSAGE IN (" + list + ")", "ROOM_MESSAGE.ID_ROOM",
                byRoom);
    });
    return AsChanges(byRoom);
}

std::vector<RoomCountChange> LinkCountsByRoom(Connection& connection, const std::vector<int32_t>& linkIds) {
    std::map<int32_t, RoomCounts> byRoom;
    ForIdBatches(Distinct(linkIds), [&](const std::string& list) {
        LockRows(connection, "LINK", "ID_LINK", list);
        AddSums(connection, kLinkSums, " WHERE ROOM_LINK.ID_LINK IN (" + list + ")", "ROOM_LINK.ID_ROOM", byRoom);
    });
    return AsChanges(byRoom);
}

void ApplyRoomCountChange(Connection& connection, int32_t lngIdRoom, const RoomCounts& change) {
    ApplyRoomCountChanges(connection, {{lngIdRoom, change}});
}

void ApplyRoomCountChanges(Connection& connection, const std::vector<RoomCountChange>& changes, int64_t lngSign) {
    const bool blnAny = std::any_of(changes.begin(), changes.end(),
                                    [](const RoomCountChange& c) { return !c.change.IsZero(); });
    if (!blnAny) return;
    RunInTransaction(connection, [&] {
        // Made here, the table already counts this transaction's own rows.
        if (CreateWhenMissing(connection)) return;
        for (const RoomCountChange& c : changes) {
            if (c.change.IsZero()) continue;
            const RoomCounts d = lngSign < 0 ? -c.change : c.change;
            connection.Execute(
                "INSERT INTO ROOM_COUNT (ID_ROOM, THREADS, REPLIES, WAITING_THREADS, WAITING_REPLIES) VALUES (" +
                std::to_string(c.lngIdRoom) + ", " + std::to_string(d.lngThreads) + ", " +
                std::to_string(d.lngReplies) + ", " + std::to_string(d.lngWaitingThreads) + ", " +
                std::to_string(d.lngWaitingReplies) +
                ") ON CONFLICT (ID_ROOM) DO UPDATE SET THREADS = ROOM_COUNT.THREADS + EXCLUDED.THREADS,"
                " REPLIES = ROOM_COUNT.REPLIES + EXCLUDED.REPLIES,"
                " WAITING_THREADS = ROOM_COUNT.WAITING_THREADS + EXCLUDED.WAITING_THREADS,"
                " WAITING_REPLIES = ROOM_COUNT.WAITING_REPLIES + EXCLUDED.WAITING_REPLIES");
        }
    });
}

namespace {

// The room's row, or nothing when it has none.
std::optional<RoomCounts> ReadKeptRow(Connection& connection, int32_t lngIdRoom) {
    data::Backend& session = connection.GetBackend();
    const data::QueryResult r = session.Run(
        "SELECT THREADS, REPLIES, WAITING_THREADS, WAITING_REPLIES FROM ROOM_COUNT WHERE ID_ROOM = " +
            std::to_string(lngIdRoom),
        {});
    if (r.rows.empty()) return std::nullopt;
    const auto& row = r.rows.front();
    RoomCounts counts;
    counts.lngThreads = CountValue(row[0]);
    counts.lngReplies = CountValue(row[1]);
    counts.lngWaitingThreads = CountValue(row[2]);
    counts.lngWaitingReplies = CountValue(row[3]);
    return counts;
}

// A room without a row may hold rows that no handler counted (a restore, a
// bulk load): they are counted now and kept, under the recount lock, so a
// change that lands meanwhile is neither lost nor counted twice. An empty
// room, the usual case, is seen empty without the lock and writes nothing.
RoomCounts CountMissingRoom(Connection& connection, int32_t lngIdRoom) {
    if (!connection.InTransaction() && TableExists(connection) && CountRoomRows(connection, lngIdRoom).IsZero())
        return RoomCounts{};
    RoomCounts counts;
    RunInTransaction(connection, [&] {
        if (CreateWhenMissing(connection)) {
            counts = ReadKeptRow(connection, lngIdRoom).value_or(RoomCounts{});
            return;
        }
        LockForRecount(connection);
        if (const std::optional<RoomCounts> kept = ReadKeptRow(connection, lngIdRoom)) {
            counts = *kept;
            return;
        }
        counts = CountRoomRows(connection, lngIdRoom);
        if (!counts.IsZero()) WriteAbsolute(connection, lngIdRoom, counts);
    });
    return counts;
}

}  // namespace

RoomCounts ReadRoomCounts(Connection& connection, int32_t lngIdRoom) {
    if (connection.InTransaction()) {
        // A failed statement would end a PostgreSQL transaction: look first.
        CreateWhenMissing(connection);
        if (const std::optional<RoomCounts> kept = ReadKeptRow(connection, lngIdRoom)) return *kept;
        return CountMissingRoom(connection, lngIdRoom);
    }
    try {
        if (const std::optional<RoomCounts> kept = ReadKeptRow(connection, lngIdRoom)) return *kept;
    } catch (const ComError&) {
        if (TableExists(connection)) throw;
    }
    return CountMissingRoom(connection, lngIdRoom);
}

void DeleteRoomCounts(Connection& connection, int32_t lngIdRoom) {
    RunInTransaction(connection, [&] {
        if (CreateWhenMissing(connection)) return;
        connection.Execute("DELETE FROM ROOM_COUNT WHERE ID_ROOM = " + std::to_string(lngIdRoom));
    });
}

RoomCounts CountRoomRows(Connection& connection, int32_t lngIdRoom) {
    std::map<int32_t, RoomCounts> byRoom;
    const std::string room = std::to_string(lngIdRoom);
    AddSums(connection, kMessageSums, " WHERE ROOM_MESSAGE.ID_ROOM = " + room, "ROOM_MESSAGE.ID_ROOM", byRoom);
    AddSums(connection, kLinkSums, " WHERE ROOM_LINK.ID_ROOM = " + room, "ROOM_LINK.ID_ROOM", byRoom);
    const auto found = byRoom.find(lngIdRoom);
    return found == byRoom.end() ? RoomCounts{} : found->second;
}

void RecountRoom(Connection& connection, int32_t lngIdRoom) {
    RunInTransaction(connection, [&] {
        if (CreateWhenMissing(connection)) return;
        LockForRecount(connection);
        WriteAbsolute(connection, lngIdRoom, CountRoomRows(connection, lngIdRoom));
    });
}

void RecountAll(Connection& connection) {
    RunInTransaction(connection, [&] {
        if (CreateWhenMissing(connection)) return;
        LockForRecount(connection);
        FillFromRows(connection);
    });
}

}  // namespace tolva
