/*
 * Builds the HTML and JavaScript text from which the admin workspaces' frames are made; each
 * function returns a string and the caller writes it in the right order. The controller's scripts
 * build the toolbar and header pages in the browser, while the list helpers give the list page its
 * head, cells and reload form. The pieces meet through names: the controller's form Info holds the
 * selected id and the sort, and the list's form FICHE opens the chosen row. Renaming a form, frame
 * or script function here breaks the pages that call it.
 */
#include "admin/workspaces/workspace_emitters.h"

#include "common/output_encoding.h"
#include "common/page_template.h"
#include "common/text_helpers.h"

namespace tolva {

namespace {

std::string Col(const Dictionary& colors, const char* key) { return colors.Text(key); }

// Page text that a script writes with document.write: one script string.
std::string Quoted(const std::string& strHtml) { return "'" + ScriptStringText(strHtml) + "'"; }

// The enabled face is a link that calls the button's function in FPARAM, where the controller
// defines it. The caption goes in as markup, so it must already be valid HTML, while the tooltip
// is encoded for its attribute.
std::string ButtonFace(const Dictionary& colors, const ToolbarButton& b, bool blnEnabled) {
    if (blnEnabled) {
        return FillPage(
            R"(<td width=65 align=center bgcolor='{{BG}}'><a href="javascript:parent.FPARAM.{{FN}}();"><img src='{{IMG}}' width=32 height=18 border=0 alt='{{TIP}}'><br><font size=1 face=helv,helvetica>{{CAPTION}}</font></a></td>)",
            {{"BG", Place::Attribute, Col(colors, "TOOLBAR_BG")},
             {"FN", Place::Markup, b.strFunction},
             {"IMG", Place::Attribute, b.strEnabledImage},
             {"TIP", Place::Attribute, b.strTooltip},
             {"CAPTION", Place::Markup, b.strCaption}});
    }
    // The disabled face has no link, so a click on it does nothing; the cell keeps its size, so
    // the toolbar does not shift when a button changes state.
    return FillPage(
        R"(<td width=65 align=center bgcolor='{{BG}}'><img src='{{IMG}}' width=32 height=18 border=0 alt='{{TIP}}'><br><font size=1 face=helv,helvetica color='{{DIS}}'>{{CAPTION}}</font></td>)",
        {{"BG", Place::Attribute, Col(colors, "TOOLBAR_BG")},
         {"IMG", Place::Attribute, b.strDisabledImage},
         {"TIP", Place::Attribute, b.strTooltip},
         {"DIS", Place::Attribute, Col(colors, "TOOLBAR_LINK_DISABLE")},
         {"CAPTION", Place::Markup, b.strCaption}});
}

}  // namespace

// Emits Affiche_Barre, which rebuilds the whole toolbar page at each call. Colours, images and
// captions are fixed when the controller page is made; the button conditions stay as JavaScript
// and are tested in the browser at each redraw.
std::string ToolbarScript(const Dictionary& colors, const AdminImages& images, const std::vector<ToolbarItem>& items,
                          const std::string& strFormsHtml) {
    // Colours inside the STYLE block go through StyleColorText, since a browser does not decode
    // entities there; the BODY colours are encoded as attributes.
    const std::string strHead = FillPage(
        R"(<HTML><HEAD><STYLE>
A:link {color: {{ENABLE}}; text-decoration: none}
A:visited {color: {{VISITED}}; text-decoration: none}
A:hover {color: {{HOVER}}; text-decoration: underline}
A:active {color: {{ACTIVE}}; text-decoration: underline}
</STYLE></HEAD>
<BODY bgcolor='{{BG}}' link='{{ENABLE}}' vlink='{{ENABLE}}' leftmargin=0 topmargin=0 marginwidth=0 marginheight=0>
<table width='100%' border=0 cellpadding=1 cellspacing=0>
<tr><td><img src='{{LINEH}}' width='100%' height=3></td></tr>
<tr><td><table border=0 cellpadding=0 cellspacing=0><tr>
)",
        {{"ENABLE", Place::Markup, StyleColorText(Col(colors, "TOOLBAR_LINK_ENABLE"))},
         {"VISITED", Place::Markup, StyleColorText(Col(colors, "TOOLBAR_LINK_VISITED"))},
         {"HOVER", Place::Markup, StyleColorText(Col(colors, "TOOLBAR_LINK_HOVER"))},
         {"ACTIVE", Place::Markup, StyleColorText(Col(colors, "TOOLBAR_LINK_ACTIVE"))},
         {"BG", Place::Attribute, Col(colors, "TOOLBAR_BG")},
         {"LINEH", Place::Attribute, images.m_strIMAGE_LINEH}});
    const std::string strTail = FillPage(R"(</tr></table></td></tr>
<tr><td><img src='{{LINEH}}' width='100%' height=3></td></tr>
</table>
)",
                                         {{"LINEH", Place::Attribute, images.m_strIMAGE_LINEH}});

    std::string js = "function Affiche_Barre(strTraitement) {\r\n";
    js += "var d = parent.FTOOLBAR.document;\r\nvar h = " + Quoted(strHead) + ";\r\n";
    for (const ToolbarItem& item : items) {
        if (item.kind != ToolbarItem::Button) {
            const std::string strImage =
                item.kind == ToolbarItem::InnerSeparator ? images.m_strIMAGE_LINEVIN : images.m_strIMAGE_LINEVOUT;
            js += "h += " +
                  Quoted(FillPage("<td width=3 align=center bgcolor='{{BG}}'><img src='{{IMG}}' width=3 height=30></td>",
                                  {{"BG", Place::Attribute, Col(colors, "TOOLBAR_BG")},
                                   {"IMG", Place::Attribute, strImage}})) +
                  ";\r\n";
            continue;
        }
        const ToolbarButton& b = item.button;
        // A button without a condition is enabled for good. For any other, both faces are sent and
        // the browser picks one: DelTemplate's condition tests document.Info.ID_TEMPLATE.value !=
        // '', so its link appears once an id is set. The condition runs in the controller's page,
        // where document is FPARAM's own, so whoever changes Info must call Affiche_Barre
        // afterwards to see the change.
        if (b.strCondition.empty()) {
            js += "h += " + Quoted(ButtonFace(colors, b, true)) + ";\r\n";
        } else {
            js += "h += (" + b.strCondition + ") ? " + Quoted(ButtonFace(colors, b, true)) + " : " +
                  Quoted(ButtonFace(colors, b, false)) + ";\r\n";
        }
    }
    // The caller's forms belong to the toolbar page and are made anew with it, so values put in
    // them are lost at the next redraw.
    js += "h += " + Quoted(strTail + strFormsHtml + "</BODY></HTML>") + ";\r\n";
    js += "d.open();\r\nd.write(h);\r\nd.close();\r\n}\r\n";
    return js;
}

// Runs strSql as given, which must return both named columns, and keeps its row order. The
// connection stays open for the caller, and an error is not caught here but passes to the caller.
// Without lngSelected no option is marked.
std::string SelectOptions(const data::ConnectionPtr& connection, const std::string& strSql, const char* idColumn,
                          const char* textColumn, std::optional<int32_t> lngSelected) {
    std::string strOptions;
    data::Recordset rs;
    rs.Open(strSql, connection);
    for (; !rs.EOF_(); rs.MoveNext()) {
        const int32_t lngId = rs[idColumn].ToInt32();
        const Variant text = rs[textColumn];
        strOptions += FillPage("<option value='{{ID}}'{{SELECTED}}>{{TEXT}}</option>\r\n",
                               {{"ID", Place::Markup, std::to_string(lngId)},
                                {"SELECTED", Place::Markup, lngSelected && *lngSelected == lngId ? " selected" : ""},
                                {"TEXT", Place::Text, text.IsNull() || text.IsEmpty() ? std::string() : text.ToString()}});
    }
    rs.Close();
    return strOptions;
}

// Emits Affiche_Entete, which the list calls with its row count to redraw the column headers. The
// position of a column, counted from 1, is its sort code, so the order of columns must match the
// codes the list understands: for templates 1 is the name and 2 the path.
std::string ColumnHeaderScript(const Dictionary& colors, const AdminImages& images,
                               const std::vector<ColumnHeader>& columns, const std::string& strOne,
                               const std::string& strMany) {
    const std::string strHead = FillPage(
        R"(<HTML><HEAD><STYLE>A {text-decoration: none}</STYLE></HEAD>
<BODY bgcolor='{{BG}}' link='{{FG}}' vlink='{{FG}}' leftmargin=0 topmargin=0 marginwidth=0 marginheight=0>
<table width='100%' border=0 cellpadding=0 cellspacing=2 bgcolor='{{BG}}'><tr>
)",
        {{"BG", Place::Attribute, Col(colors, "COLHEADER_BG")}, {"FG", Place::Attribute, Col(colors, "COLHEADER_CAPTION_FONT")}});
    std::string js = "function Affiche_Entete(intNb) {\r\nvar d = parent.FCOLUMNS.document;\r\n";
    // A count that is no number is taken as 0, which gives headers without sort links.
    js += "var n = parseInt(intNb, 10); if (isNaN(n)) n = 0;\r\n";
    js += "var h = " + Quoted(strHead) + ";\r\n";
    int k = 0;
    for (const ColumnHeader& c : columns) {
        ++k;
        const std::string strK = std::to_string(k);
        const std::string strCellStart =
            FillPage("<td align=left width='{{W}}' bgcolor='{{CBG}}'><font size=1 face=helv,helvetica color='{{FG}}'>",
                     {{"W", Place::Attribute, c.strWidth},
                      {"CBG", Place::Attribute, Col(colors, "COLHEADER_CAPTION_BG")},
                      {"FG", Place::Attribute, Col(colors, "COLHEADER_CAPTION_FONT")}});
        // The image name, img1 for the first column, is how ShowTriIcon finds the place for the
        // arrow; it starts with the blank image.
        const std::string strInner =
            FillPage("<img name='img{{K}}' src='{{NULL}}' width=8 height=7 hspace=2 border=0>{{SPACE}}{{CAPTION}}",
                     {{"K", Place::Markup, strK},
                      {"NULL", Place::Attribute, images.m_strIMAGE_NULL},
                      {"SPACE", Place::Markup, k == 1 ? "&nbsp;" : "&nbsp;&nbsp;"},
                      {"CAPTION", Place::Markup, c.strCaption}});
        js += "h += " + Quoted(strCellStart) + ";\r\n";
        // With no rows there is nothing to sort, so the caption stands without its link.
        js += "if (n != 0) h += " +
              Quoted("<a href=\"JavaScript:parent.FPARAM.actionTri(" + strK + ");\">" + strInner + "</a>") +
              "; else h += " + Quoted(strInner) + ";\r\n";
        // The count follows the caption: 2 and above take strMany, while 0 and 1 both take strOne.
        if (c.blnCount) {
            js += "h += '&nbsp;&nbsp;&nbsp;&nbsp;[ ' + n + ' ' + (n > 1 ? " + Quoted(strMany) + " : " +
                  Quoted(strOne) + ") + ' ]';\r\n";
        }
        js += "h += '</font></td>';\r\n";
    }
    // This last cell is as wide as the one that ends each row of the template list, so that the
    // columns line up.
    js += "h += " +
          Quoted(FillPage("<td align=left width=15 bgcolor='{{CBG}}'><img src='{{NULL}}' width=15 height=7></td></tr></table></BODY></HTML>",
                          {{"CBG", Place::Attribute, Col(colors, "COLHEADER_CAPTION_BG")},
                           {"NULL", Place::Attribute, images.m_strIMAGE_NULL}})) +
          ";\r\n";
    // The new page has blank images again, so the arrow is put back after the write. ShowTriIcon
    // comes from SortScript, which the same controller page must therefore include.
    js += "d.open();\r\nd.write(h);\r\nd.close();\r\nShowTriIcon();\r\n}\r\n";
    return js;
}

// Info holds the current sort and lasticonpos the column that has the arrow. A click on the same
// column flips the direction; another column starts at 0, which the template list reads as
// descending. From column 1 with direction 1, a click on 1 gives 0 and a second gives 1 again,
// while a click on 2 gives column 2 with 0. REFRESH is set to no so that a list with rows does not
// redraw the headers, which is why the arrow is moved here. strSortForm is a JavaScript
// expression, looked up at each click because the list page is replaced.
std::string SortScript(const AdminImages& images, const std::string& strSortForm) {
    return FillPage(R"(var lasticonpos = '';
function ShowTriIcon() {
  var imgs = parent.FCOLUMNS.document.images;
  if (lasticonpos != '' && imgs['img' + lasticonpos]) imgs['img' + lasticonpos].src = '{{NULL}}';
  lasticonpos = document.Info.TRI.value;
  var img = imgs['img' + lasticonpos];
  if (img) img.src = (document.Info.SENSTRI.value == '1') ? '{{UP}}' : '{{DOWN}}';
}
function actionTri(str) {
  var f = {{FORM}};
  f.TRI.value = str;
  if (String(str) == document.Info.TRI.value) {
    var s = (document.Info.SENSTRI.value == '1') ? '0' : '1';
    f.SENSTRI.value = s;
    document.Info.SENSTRI.value = s;
  } else {
    f.SENSTRI.value = '0';
    document.Info.SENSTRI.value = '0';
  }
  document.Info.TRI.value = String(str);
  ShowTriIcon();
  if (f.REFRESH) f.REFRESH.value = 'no';
  f.submit();
}
)",
                    {{"NULL", Place::Script, images.m_strIMAGE_NULL},
                     {"UP", Place::Script, images.m_strIMAGE_SORT_UP},
                     {"DOWN", Place::Script, images.m_strIMAGE_SORT_DOWN},
                     {"FORM", Place::Markup, strSortForm}});
}

// Posts the tab frame's REFRESH form with strActif as soon as that form can be reached. A missing
// form and an error while the frame loads both count as a failed try; after the fifth, about two
// seconds in, it gives up quietly. The timer runs its text in global scope, so waitforload must
// stay a global function.
std::string TabMarkScript(const std::string& strActif) {
    return FillPage(R"(var nCount = 0;
function waitforload() {
  try {
    var tab = parent.parent.FTAB;
    if (tab && tab != window && tab.document && tab.document.REFRESH) {
      tab.document.REFRESH.ACTIF.value = '{{ACTIF}}';
      tab.document.REFRESH.submit();
      return;
    }
  } catch (e) {
  }
  nCount++;
  if (nCount < 5) setTimeout('waitforload()', 500);
}
)",
                    {{"ACTIF", Place::Script, strActif}});
}

// Writing into a frame cancels a page still on its way into it, so only a
// border, which nothing else fills, waits for its first page to paint.
std::string BlankFrameScript(const std::string& strFrame, const std::string& strColor, bool blnBorder) {
    // A frame that has finished loading a real page, or has no element to wait on, is painted at
    // once. One still loading is painted after its load event when it is a border, and otherwise
    // left to the page on its way. The listener fires once, so later loads of the frame are not
    // painted over. The colour is encoded twice, for the attribute it ends up in and for the
    // script string that carries it there.
    return FillPage(R"((function (name, color, border) {
  var paint = function () {
    try { var d = parent[name].document; d.open(); d.write('<HTML><BODY bgcolor=\'' + color + '\'></BODY></HTML>'); d.close(); } catch (e) {}
  };
  var loaded = false;
  try { loaded = parent[name].document.readyState == 'complete' && parent[name].location.href != 'about:blank'; } catch (e) {}
  var element = parent.document.getElementsByName(name)[0];
  if (loaded || !element) paint(); else if (border) element.addEventListener('load', paint, {once: true});
})('{{FRAME}}', '{{COLOR}}', {{BORDER}});
)",
                    {{"FRAME", Place::Script, strFrame},
                     {"COLOR", Place::Script, AttributeText(strColor)},
                     {"BORDER", Place::Markup, blnBorder ? "true" : "false"}});
}

// Ends the controller page: it closes the SCRIPT and HEAD that the caller opened, so every other
// script must be written before it. Init blanks the frames and then asks for the first list.
std::string ControllerStartup(const Dictionary& colors, const ControllerStart& start) {
    std::string out = "function Init() {\r\n";
    out += BlankFrameScript("FTOOLBAR", Col(colors, "FRAME_BORDER"), false);
    // Nothing else fills these four borders, so they may wait for their load event; the other
    // frames are passed false.
    for (const char* frame : {"RBORDER", "LBORDER", "MBORDER", "BBORDER"}) {
        out += BlankFrameScript(frame, Col(colors, "FRAME_BORDER"), true);
    }
    for (const std::string& frame : start.extraFrames) out += BlankFrameScript(frame, Col(colors, "FRAME_BORDER"), false);
    out += BlankFrameScript("FPROP", Col(colors, "PROP_BG"), false);
    // The form's sort fields are empty in the markup and filled from Info here, so the list is
    // asked for in the order that the arrow will show.
    out += FillPage(R"(document.{{FORM}}.TRI.value = document.Info.TRI.value;
document.{{FORM}}.SENSTRI.value = document.Info.SENSTRI.value;
document.{{FORM}}.submit();
}
)",
                    {{"FORM", Place::Markup, start.strFirstForm}});
    out += TabMarkScript(start.strActif);
    out += "</SCRIPT>\r\n</HEAD>\r\n";
    // The id in Info starts empty, which means that nothing is selected. Form, target, query and
    // id names go in as markup, so they must be plain names.
    out += FillPage(R"(<BODY bgcolor='{{BG}}' onload="Init();waitforload();">
<form name='{{FORM}}' method='POST' action='{{SCRIPT}}' target='{{TARGET}}'>
<input type='hidden' name='QUERY' value='{{QUERY}}'>
<input type='hidden' name='TRI' value=''>
<input type='hidden' name='SENSTRI' value=''>
</form>
<form name='Info' method='POST' action='{{SCRIPT}}'>
<input type='hidden' name='{{ID}}' value=''>
<input type='hidden' name='TRI' value='{{TRI}}'>
<input type='hidden' name='SENSTRI' value='{{SENSTRI}}'>
</form>
</BODY>
</HTML>
)",
                    {{"BG", Place::Attribute, Col(colors, "FRAME_BORDER")},
                     {"FORM", Place::Markup, start.strFirstForm},
                     {"SCRIPT", Place::Attribute, start.strScript},
                     {"TARGET", Place::Markup, start.strFirstTarget},
                     {"QUERY", Place::Markup, start.strFirstQuery},
                     {"ID", Place::Markup, start.strIdField},
                     {"TRI", Place::Attribute, start.strTri},
                     {"SENSTRI", Place::Attribute, start.strSensTri}});
    return out;
}

// Starts a list page and leaves BODY open: the caller adds the rows, a FICHE form with a field
// named strIdField, and the closing tags. strBodyAttributes follows a closing quote directly, so
// it must begin with a space unless it is empty.
std::string ListPageHead(const Dictionary& colors, const AdminImages& images, const std::string& strIdField,
                         const std::string& strBodyAttributes) {
    std::string out = "<HTML><HEAD>\r\n" + ListStyle(colors) + "<SCRIPT LANGUAGE='JavaScript'>\r\n" +
                      ListSelectionScript(images);
    // The toolbar depends on whether an id is set, not on which one, so dispFiche redraws it just
    // when Info held none. The id is stored first because the button conditions read it: from
    // empty, a click on 7 stores 7 and redraws, and a later click on 9 merely replaces it. Init
    // runs at each load and brings back the selection kept in Info; an empty id or -1 blanks FPROP
    // instead.
    out += FillPage(R"(function dispFiche(ID) {
  HighLight(ID);
  var info = parent.FPARAM.document.Info;
  if (!(parseInt(info.{{ID}}.value, 10) > 0)) {
    info.{{ID}}.value = ID;
    parent.FPARAM.Affiche_Barre('VISU');
  }
  info.{{ID}}.value = ID;
  document.FICHE.{{ID}}.value = ID;
  document.FICHE.submit();
}
function Init(ID) {
  if (parseInt(ID, 10) > 0) {
    HighLight(ID);
    document.FICHE.{{ID}}.value = ID;
    document.FICHE.submit();
  } else {
    var d = parent.FPROP.document;
    d.open();
    d.write('<HTML><BODY bgcolor=\'{{PROP_BG}}\'></BODY></HTML>');
    d.close();
  }
}
</SCRIPT>
</HEAD>
<BODY bgcolor='{{BG}}' onload="Init(parent.FPARAM.document.Info.{{ID}}.value);"{{ATTRIBUTES}}>
)",
                    {{"ID", Place::Markup, strIdField},
                     {"PROP_BG", Place::Script, AttributeText(Col(colors, "PROP_BG"))},
                     {"BG", Place::Attribute, Col(colors, "LIST_BG")},
                     {"ATTRIBUTES", Place::Markup, strBodyAttributes}});
    return out;
}

// propForm gives null when FPROP shows a page without FORM1 or cannot be read, so its callers must
// test the result. listSort copies the sort of the list on display from its SHOW form, and falls
// back to Info while that form is missing; the form it is given needs TRI and SENSTRI fields.
std::string PropertyFormScript() {
    return R"(function propForm() {
  try { return parent.FPROP.document.FORM1 || null; } catch (e) { return null; }
}
function listSort(f) {
  try {
    var s = parent.FLIST.document.SHOW;
    if (s) { f.TRI.value = s.TRI.value; f.SENSTRI.value = s.SENSTRI.value; return; }
  } catch (e) {}
  f.TRI.value = document.Info.TRI.value;
  f.SENSTRI.value = document.Info.SENSTRI.value;
}
)";
}

// HighLight moves the mark from the last row to the new one, finding both by the img and div names
// that ListTitleCell writes. An id without a row on the page returns early, so the present mark
// stays.
std::string ListSelectionScript(const AdminImages& images) {
    return FillPage(R"(var ImgSelected = new Image(); ImgSelected.src = '{{SEL}}';
var ImgUnselected = new Image(); ImgUnselected.src = '{{UNSEL}}';
var lastImgRed = '';
function HighLight(ID) {
  if (!(parseInt(ID, 10) > 0) || !document.images['img' + ID]) return;
  if (lastImgRed != '' && document.images['img' + lastImgRed]) {
    document.images['img' + lastImgRed].src = ImgUnselected.src;
    var last = document.getElementById('div' + lastImgRed);
    if (last) last.className = 'msgunselected';
  }
  lastImgRed = ID;
  document.images['img' + ID].src = ImgSelected.src;
  var row = document.getElementById('div' + ID);
  if (row) row.className = 'msgselected';
}
)",
                    {{"SEL", Place::Script, images.m_strIMAGE_SELECTED},
                     {"UNSEL", Place::Script, images.m_strIMAGE_UNSELECTED}});
}

// A rule ends at its "}" alone: a ";" after it makes the browser drop the
// next rule with it. A colour keeps only the characters a colour is written
// with, so a setting cannot end its rule or add one.
std::string ListStyle(const Dictionary& colors) {
    // HighLight switches a row between these two classes, and ListTitleCell starts each row as
    // msgunselected.
    return FillPage(R"(<STYLE>
A {text-decoration:none}
.msgselected {text-decoration:none; color: {{SEL}}; font-weight: bold}
.msgunselected {text-decoration:none; color: {{UNSEL}}; font-weight: normal}
</STYLE>
)",
                    {{"SEL", Place::Markup, StyleColorText(Col(colors, "FILELIST_DESC_SELECTED_FONT"))},
                     {"UNSEL", Place::Markup, StyleColorText(Col(colors, "FILELIST_DESC_FONT"))}});
}

// For id 7 the cell holds img7 and div7, and its link calls dispFiche('7'), so the page also needs
// ListPageHead's script. The title is shortened before it is encoded, so the cut cannot fall
// inside an entity.
std::string ListTitleCell(const Dictionary& colors, const AdminImages& images, int32_t lngId,
                          const std::string& strTitle, const std::string& strWidth) {
    return FillPage(
        R"(<td width='{{W}}' align=left bgcolor='{{BG}}'><a href="javascript:{dispFiche('{{ID}}');}">&nbsp;<img name='img{{ID}}' src='{{UNSEL}}' width=6 height=11 alt='Consulter' border=0><span id='div{{ID}}' class='msgunselected'><font color='{{LINK}}' size=1 face=helv,helvetica>{{TITLE}}</font></span></a></td>
)",
        {{"W", Place::Attribute, strWidth},
         {"BG", Place::Attribute, Col(colors, "LIST_BG")},
         {"ID", Place::Markup, std::to_string(lngId)},
         {"UNSEL", Place::Attribute, images.m_strIMAGE_UNSELECTED},
         {"LINK", Place::Attribute, Col(colors, "LIST_LINK_FONT")},
         {"TITLE", Place::Text, TruncateText(strTitle, 50)}});
}

// Unlike the title, this text is shown at full length.
std::string ListTextCell(const Dictionary& colors, const std::string& strText, const std::string& strWidth) {
    return FillPage(
        R"(<td width='{{W}}' align=left valign=top bgcolor='{{BG}}'><font color='{{FG}}' size=1 face=helv,helvetica>&nbsp;&nbsp;{{TEXT}}</font></td>
)",
        {{"W", Place::Attribute, strWidth},
         {"BG", Place::Attribute, Col(colors, "LIST_BG")},
         {"FG", Place::Attribute, Col(colors, "LIST_FONT")},
         {"TEXT", Place::Text, strText}});
}

// The text is written as markup, which suits labels; stored or posted text would need encoding
// first.
std::string EmptyListRow(const Dictionary& colors, const std::string& strText) {
    return FillPage(
        R"(<tr><td align=left bgcolor='{{BG}}'><font face=helv,helvetica color='{{FG}}' size=2><b>{{TEXT}}</b></font></td></tr>
)",
        {{"BG", Place::Attribute, Col(colors, "LIST_HEADER_BG_COLOR")},
         {"FG", Place::Attribute, Col(colors, "LIST_HEADER_FONT_COLOR")},
         {"TEXT", Place::Markup, strText}});
}

// The form is always named ROOM, whatever list it reloads, because the answer pages submit
// document.ROOM when they load.
std::string ListReloadForm(const std::string& strScript, const std::string& strQuery, const std::string& strTri,
                           const std::string& strSensTri, const std::string& strRefresh) {
    std::string strForm = FillPage(R"(<form name='ROOM' method='POST' action='{{SCRIPT}}' target='FLIST'>
<input type='hidden' name='QUERY' value='{{QUERY}}'>
<input type='hidden' name='TRI' value='{{TRI}}'>
<input type='hidden' name='SENSTRI' value='{{SENSTRI}}'>
)",
                                   {{"SCRIPT", Place::Attribute, strScript},
                                    {"QUERY", Place::Attribute, strQuery},
                                    {"TRI", Place::Attribute, strTri},
                                    {"SENSTRI", Place::Attribute, strSensTri}});
    // The template list redraws headers and toolbar unless REFRESH is no, so leaving the field out
    // asks for the redraw. A template save sends yes after an insert, which changes the count, and
    // no after an update.
    if (!strRefresh.empty()) strForm += HiddenField("REFRESH", strRefresh) + "\r\n";
    strForm += "</form>\r\n";
    return strForm;
}

// Submitting the opener's FICHE form shows the forum again with its changed rooms. The catch
// matters when the opener is gone or shows another page: the window still closes.
std::string ReloadOpenerFormPage(const Dictionary& colors, const std::string& strIdForum) {
    return FillPage(
        R"(<HTML><BODY bgcolor='{{BG}}' onload="try {opener.parent.FLIST.document.FICHE.ID_FORUM.value='{{FORUM}}';opener.parent.FLIST.document.FICHE.submit();} catch (e) {} window.close();"></BODY></HTML>
)",
        {{"BG", Place::Attribute, Col(colors, "DOC_BG_COLOR")}, {"FORUM", Place::Script, strIdForum}});
}

}  // namespace tolva
