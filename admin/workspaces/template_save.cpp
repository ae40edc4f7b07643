// Saving a template: a form without a stored row inserts one with the next
// id, any other updates its row. The answer page in FPROP selects the saved
// template in the controller and reloads the list with the list's sort.
#include <string>

#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/failure_state.h"
#include "common/page_template.h"
#include "common/utf8_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorLocation;
using data::CursorType;
using data::LockType;
using data::Recordset;

// The widths of the TEMPLATE columns, in characters.
constexpr size_t kTitleWidth = 50;
constexpr size_t kPathWidth = 250;

}  // namespace

void TolvaForumAdm::SaveTemplateProperties() {
    if (!RequirePost()) return;
    FailureState state;
    const std::string strTitle = RequestField("TITLE");
    const std::string strPath = RequestField("PATH");
    const std::string strTri = RequestField("TRI");
    const std::string strSensTri = RequestField("SENSTRI");
    const int32_t lngIdRequested = Int32Field(state, "ID_TEMPLATE", -1, true);

    const ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // A name or path wider than its column would be cut or refused by the
    // engine: it is reported, never shown as saved.
    if (Utf8Length(strTitle) > kTitleWidth || Utf8Length(strPath) > kPathWidth) {
        state.Step([&] { connection->Close(); });
        ShowError(Label("4"));
        return;
    }
    const Variant path = TextOrNullIfEmpty(strPath);

    int32_t lngIdTemplate = lngIdRequested;
    bool blnInserted = false;
    state.Step([&] {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        rs.Open("SELECT * FROM TEMPLATE WHERE ID_TEMPLATE=" + std::to_string(lngIdRequested), connection,
                CursorType::Keyset, LockType::Optimistic);
        if (rs.EOF_()) {
            rs.Close();
            // The id is taken under the database's lock and the row stored
            // before it is let go, so two new templates never share an id.
            lngIdTemplate = NextId(connection, "TEMPLATE", "ID_TEMPLATE");
            blnInserted = true;
            Recordset add;
            add.Open("SELECT * FROM TEMPLATE WHERE ID_TEMPLATE=" + std::to_string(lngIdTemplate), connection,
                     CursorType::Keyset, LockType::Optimistic);
            add.AddNew();
            add.Fields("ID_TEMPLATE").SetValue(Variant(lngIdTemplate));
            add.Fields("TITLE").SetValue(Variant(strTitle));
            add.Fields("PATH").SetValue(path);
            add.Update();
            add.Close();
            connection->CommitTrans();
        } else {
            rs.Fields("TITLE").SetValue(Variant(strTitle));
            rs.Fields("PATH").SetValue(path);
            rs.Update();
            rs.Close();
        }
    });
    if (state.Failed()) {
        state.Step([&] {
            if (connection->InTransaction()) connection->RollbackTrans();
        });
        state.Step([&] { connection->Close(); });
        ShowError(Label("4"));
        return;
    }
    state.Step([&] { connection->Close(); });

    Write(FillPage(R"(<HTML>
<BODY bgcolor='{{BG}}' onload="parent.FPARAM.document.Info.ID_TEMPLATE.value='{{ID}}';document.ROOM.submit();">
{{FORM}}</BODY>
</HTML>
)",
                   {{"BG", Place::Attribute, Color("PROP_BG")},
                    {"ID", Place::Markup, std::to_string(lngIdTemplate)},
                    {"FORM", Place::Markup,
                     ListReloadForm(ScriptName(), "TEMPLATE_LISTE", strTri, strSensTri, blnInserted ? "yes" : "no")}}));
}

}  // namespace tolva
