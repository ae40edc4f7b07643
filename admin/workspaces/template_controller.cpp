// The template workspace's controller page in FPARAM: the client state
// (selected template, sort), the toolbar and column headers it draws into
// FTOOLBAR and FCOLUMNS when the list asks, the toolbar actions and the sort
// clicks. The other frames call it as parent.FPARAM.
#include <string>

#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/template_sort.h"
#include "common/output_encoding.h"
#include "common/page_template.h"

namespace tolva {

namespace {

// A text placed in an attribute that stands inside a script string.
std::string AttrInScript(std::string_view text) { return ScriptStringText(AttributeText(text)); }

}  // namespace

void TolvaForumAdm::ShowTemplateParamFrame() {
    auto color = [this](const char* key) { return AttrInScript(Color(key)); };
    auto image = [](const std::string& address) { return AttrInScript(address); };
    const std::string strTri = TemplateSortColumn(m_intDefaultSortField);
    const std::string strSensTri = TemplateSortDirection(m_intDefaultSortOrder);

    // Labels go into the script strings as stored: the table keeps them
    // escaped for a string in apostrophes.
    WriteLine(FillPage(R"(<html>
<head>
<SCRIPT>
function NewTemplate() {
  document.Info.ID_TEMPLATE.value = -1;
  var fiche = parent.FLIST.document.FICHE;
  if (!fiche) return;
  fiche.ID_TEMPLATE.value = '-1';
  fiche.submit();
}
function SaveTemplate() {
  var form = parent.FPROP.document.FORM1;
  if (!form) return;
  if (form.TITLE.value == '') {
    alert('{{L1014}}');
    return;
  }
  var show = parent.FLIST.document.SHOW;
  if (show) {
    form.TRI.value = show.TRI.value;
    form.SENSTRI.value = show.SENSTRI.value;
  }
  form.submit();
}
function DelTemplate() {
  var form = parent.FPROP.document.FORM1;
  if (!form || !(form.ID_TEMPLATE.value > 0)) return;
  var nbForum = form.NBFORUM.value;
  var question = nbForum > 0 ? nbForum + ' ' + '{{L1008}}' + '\n' + '{{L1009}}' : '{{L1009}}';
  if (!confirm(question)) return;
  var toolbar = parent.FTOOLBAR.document.TOOLBAR;
  var show = parent.FLIST.document.SHOW;
  toolbar.QUERY.value = 'TEMPLATE_DEL';
  toolbar.ID_TEMPLATE.value = form.ID_TEMPLATE.value;
  if (show) {
    toolbar.TRI.value = show.TRI.value;
    toolbar.SENSTRI.value = show.SENSTRI.value;
  }
  toolbar.submit();
}
function ToolbarButton(blnActive, strAction, strImageOn, strImageOff, strTip, strCaption) {
  if (blnActive) {
    return '<td align="center" width="65" bgcolor="{{TOOLBAR_BG}}"><a href="javascript:parent.FPARAM.' + strAction + '();">'
      + '<img src="' + strImageOn + '" width="32" height="18" border="0" alt="' + strTip + '"><br>'
      + '<font size="1" face="helv,helvetica">' + strCaption + '</font></a></td>';
  }
  return '<td align="center" width="65" bgcolor="{{TOOLBAR_BG}}"><img src="' + strImageOff + '" width="32" height="18" border="0" alt="' + strTip + '"><br>'
    + '<font size="1" face="helv,helvetica" color="{{TOOLBAR_LINK_DISABLE}}">' + strCaption + '</font></td>';
}
function ToolbarSeparator(strImage) {
  return '<td align="center" width="3" bgcolor="{{TOOLBAR_BG}}"><img src="' + strImage + '" width="3" height="30"></td>';
}
function Affiche_Barre(strTraitement) {
  var fiche = parent.FLIST.document.FICHE;
  var blnOpen = document.Info.ID_TEMPLATE.value != '';
  var blnSave = blnOpen || (fiche && fiche.ID_TEMPLATE.value != '');
  var d = parent.FTOOLBAR.document;
  d.open();
  d.write('<html><head><style><!-- A:link {color: {{TOOLBAR_LINK_ENABLE}}; text-decoration: none} -->\n');
  d.write('<!-- A:visited {color: {{TOOLBAR_LINK_VISITED}}; text-decoration: none} -->\n');
  d.write('<!-- A:hover {color: {{TOOLBAR_LINK_HOVER}}; text-decoration: underline} -->\n');
  d.write('<!-- A:active {color: {{TOOLBAR_LINK_ACTIVE}}; text-decoration: underline} --></style></head>\n');
  d.write('<body bgcolor="{{TOOLBAR_BG}}" link="{{TOOLBAR_LINK_ENABLE}}" vlink="{{TOOLBAR_LINK_ENABLE}}" topmargin="0" leftmargin="0" marginheight="0" marginwidth="0">\n');
  d.write('<table border="0" cellpadding="1" cellspacing="0" width="100%">');
  d.write('<tr><td><img src="{{IMG_LINEH}}" width="100%" height="3"></td></tr>');
  d.write('<tr><td><table border="0" cellpadding="0" cellspacing="0"><tr>');
  d.write(ToolbarSeparator('{{IMG_LINEVIN}}'));
  d.write(ToolbarButton(true, 'NewTemplate', '{{IMG_NEW}}', '{{IMG_NEW}}', '{{L1011}}', '{{L1001}}'));
  d.write(ToolbarButton(blnSave, 'SaveTemplate', '{{IMG_SAVEA}}', '{{IMG_SAVED}}', '{{L1012}}', '{{L1002}}'));
  d.write(ToolbarSeparator('{{IMG_LINEVOUT}}'));
  d.write(ToolbarButton(blnOpen, 'DelTemplate', '{{IMG_DELETEA}}', '{{IMG_DELETED}}', '{{L1013}}', '{{L1003}}'));
  d.write('</tr></table></td></tr>');
  d.write('<tr><td><img src="{{IMG_LINEH}}" width="100%" height="3"></td></tr></table>');
  d.write('<form name="TOOLBAR" method="POST" action="{{ACTION}}" target="FPROP">'
    + '<input type="hidden" name="QUERY" value=""><input type="hidden" name="ID_TEMPLATE" value="">'
    + '<input type="hidden" name="TRI" value=""><input type="hidden" name="SENSTRI" value=""></form>');
  d.write('</body></html>');
  d.close();
}
function HeaderCell(strWidth, blnLink, intColumn, strSpace, strCaption, strAfter) {
  var cell = '<td width="' + strWidth + '" align="left" bgcolor="{{COLHEADER_CAPTION_BG}}">';
  if (blnLink) cell += '<a href="JavaScript:parent.FPARAM.actionTri(' + intColumn + ');">';
  cell += '<img name="img' + intColumn + '" src="{{IMG_NULL}}" hspace="2" width="8" height="7" border="0">'
    + '<font color="{{COLHEADER_CAPTION_FONT}}" size="1" face="helv,helvetica">' + strSpace + strCaption + '</font>';
  if (blnLink) cell += '</a>';
  return cell + strAfter + '</td>';
}
function Affiche_Entete(intNBTEMPLATE) {
  // An empty list has nothing to sort: its captions are no links, so a
  // click on them leaves the headers in place.
  var blnLink = intNBTEMPLATE != 0;
  var strCount = '<font color="{{COLHEADER_CAPTION_FONT}}" size="1" face="helv,helvetica">&nbsp;&nbsp;&nbsp;&nbsp;[ '
    + intNBTEMPLATE + ' ' + (intNBTEMPLATE > 1 ? '{{L1006}}' : '{{L1005}}') + ' ]</font>';
  var d = parent.FCOLUMNS.document;
  d.open();
  d.write('<html><head><style><!-- A {text-decoration : none} --></style></head>\n');
  d.write('<body bgcolor="{{COLHEADER_BG}}" link="{{COLHEADER_CAPTION_FONT}}" vlink="{{COLHEADER_CAPTION_FONT}}" topmargin="0" leftmargin="0" marginheight="0" marginwidth="0">\n');
  d.write('<table border="0" cellpadding="0" cellspacing="2" width="100%" bgcolor="{{COLHEADER_BG}}"><tr>');
  d.write(HeaderCell('40%', blnLink, 1, '&nbsp;', '{{L1004}}', strCount));
  d.write(HeaderCell('60%', blnLink, 2, '&nbsp;&nbsp;', '{{L1007}}', ''));
  d.write('<td width="15" align="left" bgcolor="{{COLHEADER_CAPTION_BG}}"><img src="{{IMG_NULL}}" width="15" height="7"></td>');
  d.write('</tr></table></body></html>');
  d.close();
  ShowTriIcon();
}
function actionTri(str) {
  var show = parent.FLIST.document.SHOW;
  if (!show) return;
  var info = document.Info;
  show.TRI.value = str;
  if (info.TRI.value == str) {
    info.SENSTRI.value = info.SENSTRI.value == 1 ? 0 : 1;
  } else {
    info.SENSTRI.value = 0;
  }
  show.SENSTRI.value = info.SENSTRI.value;
  info.TRI.value = str;
  ShowTriIcon();
  show.REFRESH.value = 'no';
  show.submit();
}
var lasticonpos='';
function ShowTriIcon() {
  var images = parent.FCOLUMNS.document.images;
  if (lasticonpos != '' && images['img' + lasticonpos]) images['img' + lasticonpos].src = '{{IMG_NULL}}';
  lasticonpos = document.Info.TRI.value;
  var arrow = images['img' + lasticonpos];
  if (arrow) arrow.src = document.Info.SENSTRI.value == 1 ? '{{IMG_SORT_UP}}' : '{{IMG_SORT_DOWN}}';
}
function BlankFrame(frame, strColor) {
  try {
    var d = frame.document;
    d.open();
    d.write('<HTML><BODY BGCOLOR="' + strColor + '"></BODY></HTML>\n');
    d.close();
  } catch (e) {}
}
// The first list carries the controller's own sort, so its order and the
// first arrow are the same.
function Init() {
  BlankFrame(parent.FTOOLBAR, '{{FRAME_BORDER}}');
  BlankFrame(parent.RBORDER, '{{FRAME_BORDER}}');
  BlankFrame(parent.LBORDER, '{{FRAME_BORDER}}');
  BlankFrame(parent.MBORDER, '{{FRAME_BORDER}}');
  BlankFrame(parent.BBORDER, '{{FRAME_BORDER}}');
  BlankFrame(parent.FPROP, '{{PROP_BG}}');
  document.SHOWLIST.TRI.value = document.Info.TRI.value;
  document.SHOWLIST.SENSTRI.value = document.Info.SENSTRI.value;
  document.SHOWLIST.submit();
}
// The tab bar may still be loading: marking it is tried again a few times
// and given up quietly, never at the cost of the workspace.
var nTabTries = 0;
function MarkTab() {
  try {
    var tab = parent.parent.FTAB.document.REFRESH;
    tab.ACTIF.value = 'TEMPLATES';
    tab.submit();
    return;
  } catch (e) {}
  if (++nTabTries < 5) setTimeout(MarkTab, 500);
}
</SCRIPT>
</head>
<BODY bgcolor='{{FRAME_BORDER_ATTR}}' onload="Init();MarkTab();">
<form name=SHOWLIST method=POST action='{{ACTION_ATTR}}' target=FLIST>
<input type=hidden name=QUERY value='TEMPLATE_LISTE'>
<input type=hidden name=TRI value=''>
<input type=hidden name=SENSTRI value=''>
</form>
<form name=Info action='{{ACTION_ATTR}}'>
<input type=hidden name=ID_TEMPLATE value=''>
<input type=hidden name=TRI value='{{TRI}}'>
<input type=hidden name=SENSTRI value='{{SENSTRI}}'>
</form>
</BODY>
</HTML>)",
                       {{"L1001", Place::Markup, Label("1001")},
                        {"L1002", Place::Markup, Label("1002")},
                        {"L1003", Place::Markup, Label("1003")},
                        {"L1004", Place::Markup, Label("1004")},
                        {"L1005", Place::Markup, Label("1005")},
                        {"L1006", Place::Markup, Label("1006")},
                        {"L1007", Place::Markup, Label("1007")},
                        {"L1008", Place::Markup, Label("1008")},
                        {"L1009", Place::Markup, Label("1009")},
                        {"L1011", Place::Markup, Label("1011")},
                        {"L1012", Place::Markup, Label("1012")},
                        {"L1013", Place::Markup, Label("1013")},
                        {"L1014", Place::Markup, Label("1014")},
                        {"TOOLBAR_BG", Place::Markup, color("TOOLBAR_BG")},
                        {"TOOLBAR_LINK_ENABLE", Place::Markup, color("TOOLBAR_LINK_ENABLE")},
                        {"TOOLBAR_LINK_VISITED", Place::Markup, color("TOOLBAR_LINK_VISITED")},
                        {"TOOLBAR_LINK_HOVER", Place::Markup, color("TOOLBAR_LINK_HOVER")},
                        {"TOOLBAR_LINK_ACTIVE", Place::Markup, color("TOOLBAR_LINK_ACTIVE")},
                        {"TOOLBAR_LINK_DISABLE", Place::Markup, color("TOOLBAR_LINK_DISABLE")},
                        {"COLHEADER_BG", Place::Markup, color("COLHEADER_BG")},
                        {"COLHEADER_CAPTION_BG", Place::Markup, color("COLHEADER_CAPTION_BG")},
                        {"COLHEADER_CAPTION_FONT", Place::Markup, color("COLHEADER_CAPTION_FONT")},
                        {"FRAME_BORDER", Place::Markup, color("FRAME_BORDER")},
                        {"PROP_BG", Place::Markup, color("PROP_BG")},
                        {"IMG_NULL", Place::Markup, image(m_strIMAGE_NULL)},
                        {"IMG_SORT_UP", Place::Markup, image(m_strIMAGE_SORT_UP)},
                        {"IMG_SORT_DOWN", Place::Markup, image(m_strIMAGE_SORT_DOWN)},
                        {"IMG_LINEH", Place::Markup, image(m_strIMAGE_LINEH)},
                        {"IMG_LINEVIN", Place::Markup, image(m_strIMAGE_LINEVIN)},
                        {"IMG_LINEVOUT", Place::Markup, image(m_strIMAGE_LINEVOUT)},
                        {"IMG_NEW", Place::Markup, image(m_strIMAGE_TEMPLATE_NEWA)},
                        {"IMG_SAVEA", Place::Markup, image(m_strIMAGE_TEMPLATE_SAVEA)},
                        {"IMG_SAVED", Place::Markup, image(m_strIMAGE_TEMPLATE_SAVED)},
                        {"IMG_DELETEA", Place::Markup, image(m_strIMAGE_DELETEA)},
                        {"IMG_DELETED", Place::Markup, image(m_strIMAGE_DELETED)},
                        {"ACTION", Place::Markup, AttrInScript(ScriptName())},
                        {"FRAME_BORDER_ATTR", Place::Attribute, Color("FRAME_BORDER")},
                        {"ACTION_ATTR", Place::Attribute, ScriptName()},
                        {"TRI", Place::Markup, strTri},
                        {"SENSTRI", Place::Markup, strSensTri}}));
}

}  // namespace tolva
