// Deleting a forum: every row it owns goes in one transaction (its rooms'
// messages with their attachments, file entries, kept counts, rooms, the
// association rows, the forum row), and its folder only after the commit,
// so a delete that fails leaves both the rows and the files.
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/page_template.h"
#include "common/room_counts.h"
#include "platform/scripting/filesystem.h"

namespace tolva {

void TolvaForumAdm::DeleteForum() {
    if (!RequirePost()) return;
    FailureState state;
    const int32_t lngIdForum = Int32Field(state, "ID_FORUM", 0);
    const std::string strTri = RequestField("TRI");
    const std::string strSensTri = RequestField("SENSTRI");
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    const std::string strForum = std::to_string(lngIdForum);
    const std::string strRooms = "SELECT ID_ROOM FROM FORUM_ROOM WHERE ID_FORUM=" + strForum;
    bool blnFolderStays = false;
    state.Step([&] {
        BeginRoomDelete(connection, true);
        if (connection->Scalar("SELECT ID_FORUM FROM FORUM WHERE ID_FORUM = " + strForum).IsEmpty()) {
            throw ComError(kErrInvalidCall, "no such forum");
        }
        // A read-only file would stay in the folder: the rows stay with it.
        if (FolderKeepsReadOnlyFile(lngIdForum)) {
            blnFolderStays = true;
            throw ComError(kErrFail, "The forum folder holds a read-only file");
        }
        std::vector<int32_t> rooms;
        {
            data::Recordset rs;
            rs.Open(strRooms, connection);
            for (; !rs.EOF_(); rs.MoveNext()) rooms.push_back(rs["ID_ROOM"].ToInt32());
            rs.Close();
        }
        DeleteRoomContents(connection, strRooms);
        for (int32_t lngRoom : rooms) DeleteRoomCounts(*connection, lngRoom);
        connection->Execute("DELETE FROM ROOM WHERE ID_ROOM IN (" + strRooms + ")");
        connection->Execute("DELETE FROM FORUM_ROOM WHERE ID_FORUM=" + strForum);
        connection->Execute("DELETE FROM FORUM WHERE ID_FORUM = " + strForum);
        connection->CommitTrans();
    });
    if (state.Failed()) {
        if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
        ShowError(Label(blnFolderStays ? "3" : "2"));
        connection->Close();
        return;
    }
    connection->Close();

    // The rows are gone; a folder that stays is said so.
    const bool blnFolderGone = state.Step([&] {
        const std::string strFolder = ResolveUploadFolder(lngIdForum);
        if (fs::FolderExists(strFolder)) fs::DeleteFolder(strFolder);
    });
    if (!blnFolderGone) {
        ShowError(Label("3"));
        return;
    }

    Write(FillPage(R"(<HTML><BODY bgcolor='{{BG}}' onload="parent.FPARAM.document.Info.ID_FORUM.value='';document.ROOM.submit();">
{{FORM}}</BODY></HTML>
)",
                   {{"BG", Place::Attribute, Color("PROP_BG")},
                    {"FORM", Place::Markup, ListReloadForm(ScriptName(), "FORUMADM_LISTE", strTri, strSensTri, "")}}));
}

}  // namespace tolva
