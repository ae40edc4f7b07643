#pragma once
// The keys a discussion list sorts by, copied beside each message so that one
// index walk, led by the room, finds any page of a room in list order:
// MESSAGE.ID_ROOM (the room that holds the message; kMultiPlaced when it
// is placed more than once, in one room or in several) and
// MESSAGE.AUTHOR_LASTNAME (its author's last name). Triggers on MESSAGE,
// ROOM_MESSAGE and USERS keep them right, so rows written by plain SQL stay
// listed in their place. A file room's entries keep the same two keys:
// LINK.ID_ROOM (from ROOM_LINK; unknown for a message's attachment, which no
// file room lists) and LINK.AUTHOR_LASTNAME, kept by triggers on LINK,
// ROOM_LINK and USERS.
//
// The schema files leave them out: a database, new or made before them,
// gets them, filled from the rows, with their triggers and indexes, on its
// first list page (or by `tolva-server recount`).
#include "platform/data/data.h"

namespace tolva {

// The room key of a message placed more than once: the lists of the rooms
// that hold such a thread read their association rows instead.
constexpr int kMultiPlaced = -1;

// The indexes a page walks, one an order: led by the room, over the threads
// alone, then the sort key and the id.
constexpr const char* kRoomDateIndex = "MESSAGE_ROOM_DATE_IDX";
constexpr const char* kRoomSubjectIndex = "MESSAGE_ROOM_SUBJECT_IDX";
constexpr const char* kRoomAuthorIndex = "MESSAGE_ROOM_AUTHOR_IDX";

// The file room's indexes, one an order, led by the room: the description,
// the author's name then the author, the date of update; and the entries'
// own order (by id) when the page names no column.
constexpr const char* kLinkRoomDescriptionIndex = "LINK_ROOM_DESCRIPTION_IDX";
constexpr const char* kLinkRoomAuthorIndex = "LINK_ROOM_AUTHOR_IDX";
constexpr const char* kLinkRoomDateIndex = "LINK_ROOM_DATE_IDX";
constexpr const char* kLinkRoomIndex = "LINK_ROOM_IDX";

// Adds the columns, their triggers and indexes when they are missing, in a
// transaction of its own (or the caller's). True when they are in place.
// Without blnWait it gives up at once, rolled back, when another session
// is adding them or a running statement holds the tables (a list page
// then reads without them), and answers false instead of an error.
bool EnsureListKeys(data::Connection& connection, bool blnWait = true);

}  // namespace tolva
