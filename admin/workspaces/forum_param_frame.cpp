// The forum workspace's controller: the invisible frame FPARAM that keeps
// the selection and the sort in its form Info, draws the toolbar and the
// column headers, and carries out the toolbar's actions.
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/output_encoding.h"
#include "common/page_template.h"

namespace tolva {

namespace {

// The window the room form opens in, centred as a window of 600 by 400.
constexpr const char* kRoomWindowScript = R"(function afficheRoom() {
  var left = Math.round(screen.width / 2 - 300), top = Math.round(screen.height / 2 - 200);
  var w = window.open('', 'POPUP', 'width=500,height=180,directories=no,menubar=no,location=no,toolbar=no,scrollbars=no,resizable=no,left=' + left + ',top=' + top);
  if (w) w.focus();
}
)";

}  // namespace

// Builds the controller from settings, labels and images, without a database. The toolbar items
// name script functions that are written further down, and those functions fill the hidden forms
// drawn into FTOOLBAR and submit them, so item names, function names and form fields have to
// change together. OnStartPage must have run, since the colour dictionary is dereferenced.
void TolvaForumAdm::ShowForumParamFrame() {
    const std::string strScript = ScriptName();
    // The three columns are the only sorts the list knows; any other setting
    // would point the arrow at no column.
    const int16_t intTri = (m_intDefaultSortField >= 1 && m_intDefaultSortField <= 3) ? m_intDefaultSortField : 1;
    // Reduces the setting to the two values the list distinguishes: 0 stays "0", descending, and
    // any other number, such as -1, becomes "1", ascending.
    const std::string strSensTri = m_intDefaultSortOrder != 0 ? "1" : "0";
    // Without an administration template path the manage button gets the script text "false" as
    // its condition, so no selection enables it.
    const bool blnManage = !m_strAdminTemplatePath.empty();

    // This is script text that the browser evaluates, not a test made here, so the buttons can
    // follow the selection without this page being loaded again.
    const std::string strSelected = "document.Info.ID_FORUM.value != ''";
    // The selection test also holds for a new forum, whose id is -1. The delete and room functions
    // therefore check again for an id above 0: parseInt gives -1 for a new forum and NaN for an
    // empty field, and both stop the action. Saving has to work for a new forum, so its condition
    // accepts any id in FICHE as well.
    const std::vector<ToolbarItem> toolbar = {
        {ToolbarItem::EdgeSeparator, {}},
        {ToolbarItem::Button, {Label("50"), Label("58"), m_strIMAGE_FORUM_NEWA, {}, "NewForum", {}}},
        {ToolbarItem::Button,
         {Label("52"), Label("59"), m_strIMAGE_FORUM_SAVEA, m_strIMAGE_FORUM_SAVED, "SaveForum",
          "ficheForum() != '' || " + strSelected}},
        {ToolbarItem::Button,
         {Label("53"), Label("63"), m_strIMAGE_DELETEA, m_strIMAGE_DELETED, "DelForum", strSelected}},
        {ToolbarItem::InnerSeparator, {}},
        {ToolbarItem::Button,
         {Label("56"), Label("61"), m_strIMAGE_DISCA, m_strIMAGE_DISCD, "NewDiscRoom", strSelected}},
        {ToolbarItem::Button,
         {Label("55"), Label("62"), m_strIMAGE_FILEA, m_strIMAGE_FILED, "NewFileRoom", strSelected}},
        {ToolbarItem::InnerSeparator, {}},
        {ToolbarItem::Button,
         {Label("64"), Label("65"), m_strIMAGE_PREVIEWA, m_strIMAGE_PREVIEWD, "ManageForum",
          blnManage ? strSelected : std::string("false")}},
        {ToolbarItem::Button,
         {Label("54"), Label("60"), m_strIMAGE_PREVIEWA, m_strIMAGE_PREVIEWD, "PreviewForum", strSelected}},
    };
    // The form POPUP targets the window name that afficheRoom opens. FIRSTROOM comes filled in
    // except for the forum id, with -1 as its room id, and names no target, so its answer loads
    // into the frame that holds the form.
    const std::string strForms = FillPage(R"(<form name='TOOLBAR' method='POST' action='{{SCRIPT}}' target='FPROP'>
<input type='hidden' name='QUERY' value=''><input type='hidden' name='ID_FORUM' value=''>
<input type='hidden' name='TRI' value=''><input type='hidden' name='SENSTRI' value=''>
</form>
<form name='PREVIEW' method='POST' action='{{SCRIPT}}' target='123456789'>
<input type='hidden' name='QUERY' value=''><input type='hidden' name='ID_FORUM' value=''>
<input type='hidden' name='URL' value=''><input type='hidden' name='KIND' value=''>
</form>
<form name='POPUP' method='POST' action='{{SCRIPT}}' target='POPUP'>
<input type='hidden' name='QUERY' value=''><input type='hidden' name='ID_FORUM' value=''>
<input type='hidden' name='ID_TYPE_ROOM' value=''>
</form>
<form name='FIRSTROOM' method='POST' action='{{SCRIPT}}'>
<input type='hidden' name='QUERY' value='FORUMADM_SAVEROOM'><input type='hidden' name='POPUP' value='YES'>
<input type='hidden' name='ID_FORUM' value=''><input type='hidden' name='ID_ROOM' value='-1'>
<input type='hidden' name='TITLE' value='{{FIRST}}'><input type='hidden' name='ID_TYPE_ROOM' value='1'>
</form>
)",
                                          {{"SCRIPT", Place::Attribute, strScript},
                                           {"FIRST", Place::Attribute, Label("255")}});

    Write("<HTML>\r\n<HEAD>\r\n<SCRIPT LANGUAGE='JavaScript'>\r\n");
    // On a screen of 1920 by 1080 the window opens at left 660 and top 340. When the browser
    // blocks it, window.open gives null and the focus call is skipped.
    Write(kRoomWindowScript);
    Write(PropertyFormScript());
    // The try blocks cover a list frame that is still loading or shows another page: ficheForum
    // then gives '' and the toolbar condition still evaluates. selectedTitle looks in the list row
    // first, then in the open form if it holds the same id, and otherwise gives ''. NewForum sets
    // -1 both in Info and in FICHE, so the two agree that a new forum is being edited.
    Write(R"(function ficheForum() {
  try { var f = parent.FLIST.document.FICHE; return f ? f.ID_FORUM.value : ''; } catch (e) { return ''; }
}
function selectedTitle(id) {
  try {
    var row = parent.FLIST.document.getElementById('div' + id);
    if (row) return row.textContent;
  } catch (e) {}
  var form = propForm();
  if (form && form.ID_FORUM.value == id) return form.TITLE.value;
  return '';
}
function NewForum() {
  document.Info.ID_FORUM.value = '-1';
  var f = parent.FLIST.document.FICHE;
  f.ID_FORUM.value = '-1';
  f.submit();
}
)");
    // The labels land inside apostrophe strings, so their texts must carry each apostrophe as \'
    // already. The '\n' stays two characters in this raw string and becomes a line break only in
    // the browser. DelForum calls listSort before it submits because DeleteForum reads TRI and
    // SENSTRI to reload the list in the same order. newRoom opens the window before it submits, so
    // the answer lands in a window of the chosen size.
    Write(FillPage(R"(function SaveForum() {
  var form = propForm();
  if (!form) return;
  if (form.TITLE.value == '') { alert('{{NONAME}}'); return; }
  listSort(form);
  form.submit();
}
function DelForum() {
  var id = document.Info.ID_FORUM.value;
  if (!(parseInt(id, 10) > 0)) return;
  if (!confirm('{{SURE}}' + '\n' + selectedTitle(id))) return;
  var f = parent.FTOOLBAR.document.TOOLBAR;
  f.QUERY.value = 'FORUMADM_DELFORUM';
  f.ID_FORUM.value = id;
  listSort(f);
  f.submit();
}
function openPreview(kind) {
  var form = propForm();
  if (!form || form.URL.value == '') { alert('{{NOTEMPLATE}}'); return; }
  var f = parent.FTOOLBAR.document.PREVIEW;
  f.QUERY.value = 'FORUMADM_PREVIEW';
  f.ID_FORUM.value = form.ID_FORUM.value;
  f.URL.value = (kind == 'MANAGE') ? form.URLMANAGE.value : form.URL.value;
  f.KIND.value = kind;
  f.submit();
}
function PreviewForum() { openPreview('PREVIEW'); }
function ManageForum() { openPreview('MANAGE'); }
function newRoom(type) {
  var id = document.Info.ID_FORUM.value;
  if (!(parseInt(id, 10) > 0)) return;
  var f = parent.FTOOLBAR.document.POPUP;
  f.QUERY.value = 'FORUMADM_AFFICHEROOM';
  f.ID_FORUM.value = id;
  f.ID_TYPE_ROOM.value = type;
  afficheRoom();
  f.submit();
}
function NewDiscRoom() { newRoom('1'); }
function NewFileRoom() { newRoom('2'); }
)",
                   {{"NONAME", Place::Markup, Label("1014")},
                    {"SURE", Place::Markup, Label("1009")},
                    {"NOTEMPLATE", Place::Markup, Label("1015")}}));
    Write(ToolbarScript(*m_dicCOLORS, *this, toolbar, strForms));
    // The widths 70%, 15% and 15% repeat those of the cells in ShowForumList; change both
    // together, or the headers no longer stand over their columns.
    Write(ColumnHeaderScript(*m_dicCOLORS, *this,
                             {{"70%", Label("200"), true}, {"15%", Label("201"), false},
                              {"15%", ElementText(Label("202")), false}},
                             Label("203"), Label("204")));
    // Sorting goes through the filter form, so the status and title in force are sent along with
    // the new order.
    Write(SortScript(*this, "parent.FSEARCH.document.FILTRE"));
    // Receives the sort after the checks above: a sort field of 5 with an order of -1 arrives as
    // "1" and "1".
    Write(ControllerStartup(*m_dicCOLORS, {strScript, "FORUMS", "FORMSEARCH", "FORUMADM_SEARCH", "FSEARCH", {"FSEARCH"},
                                           "ID_FORUM", std::to_string(intTri), strSensTri}));
}

}  // namespace tolva
