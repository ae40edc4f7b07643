// The template workspace's controller: the invisible frame FPARAM that keeps
// the selected template and the sort in its form Info, draws the toolbar and
// the column headers when the list asks, and carries out the toolbar's
// actions. The other frames call it as parent.FPARAM.
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/template_sort.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/page_template.h"

namespace tolva {

void TolvaForumAdm::ShowTemplateParamFrame() {
    const std::string strScript = ScriptName();
    const std::string strOpen = "document.Info.ID_TEMPLATE.value != ''";
    // Unlike the forum toolbar, the inner separator stands before New and
    // the edge one between Save and Delete.
    const std::vector<ToolbarItem> toolbar = {
        {ToolbarItem::InnerSeparator, {}},
        {ToolbarItem::Button, {Label("1001"), Label("1011"), m_strIMAGE_TEMPLATE_NEWA, {}, "NewTemplate", {}}},
        {ToolbarItem::Button,
         {Label("1002"), Label("1012"), m_strIMAGE_TEMPLATE_SAVEA, m_strIMAGE_TEMPLATE_SAVED, "SaveTemplate",
          "ficheTemplate() != '' || " + strOpen}},
        {ToolbarItem::EdgeSeparator, {}},
        {ToolbarItem::Button,
         {Label("1003"), Label("1013"), m_strIMAGE_DELETEA, m_strIMAGE_DELETED, "DelTemplate", strOpen}},
    };
    const std::string strForms = FillPage(R"(<form name='TOOLBAR' method='POST' action='{{SCRIPT}}' target='FPROP'>
<input type='hidden' name='QUERY' value=''><input type='hidden' name='ID_TEMPLATE' value=''>
<input type='hidden' name='TRI' value=''><input type='hidden' name='SENSTRI' value=''>
</form>
)",
                                          {{"SCRIPT", Place::Attribute, strScript}});

    Write("<HTML>\r\n<HEAD>\r\n<SCRIPT LANGUAGE='JavaScript'>\r\n");
    Write(PropertyFormScript());
    Write(R"(function ficheTemplate() {
  try { var f = parent.FLIST.document.FICHE; return f ? f.ID_TEMPLATE.value : ''; } catch (e) { return ''; }
}
function NewTemplate() {
  document.Info.ID_TEMPLATE.value = '-1';
  var f = parent.FLIST.document.FICHE;
  f.ID_TEMPLATE.value = '-1';
  f.submit();
}
)");
    // Labels go into the script strings as they are stored: the table keeps
    // them escaped for a string in apostrophes.
    Write(FillPage(R"(function SaveTemplate() {
  var form = propForm();
  if (!form) return;
  if (form.TITLE.value == '') { alert('{{NONAME}}'); return; }
  listSort(form);
  form.submit();
}
function DelTemplate() {
  var form = propForm();
  if (!form || !(parseInt(form.ID_TEMPLATE.value, 10) > 0)) return;
  var nbForum = parseInt(form.NBFORUM.value, 10);
  var question = nbForum > 0 ? nbForum + ' ' + '{{USED}}' + '\n' + '{{SURE}}' : '{{SURE}}';
  if (!confirm(question)) return;
  var f = parent.FTOOLBAR.document.TOOLBAR;
  f.QUERY.value = 'TEMPLATE_DEL';
  f.ID_TEMPLATE.value = form.ID_TEMPLATE.value;
  listSort(f);
  f.submit();
}
)",
                   {{"NONAME", Place::Markup, Label("1014")},
                    {"USED", Place::Markup, Label("1008")},
                    {"SURE", Place::Markup, Label("1009")}}));
    Write(ToolbarScript(*m_dicCOLORS, *this, toolbar, strForms));
    Write(ColumnHeaderScript(*m_dicCOLORS, *this, {{"40%", Label("1004"), true}, {"60%", Label("1007"), false}},
                             Label("1005"), Label("1006")));
    Write(SortScript(*this, "parent.FLIST.document.SHOW"));
    // The first list is asked for with the controller's own sort, so its
    // order and the first arrow always agree.
    Write(ControllerStartup(*m_dicCOLORS, {strScript, "TEMPLATES", "SHOWLIST", "TEMPLATE_LISTE", "FLIST", {},
                                           "ID_TEMPLATE", TemplateSortColumn(m_intDefaultSortField),
                                           TemplateSortDirection(m_intDefaultSortOrder)}));
}

}  // namespace tolva
