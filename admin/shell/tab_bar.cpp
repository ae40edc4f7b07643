// The tab bar: Forums and Templates, the active one drawn in the frame's
// colour, the other as a link that loads its workspace into FAPP.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"
#include "platform/automation/ascii_text.h"

namespace tolva {

void TolvaForumAdm::ShowTabBar() {
    // Upper-casing lets ACTIF=forums match the names compared below. Without the field the text is
    // empty, so neither tab is active and both are drawn as links.
    const std::string strActif = ToUpperAscii(RequestField("ACTIF"));
    const std::string strScript = ScriptName();

    // Builds one table cell from a label id, its state and the QUERY value its link sends; the
    // active form has no link and ignores the query.
    auto tab = [&](const char* label, bool blnActive, const char* query) {
        if (blnActive) {
            return FillPage(R"(<td bgcolor='{{BG}}'><font color='{{FG}}' size=1 face=helv,helvetica>&nbsp;
{{TEXT}}&nbsp;
</font></td>
)",
                            {{"BG", Place::Attribute, Color("FRAME_BORDER")},
                             {"FG", Place::Attribute, Color("PROP_FONT")},
                             {"TEXT", Place::Markup, Label(label)}});
        }
        // The link puts its query into the hidden field of the form TAB and submits it, so the
        // names TAB and QUERY must agree with the form written below. The query goes in as markup
        // because both calls pass plain literals.
        return FillPage(R"(<td bgcolor='{{BG}}'><font color='{{FG}}' size=1 face=helv,helvetica>&nbsp;
<a href="javascript:{document.TAB.QUERY.value='{{QUERY}}';document.TAB.submit();}">{{TEXT}}</a>&nbsp;
</font></td>
)",
                        {{"BG", Place::Attribute, Color("TAB_INACTIVE_BG")},
                         {"FG", Place::Attribute, Color("TAB_INACTIVE")},
                         {"QUERY", Place::Markup, query},
                         {"TEXT", Place::Markup, Label(label)}});
    };
    const std::string strSpacer = FillPage(R"(<td bgcolor='{{BG}}'><font color='{{FG}}' size=1 face=helv,helvetica>
&nbsp;
</font></td>
)",
                                           {{"BG", Place::Attribute, Color("BACKGROUND")},
                                            {"FG", Place::Attribute, Color("PROP_CAPTION")}});

    // The link colour stands inside the STYLE element, so it is encoded as text first and then
    // inserted as markup. The form TAB stays open at the end of this piece, so that the cells
    // written next fall inside it.
    Write(FillPage(R"(<HTML>
<HEAD><title></title>
<STYLE>
<!-- A:link {color : {{LINK}}; text-decoration : none} -->
<!-- A:visited {color : {{LINK}}; text-decoration : none} -->
<!-- A:hover {color : {{LINK}}; text-decoration : none} -->
<!-- A:active {color : {{LINK}}; text-decoration : none} -->
</STYLE>
</HEAD>
<BODY bgcolor='{{BG}}'>
<table border=0 cellpadding=3 cellspacing=3 bgcolor='{{BG}}'>
<tr>
<form method='POST' name='REFRESH' ACTION='{{SCRIPT}}?QUERY=FORUMADM_TAB' TARGET='FTAB'>
<input type='hidden' name='ACTIF' value=''>
</form>
<form method='POST' name='TAB' ACTION='{{SCRIPT}}' TARGET='FAPP' onSubmit="document.REFRESH.submit();">
<input type='hidden' name='QUERY' value=''>
)",
                   {{"LINK", Place::Markup, EncodeFor(Place::Text, Color("PROP_CAPTION"))},
                    {"BG", Place::Attribute, Color("BACKGROUND")},
                    {"SCRIPT", Place::Attribute, strScript}}));
    Write(strSpacer);
    // FORUMS is the value that the top frameset sends when it first loads this frame.
    Write(tab("204", strActif == "FORUMS", "FORUMADM_FRAME"));
    Write(strSpacer);
    Write(tab("57", strActif == "TEMPLATES", "TEMPLATE_FRAME"));
    // Closes the form, row and table opened in the first piece, so it must come last.
    Write("</form>\r\n</tr>\r\n</table>\r\n</BODY>\r\n</HTML>\r\n");
}

}  // namespace tolva
