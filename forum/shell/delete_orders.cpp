// The orders in which this component deletes rows and stored files, so that
// an id given again after a delete inherits no room, attachment or file.
// The rows of one message or entry, or of a batch of messages without
// attachment, go in one transaction with the change of their rooms' kept
// counts; files and the next message or batch each stand alone.
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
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

namespace {

constexpr size_t kBatch = 500;

std::string IdList(const std::vector<int32_t>& ids, size_t from, size_t to) {
    std::string list;
    for (size_t i = from; i < to; ++i) {
        if (!list.empty()) list += ",";
        list += Id(ids[i]);
    }
    return list;
}

// The replies of every message of the thread of lngIdMessage, read in one
// pass by the thread's root instead of one query a message, and the replies
// that name a parent of the thread under another root (damaged rows). A
// message outside what was read is asked for by its parent.
class ThreadReplies {
public:
    ThreadReplies(const ConnectionPtr& connection, int32_t lngIdMessage) : m_connection(connection) {
        const Variant root = connection->Scalar("SELECT ID_MESSAGE_ROOT FROM MESSAGE WHERE ID_MESSAGE=" + Id(lngIdMessage));
        if (root.IsEmpty() || root.IsNull()) return;
        const std::string strRoot = Id(IntOrZero(root));
        Recordset rs;
        rs.Open("SELECT ID_MESSAGE, ID_MESSAGE_PARENT FROM MESSAGE WHERE ID_MESSAGE_ROOT=" + strRoot, connection);
        std::vector<int32_t> read;
        while (!rs.EOF_()) {
            const int32_t lngId = IntOrZero(rs["ID_MESSAGE"]);
            const Variant parent = rs["ID_MESSAGE_PARENT"];
            read.push_back(lngId);
            m_read.insert(lngId);
            if (!parent.IsNull()) m_children[IntOrZero(parent)].push_back(lngId);
            rs.MoveNext();
        }
        rs.Close();
        for (size_t start = 0; start < read.size(); start += kBatch) {
            Recordset strays;
            strays.Open("SELECT ID_MESSAGE, ID_MESSAGE_PARENT FROM MESSAGE WHERE ID_MESSAGE_PARENT IN (" +
                            IdList(read, start, std::min(read.size(), start + kBatch)) +
                            ") AND (ID_MESSAGE_ROOT IS NULL OR ID_MESSAGE_ROOT <> " + strRoot + ")",
                        connection);
            while (!strays.EOF_()) {
                m_children[IntOrZero(strays["ID_MESSAGE_PARENT"])].push_back(IntOrZero(strays["ID_MESSAGE"]));
                strays.MoveNext();
            }
            strays.Close();
        }
    }

    std::vector<int32_t> Of(int32_t lngId) const {
        if (!m_read.count(lngId)) return RepliesOf(m_connection, lngId);
        const auto found = m_children.find(lngId);
        return found == m_children.end() ? std::vector<int32_t>() : found->second;
    }

private:
    ConnectionPtr m_connection;
    std::unordered_set<int32_t> m_read;
    std::unordered_map<int32_t, std::vector<int32_t>> m_children;
};

}  // namespace

// The message and every reply below it, the deepest first and the message
// last; a reply that cannot be read leaves its own replies out.
std::vector<int32_t> TolvaForum::MessageTreeDeepestFirst(const ConnectionPtr& connection, int32_t lngIdMessage,
                                                         bool blnTolerant) {
    std::optional<ThreadReplies> thread;
    try {
        thread.emplace(connection, lngIdMessage);
    } catch (const std::exception&) {
        if (!blnTolerant) throw;
    }
    std::vector<int32_t> order;
    const auto repliesOf = [&](int32_t lngId) {
        try {
            return thread ? thread->Of(lngId) : RepliesOf(connection, lngId);
        } catch (const std::exception&) {
            if (!blnTolerant) throw;
            return std::vector<int32_t>();
        }
    };
    WalkRepliesFirst(lngIdMessage, repliesOf, [&](int32_t lngId) { order.push_back(lngId); });
    return order;
}

// The messages in the order given, a batch of them at a time where none has
// an attachment (one transaction with its room counts), one by one where a
// stored file must go with its message. onFailed hears of each message
// whose rows or file could not go.
void TolvaForum::DeleteMessages(const ConnectionPtr& connection, const std::vector<int32_t>& order,
                                const std::function<void(int32_t)>& onFailed) {
    for (size_t start = 0; start < order.size(); start += kBatch) {
        const size_t end = std::min(order.size(), start + kBatch);
        std::unordered_set<int32_t> withFile;
        std::vector<int32_t> plain;
        try {
            Recordset rs;
            rs.Open("SELECT ID_MESSAGE FROM MESSAGE_LINK WHERE ID_MESSAGE IN (" + IdList(order, start, end) + ")",
                    connection);
            while (!rs.EOF_()) {
                withFile.insert(IntOrZero(rs["ID_MESSAGE"]));
                rs.MoveNext();
            }
            rs.Close();
            for (size_t i = start; i < end; ++i)
                if (!withFile.count(order[i])) plain.push_back(order[i]);
            if (!plain.empty()) {
                const std::string list = IdList(plain, 0, plain.size());
                RunInTransaction(*connection, [&] {
                    const std::vector<RoomCountChange> counted = MessageCountsByRoom(*connection, plain);
                    connection->Execute("DELETE FROM MESSAGE WHERE ID_MESSAGE IN (" + list + ")");
                    connection->Execute("DELETE FROM ROOM_MESSAGE WHERE ID_MESSAGE IN (" + list + ")");
                    ApplyRoomCountChanges(*connection, counted, -1);
                });
            }
        } catch (const std::exception&) {
            // The batch could not go at once: each message by itself.
            withFile.clear();
            for (size_t i = start; i < end; ++i) withFile.insert(order[i]);
        }
        for (size_t i = start; i < end; ++i) {
            if (!withFile.count(order[i])) continue;
            bool blnGone = false;
            try {
                blnGone = DeleteOneMessage(connection, order[i]);
            } catch (const std::exception&) {
                blnGone = false;
            }
            if (!blnGone) onFailed(order[i]);
        }
    }
}

namespace {

// Posts of messages and attachments take these locks to check their parent
// and store their rows; a delete holds them from before it reads the subtree
// to its end, so no reply lands under a message that is going.
void LockMessageWriters(data::Connection& connection) {
    connection.LockForWriters("MESSAGE");
    connection.LockForWriters("LINK");
}

}  // namespace

bool TolvaForum::DeleteMessageWithReplies(const ConnectionPtr& connection, int32_t lngIdMessage) {
    bool blnAllFiles = true;
    RunInTransaction(*connection, [&] {
        LockMessageWriters(*connection);
        DeleteMessages(connection, MessageTreeDeepestFirst(connection, lngIdMessage, false),
                       [&](int32_t) { blnAllFiles = false; });
    });
    return blnAllFiles;
}

// The handlers' form: a message whose rows or file cannot go is alerted and
// the rest goes on, and replies that cannot be read stay. Raises when the
// locks or the commit fail.
void TolvaForum::DeleteMessageTree(const ConnectionPtr& connection, int32_t /*lngIdForum*/, int32_t /*lngIdRoom*/,
                                   int32_t lngIdMessage) {
    RunInTransaction(*connection, [&] {
        LockMessageWriters(*connection);
        DeleteMessages(connection, MessageTreeDeepestFirst(connection, lngIdMessage, true),
                       [&](int32_t) { WriteFileAlert(); });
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
    bool blnGone = false;
    RunInTransaction(*connection, [&] {
        connection->LockForWriters("LINK");
        blnGone = DeleteLinkEntry(connection, lngIdLink);
    });
    return blnGone;
}

}  // namespace tolva
