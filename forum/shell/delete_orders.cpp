// The orders in which this component deletes rows and stored files, so that
// an id given again after a delete inherits no room, attachment or file (D24).
// The rows of one message or entry go in one transaction with the change of
// its room's kept counts; files and the next message each stand alone.
#include <functional>
#include <unordered_set>
#include <vector>

#include "common/room_counts.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::Recordset;

std::string Id(int32_t id) { return std::to_string(id); }

// The room that the association table places the item in, and that room's
// forum; both 0 when the item has no room.
void ReadPlace(const ConnectionPtr& connection, const std::string& strTable, const std::string& strColumn,
               int32_t lngId, int32_t& lngIdForum, int32_t& lngIdRoom) {
    Recordset rs;
    rs.Open("SELECT " + strTable + ".ID_ROOM, FORUM_ROOM.ID_FORUM FROM " + strTable +
                " LEFT JOIN FORUM_ROOM ON FORUM_ROOM.ID_ROOM = " + strTable + ".ID_ROOM"
                " WHERE " + strTable + "." + strColumn + " = " + Id(lngId),
            connection);
    if (!rs.EOF_()) {
        lngIdRoom = IntOrZero(rs["ID_ROOM"]);
        lngIdForum = IntOrZero(rs["ID_FORUM"]);
    }
    rs.Close();
}

std::vector<int32_t> RepliesOf(const ConnectionPtr& connection, int32_t lngIdMessage) {
    std::vector<int32_t> replies;
    Recordset rs;
    rs.Open("SELECT ID_MESSAGE FROM MESSAGE WHERE ID_MESSAGE_PARENT=" + Id(lngIdMessage), connection,
            data::CursorType::Static);
    while (!rs.EOF_()) {
        replies.push_back(IntOrZero(rs["ID_MESSAGE"]));
        rs.MoveNext();
    }
    rs.Close();
    return replies;
}

// Depth first with a work list of its own, so a chain of replies of any depth
// needs no deeper stack; each message's replies are read just before they go,
// and a message that is its own parent, or a loop of parents (damaged rows),
// is entered once. Every reply is handed over before the message it answers.
void WalkRepliesFirst(int32_t lngIdMessage, const std::function<std::vector<int32_t>(int32_t)>& repliesOf,
                      const std::function<void(int32_t)>& onMessage) {
    struct Frame {
        int32_t lngIdMessage;
        std::vector<int32_t> replies;
        size_t next = 0;
    };
    std::unordered_set<int32_t> entered{lngIdMessage};
    std::vector<Frame> work;
    work.push_back({lngIdMessage, repliesOf(lngIdMessage)});
    while (!work.empty()) {
        Frame& top = work.back();
        if (top.next < top.replies.size()) {
            const int32_t lngIdReply = top.replies[top.next++];
            if (!entered.insert(lngIdReply).second) continue;
            std::vector<int32_t> replies = repliesOf(lngIdReply);
            work.push_back({lngIdReply, std::move(replies)});
            continue;
        }
        const int32_t lngIdDone = top.lngIdMessage;
        work.pop_back();
        onMessage(lngIdDone);
    }
}

}  // namespace

TolvaForum::RoomPlace TolvaForum::PlaceOfMessage(const ConnectionPtr& connection, int32_t lngIdMessage) {
    RoomPlace place;
    ReadPlace(connection, "ROOM_MESSAGE", "ID_MESSAGE", lngIdMessage, place.lngIdForum, place.lngIdRoom);
    return place;
}

TolvaForum::RoomPlace TolvaForum::PlaceOfLink(const ConnectionPtr& connection, int32_t lngIdLink) {
    RoomPlace place;
    ReadPlace(connection, "ROOM_LINK", "ID_LINK", lngIdLink, place.lngIdForum, place.lngIdRoom);
    return place;
}

// The message's own rows, then its attachment: the attachment's LINK row
// stays when its stored file could not be deleted, so the file is not lost
// from sight.
bool TolvaForum::DeleteOneMessage(const ConnectionPtr& connection, int32_t lngIdMessage) {
    const RoomPlace place = PlaceOfMessage(connection, lngIdMessage);
    const int32_t lngIdLink = IntOrZero(connection->Scalar("SELECT ID_LINK FROM MESSAGE_LINK WHERE ID_MESSAGE=" + Id(lngIdMessage)));
    RunInTransaction(*connection, [&] {
        const std::vector<RoomCountChange> counted = MessageCountsByRoom(*connection, {lngIdMessage});
        connection->Execute("DELETE FROM MESSAGE WHERE ID_MESSAGE=" + Id(lngIdMessage));
        connection->Execute("DELETE FROM ROOM_MESSAGE WHERE ID_MESSAGE=" + Id(lngIdMessage));
        connection->Execute("DELETE FROM MESSAGE_LINK WHERE ID_MESSAGE=" + Id(lngIdMessage));
        ApplyRoomCountChanges(*connection, counted, -1);
    });
    if (lngIdLink == 0) return true;
    const Variant fileName = connection->Scalar("SELECT FILENAME FROM LINK WHERE ID_LINK=" + Id(lngIdLink));
    if (!DeleteStoredFile(place.lngIdForum, place.lngIdRoom, fileName)) return false;
    connection->Execute("DELETE FROM LINK WHERE ID_LINK=" + Id(lngIdLink));
    return true;
}

bool TolvaForum::DeleteMessageWithReplies(const ConnectionPtr& connection, int32_t lngIdMessage) {
    bool blnAllFiles = true;
    WalkRepliesFirst(lngIdMessage, [&](int32_t lngId) { return RepliesOf(connection, lngId); },
                     [&](int32_t lngId) { blnAllFiles = DeleteOneMessage(connection, lngId) && blnAllFiles; });
    return blnAllFiles;
}

// The handlers' form: a message whose rows or file cannot go is alerted and
// the walk goes on, and replies that cannot be read stay.
void TolvaForum::DeleteMessageTree(const ConnectionPtr& connection, int32_t /*lngIdForum*/, int32_t /*lngIdRoom*/,
                                   int32_t lngIdMessage) {
    const auto readable = [&](int32_t lngId) {
        try {
            return RepliesOf(connection, lngId);
        } catch (const std::exception&) {
            return std::vector<int32_t>();
        }
    };
    WalkRepliesFirst(lngIdMessage, readable, [&](int32_t lngId) {
        bool blnFilesGone = false;
        try {
            blnFilesGone = DeleteOneMessage(connection, lngId);
        } catch (const std::exception&) {
            blnFilesGone = false;
        }
        if (!blnFilesGone) WriteFileAlert();
    });
}

// The stored file first; when it cannot be deleted no row goes, so the entry
// still names its file.
bool TolvaForum::DeleteLinkEntry(const ConnectionPtr& connection, int32_t lngIdLink) {
    const RoomPlace place = PlaceOfLink(connection, lngIdLink);
    const Variant fileName = connection->Scalar("SELECT FILENAME FROM LINK WHERE ID_LINK=" + Id(lngIdLink));
    if (!DeleteStoredFile(place.lngIdForum, place.lngIdRoom, fileName)) return false;
    RunInTransaction(*connection, [&] {
        const std::vector<RoomCountChange> counted = LinkCountsByRoom(*connection, {lngIdLink});
        connection->Execute("DELETE FROM LINK WHERE ID_LINK=" + Id(lngIdLink));
        connection->Execute("DELETE FROM ROOM_LINK WHERE ID_LINK=" + Id(lngIdLink));
        ApplyRoomCountChanges(*connection, counted, -1);
    });
    return true;
}

bool TolvaForum::DeleteRejectedLink(const ConnectionPtr& connection, int32_t lngIdLink) {
    return DeleteLinkEntry(connection, lngIdLink);
}

}  // namespace tolva
