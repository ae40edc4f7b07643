// Deleting a template: its row goes and the forums that used it are left
// without a template, in one transaction, so that a template made later
// under the same id attaches to none of them. The answer page in FPROP
// clears the controller's selection and reloads the list with its sort.
#include <string>

#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/failure_state.h"
#include "common/page_template.h"

namespace tolva {

namespace {

using data::ConnectionPtr;

}  // namespace

void TolvaForumAdm::DeleteTemplate() {
    if (!RequirePost()) return;
    FailureState state;
    const int32_t lngIdTemplate = Int32Field(state, "ID_TEMPLATE", 0);
    const std::string strTri = RequestField("TRI");
    const std::string strSensTri = RequestField("SENSTRI");

    const ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    const std::string strId = std::to_string(lngIdTemplate);
    // Under the lock a forum save takes to check the template it names, so
    // no save can store this id after the forums that use it are cleared.
    state.Step([&] {
        connection->BeginTrans();
        connection->LockForWriters("TEMPLATE");
    });
    state.Step([&] { connection->Execute("DELETE FROM TEMPLATE WHERE ID_TEMPLATE=" + strId); });
    state.Step([&] { connection->Execute("UPDATE FORUM SET ID_TEMPLATE=NULL WHERE ID_TEMPLATE=" + strId); });
    if (!state.Failed()) state.Step([&] { connection->CommitTrans(); });
    if (state.Failed()) {
        state.Step([&] {
            if (connection->InTransaction()) connection->RollbackTrans();
        });
        state.Step([&] { connection->Close(); });
        ShowError(Label("2"));
        return;
    }
    state.Step([&] { connection->Close(); });

    Write(FillPage(R"(<HTML>
<BODY bgcolor='{{BG}}' onload="parent.FPARAM.document.Info.ID_TEMPLATE.value='';document.ROOM.submit();">
{{FORM}}</BODY>
</HTML>
)",
                   {{"BG", Place::Attribute, Color("PROP_BG")},
                    {"FORM", Place::Markup, ListReloadForm(ScriptName(), "TEMPLATE_LISTE", strTri, strSensTri, "")}}));
}

}  // namespace tolva
