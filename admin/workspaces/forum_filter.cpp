// The filter bar of the forum workspace: a status select and a title box in
// the form FILTRE, which the bar submits into FLIST as soon as it loads. A
// sort submits the same form with REFRESH 'no'; a filter clears the
// selection and sets REFRESH back, so the list it brings redraws the count
// and the toolbar.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"
#include "admin/workspaces/workspace_emitters.h"

namespace tolva {

// Writes the head, reads the statuses, closes the connection and then writes the form. When the
// database does not open, the error page follows the head already sent and no form is written, so
// the bar submits no filter.
void TolvaForumAdm::ShowForumFilter() {
    const std::string strCritere = RequestField("CRITERE");
    // Gives -1 for an absent or blank field and no value for text that is no integer;
    // SelectOptions takes either one as the current status.
    const std::optional<int32_t> lngStatus = StatusFilterField("ID_FORUM_STATUS");
    const std::string strScript = ScriptName();

    // The onload handler calls submit(), which does not fire onSubmit in a browser. The first
    // submission therefore leaves the selection alone and sends REFRESH as the form holds it,
    // 'yes'.
    Write(FillPage(R"(<HTML><HEAD>
<SCRIPT LANGUAGE='JavaScript'>
function refresh() {
  parent.FPARAM.document.Info.ID_FORUM.value = '';
  document.FILTRE.REFRESH.value = 'yes';
}
</SCRIPT>
</HEAD>
<BODY bgcolor='{{BG}}' onload="document.FILTRE.submit();" leftmargin=0 topmargin=0 marginwidth=0 marginheight=0>
)",
                   {{"BG", Place::Attribute, Color("SEARCH_BG")}}));

    FailureState state;
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // The entry for all statuses has the value -1, which the list reads as no status condition. It
    // stands first, so a browser shows it when no option is marked as selected.
    std::string strOptions = FillPage("<option value='-1'>{{ALL}}</option>\r\n", {{"ALL", Place::Markup, Label("205")}});
    // The append happens only once SelectOptions has returned, so a query that raises leaves the
    // entry for all statuses as the only option and the bar is still written.
    state.Step([&] {
        strOptions += SelectOptions(connection, "SELECT * FROM FORUM_STATUS order by DISP_ORDER", "ID_FORUM_STATUS",
                                    "DESCRIPTION", lngStatus);
    });
    connection->Close();

    // Pressing Enter in the title box fires onSubmit, which runs refresh(). The select and the OK
    // link submit by script, which skips onSubmit, so they call refresh() themselves; without that
    // call a filter sent after a sort would still carry REFRESH 'no'.
    Write(FillPage(R"(<form name='FILTRE' method='POST' action='{{SCRIPT}}' target='FLIST' onSubmit="javascript:refresh();" style='margin:0'>
<input type='hidden' name='QUERY' value='FORUMADM_LISTE'>
<input type='hidden' name='TRI' value='{{TRI}}'>
<input type='hidden' name='SENSTRI' value='{{SENSTRI}}'>
<input type='hidden' name='REFRESH' value='yes'>
<table border=0 cellpadding=0 cellspacing=1><tr bgcolor='{{BG}}'>
<td><img src='{{SEP}}' width=3 height=22 border=0></td>
<td valign=middle><font color='{{FG}}' size=1 face=helv,helvetica>&nbsp;{{STATUS}} :&nbsp;</font></td>
<td valign=middle><select name='ID_FORUM_STATUS' onChange="refresh();document.FILTRE.submit();">
{{OPTIONS}}</select>&nbsp;</td>
<td><img src='{{SEP}}' width=3 height=22 border=0></td>
<td valign=middle><font color='{{FG}}' size=1 face=helv,helvetica>&nbsp;{{TITLE}} :&nbsp;</font></td>
<td valign=middle><input type='text' name='CRITERE' size=12 maxlength=50 value="{{CRITERE}}"></td>
<td valign=middle align=center bgcolor='{{BG}}'>&nbsp;<a href="javascript:refresh();document.FILTRE.submit();"><img src='{{OK}}' width=32 height=15 alt='{{SEARCH}}' border=0></a></td>
</tr></table>
</form>
</BODY></HTML>
)",
                   {{"BG", Place::Attribute, Color("SEARCH_BG")},
                    {"FG", Place::Attribute, Color("SEARCH_FONT")},
                    {"SCRIPT", Place::Attribute, strScript},
                    {"TRI", Place::Attribute, RequestField("TRI")},
                    {"SENSTRI", Place::Attribute, RequestField("SENSTRI")},
                    {"SEP", Place::Attribute, m_strIMAGE_LINEVSHORT},
                    {"STATUS", Place::Markup, Label("101")},
                    {"OPTIONS", Place::Markup, strOptions},
                    {"TITLE", Place::Markup, Label("100")},
                    {"CRITERE", Place::Attribute, strCritere},
                    {"OK", Place::Attribute, m_strIMAGE_OK},
                    {"SEARCH", Place::Attribute, Label("51")}}));
}

}  // namespace tolva
