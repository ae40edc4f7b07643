// The room form in the window POPUP: a new room of the type the toolbar
// asked for, or an existing room to retitle or delete.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"
#include "platform/automation/ascii_text.h"

namespace tolva {

// TYPE decides the path. MODIF loads the room and ends with an error if it is not found; other
// values skip the query and give a form for a new room, built from the request's ids and type.
// Both paths close the connection before the page is written.
void TolvaForumAdm::ShowRoomProperties() {
    FailureState state;
    int32_t lngIdForum = Int32Field(state, "ID_FORUM", 0);
    int32_t lngIdRoom = Int32Field(state, "ID_ROOM", 0);
    int32_t lngType = Int32Field(state, "ID_TYPE_ROOM", 0);
    // Put in upper case so that "modif" and "MODIF" take the same path.
    const std::string strType = ToUpperAscii(RequestField("TYPE"));
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // Set only by a matching row; it later decides the id the Save button sends and whether there
    // is a Delete button.
    bool blnExisting = false;
    std::string strTitle;
    if (strType == "MODIF") {
        // The room is taken with its own forum; one that is gone, or that is
        // no room of the forum asked for, is said to be gone.
        state.Step([&] {
            data::Recordset rs;
            rs.Open("SELECT ROOM.ID_ROOM, ROOM.TITLE, ROOM.ID_TYPE_ROOM, FORUM_ROOM.ID_FORUM FROM ROOM, FORUM_ROOM"
                    " WHERE ROOM.ID_ROOM = FORUM_ROOM.ID_ROOM AND ROOM.ID_ROOM = " + std::to_string(lngIdRoom),
                    connection, data::CursorType::Static, data::LockType::Optimistic);
            // The room must belong to the forum asked for: if room 12 is tied to forum 3 and the
            // request says forum 7, it counts as not found. On a match the row's own type replaces
            // the one in the request.
            if (!rs.EOF_() && rs["ID_FORUM"].ToInt32() == lngIdForum) {
                blnExisting = true;
                lngIdRoom = rs["ID_ROOM"].ToInt32();
                strTitle = rs["TITLE"].IsNull() ? std::string() : rs["TITLE"].ToString();
                lngType = rs["ID_TYPE_ROOM"].IsNull() ? 0 : rs["ID_TYPE_ROOM"].ToInt32();
            }
            rs.Close();
        });
        connection->Close();
        // A query that fails before the match also ends here, since the flag is then still false.
        if (!blnExisting) {
            ShowError(EncodeFor(Place::Text, Label("542")));
            return;
        }
    } else {
        connection->Close();
    }

    // Type 2 selects the file room wording, any other type the discussion wording: NEW with type 2
    // gives label 537, MODIF with type 1 gives 530.
    const bool blnFiles = lngType == 2;
    const char* titleLabel = strType == "NEW" ? (blnFiles ? "537" : "529") : (blnFiles ? "538" : "530");
    // The Save button writes this into ID_ROOM just before sending: the row's id for a room that
    // was found, -1 for a new one.
    const std::string strSaveId = blnExisting ? std::to_string(lngIdRoom) : std::string("-1");
    std::string strDelete;
    // Only a room that was found can be deleted. The button turns the same form into a delete
    // request by changing QUERY, and the ID_ROOM already in the form names the room. Calling
    // submit() from script does not fire onsubmit, so an empty title does not stop the delete. The
    // confirm text goes unencoded into a quoted script string, so the label must already suit that
    // place.
    if (blnExisting) {
        strDelete = FillPage(
            R"(<input type='button' name='DELETE' value='{{DELETE}}' onclick="if (confirm('{{SURE}}')) {document.FORM1.QUERY.value='FORUMADM_DELROOM';document.FORM1.submit();}">&nbsp;
)",
            {{"DELETE", Place::Attribute, Label("53")}, {"SURE", Place::Markup, Label("1009")}});
    }
    // The Save button calls verif itself because submit() bypasses the form's onsubmit; the
    // onsubmit handler covers sending with the Enter key. Save also sets QUERY again, so it does
    // not depend on what another button left there. The title is the one stored text here and is
    // encoded for its attribute; the ids and type are numbers and go in as they are.
    Write(FillPage(R"(<HTML><HEAD><title>{{WINDOW}}</title>
<SCRIPT LANGUAGE='JavaScript'>
function setFocus() { document.FORM1.TITLE.focus(); }
function verif() {
  if (document.FORM1.TITLE.value == '') { alert('{{NOTITLE}}'); return false; }
  return true;
}
</SCRIPT>
</HEAD>
<BODY bgcolor='{{BG}}' onload='setFocus();'>
<form name='FORM1' method='POST' action='{{SCRIPT}}' onsubmit='return verif();'>
<input type='hidden' name='QUERY' value='FORUMADM_SAVEROOM'>
<input type='hidden' name='ID_FORUM' value="{{FORUM}}">
<input type='hidden' name='ID_ROOM' value="{{ROOM}}">
<input type='hidden' name='ID_TYPE_ROOM' value="{{TYPE}}">
<table border=0 cellpadding=2 cellspacing=2 bgcolor='{{BG}}' width='100%'>
<tr><td colspan=2 align=left bgcolor='{{CAPTION_BG}}'><font color='{{CAPTION}}' size=2 face=helv,helvetica><b>&nbsp;{{KIND}}</b></font></td></tr>
<tr><td colspan=2>&nbsp;</td></tr>
<tr><td align=right><font color='{{FG}}' size=1 face=helv,helvetica>{{TITLE_LABEL}} : </font></td>
<td align=left><input type='text' name='TITLE' size=52 maxlength=250 value="{{TITLE}}"></td></tr>
<tr><td colspan=2>&nbsp;</td></tr>
<tr><td colspan=2 align=center bgcolor='{{BG}}'>
<input type='button' name='BUT_UPDATE' value='{{SAVE}}' onclick="if (verif()) {document.FORM1.ID_ROOM.value={{SAVE_ID}};document.FORM1.QUERY.value='FORUMADM_SAVEROOM';document.FORM1.submit();}">&nbsp;
{{DELETE}}<input type='button' name='BUT_CLOSE' value='{{CLOSE}}' onclick='window.close();'>&nbsp;
</td></tr>
</table>
</form>
</BODY></HTML>
)",
                   {{"WINDOW", Place::Markup, Label(titleLabel)},
                    {"NOTITLE", Place::Markup, Label("300")},
                    {"BG", Place::Attribute, Color("PROP_BG")},
                    {"SCRIPT", Place::Attribute, ScriptName()},
                    {"FORUM", Place::Markup, std::to_string(lngIdForum)},
                    {"ROOM", Place::Markup, std::to_string(lngIdRoom)},
                    {"TYPE", Place::Markup, std::to_string(lngType)},
                    {"CAPTION_BG", Place::Attribute, Color("PROP_CAPTION_BG")},
                    {"CAPTION", Place::Attribute, Color("PROP_CAPTION")},
                    {"KIND", Place::Markup, Label(blnFiles ? "250" : "251")},
                    {"FG", Place::Attribute, Color("PROP_FONT")},
                    {"TITLE_LABEL", Place::Markup, Label("200")},
                    {"TITLE", Place::Attribute, strTitle},
                    {"SAVE", Place::Attribute, Label("52")},
                    {"SAVE_ID", Place::Markup, strSaveId},
                    {"DELETE", Place::Markup, strDelete},
                    {"CLOSE", Place::Attribute, Label("254")}}));
}

}  // namespace tolva
