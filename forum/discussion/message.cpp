// ShowMessage: the reading pane of a discussion room. A message is shown
// only inside the room and forum the request names; in a moderated forum a
// message that waits for the moderator is shown to its own author alone.
#include "common/text_helpers.h"
#include "forum/discussion/message_list.h"
#include "forum/shell/access_mask.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

}  // namespace

// Joins on both ids, so a room of another forum yields no row and the caller gets a default
// RoomOfForum with blnInForum unset. Nothing is caught here: a failing query reaches the caller,
// and ShowMessage turns it into an empty pane.
TolvaForum::RoomOfForum TolvaForum::ReadRoomOfForum(const ConnectionPtr& connection, int32_t lngIdForum,
                                                    int32_t lngIdRoom) {
    RoomOfForum place;
    Recordset rs;
    rs.Open("SELECT FORUM.ID_FORUM_STATUS, FORUM.MODERATOR FROM FORUM_ROOM, FORUM WHERE FORUM_ROOM.ID_ROOM = " +
                std::to_string(lngIdRoom) + " AND FORUM.ID_FORUM = FORUM_ROOM.ID_FORUM AND FORUM.ID_FORUM = " +
                std::to_string(lngIdForum),
            connection, CursorType::Static);
    if (!rs.EOF_()) {
        place.blnInForum = true;
        const Variant status = rs["ID_FORUM_STATUS"];
        // Only status 1 closes the forum; a NULL status reads as active.
        place.blnInactive = !status.IsNull() && status.ToInt32() == 1;
        // TextOf turns a NULL moderator into empty text, so a forum without a named moderator
        // counts as unmoderated and its messages are never held back.
        place.blnModerated = !IsBlank(TextOf(rs["MODERATOR"]));
    }
    rs.Close();
    return place;
}

// Answers true when the message must be hidden. The tests that need no query come first, and the
// user is looked up only for a message that really waits. For example, with APPROVED "N" and
// author 7 in a moderated forum, user 7 gets false while user 9 and an unknown user get true.
bool TolvaForum::IsWaitingHiddenFrom(const ConnectionPtr& connection, bool blnModerated, const Variant& approved,
                                     const Variant& author, bool blnModeratorsSee) {
    if (!blnModerated) return false;
    const std::string strApproved = TextOf(approved);
    // NULL or empty APPROVED does not wait, which matches the list's condition that lets NULL
    // through.
    if (strApproved != "N" && strApproved != "n") return false;
    // The site gives its moderators the mask that may delete; an anonymous
    // visitor is a guest whatever mask the page set.
    if (blnModeratorsSee && !IsBlank(m_strUSERNAME) && ReadAccessMask(m_strAccessMask) == kDeleteMask) return false;
    // An id of -1 stands for no known user and is tested first, so it can never match an author
    // id. A message without an author stays hidden from everyone who gets this far.
    const int32_t lngUser = KnownUserId(connection);
    return lngUser == -1 || author.IsNull() || author.IsEmpty() || author.ToInt32() != lngUser;
}

// Gives the same verdict as the reading pane without loading the message. A message that does not
// exist, one placed in another room and one still waiting all come back as Missing, so the caller
// cannot tell them apart. Database errors are passed on to the caller.
TolvaForum::MessageAccess TolvaForum::CheckMessageAccess(const ConnectionPtr& connection, int32_t lngIdForum,
                                                         int32_t lngIdRoom, int32_t lngIdMessage) {
    const RoomOfForum place = ReadRoomOfForum(connection, lngIdForum, lngIdRoom);
    if (place.blnInactive) return MessageAccess::InactiveForum;
    if (!place.blnInForum) return MessageAccess::Missing;
    Recordset rs;
    rs.Open("SELECT MESSAGE.ID_AUTHOR, MESSAGE.APPROVED FROM MESSAGE, ROOM_MESSAGE WHERE MESSAGE.ID_MESSAGE = " +
                std::to_string(lngIdMessage) +
                " AND ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE AND ROOM_MESSAGE.ID_ROOM = " +
                std::to_string(lngIdRoom),
            connection, CursorType::Static);
    bool blnReadable = false;
    // The last argument, false, switches off the moderators' exception: even a user with the
    // delete mask is refused another author's waiting message here. The call must come before
    // rs.Close() because it reads the current row.
    if (!rs.EOF_()) blnReadable = !IsWaitingHiddenFrom(connection, place.blnModerated, rs["APPROVED"], rs["ID_AUTHOR"], false);
    rs.Close();
    return blnReadable ? MessageAccess::Readable : MessageAccess::Missing;
}

// Works in two phases: everything is read from the database into locals and the connection is
// closed, and only then is the page written. A query that fails can therefore not leave a
// half-written page. Each way out after the connection opens closes it first.
void TolvaForum::ShowMessage() {
    const int32_t lngIdMessage = Int32OrZero(RequestField("ID_MESSAGE"));
    const int32_t lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;

    const std::string strBg = AttributeText(Color("MESSAGE_BG"));
    // Shared by the full page and the empty one. The script function submits the FDOWNLOAD form,
    // which only the full page writes.
    const auto head = [&] {
        WriteLine("<html>");
        WriteLine("<head>");
        WriteLine("<style>A {text-decoration:none}</style>");
        WriteLine("<script>");
        WriteLine("function fdownload() {document.FDOWNLOAD.submit();}");
        WriteLine("</script>");
        WriteLine("</head>");
        WriteLine("<body bgcolor='" + strBg + "'>");
    };
    // The answer for every message that cannot be shown, whatever the cause: a blank pane in the
    // message colour, with no error text.
    const auto missing = [&] {
        head();
        WriteLine("</body>");
        WriteLine("</html>");
    };

    // The room must belong to the request's forum; its forum decides
    // status and moderation.
    RoomOfForum place;
    try {
        place = ReadRoomOfForum(connection, lngIdForum, lngIdRoom);
    } catch (const std::exception&) {
        // A failed lookup is treated like a room outside the forum: the queries below are skipped
        // and the pane stays blank.
        place = RoomOfForum();
    }
    if (place.blnInactive) {
        connection->Close();
        ShowError(Label("12"));
        return;
    }
    const bool blnRoomKnown = place.blnInForum;
    const bool blnModerated = place.blnModerated;

    std::string strFileName;
    std::string strContentType;
    bool blnFound = false;
    Variant subject, body, dateCreation, firstName, lastName, email;
    if (blnRoomKnown) {
        // The attachment has its own try block, so a failure here costs only the file row and the
        // message is still shown. This query does not check the room; its values reach the page
        // only if the next query finds the message in the room. Only the first linked file is
        // used.
        try {
            Recordset rs;
            rs.Open("SELECT LINK.FILENAME, LINK.FILECONTENTTYPE FROM MESSAGE_LINK, LINK"
                    " WHERE MESSAGE_LINK.ID_LINK = LINK.ID_LINK AND MESSAGE_LINK.ID_MESSAGE = " +
                        std::to_string(lngIdMessage),
                    connection, CursorType::Static);
            if (!rs.EOF_()) {
                strFileName = TextOf(rs["FILENAME"]);
                strContentType = TextOf(rs["FILECONTENTTYPE"]);
            }
            rs.Close();
        } catch (const std::exception&) {
        }
        try {
            Recordset rs;
            // USERS is an inner join, so a message whose author has no row there counts as not
            // found, just as the list leaves it out.
            rs.Open("SELECT MESSAGE.SUBJECT, MESSAGE.BODY, MESSAGE.DATE_CREATION, MESSAGE.ID_AUTHOR, MESSAGE.APPROVED,"
                    " USERS.FIRSTNAME, USERS.LASTNAME, USERS.EMAIL FROM MESSAGE, USERS, ROOM_MESSAGE"
                    " WHERE MESSAGE.ID_AUTHOR = USERS.ID_USER AND MESSAGE.ID_MESSAGE = " +
                        std::to_string(lngIdMessage) +
                        " AND ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE AND ROOM_MESSAGE.ID_ROOM = " +
                        std::to_string(lngIdRoom),
                    connection, CursorType::Static);
            if (!rs.EOF_()) {
                blnFound = true;
                // Only the signed-in author sees a message that waits.
                blnFound = !IsWaitingHiddenFrom(connection, blnModerated, rs["APPROVED"], rs["ID_AUTHOR"], false);
                if (blnFound) {
                    // Kept in locals because the page is written after both the recordset and the
                    // connection are closed.
                    subject = rs["SUBJECT"];
                    body = rs["BODY"];
                    dateCreation = rs["DATE_CREATION"];
                    firstName = rs["FIRSTNAME"];
                    lastName = rs["LASTNAME"];
                    email = rs["EMAIL"];
                }
            }
            rs.Close();
        } catch (const std::exception&) {
            // The error may come after blnFound was set and some fields were filled; the reset
            // keeps a partly read message off the page.
            blnFound = false;
        }
    }
    connection->Close();

    if (!blnFound) {
        missing();
        return;
    }

    head();
    const std::string strForum = std::to_string(lngIdForum);
    const std::string strRoom = std::to_string(lngIdRoom);
    // Left open inside the color attribute: each use must append a colour and then "'>" to
    // complete the tag.
    const std::string font = "<font face='helv,helvetica' size=1 color='";
    const auto caption = [&](const char* labelId) {
        return "<td width=80 align=right bgcolor='" + AttributeText(Color("MESSAGE_CAPTION_BG")) + "'>" + font +
               AttributeText(Color("MESSAGE_CAPTION_FONT")) + "'>&nbsp;" + TextLabel(labelId) + " :&nbsp;</font></td>";
    };
    // Opens a table and a row inside the current cell; innerEnd closes the row, the table and that
    // outer cell, so the two must be used as a pair. The colour is encoded here and has to be
    // passed raw; an empty one leaves the attribute out.
    const auto innerRow = [&](const std::string& rowColor) {
        return "<table border=0 cellspacing=0 cellpadding=2><tr" +
               (rowColor.empty() ? std::string() : " bgcolor='" + AttributeText(rowColor) + "'") + ">";
    };
    const std::string innerEnd = "</tr></table></td>";

    WriteLine("<table width='100%' bgcolor='" + strBg + "' border=0 cellspacing=5 cellpadding=0>");
    // Carries the file's full name and content type along with the room and forum, ready for the
    // download link in row 2.
    WriteLine("<form name=FDOWNLOAD method=POST action='" + AttributeText(ScriptName()) + "?QUERY=FORUM_DOWNLOAD'>");
    WriteLine("<input type=hidden name=CONTENTTYPE value='" + AttributeText(strContentType) + "'>");
    WriteLine("<input type=hidden name=FILENAME value='" + AttributeText(strFileName) + "'>");
    WriteLine("<input type=hidden name=ID_ROOM value='" + strRoom + "'>");
    WriteLine("<input type=hidden name=ID_FORUM value='" + strForum + "'>");
    WriteLine("</form>");

    // Row 1: author and date.
    std::string author = AttributeText(TextOf(firstName) + "  " + TextOf(lastName));
    std::string authorCell;
    if (!email.IsNull() && !email.IsEmpty()) {
        // MailtoAttribute percent-encodes and then HTML-encodes, so its result is not encoded
        // again. For example, "a b" becomes "mailto:a%20b".
        authorCell = "<a href='" + discussion::MailtoAttribute(TextOf(email)) + "'>" + font +
                     AttributeText(Color("MESSAGE_LINK_FONT")) + "'>" + author + "</font></a>";
    } else {
        authorCell = font + AttributeText(Color("MESSAGE_AUTHOR_FONT")) + "'>" + author + "</font>";
    }
    WriteLine("<tr>");
    WriteLine("<td width='60%' align=left bgcolor='" + strBg + "'>" + innerRow("") + caption("400") +
              "<td align=left bgcolor='" + strBg + "'>" + authorCell + "</td>" + innerEnd);
    WriteLine("<td width='20%' align=left bgcolor='" + strBg + "'>" + innerRow("") + caption("401") +
              "<td align=left bgcolor='" + strBg + "'>" + font + AttributeText(Color("MESSAGE_DATE_FONT")) + "'>" +
              AttributeText(discussion::DateTimeText(dateCreation)) + "</font></td>" + innerEnd);
    WriteLine("</tr>");

    // Row 2: the attachment.
    std::string attachment;
    // A name made only of spaces counts as no attachment; the row is still written, with an empty
    // cell.
    if (strFileName.find_first_not_of(' ') != std::string::npos) {
        // Only the visible text is shortened to 75; the address and the form keep the whole name.
        const std::string shown = AttributeText(TruncateText(strFileName, 75));
        const std::string address = StoredFileAddress(lngIdForum, lngIdRoom, strFileName);
        if (!address.empty()) {
            attachment = "<a href='" + AttributeText(address) + "' target='NEW'>" + font + AttributeText(Color("MESSAGE_LINK_FONT")) +
                         "'>" + shown + "</font></a>";
        } else {
            // Without an address there is nothing to link to, so the name appears as plain text.
            attachment = font + AttributeText(Color("MESSAGE_ATTACH_FONT")) + "'>" + shown + "</font>";
        }
        // The extra download link goes to browsers whose user agent lacks "MSIE", and also when
        // there is no request object; testing m_Request first keeps the null pointer from being
        // used.
        if (!m_Request || m_Request->ServerVariables("HTTP_USER_AGENT").find("MSIE") == std::string::npos) {
            attachment += "<a href='javascript:fdownload();'>" + font + AttributeText(Color("MESSAGE_LINK_FONT")) + "'> [" +
                          TextLabel("103") + "]</font></a>";
        }
    }
    const std::string subjectBg = Color("MESSAGE_SUBJECT_BG");
    WriteLine("<tr>");
    WriteLine("<td colspan=2 align=left bgcolor='" + strBg + "'>" + innerRow(subjectBg) + caption("409") +
              "<td align=left bgcolor='" + strBg + "'>" + attachment + "</td>" + innerEnd);
    WriteLine("</tr>");

    // Row 3: the subject, whole.
    const std::string strSubject = TextOf(subject);
    WriteLine("<tr>");
    WriteLine("<td colspan=2 align=left bgcolor='" + strBg + "'>" + innerRow(subjectBg) + caption("406") +
              "<td align=left bgcolor='" + strBg + "'>" + font + AttributeText(Color("MESSAGE_SUBJECT_FONT")) + "'>" +
              (m_blnHTMLEncode ? Server::HTMLEncode(strSubject) : strSubject) + "</font></td>" + innerEnd);
    WriteLine("</tr>");

    // Row 4: the body, whole, its carriage returns as line breaks.
    const std::string strBody = TextOf(body);
    // Encoding must come before the line breaks are put in, or the inserted break tags would be
    // encoded too and show up as text.
    const std::string strBodyShown = ReplaceCarriageReturns(m_blnHTMLEncode ? Server::HTMLEncode(strBody) : strBody);
    WriteLine("<tr>");
    // The empty cell is as wide as the caption cells, 80, so the body lines up under the values of
    // the rows above.
    WriteLine("<td colspan=2 valign=top align=left bgcolor='" + strBg + "'>" + innerRow(Color("MESSAGE_BODY_BG")) +
              "<td width=80 bgcolor='" + strBg + "'></td><td valign=top align=left bgcolor='" +
              AttributeText(Color("MESSAGE_BODY_BG")) + "'>" + font + AttributeText(Color("MESSAGE_BODY_FONT")) + "'>" + strBodyShown +
              "</font></td>" + innerEnd);
    WriteLine("</tr>");
    WriteLine("</table>");
    WriteLine("</body>");
    WriteLine("</html>");
}

}  // namespace tolva
