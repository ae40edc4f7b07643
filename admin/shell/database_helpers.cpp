// The database helpers of the administration handlers and their error page.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"

namespace tolva {

void TolvaForumAdm::OpenConnection(data::ConnectionPtr& connection) {
    connection = data::Connection::Create();
    connection->Open(m_strConnectString);
}

data::ConnectionPtr TolvaForumAdm::OpenConnectionStep(FailureState& state) {
    data::ConnectionPtr connection;
    state.Step([&] { OpenConnection(connection); });
    return connection;
}

data::ConnectionPtr TolvaForumAdm::OpenConnectionOrShowError(FailureState& state) {
    data::ConnectionPtr connection = OpenConnectionStep(state);
    if (!state.Failed()) return connection;
    ShowError(Label("1"));
    if (connection) state.Step([&] { connection->Close(); });
    return nullptr;
}

// Two saves at the same moment never share an id: the database holds its
// lock from the look-up until the caller's commit.
int32_t TolvaForumAdm::NextId(const data::ConnectionPtr& connection, const std::string& strTable,
                              const std::string& strColumn) {
    return connection->LockAndNextId(strTable, strColumn);
}

// The message is a label text of this component, written as markup.
void TolvaForumAdm::ShowError(const std::string& strMessage) {
    Write(FillPage(R"(<HTML>
<BODY bgcolor= {{ERR_BG}} vlink=#0000FF>
<table border='0' cellpadding='0' cellspacing='0' width='540' bgcolor='{{ERR_BG}}'>
<tr>
<td width='430'><table cellpadding='0' cellspacing='0' border='0' width='550' bgcolor='{{ERR_TITLE_BG}}'>
<tr><td width='100%' bgcolor='{{ERR_TITLE_BG}}'><img src='{{NULL}}' width='4' height='1'><font color='{{ERR_TITLE}}' size='2' face='helv,helvetica'><strong>{{TITLE}}</strong></font>
</td></tr>
</table>
</td>
</tr>
<tr><td>&nbsp;</td></tr>
<tr><td><font color='{{ERR_MSG}}' size='2' face='helv,helvetica'><strong>{{MESSAGE}}</strong></font></td></tr>
</table>
</BODY>
</HTML>
)",
                   {{"ERR_BG", Place::Attribute, Color("ERR_BG")},
                    {"ERR_TITLE_BG", Place::Attribute, Color("ERR_TITLE_BG")},
                    {"ERR_TITLE", Place::Attribute, Color("ERR_TITLE")},
                    {"ERR_MSG", Place::Attribute, Color("ERR_MSG")},
                    {"NULL", Place::Attribute, m_strIMAGE_NULL},
                    {"TITLE", Place::Markup, Label("9999")},
                    {"MESSAGE", Place::Markup, strMessage}}));
}

}  // namespace tolva
