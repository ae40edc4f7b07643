// What a room holds goes before the room: each statement finds its rows
// through association rows that a later statement deletes, so the order is
// fixed. A message's attachment rows go with it, so a message that later
// takes a reused id inherits nothing.
#include "admin/shell/tolva_forum_adm.h"

namespace tolva {

void TolvaForumAdm::DeleteRoomContents(const data::ConnectionPtr& connection, const std::string& strRoomSet) {
    const std::string strMessages = "SELECT ID_MESSAGE FROM ROOM_MESSAGE WHERE ID_ROOM IN (" + strRoomSet + ")";
    connection->Execute("DELETE FROM LINK WHERE ID_LINK IN (SELECT ID_LINK FROM MESSAGE_LINK WHERE ID_MESSAGE IN (" +
                        strMessages + "))");
    connection->Execute("DELETE FROM MESSAGE_LINK WHERE ID_MESSAGE IN (" + strMessages + ")");
    connection->Execute("DELETE FROM MESSAGE WHERE ID_MESSAGE IN (" + strMessages + ")");
    connection->Execute("DELETE FROM LINK WHERE ID_LINK IN (SELECT ID_LINK FROM ROOM_LINK WHERE ID_ROOM IN (" +
                        strRoomSet + "))");
    connection->Execute("DELETE FROM ROOM_MESSAGE WHERE ID_ROOM IN (" + strRoomSet + ")");
    connection->Execute("DELETE FROM ROOM_LINK WHERE ID_ROOM IN (" + strRoomSet + ")");
}

}  // namespace tolva
