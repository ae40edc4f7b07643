// The template list in FLIST: one row per template, sorted by name or path,
// with the script that selects a template and opens its form in FPROP, and
// the callbacks that make the controller redraw its headers and toolbar.
#include <string>
#include <vector>

#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/template_sort.h"
#include "common/failure_state.h"
#include "common/output_encoding.h"
#include "common/page_template.h"
#include "common/text_helpers.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorLocation;
using data::CursorType;
using data::LockType;
using data::Recordset;

struct TemplateRow {
    std::string strId;
    std::string strTitle;
    std::string strPath;
};

std::string TextOrEmpty(const Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

}  // namespace

void TolvaForumAdm::ShowTemplateList() {
    // A code that is not a number falls back to the settings by the same
    // rule as the controller's first sort; a column past the last names the
    // name column.
    std::string strTri = RequestField("TRI");
    std::string strSensTri = RequestField("SENSTRI");
    const std::optional<double> tri = ParseNumberText(strTri);
    if (!tri) {
        strTri = TemplateSortColumn(m_intDefaultSortField);
    } else if (*tri > 2) {
        strTri = "1";
    }
    if (!ParseNumberText(strSensTri)) strSensTri = TemplateSortDirection(m_intDefaultSortOrder);
    const bool blnCallBack = RequestField("REFRESH") != "no";

    WriteLine(FillPage(R"(<html>
<head>
<style>
A {text-decoration:none};
.msgselected {text-decoration:none; color:{{SELECTED}}; font-weight:bold}
.msgunselected {text-decoration:none; color:{{UNSELECTED}}; font-weight:normal}
</style>
<script>
var ImgSelected = new Image(); ImgSelected.src = '{{IMG_SELECTED}}';
var ImgUnselected = new Image(); ImgUnselected.src = '{{IMG_UNSELECTED}}';
var lastImgRed = '';
function HighLight(ID_TEMPLATE) {
  if (!(ID_TEMPLATE > 0) || !document.images['img' + ID_TEMPLATE]) return;
  if (lastImgRed != '' && document.images['img' + lastImgRed]) {
    document.images['img' + lastImgRed].src = ImgUnselected.src;
    var last = document.getElementById('div' + lastImgRed);
    if (last) last.className = 'msgunselected';
  }
  lastImgRed = '' + ID_TEMPLATE;
  document.images['img' + ID_TEMPLATE].src = ImgSelected.src;
  var row = document.getElementById('div' + ID_TEMPLATE);
  if (row) row.className = 'msgselected';
}
function dispFiche(ID_TEMPLATE) {
  HighLight(ID_TEMPLATE);
  var info = parent.FPARAM.document.Info;
  if (!(info.ID_TEMPLATE.value > 0)) {
    info.ID_TEMPLATE.value = ID_TEMPLATE;
    parent.FPARAM.Affiche_Barre('VISU');
  }
  info.ID_TEMPLATE.value = ID_TEMPLATE;
  document.FICHE.ID_TEMPLATE.value = ID_TEMPLATE;
  document.FICHE.submit();
}
function Init(ID_TEMPLATE) {
  if (ID_TEMPLATE > 0) {
    HighLight(ID_TEMPLATE);
    document.FICHE.ID_TEMPLATE.value = ID_TEMPLATE;
    document.FICHE.submit();
  } else {
    var prop = parent.FPROP.document;
    prop.open();
    prop.write('<HTML><BODY BGCOLOR="{{PROP_BG}}"></BODY></HTML>');
    prop.close();
  }
}
</script>
</head>
<body bgcolor='{{LIST_BG}}' onload="Init(parent.FPARAM.document.Info.ID_TEMPLATE.value);">)",
                       {{"SELECTED", Place::Attribute, Color("FILELIST_DESC_SELECTED_FONT")},
                        {"UNSELECTED", Place::Attribute, Color("FILELIST_DESC_FONT")},
                        {"IMG_SELECTED", Place::Script, m_strIMAGE_SELECTED},
                        {"IMG_UNSELECTED", Place::Script, m_strIMAGE_UNSELECTED},
                        {"PROP_BG", Place::Script, AttributeText(Color("PROP_BG"))},
                        {"LIST_BG", Place::Attribute, Color("LIST_BG")}}));

    FailureState state;
    const ConnectionPtr connection = OpenConnectionStep(state);
    if (state.Failed()) {
        ShowError(Label("1"));
        return;
    }

    // A query that fails is a failure the page says, not an empty list; the
    // page is still completed so that the controller can save a template.
    std::vector<TemplateRow> rows;
    bool blnQueryFailed = false;
    {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        if (!state.Step([&] {
                rs.Open("SELECT ID_TEMPLATE, TITLE, PATH FROM TEMPLATE" + TemplateOrderClause(strTri, strSensTri),
                        connection, CursorType::Keyset, LockType::Optimistic);
            })) {
            blnQueryFailed = true;
        }
        // A row that can no longer be read ends the rows there.
        state.Step([&] {
            while (!blnQueryFailed && !rs.EOF_()) {
                rows.push_back({TextOrEmpty(rs["ID_TEMPLATE"]), TextOrEmpty(rs["TITLE"]), TextOrEmpty(rs["PATH"])});
                rs.MoveNext();
            }
        });
        state.Step([&] { rs.Close(); });
    }
    state.Step([&] { connection->Close(); });

    WriteLine("<table width='100%' style='table-layout:fixed' border=0 cellspacing=0 cellpadding=1>");
    const std::string strAgent = UserAgent();
    const bool blnLinkOnClick =
        strAgent.find("Mac") != std::string::npos && strAgent.find("MSIE") != std::string::npos;
    if (rows.empty()) {
        // The line of an empty list; a query that failed says so instead.
        WriteLine(FillPage(R"(<tr><td align=left bgcolor='{{BG}}'><b><font face='helv,helvetica' color='{{FONT}}' size=2>{{TEXT}}</font></b></td></tr>)",
                           {{"BG", Place::Attribute, Color("LIST_HEADER_BG_COLOR")},
                            {"FONT", Place::Attribute, Color("LIST_HEADER_FONT_COLOR")},
                            {"TEXT", Place::Text, blnQueryFailed ? Label("1") : Label("509") + Label("541")}}));
    }
    for (const TemplateRow& row : rows) {
        const std::string strDisp = "javascript:{dispFiche('" + ScriptStringText(row.strId) + "');}";
        WriteLine(FillPage(R"(<tr><td width='41%' align=left bgcolor='{{BG}}'><a {{LINK_ATTR}}='{{LINK}}'>&nbsp;<img name='img{{ID}}' src='{{IMG}}' width=6 height=11 alt='Consulter' border=0><span id='div{{ID}}' class='msgunselected'><font color='{{LINK_FONT}}' size=1 face='helv,helvetica'>{{TITLE}}</font></span></a></td>
<td width='59%' align=left valign=top bgcolor='{{BG}}'><font color='{{FONT}}' size=1 face='helv,helvetica'>&nbsp;{{PATH}}</font></td>
<td width=15 align=left valign=top bgcolor='{{BG}}'>&nbsp;</td></tr>)",
                           {{"BG", Place::Attribute, Color("LIST_BG")},
                            {"LINK_ATTR", Place::Markup, blnLinkOnClick ? "onclick" : "href"},
                            {"LINK", Place::Attribute, strDisp},
                            {"ID", Place::Attribute, row.strId},
                            {"IMG", Place::Attribute, m_strIMAGE_UNSELECTED},
                            {"LINK_FONT", Place::Attribute, Color("LIST_LINK_FONT")},
                            {"TITLE", Place::Text, TruncateText(row.strTitle, 50)},
                            {"FONT", Place::Attribute, Color("LIST_FONT")},
                            {"PATH", Place::Text, row.strPath}}));
    }
    WriteLine("</table>");

    WriteLine(FillPage(R"(<form name=FICHE method=POST action='{{ACTION}}' target=FPROP>
<input type=hidden name=QUERY value='TEMPLATE_AFFICHE'>
<input type=hidden name=ID_TEMPLATE value=''>
</form>)",
                       {{"ACTION", Place::Attribute, ScriptName()}}));
    // An empty list always calls back, so the controller can save the first template.
    if (rows.empty() || blnCallBack) {
        WriteLine(FillPage(R"(<script>
parent.FPARAM.Affiche_Entete({{COUNT}});
parent.FPARAM.Affiche_Barre('VISU');
</script>)",
                           {{"COUNT", Place::Markup, std::to_string(rows.size())}}));
    }
    WriteLine(FillPage(R"(<form name=SHOW method=POST action='{{ACTION}}' target=FLIST>
<input type=hidden name=QUERY value='TEMPLATE_LISTE'>
<input type=hidden name=TRI value='{{TRI}}'>
<input type=hidden name=SENSTRI value='{{SENSTRI}}'>
<input type=hidden name=ID_TEMPLATE value=''>
<input type=hidden name=INIT value=''>
<input type=hidden name=REFRESH value=''>
</form>
</body>
</html>)",
                       {{"ACTION", Place::Attribute, ScriptName()},
                        {"TRI", Place::Attribute, strTri},
                        {"SENSTRI", Place::Attribute, strSensTri}}));
}

}  // namespace tolva
