// DownloadLinkFile (QUERY "FORUM_DOWNLOAD"): sends a stored file of a room
// folder through the upload component, which names it in the answer so that
// it is saved under its own name. Only a file that the room's own rows name
// is sent: the attachment of one of the room's messages or one of the room's
// file-room entries, in a room of the request's forum, while that forum is
// active; what waits for the moderator goes only to its author and the
// moderators.
#include "common/failure_state.h"
#include "common/output_encoding.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::Recordset;

// Each row that names the file in the room, with the approval and the author
// that decide who may have it: a message's own for its attachment (the
// attachment's LINK row is never moderated), the entry's own for a file-room
// entry. The rows are found by the file's name (its index); the unary plus
// keeps a large room's index from being walked instead.
std::string StoredItemsQuery(int32_t lngIdRoom) {
    const std::string strRoom = std::to_string(lngIdRoom);
    return "SELECT LINK.FILENAME, MESSAGE.APPROVED, MESSAGE.ID_AUTHOR FROM LINK, MESSAGE_LINK, MESSAGE, ROOM_MESSAGE"
           " WHERE LINK.FILENAME = ? AND MESSAGE_LINK.ID_LINK = LINK.ID_LINK"
           " AND MESSAGE.ID_MESSAGE = MESSAGE_LINK.ID_MESSAGE AND ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE"
           " AND +ROOM_MESSAGE.ID_ROOM = " + strRoom +
           " UNION ALL SELECT LINK.FILENAME, LINK.APPROVED, LINK.ID_AUTHOR FROM LINK, ROOM_LINK"
           " WHERE LINK.FILENAME = ? AND ROOM_LINK.ID_LINK = LINK.ID_LINK AND +ROOM_LINK.ID_ROOM = " + strRoom;
}

}  // namespace

TolvaForum::MessageAccess TolvaForum::CheckStoredFileAccess(const ConnectionPtr& connection, int32_t lngIdForum,
                                                            int32_t lngIdRoom, const std::string& strFileName) {
    const RoomOfForum place = ReadRoomOfForum(connection, lngIdForum, lngIdRoom);
    if (place.blnInactive) return MessageAccess::InactiveForum;
    if (!place.blnInForum) return MessageAccess::Missing;
    bool blnMayHave = false;
    Recordset rs;
    rs.Open(StoredItemsQuery(lngIdRoom), connection, CursorType::Static, data::LockType::ReadOnly,
            {Variant(strFileName), Variant(strFileName)});
    while (!blnMayHave && !rs.EOF_()) {
        // The name exactly as stored: the file on disk is found by it, letter case included.
        blnMayHave = TextOf(rs["FILENAME"]) == strFileName &&
                     !IsWaitingHiddenFrom(connection, place.blnModerated, rs["APPROVED"], rs["ID_AUTHOR"], true);
        rs.MoveNext();
    }
    rs.Close();
    return blnMayHave ? MessageAccess::Readable : MessageAccess::Missing;
}

void TolvaForum::DownloadLinkFile() {
    const int32_t lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
    const std::string strFileName = RequestField("FILENAME");

    auto failurePage = [this](const std::string& strText) {
        Write("<HTML><BODY bgcolor='" + AttributeText(Color("FILE_BG")) + "'><SCRIPT>");
        Write("alert('" + ScriptStringText(strText) + "');");
        Write("</SCRIPT></BODY></HTML>");
    };

    // Only a plain name: the path then always lies inside the room's folder.
    std::optional<std::string> strPath;
    try {
        strPath = StoredFilePath(lngIdForum, lngIdRoom, strFileName);
    } catch (const std::exception&) {
        strPath.reset();
    }
    if (!strPath) {
        failurePage(Label("1040"));
        return;
    }

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;
    FailureState state;
    MessageAccess access = MessageAccess::Missing;
    state.Step([&] { access = CheckStoredFileAccess(connection, lngIdForum, lngIdRoom, strFileName); });
    try {
        connection->Close();
    } catch (const std::exception&) {
    }
    // A database that cannot be read is no answer about rights.
    if (state.Failed()) {
        ShowError(Label("1"));
        return;
    }
    if (access == MessageAccess::InactiveForum) {
        ShowError(Label("12"));
        return;
    }
    // A room of another forum, a file no row of the room names and a file
    // that waits for someone else all read as a file that is not there, so
    // the answer tells nothing of what waits.
    if (access != MessageAccess::Readable) {
        failurePage(Label("1040"));
        return;
    }

    if (m_Server) m_Server->SetScriptTimeout(180);
    try {
        if (!m_Server) throw ComError(kErrObjectRequired, "No server object");
        DispatchPtr upload = m_Server->CreateObject("TolvaUpload.TolvaUpload");
        std::vector<Variant> args{Variant(*strPath), Variant("application/x-msdownload")};
        upload->Call("DownloadFile", args);
    } catch (const std::exception& e) {
        std::string strText;
        if (const auto* com = dynamic_cast<const ComError*>(&e)) {
            const int64_t lngLabel = static_cast<int64_t>(com->Number()) - static_cast<int64_t>(kErrObjectBase);
            strText = Label(std::to_string(lngLabel).c_str());
        }
        // A download that had begun to stream cannot take a page any more.
        if (m_Response && m_Response->IsStreaming()) return;
        failurePage(strText);
    }
}

}  // namespace tolva
