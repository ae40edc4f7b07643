// The template form in FPROP: name and path of one template, or empty boxes
// for a new one, with the number of forums that use it (the controller's
// delete question shows it). The toolbar's Save submits the form.
#include <string>

#include "admin/shell/tolva_forum_adm.h"
#include "common/failure_state.h"
#include "common/page_template.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorLocation;
using data::CursorType;
using data::LockType;
using data::Recordset;

std::string TextOrEmpty(const Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

}  // namespace

void TolvaForumAdm::ShowTemplateProperties() {
    FailureState state;
    int32_t lngIdTemplate = Int32Field(state, "ID_TEMPLATE", 0, true);
    std::string strTitle = RequestField("TITLE");
    std::string strPath = RequestField("PATH");
    int32_t lngNbForum = 0;

    const ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // A read or count that fails leaves the fields as far as they were filled.
    state.Step([&] {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        rs.Open("SELECT * FROM TEMPLATE WHERE ID_TEMPLATE=" + std::to_string(lngIdTemplate), connection,
                CursorType::Static, LockType::Optimistic);
        const bool blnFound = !rs.EOF_();
        if (blnFound) {
            lngIdTemplate = rs["ID_TEMPLATE"].ToInt32();
            strTitle = TextOrEmpty(rs["TITLE"]);
            strPath = TextOrEmpty(rs["PATH"]);
        }
        rs.Close();
        if (blnFound) {
            const Variant count = connection->Scalar("SELECT COUNT(*) FROM FORUM WHERE ID_TEMPLATE=" +
                                                     std::to_string(lngIdTemplate));
            lngNbForum = count.IsEmpty() || count.IsNull() ? 0 : count.ToInt32();
        }
    });
    state.Step([&] { connection->Close(); });

    // The name and the path are shown exactly as stored: encoded for the
    // attribute, never rewritten (a double quote stays a double quote).
    WriteLine(FillPage(R"(<html>
<head>
<title></title>
<script>
function init() {
  document.FORM1.TITLE.focus();
  var info = parent.FPARAM.document.Info;
  if (!(info.ID_TEMPLATE.value > 0)) {
    info.ID_TEMPLATE.value = '';
    parent.FPARAM.Affiche_Barre('VISU');
  }
}
</script>
</head>
<body bgcolor='{{PROP_BG}}' vlink='{{LINK}}' onload="init();">
<form name=FORM1 method=POST action='{{ACTION}}'>
<table border=0 cellpadding=2 cellspacing=0 bgcolor='{{PROP_BG}}' width=560>
<input type=hidden name=QUERY value='TEMPLATE_SAVE'>
<input type=hidden name=ID_TEMPLATE value="{{ID}}">
<input type=hidden name=NBFORUM value="{{NBFORUM}}">
<input type=hidden name=TRI value=''>
<input type=hidden name=SENSTRI value=''>
<tr><td align=right bgcolor='{{CAPTION_BG}}'><font color='{{CAPTION}}' size=1 face='helv,helvetica'>&nbsp;{{NAME_LABEL}} : </font></td>
<td colspan=3><input type=text name=TITLE size=55 maxlength=50 value="{{TITLE}}"></td></tr>
<tr><td align=right bgcolor='{{CAPTION_BG}}'><font color='{{CAPTION}}' size=1 face='helv,helvetica'>&nbsp;{{PATH_LABEL}} : </font></td>
<td colspan=3><input type=text name=PATH size=55 maxlength=250 value="{{PATH}}"></td></tr>
</table>
</form>
</body>
</html>)",
                       {{"PROP_BG", Place::Attribute, Color("PROP_BG")},
                        {"LINK", Place::Attribute, Color("PROP_LINK_FONT")},
                        {"ACTION", Place::Attribute, ScriptName()},
                        {"ID", Place::Markup, std::to_string(lngIdTemplate)},
                        {"NBFORUM", Place::Markup, std::to_string(lngNbForum)},
                        {"CAPTION_BG", Place::Attribute, Color("PROP_CAPTION_BG")},
                        {"CAPTION", Place::Attribute, Color("PROP_CAPTION")},
                        {"NAME_LABEL", Place::Text, Label("1004")},
                        {"PATH_LABEL", Place::Text, Label("1007")},
                        {"TITLE", Place::Attribute, strTitle},
                        {"PATH", Place::Attribute, strPath}}));
}

}  // namespace tolva
