// ShowLink (QUERY "FORUM_LINK_DISPLAY"): the detail pane of one file-room
// entry in FBOTTOM, with the hidden download form. An entry is shown only
// inside the file room and forum the request names; one that waits for the
// moderator is shown to its own author alone.
#include <string>

#include "common/page_template.h"
#include "common/text_helpers.h"
#include "forum/discussion/message_list.h"
#include "forum/library/file_room.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

// Opens the pane and leaves BODY open, so every path that writes this head must add the closing
// tags itself. fdownload() submits the form named FDOWNLOAD, which ShowLink writes only for an
// entry it shows; the two names must stay the same.
const char* const kPaneHead = R"HTML(<HTML>
<HEAD>
<STYLE>
A {text-decoration:none}
</STYLE>
<SCRIPT>
function fdownload() {document.FDOWNLOAD.submit();}
</SCRIPT>
</HEAD>
<BODY bgcolor='{{BG}}'>
)HTML";

// One field: a caption cell and its value cell.
const char* const kField = R"HTML(<table border=0 cellspacing=0 cellpadding=2><tr{{ROWBG}}><td width='80' align='right' bgcolor='{{CAPTIONBG}}'><font face=helv,helvetica color='{{CAPTIONFONT}}' size='1'>{{LEAD}}{{CAPTION}} :&nbsp;</font></td><td bgcolor='{{BG}}'{{TITLE}}>{{VALUE}}</td></tr></table>)HTML";

}  // namespace

// Works in two halves: first everything is read from the database into local values and the
// connection is closed, then the page is built from those values and written once. There are three
// outcomes after the connection opens: an error page for an inactive forum, an empty pane when
// there is no entry to show, and the full pane.
void TolvaForum::ShowLink() {
    const int32_t lngIdLink = Int32OrZero(RequestField("ID_LINK"));
    const int32_t lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;

    library::FileRoomPlace place;
    try {
        place = library::ReadFileRoom(connection, lngIdForum, lngIdRoom);
    } catch (const std::exception&) {
        // A failed read is treated as a room that was not found, which ends in the empty pane and
        // not in an error page.
        place = {};
    }
    // Only a room that was found in an inactive forum gets the error. A room that was not found
    // goes on to the empty pane, and a closed forum passes, since Active() turns away
    // kInactiveForum alone.
    if (place.blnFound && !place.Active()) {
        connection->Close();
        ShowError(Label("12"));
        return;
    }

    bool blnFound = false;
    Variant fileName, fileSize, contentType, href, description, dateUpdate, firstName, lastName, email;
    // Without a found room or with an id of 0 or less no query runs, and blnFound stays false.
    if (place.blnFound && lngIdLink > 0) {
        try {
            Recordset rs;
            // The joins do the checking: the entry needs a ROOM_LINK row in this very room and a
            // USERS row for its author, or no row comes back. The room itself was matched to the
            // forum by ReadFileRoom.
            rs.Open("SELECT LINK.FILENAME, LINK.FILESIZE, LINK.FILECONTENTTYPE, LINK.HREF, LINK.DESCRIPTION,"
                    " LINK.DATE_UPDATE, LINK.ID_AUTHOR, LINK.APPROVED, USERS.FIRSTNAME, USERS.LASTNAME, USERS.EMAIL"
                    " FROM LINK, USERS, ROOM_LINK WHERE LINK.ID_LINK = " + std::to_string(lngIdLink) +
                        " AND USERS.ID_USER = LINK.ID_AUTHOR AND ROOM_LINK.ID_LINK = LINK.ID_LINK"
                        " AND ROOM_LINK.ID_ROOM = " + std::to_string(lngIdRoom),
                    connection, CursorType::Static, LockType::ReadOnly);
            if (!rs.EOF_()) {
                // The check is handed the connection, so it has to run before the Close further
                // down. The fields are copied even when the entry is hidden; blnFound alone keeps
                // them off the page.
                blnFound = !IsWaitingHiddenFrom(connection, place.Moderated(), rs["APPROVED"], rs["ID_AUTHOR"], false);
                fileName = rs["FILENAME"];
                fileSize = rs["FILESIZE"];
                contentType = rs["FILECONTENTTYPE"];
                href = rs["HREF"];
                description = rs["DESCRIPTION"];
                dateUpdate = rs["DATE_UPDATE"];
                firstName = rs["FIRSTNAME"];
                lastName = rs["LASTNAME"];
                email = rs["EMAIL"];
            }
            rs.Close();
        } catch (const std::exception&) {
            // The failure may come after blnFound was set to true and some fields were filled, so
            // it is reset to keep a half-read entry from being shown.
            blnFound = false;
        }
    }
    connection->Close();

    const std::string strBg = Color("FILE_BG");
    std::string page = FillPage(kPaneHead, {{"BG", Place::Attribute, strBg}});
    // A missing entry, a hidden one and a failed read all give this same bare pane, so the reader
    // cannot tell from it that an entry is waiting for the moderator.
    if (!blnFound) {
        page += "</BODY>\r\n</HTML>\r\n";
        Write(page);
        return;
    }

    // Builds one caption and value pair. The caption is a label key and is encoded here, but the
    // value goes in as markup, so callers must pass it already encoded. An empty rowBg or title
    // leaves out the whole attribute.
    auto field = [&](const char* caption, const std::string& value, const std::string& rowBg, bool blnLead,
                     const std::string& title) {
        return FillPage(kField, {{"ROWBG", Place::Markup, rowBg.empty() ? std::string() : " bgcolor='" + AttributeText(rowBg) + "'"},
                                 {"CAPTIONBG", Place::Attribute, Color("FILE_CAPTION_BG")},
                                 {"CAPTIONFONT", Place::Attribute, Color("FILE_CAPTION_FONT")},
                                 {"LEAD", Place::Markup, blnLead ? "&nbsp;" : ""},
                                 {"CAPTION", Place::Text, Label(caption)},
                                 {"BG", Place::Attribute, strBg},
                                 {"TITLE", Place::Markup, title.empty() ? std::string() : " title=\"" + AttributeText(title) + "\""},
                                 {"VALUE", Place::Markup, value}});
    };
    // Encodes the color only; the markup is passed through, which lets a caller nest links or text
    // it has encoded itself.
    auto font = [&](const char* colorKey, const std::string& markup) {
        return "<font face=helv,helvetica size='1' color='" + AttributeText(Color(colorKey)) + "'>" + markup + "</font>";
    };

    // Row 1: author and date.
    const std::string strName = ElementText(TextOf(firstName) + "  " + TextOf(lastName));
    // Without an email the name stands as plain text in the author color; with one it becomes a
    // mail link in the link color.
    const std::string strAuthor =
        email.IsNull() || email.IsEmpty()
            ? font("FILE_AUTHOR_FONT", strName)
            : "&nbsp;<a href='" + discussion::MailtoAttribute(TextOf(email)) + "'>" + font("FILE_LINK_FONT", strName) + "</a>";
    const std::string strDate = font("FILE_DATE_FONT", ElementText(discussion::DateTimeText(dateUpdate)));

    // Row 2: the description, shown whole.
    const std::string strDescriptionText = TextOf(description);
    // When encoding is on, it comes before the carriage returns are replaced; the other way round,
    // it would also encode what the replacement puts in.
    const std::string strDescription = font(
        "FILE_DESC_FONT", ReplaceCarriageReturns(m_blnHTMLEncode ? Server::HTMLEncode(strDescriptionText) : strDescriptionText));

    // Row 3: the stored file, by its own address when the upload tree is a
    // site folder, and by the download form for every browser but the old one.
    const std::string strFileName = TextOf(fileName);
    std::string strFile;
    // An entry without a file name, such as a web link, leaves strFile empty; its row is still
    // written, with the caption and an empty value.
    if (!TrimBlanks(strFileName).empty()) {
        // The name is cut to 75 before it is encoded, so the cut cannot fall inside an entity. The
        // address and the form below use the full name.
        const std::string strShown = ElementText(TruncateText(strFileName, 75));
        const std::string strAddress = StoredFileAddress(lngIdForum, lngIdRoom, strFileName);
        if (!strAddress.empty()) {
            strFile = "<a href='" + AttributeText(strAddress) + "' TARGET=NEW>" + font("FILE_LINK_FONT", strShown) + "</a>";
        } else {
            strFile = font("FILE_NAME_FONT", strShown);
        }
        const std::string strAgent = m_Request ? m_Request->ServerVariables("HTTP_USER_AGENT") : std::string();
        // A request without a user agent gives an empty string, which does not contain "MSIE", so
        // the download link is offered then too.
        if (strAgent.find("MSIE") == std::string::npos) {
            strFile += "<a href='javascript:fdownload();'>" + font("FILE_LINK_FONT", " [" + ElementText(Label("103")) + "]") + "</a>";
        }
    }
    const std::string strSize = font("FILE_SIZE_FONT", library::SizeText(fileSize));

    // Row 4: the web address, a link only when its scheme is harmless.
    std::string strLink;
    const std::string strHref = TextOf(href);
    if (!href.IsNull() && !href.IsEmpty()) {
        const std::string strShown = font("FILE_LINK_FONT", ElementText(strHref));
        // The scheme is tested on the address as stored. With a scheme outside the list, the
        // address is still shown, but as text without a link. Otherwise LinkAddress does the
        // percent-encoding first and AttributeText then encodes that result for the attribute.
        strLink = library::IsSafeLinkAddress(strHref)
                      ? "<a href=\"" + AttributeText(library::LinkAddress(strHref)) + "\" TARGET=NEW>" + strShown + "</a>"
                      : strShown;
    }

    // The form carries the full stored file name and content type with the room and forum ids of
    // the request, and it is written even when the entry has no file. The table opened here holds
    // the four rows below and is closed at the end of the page.
    page += FillPage(R"HTML(<table width='100%' bgcolor='{{BG}}' border=0 cellspacing=6 cellpadding=0>
<form name=FDOWNLOAD method=POST action='{{ACTION}}'>
<input type=hidden name=CONTENTTYPE value='{{CONTENTTYPE}}'>
<input type=hidden name=FILENAME value='{{FILENAME}}'>
<input type=hidden name=ID_ROOM value='{{ROOM}}'>
<input type=hidden name=ID_FORUM value='{{FORUM}}'>
</form>
)HTML",
                     {{"BG", Place::Attribute, strBg},
                      {"ACTION", Place::Attribute, ScriptName() + "?QUERY=FORUM_DOWNLOAD"},
                      {"CONTENTTYPE", Place::Attribute, TextOf(contentType)},
                      {"FILENAME", Place::Attribute, strFileName},
                      {"ROOM", Place::Attribute, std::to_string(lngIdRoom)},
                      {"FORUM", Place::Attribute, std::to_string(lngIdForum)}});
    // The tag is left open on purpose: each use adds its own width or colspan and the closing
    // bracket. Rows 1 and 3 have two cells, so rows 2 and 4 must span both.
    const std::string strCell = "<td align='left' bgcolor='" + AttributeText(strBg) + "'";
    page += "<tr>" + strCell + " width='60%'>" + field("400", strAuthor, {}, true, {}) + "</td>" + strCell +
            " width='20%'>" + field("401", strDate, {}, true, {}) + "</td></tr>\r\n";
    page += "<tr>" + strCell + " colspan=2>" + field("402", strDescription, Color("FILE_DESC_BG"), true, {}) +
            "</td></tr>\r\n";
    // Label 102 becomes the title of the file's value cell. The size beside it is empty when
    // SizeText finds no size, and its caption takes no leading space.
    page += "<tr>" + strCell + " width='60%'>" + field("403", strFile, Color("FILE_NAME_BG"), true, Label("102")) +
            "</td>" + strCell + " width='20%'>" + field("404", strSize, {}, false, {}) + "</td></tr>\r\n";
    page += "<tr>" + strCell + " colspan=2>" + field("405", strLink, Color("FILE_NAME_BG"), true, {}) + "</td></tr>\r\n";
    page += "</table>\r\n</BODY>\r\n</HTML>\r\n";
    Write(page);
}

}  // namespace tolva
