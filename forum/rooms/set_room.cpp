// The room selection: finds the room asked for (else the forum's default
// room) and hands over to the parameter frame of its kind through a form
// that submits itself.
#include <string>

#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorLocation;
using data::CursorType;
using data::LockType;
using data::Recordset;

}  // namespace

// Settles on a room id, verifies it against the forum with one joined query, then writes a page
// whose only content is a hidden form. The browser submits that form at once, which makes this a
// redirect that carries the request's values along.
void TolvaForum::SetRoom() {
    const int32_t lngForum = Int32OrZero(RequestField("FORUM"));
    int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
    const int32_t lngIdAuthor = Int32OrZero(RequestField("ID_AUTHOR"));
    const std::string strPopUp = RequestField("POPUP");
    const std::string strAccessMask = RequestField("ACCESSMASK");
    const std::string strTitle = RequestField("TITRE");

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;

    // Any id below 1 means that no room was chosen. An id of 1 or more skips the default look-up
    // and goes straight to the check.
    if (lngIdRoom < 1) {
        // Starts as true, so a missing forum, a null default and a failed query all end at label
        // 100 without separate handling.
        bool blnNoDefault = true;
        try {
            Recordset rs;
            rs.Open("SELECT DEFAULT_ROOM, ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM=" + std::to_string(lngForum),
                    connection, CursorType::Keyset, LockType::Optimistic);
            if (!rs.EOF_() && !rs["DEFAULT_ROOM"].IsNull()) {
                // The default is not taken on trust: it passes through the same query as a
                // requested room, so a default outside the forum ends at label 13.
                lngIdRoom = IntOrZeroNoThrow(rs["DEFAULT_ROOM"]);
                blnNoDefault = false;
            }
            rs.Close();
        } catch (const std::exception&) {
        }
        if (blnNoDefault) {
            connection->Close();
            ShowError(Label("100"));
            return;
        }
    }

    // The room counts only within the request's forum, and its status is
    // that forum's own: a room of another forum is a room that does not exist.
    bool blnFound = false;
    // Type 1 stands when the column is null or does not convert, which sends such a room to the
    // message frame.
    int32_t lngTypeRoom = 1;
    int32_t lngStatus = 0;
    try {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        // One row proves both membership and status. If room 9 is listed under forums 2 and 5, a
        // request for forum 5 gets the status of forum 5 only.
        rs.Open("SELECT ROOM.TITLE, ROOM.ID_ROOM, ROOM.ID_TYPE_ROOM, FORUM.ID_FORUM_STATUS"
                " FROM ROOM, FORUM_ROOM, FORUM"
                " WHERE ROOM.ID_ROOM =" + std::to_string(lngIdRoom) +
                    " AND FORUM_ROOM.ID_ROOM = ROOM.ID_ROOM"
                    " AND FORUM_ROOM.ID_FORUM = " + std::to_string(lngForum) +
                    " AND FORUM.ID_FORUM = FORUM_ROOM.ID_FORUM",
                connection, CursorType::Keyset, LockType::ReadOnly);
        if (!rs.EOF_()) {
            blnFound = true;
            const Variant type = rs["ID_TYPE_ROOM"];
            if (!type.IsNull()) {
                try {
                    lngTypeRoom = type.ToInt32();
                } catch (const std::exception&) {
                }
            }
            lngStatus = IntOrZeroNoThrow(rs["ID_FORUM_STATUS"]);
        }
        rs.Close();
    } catch (const std::exception&) {
        // An exception can come after the flag was set, for instance from Close, so it is taken
        // back and the room is refused.
        blnFound = false;
    }
    connection->Close();

    if (!blnFound) {
        ShowError(Label("13"));
        return;
    }
    if (lngStatus == 1) {
        ShowError(Label("12"));
        return;
    }

    WriteLine("<html>");
    WriteLine("<script>");
    WriteLine("function init() {document.Info.submit();}");
    WriteLine("</script>");
    Write("<body bgcolor='" + AttributeText(Color("SEARCH_BG")) + "' text='" + AttributeText(Color("FRAME_BORDER")) +
          "' onload=\"init();\">");
    // With neither method nor target the form is sent by GET into the same frame, so the next page
    // takes the place of this one.
    WriteLine("<form name=Info action='" + Server::HTMLEncode(ScriptName()) + "'>");
    WriteLine(HiddenField("FORUM", std::to_string(lngForum)));
    WriteLine(HiddenField("ID_ROOM", std::to_string(lngIdRoom)));
    WriteLine(HiddenField("ID_FORUM_STATUS", std::to_string(lngStatus)));
    WriteLine("<input type=hidden name=ID_MSG_PARENT value=''>");
    WriteLine(HiddenField("ID_AUTHOR", std::to_string(lngIdAuthor)));
    WriteLine(HiddenField("POPUP", strPopUp));
    WriteLine(HiddenField("ACCESSMASK", strAccessMask));
    WriteLine(HiddenField("TITRE", strTitle));
    // The room's stored type picks the next page, whatever QUERY the request came with: 1 gives
    // FORUM_MSG_PARAM, any other number FORUM_LINK_PARAM.
    WriteLine(HiddenField("QUERY", lngTypeRoom == 1 ? "FORUM_MSG_PARAM" : "FORUM_LINK_PARAM"));
    WriteLine("</form>");
    WriteLine("</BODY>");
    WriteLine("</HTML>");
}

}  // namespace tolva
