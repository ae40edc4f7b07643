// The two workspace framesets: a border of blank frames around the column
// of the controller FPARAM, the toolbar, (forums only) the filter bar, the
// column headers, the list, the middle border and the property frame. Every
// frame but FPARAM starts on the same-origin blank page, so the controller
// can write into it.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"

namespace tolva {

namespace {

struct WorkspaceSizes {
    int border;
    int toolbar;
    int search;
    int columns;
};

// Frame heights by the two words of the user agent (letter case counts).
WorkspaceSizes SizesFor(const std::string& strAgent, bool blnTemplates) {
    const bool blnMsie = strAgent.find("MSIE") != std::string::npos;
    const bool blnWin = strAgent.find("Win") != std::string::npos;
    if (blnMsie) return {6, 45, blnWin ? 29 : 25, 24};
    if (blnWin) return {3, 48, 34, 27};
    return {3, blnTemplates ? 48 : 44, 24, 20};
}

constexpr const char* kFrameEnd = "' MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE SCROLLING=NO>";

}  // namespace

namespace {

std::string WorkspaceFrameset(const std::string& strScript, const std::string& strBlank, const std::string& strAgent,
                              bool blnTemplates) {
    const WorkspaceSizes s = SizesFor(strAgent, blnTemplates);
    const std::string B = std::to_string(s.border);
    const std::string strRows = "1," + std::to_string(s.toolbar) + "," +
                                (blnTemplates ? std::string() : std::to_string(s.search) + ",") +
                                std::to_string(s.columns) + ",50%," + B + ",50%";
    const std::string strSearch =
        blnTemplates ? std::string()
                     : FillPage("                   <FRAME NAME='FSEARCH'   SRC='{{BLANK}}{{END}}\r\n",
                                {{"BLANK", Place::Attribute, strBlank}, {"END", Place::Markup, kFrameEnd}});
    return FillPage(R"(<HTML>
<HEAD><title></title>
</HEAD>
<FRAMESET ROWS='*,{{B}}' FRAMESPACING=0 FRAMEBORDER=NO BORDER=0>
      <FRAMESET COLS='{{B}},*,{{B}}' FRAMESPACING=0 FRAMEBORDER=NO BORDER=0>
             <FRAME NAME='RBORDER' SRC='{{BLANK}}{{END}}
             <FRAMESET ROWS='{{ROWS}}' FRAMESPACING=0 FRAMEBORDER=NO BORDER=0>
                   <FRAME NAME='FPARAM'    SRC='{{SCRIPT}}?QUERY={{PARAM}}{{END}}
                   <FRAME NAME='FTOOLBAR'  SRC='{{BLANK}}{{END}}
{{SEARCH}}                   <FRAME NAME='FCOLUMNS'  SRC='{{BLANK}}{{END}}
                   <FRAME NAME='FLIST'     SRC='{{BLANK}}' MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE>
                   <FRAME NAME='MBORDER'   SRC='{{BLANK}}{{END}}
                   <FRAME NAME='FPROP'     SRC='{{BLANK}}' MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE>
             </FRAMESET>
             <FRAME NAME='LBORDER' SRC='{{BLANK}}'  SCROLLING=NO MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE FRAMEBORDER=NO>
      </FRAMESET>
      <FRAME NAME='BBORDER' SRC='{{BLANK}}'  SCROLLING=NO MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE FRAMEBORDER=NO>
</FRAMESET>
</HTML>
)",
                    {{"B", Place::Markup, B},
                     {"ROWS", Place::Markup, strRows},
                     {"SCRIPT", Place::Attribute, strScript},
                     {"PARAM", Place::Markup, blnTemplates ? "TEMPLATE_PARAM" : "FORUMADM_PARAM"},
                     {"BLANK", Place::Attribute, strBlank},
                     {"END", Place::Markup, kFrameEnd},
                     {"SEARCH", Place::Markup, strSearch}});
}

}  // namespace

void TolvaForumAdm::ShowForumFrameset() {
    Write(WorkspaceFrameset(ScriptName(), BlankPageAddress(), UserAgent(), false));
}

void TolvaForumAdm::ShowTemplateFrameset() {
    Write(WorkspaceFrameset(ScriptName(), BlankPageAddress(), UserAgent(), true));
}

}  // namespace tolva
