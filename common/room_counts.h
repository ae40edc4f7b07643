#pragma once
// The counts a room's list shows, kept in ROOM_COUNT so that a page never
// counts a room's rows: every write that adds, approves, rejects or removes a
// message or a file entry adds its change in its own transaction, and
// `RecountRoom` / `RecountAll` rebuild them from the rows.
//
// They count what the lists show: a thread is a root placed in the room
// whose author has a USERS row; a reply is any other message placed in the
// room; a file room counts its entries (with their author's row) as threads
// and keeps 0 replies. "Waiting" is APPROVED like 'N': a moderated forum
// shows the counts alone, a forum without moderator adds the waiting ones.
//
// A database made before the table existed gets it, filled from the rows,
// on the first use on a connection (or by `tolva-server recount`).
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/data/data.h"

namespace tolva {

struct RoomCounts {
    int64_t lngThreads = 0, lngReplies = 0, lngWaitingThreads = 0, lngWaitingReplies = 0;

    // What a list shows: the waiting messages only where nobody moderates.
    int64_t ShownThreads(bool blnModerated) const { return blnModerated ? lngThreads : lngThreads + lngWaitingThreads; }
    int64_t ShownReplies(bool blnModerated) const { return blnModerated ? lngReplies : lngReplies + lngWaitingReplies; }

    RoomCounts& operator+=(const RoomCounts& other);
    RoomCounts operator-() const;
    bool IsZero() const { return !lngThreads && !lngReplies && !lngWaitingThreads && !lngWaitingReplies; }
    bool operator==(const RoomCounts&) const = default;
};

// Whether an APPROVED value waits for the moderator, as the engine's LIKE 'N'
// reads it (SQLite ignores the letter case, PostgreSQL does not).
bool IsWaitingApproval(const Variant& approved, data::Engine engine);

// The change that one message or file entry brings to its room's counts
// (a thread when it has no parent; a file entry is always a thread).
RoomCounts CountChangeOf(bool blnReply, bool blnWaiting, int64_t lngSign = 1);

// The change of every room that holds one of the given messages, as their
// rows stand now (read before a delete, and before and after a change of
// approval). Inside a transaction the message rows are locked first, so a
// concurrent approval of the same rows cannot slip between the reading and
// the write. Each room is listed once, in room id order.
struct RoomCountChange {
    int32_t lngIdRoom = 0;
    RoomCounts change;
};
std::vector<RoomCountChange> MessageCountsByRoom(data::Connection& connection, const std::vector<int32_t>& messageIds);
// The same for file entries (LINK ids placed in a room by ROOM_LINK).
std::vector<RoomCountChange> LinkCountsByRoom(data::Connection& connection, const std::vector<int32_t>& linkIds);

// Adds the change to the room's row (creating it), inside the caller's
// transaction; a change of all zeros writes nothing.
void ApplyRoomCountChange(data::Connection& connection, int32_t lngIdRoom, const RoomCounts& change);
// Applies each room's change, optionally with the opposite sign.
void ApplyRoomCountChanges(data::Connection& connection, const std::vector<RoomCountChange>& changes,
                           int64_t lngSign = 1);
// Runs work in the caller's transaction, or in one of its own that it
// commits (and rolls back when work throws).
void RunInTransaction(data::Connection& connection, const std::function<void()>& work);
// A room without a row is counted from its rows and its row stored, so rows
// that no handler counted (a restore, a bulk load) are never hidden.
RoomCounts ReadRoomCounts(data::Connection& connection, int32_t lngIdRoom);
// Removes the room's row, with the room.
void DeleteRoomCounts(data::Connection& connection, int32_t lngIdRoom);
// Rebuild from the rows; each holds its lock against concurrent writers
// until the transaction ends (its own when none is open).
void RecountRoom(data::Connection& connection, int32_t lngIdRoom);
void RecountAll(data::Connection& connection);
// Fresh counts from the rows, without writing them (for checks and tests).
RoomCounts CountRoomRows(data::Connection& connection, int32_t lngIdRoom);

}  // namespace tolva
