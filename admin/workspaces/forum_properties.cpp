// The property form of one forum in FPROP: title, status, template with the
// forum's address, moderator, and the rooms with the choice of the default
// room. The same page serves a forum still to be created.
#include "admin/shell/tolva_forum_adm.h"
#include "admin/workspaces/workspace_emitters.h"
#include "common/page_template.h"

namespace tolva {

namespace {

// Covers both kinds of missing value: a Null column, and the Empty that Scalar gives when no row
// matched. Each becomes "", so ToString is called only on a real value.
std::string TextOrEmpty(const Variant& value) { return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString(); }

}  // namespace

// Opens and closes a connection of its own, so a caller may hold another one open meanwhile, as
// ShowForumProperties does. The result is "" when no connection opens, when the query fails, when
// no template has this id and when its PATH is Null; the caller cannot tell these apart.
std::string TolvaForumAdm::GetTemplatePathById(int32_t lngIdTemplate) {
    FailureState state;
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return {};
    std::string strPath;
    state.Step([&] {
        strPath = TextOrEmpty(
            connection->Scalar("SELECT PATH  FROM TEMPLATE WHERE ID_TEMPLATE = " + std::to_string(lngIdTemplate)));
    });
    connection->Close();
    return strPath;
}

// Reads the forum's row first, then writes the page from top to bottom in several Write calls,
// each row as caption plus cell. One connection serves the forum, the two option lists and the
// rooms, and is closed after the rooms. When no row is found the start values below stay, and the
// form posts back an id that SaveForumProperties does not find, which makes it insert a new forum.
void TolvaForumAdm::ShowForumProperties() {
    FailureState state;
    const int32_t lngIdForum = Int32Field(state, "ID_FORUM", 0);
    data::ConnectionPtr connection = OpenConnectionOrShowError(state);
    if (!connection) return;

    // The values of the page: the row's, or those of a forum to be created.
    int32_t lngForum = lngIdForum;
    std::string strTitle;
    int32_t lngStatus = m_intDefaultForumStatus;
    // Three cases share this number: 0 means no row was read, -1 a forum without a template, above
    // 0 a template id. With 0 the blank option is not marked, but the browser still shows it as
    // the first of the list, so a new forum posts -1 unless a template is chosen.
    int32_t lngTemplate = 0;
    std::string strModerator;
    // Kept as a Variant so that a forum without a default room stays distinct from one whose
    // default is a numbered room.
    Variant defaultRoom;
    state.Step([&] {
        data::Recordset rs;
        rs.Open(" SELECT *  FROM FORUM WHERE ID_FORUM = " + std::to_string(lngIdForum), connection);
        if (!rs.EOF_()) {
            lngForum = rs["ID_FORUM"].ToInt32();
            strTitle = TextOrEmpty(rs["TITLE"]);
            lngStatus = rs["ID_FORUM_STATUS"].IsNull() ? 0 : rs["ID_FORUM_STATUS"].ToInt32();
            lngTemplate = rs["ID_TEMPLATE"].IsNull() ? -1 : rs["ID_TEMPLATE"].ToInt32();
            strModerator = TextOrEmpty(rs["MODERATOR"]);
            defaultRoom = rs["DEFAULT_ROOM"];
        }
        rs.Close();
    });
    // The text of an int32, so it can go unencoded into the SQL, the script and the markup below.
    const std::string strForum = std::to_string(lngForum);
    const std::string strScript = ScriptName();

    std::string strStatusOptions;
    state.Step([&] {
        strStatusOptions = SelectOptions(connection, "SELECT * FROM FORUM_STATUS order by DISP_ORDER", "ID_FORUM_STATUS",
                                         "DESCRIPTION", lngStatus);
    });
    // The blank choice carries -1, which the save takes as "no template" and stores as Null. A
    // Null read above became -1, so such a forum opens and saves again unchanged.
    std::string strTemplateOptions =
        FillPage("<option value='-1'{{SEL}}></option>\r\n", {{"SEL", Place::Markup, lngTemplate == -1 ? " selected" : ""}});
    state.Step([&] {
        strTemplateOptions +=
            SelectOptions(connection, "SELECT * FROM TEMPLATE ORDER BY TITLE", "ID_TEMPLATE", "TITLE", lngTemplate);
    });

    // Builds the left cell of a form row. Both the alignment and the label text go in as markup,
    // without encoding, so align must be a plain HTML keyword: "middle" beside one-line fields,
    // "top" beside the tall room list.
    auto caption = [&](const char* label, const char* align) {
        return FillPage(
            "<td align=right valign={{ALIGN}} bgcolor='{{BG}}'><font color='{{FG}}' size=1 face=helv,helvetica>{{TEXT}} : </font></td>\r\n",
            {{"ALIGN", Place::Markup, align},
             {"BG", Place::Attribute, Color("PROP_CAPTION_BG")},
             {"FG", Place::Attribute, Color("PROP_CAPTION")},
             {"TEXT", Place::Markup, Label(label)}});
    };

    // The script expects to run in a frame beside FPARAM, whose Info form holds the current forum
    // id; init blanks that id when it is not above 0. GetLink joins the hidden URL field and the
    // id: "/a/b" and forum 7 give "/a/b?ID_FORUM=7". openRoom must open the window POPUP before it
    // submits the ROOM form, since the form's target would otherwise open a window without the
    // size and position set here.
    Write(FillPage(R"(<HTML><HEAD><title>{{PAGETITLE}}</title>
<SCRIPT LANGUAGE='JavaScript'>
function init() {
  var info = parent.FPARAM.document.Info;
  if (!(parseInt(info.ID_FORUM.value, 10) > 0)) {
    info.ID_FORUM.value = '';
    parent.FPARAM.Affiche_Barre('VISU');
  }
  document.FORM1.TITLE.focus();
}
function GetLink() { return document.FORM1.URL.value + '?ID_FORUM=' + {{ID}}; }
function viewLink() { prompt('{{ADDRESS}}', GetLink()); }
function afficheRoom() {
  var left = Math.round(screen.width / 2 - 300), top = Math.round(screen.height / 2 - 200);
  var w = window.open('', 'POPUP', 'width=500,height=180,directories=no,menubar=no,location=no,toolbar=no,scrollbars=no,resizable=no,left=' + left + ',top=' + top);
  if (w) w.focus();
}
function openRoom(IdForum, IdRoom) {
  afficheRoom();
  document.ROOM.QUERY.value = 'FORUMADM_AFFICHEROOM';
  document.ROOM.ID_FORUM.value = IdForum;
  document.ROOM.ID_ROOM.value = IdRoom;
  document.ROOM.TYPE.value = 'MODIF';
  document.ROOM.submit();
}
</SCRIPT>
</HEAD>
<BODY bgcolor='{{BG}}' vlink='{{VLINK}}' onload='init();'>
<form name='FORM1' method='POST' action='{{SCRIPT}}?QUERY=FORUMADM_SAVEFORUM'>
<table width=560 border=0 cellpadding=2 cellspacing=4 bgcolor='{{BG}}'>
<input type='hidden' name='ID_FORUM' value='{{ID}}'>
<input type='hidden' name='TRI' value=''>
<input type='hidden' name='SENSTRI' value=''>
<input type='hidden' name='URLMANAGE' value='{{URLMANAGE}}'>
)",
                   {{"PAGETITLE", Place::Markup, Label("502")},
                    {"ID", Place::Markup, strForum},
                    {"ADDRESS", Place::Markup, Label("110")},
                    {"BG", Place::Attribute, Color("PROP_BG")},
                    {"VLINK", Place::Attribute, Color("PROP_LINK_FONT")},
                    {"SCRIPT", Place::Attribute, strScript},
                    {"URLMANAGE", Place::Attribute, m_strAdminTemplatePath}}));
    // The maxlength binds only the browser; SaveForumProperties measures the title against its
    // column again.
    Write("<tr>\r\n" + caption("100", "middle") +
          FillPage("<td><input type='text' name='TITLE' size=55 maxlength=250 value=\"{{TITLE}}\"></td>\r\n</tr>\r\n",
                   {{"TITLE", Place::Attribute, strTitle}}));
    // The save fails when this field is absent from the request, so the select's name must stay as
    // it is.
    Write("<tr>\r\n" + caption("101", "middle") +
          FillPage("<td><select name='ID_FORUM_STATUS'>\r\n{{OPTIONS}}</select></td>\r\n</tr>\r\n",
                   {{"OPTIONS", Place::Markup, strStatusOptions}}));

    // The address goes with the template the forum names, even a deleted one.
    const std::string strPath = GetTemplatePathById(lngTemplate);
    std::string strAddressLink;
    // Both 0 and -1 mean that no template is named, so there is no address to show.
    if (lngTemplate > 0) {
        strAddressLink = FillPage(
            "&nbsp;<a href='javascript:viewLink();'><font color='{{FG}}' size=1 face=helv,helvetica>{{ADDRESS}}</font></a>",
            {{"FG", Place::Attribute, Color("CAPTION_FONT")}, {"ADDRESS", Place::Markup, Label("110")}});
    }
    // URL is there for the page's own script, which reads it in GetLink. The save does not read
    // it, and RedirectPreview looks the path up again by forum id.
    Write("<tr>\r\n" + caption("102", "middle") +
          FillPage("<td bgcolor='{{BG}}'><select name='ID_TEMPLATE'>\r\n{{OPTIONS}}</select>\r\n"
                   "<input type='hidden' name='URL' value='{{URL}}'>{{LINK}}</td>\r\n</tr>\r\n",
                   {{"BG", Place::Attribute, Color("PROP_BG")},
                    {"OPTIONS", Place::Markup, strTemplateOptions},
                    {"URL", Place::Attribute, strPath},
                    {"LINK", Place::Markup, strAddressLink}}));
    Write("<tr>\r\n" + caption("111", "middle") +
          FillPage("<td><input type='text' name='MODERATOR' size=55 maxlength=250 value=\"{{MODERATOR}}\"></td>\r\n</tr>\r\n",
                   {{"MODERATOR", Place::Attribute, strModerator}}));

    // The rooms, with the default room's button checked.
    std::string strRooms;
    int32_t lngRooms = 0;
    state.Step([&] {
        data::Recordset rs;
        // The inner joins list only rooms tied to this forum that have a known type; a forum not
        // yet created gets none. ID_ROOM as second sort key keeps rooms of equal title in a steady
        // order.
        rs.Open("SELECT ROOM.TITLE AS ROOMTITLE, ROOM.ID_ROOM AS ROOMID_ROOM, ROOM.ID_TYPE_ROOM,"
                " TYPE_ROOM.DESCRIPTION AS TROOMDESCRIPTION FROM ROOM, TYPE_ROOM, FORUM_ROOM"
                " WHERE FORUM_ROOM.ID_FORUM = " + strForum +
                    " AND ROOM.ID_ROOM = FORUM_ROOM.ID_ROOM AND ROOM.ID_TYPE_ROOM = TYPE_ROOM.ID_TYPE_ROOM"
                    " ORDER BY ROOM.TITLE, ROOM.ID_ROOM",
                connection, data::CursorType::Static);
        for (; !rs.EOF_(); rs.MoveNext()) {
            const int32_t lngRoom = rs["ROOMID_ROOM"].ToInt32();
            // Compared as text: a stored default of 12 gives "12" and checks the button of room
            // 12. With a Null or Empty default no button is checked.
            const bool blnDefault = !defaultRoom.IsNull() && !defaultRoom.IsEmpty() && defaultRoom.ToString() == std::to_string(lngRoom);
            // The radio button RD is only for show: its click copies the room id into the hidden
            // DEFAULT_ROOM, which is the field the save reads. The ids are numbers and go in as
            // markup, while the room title and type description are stored text and are encoded.
            strRooms += FillPage(
                R"(<tr bgcolor='{{LIST_BG}}'><td width=60 align=right><input type='radio' name='RD' value='{{ROOM}}'{{CHECKED}} onclick="document.FORM1.DEFAULT_ROOM.value='{{ROOM}}';"></td>
<td width=210><font color='{{FG}}' size=1 face=helv,helvetica>&nbsp;<a href="javascript:openRoom({{FORUM}},{{ROOM}});">{{TITLE}}</a></font></td>
<td width=110><font color='{{FG}}' size=1 face=helv,helvetica>{{TYPE}}</font></td></tr>
)",
                {{"LIST_BG", Place::Attribute, Color("LIST_BG")},
                 {"ROOM", Place::Markup, std::to_string(lngRoom)},
                 {"CHECKED", Place::Markup, blnDefault ? " checked" : ""},
                 {"FG", Place::Attribute, Color("CAPTION_FONT")},
                 {"FORUM", Place::Markup, strForum},
                 {"TITLE", Place::Text, TextOrEmpty(rs["ROOMTITLE"])},
                 {"TYPE", Place::Text, TextOrEmpty(rs["TROOMDESCRIPTION"])}});
            ++lngRooms;
        }
        rs.Close();
    });
    // The last query is done; what follows works from the strings gathered above.
    connection->Close();

    std::string strRoomCell;
    if (lngRooms > 0) {
        // DEFAULT_ROOM starts with the stored default, so a form sent without touching the buttons
        // names the same room again. The save accepts that value even if the room is no longer
        // tied to the forum.
        strRoomCell = FillPage(R"(<input type='hidden' name='DEFAULT_ROOM' value='{{DEFAULT}}'>
<table border=0 cellpadding=0 cellspacing=1 bgcolor='{{TABLE_BG}}'><tr><td>
<table border=0 cellpadding=1 cellspacing=0 bgcolor='{{LIST_BG}}'>
<tr><td width=60 align=right bgcolor='{{TABLE_BG}}'><font color='{{TABLE_FG}}' size=1 face=helv,helvetica>{{H1}}</font></td>
<td width=210 bgcolor='{{TABLE_BG}}'><font color='{{TABLE_FG}}' size=1 face=helv,helvetica>{{H2}}</font></td>
<td width=110 bgcolor='{{TABLE_BG}}'><font color='{{TABLE_FG}}' size=1 face=helv,helvetica>{{H3}}</font></td></tr>
{{ROOMS}}</table>
</td></tr></table>
)",
                               {{"DEFAULT", Place::Attribute, TextOrEmpty(defaultRoom)},
                                {"TABLE_BG", Place::Attribute, Color("PROP_TABLE_BG")},
                                {"LIST_BG", Place::Attribute, Color("LIST_BG")},
                                {"TABLE_FG", Place::Attribute, Color("PROP_TABLE")},
                                {"H1", Place::Markup, Label("107")},
                                {"H2", Place::Markup, Label("108")},
                                {"H3", Place::Markup, Label("109")},
                                {"ROOMS", Place::Markup, strRooms}});
    } else {
        // Without rooms the field posts -1. For an existing forum the save then leaves
        // DEFAULT_ROOM alone; for a new one -1 is the only value it accepts, because it makes the
        // first room itself.
        strRoomCell = FillPage("<input type='hidden' name='DEFAULT_ROOM' value='-1'><font color='{{FG}}'>&nbsp;</font>\r\n",
                               {{"FG", Place::Attribute, Color("PROP_FONT")}});
    }
    Write("<tr>\r\n" + caption("103", "top") +
          FillPage("<td bgcolor='{{BG}}'>{{CELL}}</td>\r\n</tr>\r\n",
                   {{"BG", Place::Attribute, Color("PROP_BG")}, {"CELL", Place::Markup, strRoomCell}}));
    // A second form, placed after FORM1 because HTML forms cannot nest. Its empty fields are
    // filled by openRoom, and its target must match the window name used in afficheRoom.
    Write(FillPage(R"(</table>
</form>
<form name='ROOM' method='POST' action='{{SCRIPT}}' target='POPUP'>
<input type='hidden' name='QUERY' value=''>
<input type='hidden' name='ID_ROOM' value=''>
<input type='hidden' name='ID_FORUM' value=''>
<input type='hidden' name='TYPE' value=''>
</form>
</BODY></HTML>
)",
                   {{"SCRIPT", Place::Attribute, strScript}}));
}

}  // namespace tolva
