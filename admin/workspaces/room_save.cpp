// Saving the room form: a room id that names no room makes a new room (its
// row, its forum's row for it and its folder, in one transaction, and it
// becomes the forum's default room when the forum has none that is its
// own); an existing room is retitled. The answer reloads the forum form in
// the opener and closes the window, or is empty for the first-room request.
#include "admin/shell/made_folders.h"
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/column_text.h"
#include "common/page_template.h"

namespace tolva {

void TolvaForumAdm::SaveRoomProperties() {
    if (!RequirePost()) return;
    FailureState state;
    const int32_t lngIdRoom = Int32Field(state, "ID_ROOM", -1, true);
    int32_t lngIdForum = Int32Field(state, "ID_FORUM", 0);
    const int32_t lngType = Int32Field(state, "ID_TYPE_ROOM", 0);
    const std::string strTitle = RequestField("TITLE");
    const bool blnPopUp = RequestField("POPUP") == "YES";
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // A title wider than its column would be stored by SQLite and refused by
    // PostgreSQL: both refuse it here, with the save's own error.
    bool blnFits = false;
    state.Step([&] {
        blnFits = CharactersOver(strTitle, DeclaredTextLength(connection, m_strConnectString, "ROOM", "TITLE")) == 0;
    });
    if (state.Failed() || !blnFits) {
        ShowError(Label("4"));
        connection->Close();
        return;
    }

    // The room and its forum are checked and written in one transaction under
    // the locks that the forum and room deletes take, so a new room never
    // lands in a forum deleted meanwhile.
    const Variant today = Today();
    bool blnExisting = false;
    state.Step([&] {
        connection->BeginTrans();
        connection->LockForWriters("FORUM");
        connection->LockForWriters("ROOM");
        blnExisting = !connection->Scalar("SELECT ID_ROOM FROM ROOM WHERE ID_ROOM=" + std::to_string(lngIdRoom)).IsEmpty();
    });
    if (!state.Failed() && blnExisting) {
        state.Step([&] {
            connection->Execute("UPDATE ROOM SET TITLE = ?, DATE_UPDATE = ? WHERE ID_ROOM = " + std::to_string(lngIdRoom),
                                {TextOrNullIfEmpty(strTitle), today});
            // The answer reloads the room's own forum, whatever was posted.
            const Variant forum =
                connection->Scalar("SELECT ID_FORUM FROM FORUM_ROOM WHERE ID_ROOM=" + std::to_string(lngIdRoom));
            if (!forum.IsEmpty() && !forum.IsNull()) lngIdForum = forum.ToInt32();
            connection->CommitTrans();
        });
        if (state.Failed()) {
            if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
            ShowError(Label("4"));
            connection->Close();
            return;
        }
    } else if (!state.Failed()) {
        // A new room needs a forum that exists and a type the database knows.
        bool blnValid = false;
        state.Step([&] {
            blnValid =
                !connection->Scalar("SELECT ID_FORUM FROM FORUM WHERE ID_FORUM=" + std::to_string(lngIdForum)).IsEmpty() &&
                !connection->Scalar("SELECT ID_TYPE_ROOM FROM TYPE_ROOM WHERE ID_TYPE_ROOM=" + std::to_string(lngType))
                     .IsEmpty();
        });
        if (state.Failed() || !blnValid) {
            if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
            ShowError(Label("4"));
            connection->Close();
            return;
        }
        MadeFolders folders;
        bool blnFolderFailed = false;
        state.Step([&] {
            const int32_t lngRoom = NextId(connection, "ROOM", "ID_ROOM");
            try {
                folders.Make(ResolveUploadFolder(lngIdForum));
                folders.Make(ResolveUploadFolder(lngIdForum, lngRoom));
            } catch (...) {
                blnFolderFailed = true;
                throw;
            }
            connection->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES (?, ?, ?, ?)",
                                {Variant(lngRoom), TextOrNullIfEmpty(strTitle), Variant(lngType), today});
            connection->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (?, ?)",
                                {Variant(lngIdForum), Variant(lngRoom)});
            // The default room is repaired when it names none of the forum's rooms.
            const std::string strForum = std::to_string(lngIdForum);
            connection->Execute("UPDATE FORUM SET DEFAULT_ROOM = ? WHERE ID_FORUM = " + strForum +
                                    " AND (DEFAULT_ROOM IS NULL OR DEFAULT_ROOM NOT IN"
                                    " (SELECT ID_ROOM FROM FORUM_ROOM WHERE ID_FORUM = " + strForum + "))",
                                {Variant(lngRoom)});
            connection->CommitTrans();
        });
        if (state.Failed()) {
            if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
            folders.Undo();
            ShowError(Label(blnFolderFailed ? "3" : "4"));
            connection->Close();
            return;
        }
    } else {
        if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
        ShowError(Label("4"));
        connection->Close();
        return;
    }
    connection->Close();

    if (blnPopUp) {
        Write(FillPage("<HTML><BODY bgcolor='{{BG}}'></BODY></HTML>\r\n", {{"BG", Place::Attribute, Color("DOC_BG_COLOR")}}));
        return;
    }
    Write(ReloadOpenerFormPage(*m_dicCOLORS, std::to_string(lngIdForum)));
}

}  // namespace tolva
