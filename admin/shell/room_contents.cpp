// What a room holds goes before the room: each statement finds its rows
// through association rows that a later statement deletes, so the order is
// fixed. A message's attachment rows go with it, so a message that later
// takes a reused id inherits nothing.
#include "admin/shell/tolva_forum_adm.h"
#include "common/room_counts.h"

namespace tolva {

void TolvaForumAdm::BeginRoomDelete(const data::ConnectionPtr& connection, bool blnForum) {
    connection->BeginTrans();
    if (blnForum) connection->LockForWriters("FORUM");
    connection->LockForWriters("ROOM");
    connection->LockForWriters("MESSAGE");
    connection->LockForWriters("LINK");
}

void TolvaForumAdm::DeleteRoomContents(const data::ConnectionPtr& connection, const std::string& strRoomSet) {
    const std::string strMessages = "SELECT ID_MESSAGE FROM ROOM_MESSAGE WHERE ID_ROOM IN (" + strRoomSet + ")";
    // The kept counts go with the rooms, so a room that takes a reused id
    // starts from none; a room elsewhere that held one of their messages
    // too is counted again once the messages are gone.
    std::vector<int32_t> rooms;
    std::vector<int32_t> sharing;
    const auto readIds = [&](const std::string& sql, std::vector<int32_t>& ids) {
        data::Recordset rs;
        rs.Open(sql, connection);
        for (; !rs.EOF_(); rs.MoveNext()) ids.push_back(rs.Fields(0).Value().ToInt32());
        rs.Close();
    };
    readIds("SELECT ID_ROOM FROM ROOM WHERE ID_ROOM IN (" + strRoomSet + ")", rooms);
    readIds("SELECT DISTINCT ID_ROOM FROM ROOM_MESSAGE WHERE ID_MESSAGE IN (" + strMessages + ") AND ID_ROOM NOT IN (" +
                strRoomSet + ")",
            sharing);
    connection->Execute("DELETE FROM LINK WHERE ID_LINK IN (SELECT ID_LINK FROM MESSAGE_LINK WHERE ID_MESSAGE IN (" +
                        strMessages + "))");
    connection->Execute("DELETE FROM MESSAGE_LINK WHERE ID_MESSAGE IN (" + strMessages + ")");
    connection->Execute("DELETE FROM MESSAGE WHERE ID_MESSAGE IN (" + strMessages + ")");
    connection->Execute("DELETE FROM LINK WHERE ID_LINK IN (SELECT ID_LINK FROM ROOM_LINK WHERE ID_ROOM IN (" +
                        strRoomSet + "))");
    connection->Execute("DELETE FROM ROOM_MESSAGE WHERE ID_ROOM IN (" + strRoomSet + ")");
    connection->Execute("DELETE FROM ROOM_LINK WHERE ID_ROOM IN (" + strRoomSet + ")");
    for (const int32_t room : rooms) DeleteRoomCounts(*connection, room);
    for (const int32_t room : sharing) RecountRoom(*connection, room);
}

}  // namespace tolva
