// The discussion room's controller page in FPARAM: the search bar (room
// selector and search box), the forms that hold the room's client state and
// the controller script that draws the toolbar and the column headers.
#include <string>
#include <vector>

#include "forum/rooms/message_controller_script.h"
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

// One option of the room selector. The same list later decides whether the requested room belongs
// to the forum, so a row left out here is also a room that this page refuses.
struct RoomEntry {
    int32_t lngIdRoom = 0;
    std::string strTitle;
};

// An integer the request may carry instead of the setting's value.
std::optional<int32_t> WholeNumber(const std::optional<std::string>& text) {
    // An absent field and an unusable one both give no value, so the caller's fallback applies to
    // either.
    if (!text) return std::nullopt;
    const std::optional<double> number = ParseNumberText(*text);
    // Truncating through int64_t exposes a fraction: 2.5 becomes 2, differs from itself and is
    // refused, while 3 passes. The two bounds keep the final cast inside int32_t.
    if (!number || *number != static_cast<double>(static_cast<int64_t>(*number)) || *number < INT32_MIN ||
        *number > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

}  // namespace

// Works in two halves: first it gathers the room list and the status and makes its checks, then it
// writes the page. Every refusal returns before the first WriteLine, so an error never lands in
// the middle of a half-written frame. Keep new checks above that point.
void TolvaForum::ShowMessageParamFrame() {
    const int32_t lngForum = Int32OrZero(RequestField("FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
    const int32_t lngIdAuthor = Int32OrZero(RequestField("ID_AUTHOR"));
    const std::string strPopUp = RequestField("POPUP");
    const std::string strAccessMask = RequestField("ACCESSMASK");

    // The sort starts from the settings unless the request carries its own.
    const int32_t lngTri = WholeNumber(RequestFieldIfPresent("TRI")).value_or(m_intDefaultSortField);
    const std::optional<int32_t> senstri = WholeNumber(RequestFieldIfPresent("SENSTRI"));
    // Reduces the sort order to "1" or "0". A request value of 5 gives "1". A request value of 0
    // gives "0" even when the setting is nonzero, because a zero that is present still counts as a
    // value.
    const char* strSensTri = senstri ? (*senstri != 0 ? "1" : "0") : (m_intDefaultSortOrder != 0 ? "1" : "0");

    ConnectionPtr connection;
    // The helper has already shown the error when it returns false, so there is nothing left to do
    // here.
    if (!OpenConnectionOrShowError(connection)) return;

    // The forum's rooms of both kinds, in title order, and the forum's own
    // status: the client's copy of the status is not trusted.
    std::vector<RoomEntry> rooms;
    bool blnQueryFailed = false;
    try {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        rs.Open("SELECT TITLE, ID_ROOM FROM ROOM  WHERE ID_ROOM IN (SELECT ID_ROOM FROM FORUM_ROOM WHERE ID_FORUM=" +
                    std::to_string(lngForum) + " ) ORDER BY TITLE",
                connection, CursorType::Keyset, LockType::Optimistic);
        // A forum without rooms is treated like a failed query: the loop is skipped, the status is
        // not read and the page ends with label 13.
        if (rs.RecordCount() <= 0) blnQueryFailed = true;
        try {
            while (!blnQueryFailed && !rs.EOF_()) {
                const Variant title = rs["TITLE"];
                // A null title becomes an empty one instead of dropping the row, so the room stays
                // selectable and still passes the membership check below.
                rooms.push_back({IntOrZeroNoThrow(rs["ID_ROOM"]), title.IsNull() ? std::string() : title.ToString()});
                rs.MoveNext();
            }
        } catch (const std::exception&) {
            // the selector ends with the rooms read so far
        }
        // Stands outside the inner try, so the recordset is also closed after a read that broke
        // off. If the close itself throws, the outer handler marks the whole query as failed, even
        // though rooms were read.
        rs.Close();
    } catch (const std::exception&) {
        blnQueryFailed = true;
    }

    int32_t lngStatus = 0;
    // Kept apart from lngStatus because 0 is also the status of a forum that exists; without the
    // flag a missing forum would look like an open one.
    bool blnForumFound = false;
    if (!blnQueryFailed) {
        try {
            Recordset rs;
            rs.Open("SELECT ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM=" + std::to_string(lngForum), connection,
                    CursorType::ForwardOnly, LockType::ReadOnly);
            if (!rs.EOF_()) {
                blnForumFound = true;
                lngStatus = IntOrZeroNoThrow(rs["ID_FORUM_STATUS"]);
            }
            rs.Close();
        } catch (const std::exception&) {
        }
    }
    try {
        // Closed before the checks, so each return below leaves no open connection. A failure to
        // close is ignored because all that the page needs is already in rooms and lngStatus.
        connection->Close();
    } catch (const std::exception&) {
    }

    // A room that is not one of the forum's rooms does not exist here.
    bool blnRoomInForum = false;
    // Once true, the flag stays true: with rooms 4, 7 and 9 and a request for 7 it runs false,
    // true, true. An empty list leaves it false.
    for (const RoomEntry& room : rooms) blnRoomInForum = blnRoomInForum || room.lngIdRoom == lngIdRoom;
    // Three causes share one message, so the visitor is not told whether the query, the forum or
    // the room was at fault.
    if (blnQueryFailed || !blnForumFound || !blnRoomInForum) {
        ShowError(Label("13"));
        return;
    }
    if (lngStatus == 1) {
        ShowError(Label("12"));
        return;
    }

    // The two callbacks capture this and images points into this object, so values must not
    // outlive the call. It is used up by the two script builders below.
    MessageControllerValues values;
    values.lngIdForum = lngForum;
    values.lngIdRoom = lngIdRoom;
    values.lngIdAuthor = lngIdAuthor;
    values.strPopUp = strPopUp;
    values.strAccessMask = strAccessMask;
    values.strScriptName = ScriptName();
    // Only the exact text "True" turns attachments on; any other spelling counts as off.
    values.blnEnableAttachment = m_strEnableAttachment == "True";
    // Takes the status just read from the database, not one sent with the request.
    values.rights = DecideMessageToolbarRights(strAccessMask, lngStatus, strPopUp);
    values.label = [this](const char* id) { return Label(id); };
    values.color = [this](const char* key) { return Color(key); };
    values.images = static_cast<const ForumImages*>(this);

    // Encoded here for the action attributes, while values.strScriptName stays raw because the
    // script builders encode it for their own places.
    const std::string strAction = Server::HTMLEncode(ScriptName());
    const std::string strForum = std::to_string(lngForum);
    const std::string strRoom = std::to_string(lngIdRoom);
    auto colorAttr = [this](const char* key) { return Server::HTMLEncode(Color(key)); };

    WriteLine("<html>");
    WriteLine("<head>");
    // The three script pieces go into the head, so that Init is defined by the time the body's
    // onload calls it.
    Write(MessageControllerFirstScript(values));
    WriteNoMultiClickScript();
    Write(MessageControllerSecondScript(values));
    WriteLine("</head>");
    WriteLine("<body bgcolor='" + colorAttr("SEARCH_BG") + "' text='" + colorAttr("SEARCH_FONT") +
              "' onload=\"Init();\" topmargin=0 leftmargin=0 marginheight=0 marginwidth=0>");

    // Has no visible fields: its values are set by script or stay as written here. The target
    // sends the answer to FLIST, so this frame and its state remain.
    WriteLine("<form name=FORMLIST method=POST action='" + strAction + "' target=FLIST style='margin:0'>");
    WriteLine(HiddenField("QUERY", "FORUM_MSG_LIST"));
    WriteLine(HiddenField("CRITERIA", ""));
    WriteLine(HiddenField("ID_FORUM", strForum));
    WriteLine(HiddenField("ID_ROOM", strRoom));
    WriteLine(HiddenField("POPUP", strPopUp));
    WriteLine(HiddenField("ACCESSMASK", strAccessMask));
    WriteLine(HiddenField("ID_MESSAGE", "-1"));
    WriteLine(HiddenField("REFRESHFRAMES", ""));
    WriteLine(HiddenField("INIT", "1"));
    WriteLine("</form>");

    // Names no target, so submitting it replaces this frame. QUERY asks for SET_ROOM, which checks
    // the room again and leads on to the parameter frame of its kind.
    WriteLine("<form name=Info method=GET action='" + strAction + "' style='margin:0'>");
    WriteLine(HiddenField("QUERY", "SET_ROOM"));
    WriteLine(HiddenField("FORUM", strForum));
    WriteLine(HiddenField("ID_ROOM", strRoom));
    WriteLine(HiddenField("ID_MSG_PARENT", ""));
    WriteLine(HiddenField("ID_AUTHOR", std::to_string(lngIdAuthor)));
    WriteLine(HiddenField("STATE", ""));
    WriteLine(HiddenField("SENSTRI", strSensTri));
    WriteLine(HiddenField("TRI", std::to_string(lngTri)));
    WriteLine(HiddenField("POPUP", strPopUp));
    WriteLine(HiddenField("ACCESSMASK", strAccessMask));
    WriteLine(HiddenField("ID_FORUM_STATUS", std::to_string(lngStatus)));
    WriteLine("</form>");

    // The search form wraps the whole bar, so its visible fields belong to it.
    WriteLine("<form name=FORMMENU method=POST action='" + strAction + "' target=FLIST style='margin:0'>");
    // ID_ROOM and CRITERIA are missing from these hidden fields because the selector and the
    // search box below carry those names. Adding them here would send each name twice.
    WriteLine(HiddenField("QUERY", "FORUM_MSG_LIST"));
    WriteLine(HiddenField("ID_FORUM", strForum));
    WriteLine(HiddenField("POPUP", strPopUp));
    WriteLine(HiddenField("ACCESSMASK", strAccessMask));
    WriteLine(HiddenField("ID_MESSAGE", "0"));
    WriteLine(HiddenField("REFRESHFRAMES", ""));
    WriteLine(HiddenField("PAGE", ""));
    WriteLine(HiddenField("INIT", "1"));
    WriteLine("<table border=0 cellpadding=0 cellspacing=1 bgcolor='" + colorAttr("SEARCH_BG") + "'>");
    WriteLine("<tr>");
    const std::string strShortLine = "<td><img src='" + Server::HTMLEncode(m_strIMAGE_LINEVSHORT) +
                                     "' width=3 height=22></td>";
    const std::string strCaptionFont = "<font color='" + colorAttr("SEARCH_FONT") + "' size=1 face='helv,helvetica'>";
    WriteLine(strShortLine);
    WriteLine("<td>" + strCaptionFont + "&nbsp;" + TextLabel("207") + " :&nbsp;</font></td>");
    WriteLine("<td><select name=ID_ROOM onchange=\"changeRoom();\">");
    // The membership check above ensures that the requested room is among these options, so the
    // selector opens on it and not on the first title.
    for (const RoomEntry& room : rooms) {
        WriteLine("<option value=\"" + std::to_string(room.lngIdRoom) + "\"" +
                  (room.lngIdRoom == lngIdRoom ? " selected" : "") + ">" + Server::HTMLEncode(room.strTitle) +
                  "</option>");
    }
    WriteLine("</select>&nbsp;</td>");
    WriteLine(strShortLine);
    WriteLine("<td>" + strCaptionFont + "&nbsp;" + TextLabel("309") + "&nbsp;</font></td>");
    WriteLine("<td><input type=text name=CRITERIA size=16 maxlength=50></td>");
    // The link runs finder() and does not submit the form by itself, so the search goes through
    // the script.
    WriteLine("<td>&nbsp;<a href=\"javascript:finder();\"><img src='" + Server::HTMLEncode(m_strIMAGE_OK) +
              "' width=32 height=15 border=0 alt='" + Server::HTMLEncode(Label("309")) + "'></a></td>");
    WriteLine("</tr>");
    WriteLine("</table>");
    WriteLine("</form>");
    WriteLine("</body>");
    WriteLine("</html>");
}

}  // namespace tolva
