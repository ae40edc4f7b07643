// Deleting a room: its messages with their attachments, its file entries,
// its kept counts, its forum's row for it and the room row go in one
// transaction, which also hands the forum's default room to a remaining room
// (Null when none is left); the folder goes after the commit. The room's
// forum is the one its own rows name, never the request's.
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/page_template.h"
#include "common/room_counts.h"
#include "platform/scripting/filesystem.h"

namespace tolva {

void TolvaForumAdm::DeleteRoom() {
    if (!RequirePost()) return;
    FailureState state;
    const int32_t lngIdRoom = Int32Field(state, "ID_ROOM", 0);
    Int32Field(state, "ID_FORUM", 0);
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    const std::string strRoom = std::to_string(lngIdRoom);
    bool blnFound = false;
    bool blnFolderStays = false;
    std::optional<int32_t> lngIdForum;
    state.Step([&] {
        BeginRoomDelete(connection, false);
        blnFound = !connection->Scalar("SELECT ID_ROOM FROM ROOM WHERE ID_ROOM=" + strRoom).IsEmpty();
        if (!blnFound) return;
        const Variant forum = connection->Scalar("SELECT ID_FORUM FROM FORUM_ROOM WHERE ID_ROOM=" + strRoom);
        if (!forum.IsEmpty() && !forum.IsNull()) lngIdForum = forum.ToInt32();
        // A read-only file would stay in the folder: the rows stay with it.
        if (lngIdForum && FolderKeepsReadOnlyFile(*lngIdForum, lngIdRoom)) {
            blnFolderStays = true;
            throw ComError(kErrFail, "The room folder holds a read-only file");
        }
        DeleteRoomContents(connection, strRoom);
        connection->Execute("DELETE FROM FORUM_ROOM WHERE ID_ROOM=" + strRoom);
        DeleteRoomCounts(*connection, lngIdRoom);
        connection->Execute("DELETE FROM ROOM WHERE ID_ROOM=" + strRoom);
        if (lngIdForum) {
            const std::string strForum = std::to_string(*lngIdForum);
            const Variant current = connection->Scalar("SELECT DEFAULT_ROOM FROM FORUM WHERE ID_FORUM=" + strForum);
            if (!current.IsEmpty() && !current.IsNull() && current.ToString() == strRoom) {
                const Variant next = connection->Scalar("SELECT MIN(ID_ROOM) FROM FORUM_ROOM WHERE ID_FORUM=" + strForum);
                connection->Execute("UPDATE FORUM SET DEFAULT_ROOM = ? WHERE ID_FORUM=" + strForum,
                                    {next.IsEmpty() ? Variant::Null() : next});
            }
        }
    });
    if (!state.Failed()) state.Step([&] { connection->CommitTrans(); });
    if (state.Failed()) {
        if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
        ShowError(Label(blnFolderStays ? "3" : "2"));
        connection->Close();
        return;
    }
    connection->Close();

    if (!blnFound) {
        Write(FillPage("<HTML><BODY bgcolor='{{BG}}' onload='window.close();'></BODY></HTML>\r\n",
                       {{"BG", Place::Attribute, Color("DOC_BG_COLOR")}}));
        return;
    }
    if (lngIdForum) {
        const bool blnFolderGone = state.Step([&] {
            const std::string strFolder = ResolveUploadFolder(*lngIdForum, lngIdRoom);
            if (fs::FolderExists(strFolder)) fs::DeleteFolder(strFolder);
        });
        if (!blnFolderGone) {
            ShowError(Label("3"));
            return;
        }
    }
    Write(ReloadOpenerFormPage(*m_dicCOLORS, lngIdForum ? std::to_string(*lngIdForum) : std::string()));
}

}  // namespace tolva
