// The top frameset: the thin tab bar FTAB over the workspace frame FAPP.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"

namespace tolva {

namespace {

// The tab bar's height by the two words of the user agent (letter case counts).
int TabBarHeight(const std::string& strAgent) {
    const bool blnMsie = strAgent.find("MSIE") != std::string::npos;
    const bool blnWin = strAgent.find("Win") != std::string::npos;
    if (blnMsie) return blnWin ? 23 : 19;
    return blnWin ? 26 : 24;
}

}  // namespace

void TolvaForumAdm::ShowAdminFrameset() {
    Write(FillPage(R"(<HTML>
<HEAD><title></title>
</HEAD>
      <FRAMESET ROWS='{{H}},*' FRAMESPACING=0 FRAMEBORDER=NO BORDER=0>
         <FRAME NAME='FTAB'  SRC='{{SCRIPT}}?QUERY=FORUMADM_TAB&amp;ACTIF=FORUMS' MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE SCROLLING=NO>
         <FRAME NAME='FAPP'  SRC='{{SCRIPT}}?QUERY=FORUMADM_FRAME' MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE SCROLLING=NO>
      </FRAMESET>
</HTML>
)",
                   {{"H", Place::Markup, std::to_string(TabBarHeight(UserAgent()))},
                    {"SCRIPT", Place::Attribute, ScriptName()}}));
}

}  // namespace tolva
