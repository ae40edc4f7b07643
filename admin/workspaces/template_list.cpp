// The template list in FLIST: one row per template, sorted by name or path,
// with the script that selects a template and opens its form in FPROP, and
// the callbacks that make the controller redraw its headers and toolbar.
#include <string>
#include <vector>

#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/template_sort.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/failure_state.h"
#include "common/output_encoding.h"
#include "common/page_template.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorLocation;
using data::CursorType;
using data::LockType;
using data::Recordset;

struct TemplateRow {
    int32_t lngId = 0;
    std::string strTitle;
    std::string strPath;
};

std::string TextOrEmpty(const Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

}  // namespace

void TolvaForumAdm::ShowTemplateList() {
    // A code that is not a number falls back to the settings by the rule of
    // the controller's first sort; a column past the last is the name.
    std::string strTri = RequestField("TRI");
    std::string strSensTri = RequestField("SENSTRI");
    if (const std::optional<double> tri = ParseNumberText(strTri); !tri) {
        strTri = TemplateSortColumn(m_intDefaultSortField);
    } else if (*tri > 2) {
        strTri = "1";
    }
    if (!ParseNumberText(strSensTri)) strSensTri = TemplateSortDirection(m_intDefaultSortOrder);
    const bool blnCallBack = RequestField("REFRESH") != "no";

    Write(ListPageHead(*m_dicCOLORS, *this, "ID_TEMPLATE", ""));

    FailureState state;
    const ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    std::vector<TemplateRow> rows;
    bool blnQueryFailed = false;
    {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        blnQueryFailed = !state.Step([&] {
            rs.Open("SELECT ID_TEMPLATE, TITLE, PATH FROM TEMPLATE" + TemplateOrderClause(strTri, strSensTri),
                    connection, CursorType::Keyset, LockType::Optimistic);
        });
        // A row that can no longer be read ends the rows there.
        if (!blnQueryFailed) {
            state.Step([&] {
                while (!rs.EOF_()) {
                    rows.push_back({rs["ID_TEMPLATE"].ToInt32(), TextOrEmpty(rs["TITLE"]), TextOrEmpty(rs["PATH"])});
                    rs.MoveNext();
                }
            });
        }
        state.Step([&] { rs.Close(); });
    }
    state.Step([&] { connection->Close(); });

    Write("<table width='100%' style='table-layout:fixed' border=0 cellspacing=0 cellpadding=1>\r\n");
    // A query that failed says so, instead of passing for an empty list.
    if (rows.empty()) Write(EmptyListRow(*m_dicCOLORS, blnQueryFailed ? Label("1") : Label("509") + Label("541")));
    for (const TemplateRow& row : rows) {
        Write("<tr>\r\n");
        Write(ListTitleCell(*m_dicCOLORS, *this, row.lngId, row.strTitle, "41%"));
        Write(ListTextCell(*m_dicCOLORS, row.strPath, "59%"));
        Write(FillPage("<td width=15 align=left valign=top bgcolor='{{BG}}'>&nbsp;</td>\r\n</tr>\r\n",
                       {{"BG", Place::Attribute, Color("LIST_BG")}}));
    }
    Write("</table>\r\n");
    Write(FillPage(R"(<form name='FICHE' method='POST' action='{{SCRIPT}}' target='FPROP'>
<input type='hidden' name='QUERY' value='TEMPLATE_AFFICHE'>
<input type='hidden' name='ID_TEMPLATE' value=''>
</form>
)",
                   {{"SCRIPT", Place::Attribute, ScriptName()}}));
    // An empty list always calls back, so that the controller can save the
    // first template.
    if (rows.empty() || blnCallBack) {
        Write(FillPage(R"(<SCRIPT LANGUAGE='JavaScript'>
parent.FPARAM.Affiche_Entete({{COUNT}});
parent.FPARAM.Affiche_Barre('VISU');
</SCRIPT>
)",
                       {{"COUNT", Place::Markup, std::to_string(rows.size())}}));
    }
    Write(FillPage(R"(<form name='SHOW' method='POST' action='{{SCRIPT}}' target='FLIST'>
<input type='hidden' name='QUERY' value='TEMPLATE_LISTE'>
<input type='hidden' name='TRI' value='{{TRI}}'>
<input type='hidden' name='SENSTRI' value='{{SENSTRI}}'>
<input type='hidden' name='ID_TEMPLATE' value=''>
<input type='hidden' name='INIT' value=''>
<input type='hidden' name='REFRESH' value=''>
</form>
</BODY>
</HTML>
)",
                   {{"SCRIPT", Place::Attribute, ScriptName()},
                    {"TRI", Place::Attribute, strTri},
                    {"SENSTRI", Place::Attribute, strSensTri}}));
}

}  // namespace tolva
