// Saving the forum form: a new forum is made whole by this one request (its
// row, its folder, its first discussion room with that room's folder, and
// that room as the default), in one transaction with the folders made first
// and removed again when anything fails; an existing forum has its values
// changed. The answer reloads the list, which reopens the saved forum.
#include "admin/shell/made_folders.h"
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/column_text.h"
#include "common/page_template.h"

namespace tolva {

void TolvaForumAdm::SaveForumProperties() {
    if (!RequirePost()) return;
    FailureState state;
    const std::string strTitle = RequestField("TITLE");
    const int32_t lngIdForum = Int32Field(state, "ID_FORUM", -1, true);
    const int32_t lngStatus = Int32Field(state, "ID_FORUM_STATUS", 0);
    if (!RequestFieldIfPresent("ID_FORUM_STATUS")) state.Mark(kErrInvalidCall, "no status");
    const int32_t lngTemplate = Int32Field(state, "ID_TEMPLATE", -1, true);
    const int32_t lngDefaultRoom = Int32Field(state, "DEFAULT_ROOM", -1, true);
    const std::string strModerator = RequestField("MODERATOR");
    const std::string strTri = RequestField("TRI");
    const std::string strSensTri = RequestField("SENSTRI");
    const std::string strScript = ScriptName();

    if (strTitle.empty()) {
        Write(FillPage(R"(<HTML><HEAD><SCRIPT LANGUAGE='JavaScript'>
function init() {
  var t = parent.FTOOLBAR.document.TOOLBAR;
  t.QUERY.value = 'FORUMADM_AFFICHEFORUM';
  t.ID_FORUM.value = '{{ID}}';
  t.submit();
}
</SCRIPT></HEAD><BODY bgcolor='{{BG}}' onload='init();'></BODY></HTML>
)",
                       {{"ID", Place::Markup, std::to_string(lngIdForum)}, {"BG", Place::Attribute, Color("PROP_BG")}}));
        return;
    }

    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // A text wider than its column would be stored by SQLite and refused by
    // PostgreSQL: both refuse it here, with the save's own error.
    bool blnFits = false;
    state.Step([&] {
        blnFits = CharactersOver(strTitle, DeclaredTextLength(connection, m_strConnectString, "FORUM", "TITLE")) == 0 &&
                  CharactersOver(strModerator, DeclaredTextLength(connection, m_strConnectString, "FORUM", "MODERATOR")) == 0;
    });
    if (state.Failed() || !blnFits) {
        ShowError(Label("4"));
        connection->Close();
        return;
    }

    // What the form names must exist: a status row, a template or none, and a
    // room of this very forum (or the default it already has) or no change.
    // The check and the write are one transaction under the locks that the
    // template, forum and room deletes take, so nothing the form names can
    // go between them (a form opened before a delete names a row that is
    // gone, and ids are never given again, so it names no newer row).
    bool blnExists = false;
    Variant storedDefault;
    bool blnValid = false;
    state.Step([&] {
        connection->BeginTrans();
        connection->LockForWriters("TEMPLATE");
        connection->LockForWriters("FORUM");
        connection->LockForWriters("ROOM");
        data::Recordset rs;
        rs.Open("SELECT ID_FORUM, DEFAULT_ROOM FROM FORUM WHERE ID_FORUM=" + std::to_string(lngIdForum), connection);
        blnExists = !rs.EOF_();
        if (blnExists) storedDefault = rs["DEFAULT_ROOM"];
        rs.Close();
        const bool blnStatus =
            !connection->Scalar("SELECT ID_FORUM_STATUS FROM FORUM_STATUS WHERE ID_FORUM_STATUS=" + std::to_string(lngStatus))
                 .IsEmpty();
        const bool blnTemplate =
            lngTemplate == -1 ||
            !connection->Scalar("SELECT ID_TEMPLATE FROM TEMPLATE WHERE ID_TEMPLATE=" + std::to_string(lngTemplate)).IsEmpty();
        bool blnRoom = lngDefaultRoom == -1;
        if (!blnRoom && blnExists) {
            blnRoom = (!storedDefault.IsNull() && !storedDefault.IsEmpty() && storedDefault.ToInt32() == lngDefaultRoom) ||
                      !connection->Scalar("SELECT ID_ROOM FROM FORUM_ROOM WHERE ID_FORUM=" + std::to_string(lngIdForum) +
                                          " AND ID_ROOM=" + std::to_string(lngDefaultRoom))
                           .IsEmpty();
        }
        blnValid = blnStatus && blnTemplate && blnRoom;
    });
    if (state.Failed() || !blnValid) {
        if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
        ShowError(Label("4"));
        connection->Close();
        return;
    }

    int32_t lngSaved = lngIdForum;
    const Variant templateValue = lngTemplate == -1 ? Variant::Null() : Variant(lngTemplate);
    const Variant today = Today();
    if (blnExists) {
        state.Step([&] {
            std::string sql =
                "UPDATE FORUM SET TITLE = ?, ID_FORUM_STATUS = ?, ID_TEMPLATE = ?, DATE_CLOSE = ?, MODERATOR = ?";
            std::vector<Variant> params = {Variant(strTitle), Variant(lngStatus), templateValue,
                                           lngStatus == 4 ? today : Variant::Null(), TextOrNullIfEmpty(strModerator)};
            if (lngDefaultRoom != -1) {
                sql += ", DEFAULT_ROOM = ?";
                params.emplace_back(lngDefaultRoom);
            }
            connection->Execute(sql + " WHERE ID_FORUM = " + std::to_string(lngIdForum), params);
            connection->CommitTrans();
        });
        if (state.Failed()) {
            if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
            ShowError(Label("4"));
            connection->Close();
            return;
        }
    } else {
        MadeFolders folders;
        bool blnFolderFailed = false;
        state.Step([&] {
            lngSaved = NextId(connection, "FORUM", "ID_FORUM");
            const int32_t lngRoom = NextId(connection, "ROOM", "ID_ROOM");
            try {
                folders.Make(ResolveUploadFolder(lngSaved));
                folders.Make(ResolveUploadFolder(lngSaved, lngRoom));
            } catch (...) {
                blnFolderFailed = true;
                throw;
            }
            connection->Execute(
                "INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM, MODERATOR, ID_TEMPLATE, DATE_CREATION,"
                " DATE_CLOSE) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {Variant(lngSaved), Variant(strTitle), Variant(lngStatus), Variant(lngRoom),
                 TextOrNullIfEmpty(strModerator), templateValue, today, Variant::Null()});
            connection->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES (?, ?, 1, ?)",
                                {Variant(lngRoom), TextOrNullIfEmpty(Label("255")), today});
            connection->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (?, ?)",
                                {Variant(lngSaved), Variant(lngRoom)});
            connection->CommitTrans();
        });
        if (state.Failed()) {
            if (connection->InTransaction()) state.Step([&] { connection->RollbackTrans(); });
            folders.Undo();
            ShowError(Label(blnFolderFailed ? "3" : "4"));
            connection->Close();
            return;
        }
    }
    connection->Close();

    Write(FillPage(R"(<HTML><HEAD><SCRIPT LANGUAGE='JavaScript'>
function init() {
  parent.FPARAM.document.Info.ID_FORUM.value = '{{ID}}';
  document.ROOM.submit();
}
</SCRIPT></HEAD><BODY bgcolor='{{BG}}' onload='init();'>
{{FORM}}</BODY></HTML>
)",
                   {{"ID", Place::Markup, std::to_string(lngSaved)},
                    {"BG", Place::Attribute, Color("PROP_BG")},
                    {"FORM", Place::Markup,
                     ListReloadForm(strScript, "FORUMADM_LISTE", strTri, strSensTri, blnExists ? "no" : "yes")}}));
}

}  // namespace tolva
