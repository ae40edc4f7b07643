// The forum list: one row per forum with a known status, filtered by status
// and title, sorted by title, creation date or status, with the script that
// selects a forum and opens its form in FPROP.
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/page_template.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

// Picks the sort column from fixed names, so the request's text never becomes part of the SQL. For
// example, "2" with "0" gives " ORDER BY FORUM.DATE_CREATION DESC, FORUM.ID_FORUM DESC".
std::string OrderClause(const std::string& strTri, const std::string& strSensTri) {
    const std::optional<double> sens = ParseNumberText(strSensTri);
    // Only a value that reads as the number zero sorts descending; text that is no number sorts
    // ascending.
    const char* direction = sens && *sens == 0 ? " DESC" : " ASC";
    const char* column = nullptr;
    if (strTri == "1") column = "FORUM.TITLE";
    else if (strTri == "2") column = "FORUM.DATE_CREATION";
    else if (strTri == "3") column = "FORUM_STATUS.DESCRIPTION";
    // A number that names no column, such as "7", passes the check in ShowForumList and ends here
    // with no clause, which leaves the order to the database.
    if (!column) return {};
    // The id after the column keeps equal values in one order on both engines.
    return std::string(" ORDER BY ") + column + direction + ", FORUM.ID_FORUM" + direction;
}

}  // namespace

// Collects the rows in strRows and writes them only after the query has finished, so a failure
// halfway gives the error row and not a shortened list. The colour dictionary is dereferenced
// throughout, so OnStartPage must have run.
void TolvaForumAdm::ShowForumList() {
    const std::string strCritere = RequestField("CRITERE");
    std::string strTri = RequestField("TRI");
    std::string strSensTri = RequestField("SENSTRI");
    // Text that is no number falls back to title, ascending. The corrected values also go into the
    // form SHOW below, so a later submission of that form does not bring the bad text back.
    if (!ParseNumberText(strTri)) strTri = "1";
    if (!ParseNumberText(strSensTri)) strSensTri = "1";
    const std::optional<int32_t> lngStatus = StatusFilterField("ID_FORUM_STATUS");
    const std::string strScript = ScriptName();

    Write(ListPageHead(*m_dicCOLORS, *this, "ID_FORUM", " leftmargin=0 topmargin=0 marginwidth=0 marginheight=0"));
    Write("<table width='100%' style='table-layout:fixed' border=0 cellpadding=0 cellspacing=0><tr><td>\r\n");

    FailureState state;
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    std::string strRows;
    int32_t lngCount = 0;
    bool blnListed = false;
    // Without a status value no query is run, and the page shows the same row as for a search that
    // finds nothing.
    if (lngStatus) {
        std::string sql =
            "SELECT FORUM.ID_FORUM, FORUM.TITLE, FORUM.DATE_CREATION, FORUM_STATUS.DESCRIPTION FROM FORUM, FORUM_STATUS"
            " WHERE FORUM.ID_FORUM_STATUS = FORUM_STATUS.ID_FORUM_STATUS";
        std::vector<Variant> params;
        // An empty title box adds no condition at all: LIKE '%%' would drop the forums whose title
        // is null, which the loop below lists with an empty title. Text such as "abc" is bound as
        // the parameter "%abc%" and not joined into the SQL.
        if (!strCritere.empty()) {
            sql += " AND FORUM.TITLE LIKE ?";
            params.emplace_back("%" + strCritere + "%");
        }
        // The value -1 stands for all statuses. Any other value is joined in directly, which works
        // because it is already a 32-bit integer.
        if (*lngStatus != -1) sql += " AND FORUM.ID_FORUM_STATUS = " + std::to_string(*lngStatus);
        sql += OrderClause(strTri, strSensTri);
        blnListed = state.Step([&] {
            data::Recordset rs;
            rs.Open(sql, connection, data::CursorType::Static, data::LockType::Optimistic, params);
            for (; !rs.EOF_(); rs.MoveNext()) {
                const Variant title = rs["TITLE"];
                const Variant status = rs["DESCRIPTION"];
                strRows += "<tr>\r\n";
                strRows += ListTitleCell(*m_dicCOLORS, *this, rs["ID_FORUM"].ToInt32(),
                                         title.IsNull() ? std::string() : title.ToString(), "70%");
                strRows += ListTextCell(*m_dicCOLORS, ShortDateText(rs["DATE_CREATION"]), "15%");
                strRows += ListTextCell(*m_dicCOLORS, status.IsNull() ? std::string() : status.ToString(), "15%");
                strRows += FillPage("<td width=15 align=left valign=top bgcolor='{{BG}}'>&nbsp;</td>\r\n</tr>\r\n",
                                    {{"BG", Place::Attribute, Color("LIST_BG")}});
                ++lngCount;
            }
            rs.Close();
        });
    } else {
        blnListed = true;   // a status that is no number lists nothing
    }
    // The rows are plain text by now, so the connection can go before the table is written.
    connection->Close();

    Write("<table width='100%' style='table-layout:fixed' border=0 cellspacing=0 cellpadding=1>\r\n");
    // The failure is tested before the count, because a query that failed at once also leaves the
    // count at 0, and one that failed later leaves a count of rows that are not shown.
    if (!blnListed) {
        // A query that failed is said so, never shown as an empty list.
        Write(EmptyListRow(*m_dicCOLORS, Label("1")));
    } else if (lngCount == 0) {
        Write(EmptyListRow(*m_dicCOLORS, Label("509") + Label("541")));
    } else {
        Write(strRows);
    }
    Write("</table>\r\n");
    // Scripts reach these forms by name from other frames: the controller's NewForum puts -1 into
    // FICHE and submits it to FPROP, and ficheForum reads the id back from it. Renaming a form or
    // a field breaks them.
    Write(FillPage(R"(<form name='FICHE' method='POST' action='{{SCRIPT}}' target='FPROP'>
<input type='hidden' name='QUERY' value='FORUMADM_AFFICHEFORUM'>
<input type='hidden' name='ID_FORUM' value=''>
</form>
<form name='SHOW' method='POST' action='{{SCRIPT}}' target='FLIST'>
<input type='hidden' name='QUERY' value='FORUMADM_LISTE'>
<input type='hidden' name='TRI' value='{{TRI}}'>
<input type='hidden' name='SENSTRI' value='{{SENSTRI}}'>
<input type='hidden' name='ID_FORUM' value=''>
<input type='hidden' name='INIT' value=''>
<input type='hidden' name='REFRESH' value=''>
</form>
)",
                   {{"SCRIPT", Place::Attribute, strScript},
                    {"TRI", Place::Attribute, strTri},
                    {"SENSTRI", Place::Attribute, strSensTri}}));
    // A sort sends REFRESH 'no' and keeps the count and toolbar as they are. An absent field reads
    // as "" and so redraws them, and an empty list redraws them whatever the field says.
    if (lngCount == 0 || RequestField("REFRESH") != "no") {
        Write(FillPage(R"(<SCRIPT LANGUAGE='JavaScript'>
parent.FPARAM.Affiche_Entete({{COUNT}});
parent.FPARAM.Affiche_Barre('VISU');
</SCRIPT>
)",
                       {{"COUNT", Place::Markup, std::to_string(lngCount)}}));
    }
    Write("</td></tr></table>\r\n</BODY></HTML>\r\n");
}

}  // namespace tolva
