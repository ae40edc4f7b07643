// The file room's controller page in FPARAM: the search bar (room selector
// and search box), the forms that hold the room's client state and the
// controller script that draws the toolbar and the column headers.
#include <string>
#include <vector>

#include "common/failure_state.h"
#include "common/page_template.h"
#include "forum/library/file_room.h"
#include "forum/rooms/link_controller_script.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

// One row of the selector query. ShowLinkParamFrame uses the same list twice: first to check that
// the requested room belongs to the forum and is a file room, then to fill the room selector.
struct ForumRoom {
    int32_t lngIdRoom = 0;
    int32_t lngType = 0;
    std::string strTitle;
};

// A whole number the request may carry in place of the setting.
std::optional<int32_t> WholeNumberField(const std::optional<std::string>& text) {
    // An absent field and an unreadable one both end as nullopt, so the caller's value_or falls
    // back to the setting. A readable 0 is kept: TRI=0 gives 0 and not the default.
    if (!text) return std::nullopt;
    try {
        return ParseInt32Text(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One template for the rest of the page, including the closing body and html tags that
// ShowLinkParamFrame leaves open. FORMMENU and FORMLIST post to FLIST, while Info has no target,
// so submitting it replaces this controller page itself. The scripts reach these fields by name;
// ShowTriIcon, for one, reads TRI and SENSTRI from document.Info, so a renamed field must be
// renamed in the scripts as well.
const char* const kForms = R"HTML(<form name=FORMMENU method=POST action='{{LISTACTION}}' target=FLIST style='margin:0'>
<input type=hidden name=ID_FORUM value='{{FORUM}}'>
<input type=hidden name=POPUP value='{{POPUP}}'>
<input type=hidden name=ACCESSMASK value='{{MASK}}'>
<input type=hidden name=ID_MESSAGE value='-1'>
<input type=hidden name=PAGE value=''>
<input type=hidden name=INIT value='1'>
<table border=0 cellpadding=0 cellspacing=1 bgcolor='{{SEARCHBG}}'>
<tr>
<td><img src='{{SHORTLINE}}' width=3 height=22></td>
<td><font color='{{SEARCHFONT}}' size=1 face='helv,helvetica'>&nbsp;{{L207}} :&nbsp;</font></td>
<td><select name=ID_ROOM onchange="changeRoom();">
{{ROOMS}}</select></td>
<td><img src='{{SHORTLINE}}' width=3 height=22></td>
<td><font color='{{SEARCHFONT}}' size=1 face='helv,helvetica'>&nbsp;{{L309}}&nbsp;</font></td>
<td><input type=text name=CRITERIA size=16 maxlength=50></td>
<td>&nbsp;<a href="javascript:finder();"><img src='{{OK}}' width=32 height=15 border=0 alt='{{L309ATTR}}'></a></td>
</tr>
</table>
</form>
<form name=FORMLIST method=POST action='{{ACTION}}' target=FLIST style='margin:0'>
<input type=hidden name=QUERY value='FORUM_LINK_LIST'>
<input type=hidden name=ID_FORUM value='{{FORUM}}'>
<input type=hidden name=ID_ROOM value='{{ROOM}}'>
<input type=hidden name=POPUP value='{{POPUP}}'>
<input type=hidden name=ACCESSMASK value='{{MASK}}'>
<input type=hidden name=ID_LINK value='-1'>
<input type=hidden name=INIT value='1'>
</form>
<form name=Info method=GET action='{{ACTION}}' style='margin:0'>
<input type=hidden name=FORUM value='{{FORUM}}'>
<input type=hidden name=ID_ROOM value='{{ROOM}}'>
<input type=hidden name=ID_LINK value=''>
<input type=hidden name=ID_AUTHOR value='{{AUTHOR}}'>
<input type=hidden name=STATE value=''>
<input type=hidden name=SENSTRI value='{{SENSTRI}}'>
<input type=hidden name=TRI value='{{TRI}}'>
<input type=hidden name=POPUP value='{{POPUP}}'>
<input type=hidden name=ACCESSMASK value='{{MASK}}'>
<input type=hidden name=QUERY value='SET_ROOM'>
<input type=hidden name=ID_FORUM_STATUS value='{{STATUS}}'>
</form>
</body>
</html>
)HTML";

}  // namespace

// Reads the request, loads the rooms and the forum status, refuses what does not fit, and only
// then writes the page. The refusals must stay ahead of the first WriteLine, otherwise an error
// would be appended to a half-written page.
void TolvaForum::ShowLinkParamFrame() {
    const int32_t lngForum = Int32OrZero(RequestField("FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
    const int32_t lngIdAuthor = Int32OrZero(RequestField("ID_AUTHOR"));
    const std::string strPopUp = RequestField("POPUP");
    const std::string strAccessMask = RequestField("ACCESSMASK");
    const int32_t lngTri = WholeNumberField(RequestFieldIfPresent("TRI")).value_or(m_intDefaultSortField);
    const std::optional<int32_t> senstri = WholeNumberField(RequestFieldIfPresent("SENSTRI"));
    // The direction is reduced to the text 1 or 0, because ShowTriIcon compares the field with 1.
    // SENSTRI=5 becomes 1, SENSTRI=0 stays 0, and a missing or malformed value takes the default
    // setting in the same reduced form.
    const char* strSensTri = (senstri ? *senstri != 0 : m_intDefaultSortOrder != 0) ? "1" : "0";

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;

    // The forum's rooms of both kinds for the selector, and the forum's own
    // status: the client's copy of it is not trusted.
    FailureState state;
    // These three are declared outside the step so that they outlive it. After a failure halfway
    // the list may be partly filled, which is why state.Failed() is tested before the rooms are
    // used for the page.
    std::vector<ForumRoom> rooms;
    int32_t lngStatus = 0;
    bool blnForumFound = false;
    state.Step([&] {
        Recordset rs;
        // The forum number has passed through an int32_t, so the text joined to the SQL can hold
        // nothing but digits and a leading minus sign.
        rs.Open("SELECT ROOM.ID_ROOM, ROOM.ID_TYPE_ROOM, ROOM.TITLE FROM ROOM, FORUM_ROOM"
                " WHERE FORUM_ROOM.ID_FORUM = " + std::to_string(lngForum) +
                    " AND ROOM.ID_ROOM = FORUM_ROOM.ID_ROOM ORDER BY ROOM.TITLE",
                connection, CursorType::Static, LockType::ReadOnly);
        while (!rs.EOF_()) {
            rooms.push_back({IntOrZeroNoThrow(rs["ID_ROOM"]), IntOrZeroNoThrow(rs["ID_TYPE_ROOM"]), TextOf(rs["TITLE"])});
            rs.MoveNext();
        }
        rs.Close();
        const Variant status = connection->Scalar("SELECT ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM=" +
                                                  std::to_string(lngForum));
        // An empty answer means that no FORUM row was found. It is kept apart from the number,
        // since a status that reads as 0 must not be confused with a forum that does not exist.
        blnForumFound = !status.IsEmpty();
        lngStatus = IntOrZeroNoThrow(status);
    });
    // Stands outside the step, so the connection is also closed when the step has failed.
    connection->Close();

    // Only a file room of this forum opens here.
    bool blnFileRoom = false;
    // Number and kind must match in the same row: a discussion room with the requested number does
    // not count, and neither does a file room of another forum. With no rows the flag stays false.
    for (const ForumRoom& room : rooms) {
        blnFileRoom = blnFileRoom || (room.lngIdRoom == lngIdRoom && room.lngType == library::kFileRoomType);
    }
    // A failed query, an unknown forum and an unsuitable room share one message, so the answer
    // does not tell which of them applied.
    if (state.Failed() || !blnForumFound || !blnFileRoom) {
        ShowError(Label("13"));
        return;
    }
    if (lngStatus == library::kInactiveForum) {
        ShowError(Label("12"));
        return;
    }

    // The values are handed to both script builders. The two lambdas and the image pointer refer
    // to this object and are valid only as long as it lives. The file room's rights travel beside
    // them as a separate argument.
    MessageControllerValues values;
    values.lngIdForum = lngForum;
    values.lngIdRoom = lngIdRoom;
    values.lngIdAuthor = lngIdAuthor;
    values.strPopUp = strPopUp;
    values.strAccessMask = strAccessMask;
    values.strScriptName = ScriptName();
    values.label = [this](const char* id) { return Label(id); };
    values.color = [this](const char* key) { return Color(key); };
    values.images = static_cast<const ForumImages*>(this);
    const LinkToolbarRights rights = DecideLinkToolbarRights(strAccessMask, lngStatus, strPopUp);

    WriteLine("<html>");
    WriteLine("<head>");
    // A guest's page holds no posting function and no double-click guard.
    if (rights.blnPostingFunctions) {
        Write(LinkControllerPostingScript(values));
        WriteNoMultiClickScript();
    }
    // The functions go into the head, ahead of the body tag whose onload calls Init().
    Write(LinkControllerScript(values, rights));
    WriteLine("</head>");
    Write(FillPage("<body bgcolor='{{BG}}' text='{{TEXT}}' onload=\"Init();\" topmargin=0 leftmargin=0 marginheight=0 marginwidth=0>\r\n",
                   {{"BG", Place::Attribute, Color("SEARCH_BG")}, {"TEXT", Place::Attribute, Color("SEARCH_FONT")}}));

    std::string strOptions;
    // Rooms of both kinds are listed. The check above has already found the requested room in this
    // list, so one option is marked as selected.
    for (const ForumRoom& room : rooms) {
        // The title comes from the database and is placed as text. The number and the selected
        // mark are composed here, so they can go in as markup.
        strOptions += FillPage("<option value=\"{{ID}}\"{{SELECTED}}>{{TITLE}}</option>\r\n",
                               {{"ID", Place::Markup, std::to_string(room.lngIdRoom)},
                                {"SELECTED", Place::Markup, room.lngIdRoom == lngIdRoom ? " selected" : ""},
                                {"TITLE", Place::Text, room.strTitle}});
    }
    // ROOMS is placed as markup because its options were already filled in above; as text their
    // tags would show on the page. Label 309 is passed twice, since element text and an alt
    // attribute are different places.
    Write(FillPage(kForms, {{"ACTION", Place::Attribute, ScriptName()},
                            {"LISTACTION", Place::Attribute, ScriptName() + "?QUERY=FORUM_LINK_LIST"},
                            {"FORUM", Place::Attribute, std::to_string(lngForum)},
                            {"ROOM", Place::Attribute, std::to_string(lngIdRoom)},
                            {"AUTHOR", Place::Attribute, std::to_string(lngIdAuthor)},
                            {"POPUP", Place::Attribute, strPopUp},
                            {"MASK", Place::Attribute, strAccessMask},
                            {"SENSTRI", Place::Attribute, strSensTri},
                            {"TRI", Place::Attribute, std::to_string(lngTri)},
                            {"STATUS", Place::Attribute, std::to_string(lngStatus)},
                            {"SEARCHBG", Place::Attribute, Color("SEARCH_BG")},
                            {"SEARCHFONT", Place::Attribute, Color("SEARCH_FONT")},
                            {"SHORTLINE", Place::Attribute, m_strIMAGE_LINEVSHORT},
                            {"OK", Place::Attribute, m_strIMAGE_OK},
                            {"L207", Place::Text, Label("207")},
                            {"L309", Place::Text, Label("309")},
                            {"L309ATTR", Place::Attribute, Label("309")},
                            {"ROOMS", Place::Markup, strOptions}}));
}

}  // namespace tolva
