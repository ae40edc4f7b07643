// The mail step of a post: in a moderated forum the moderator is asked to
// approve the new message; otherwise the author of the message replied to is
// told, when that message asked for it. The outcome is an alert script.
#include "common/text_helpers.h"
#include "forum/mail/person_fields.h"
#include "forum/mail/tolva_mail.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

using data::ConnectionPtr;

}  // namespace

// Decides which single mail, if any, follows a new post, sends it and reports to the browser
// through an alert script. A moderator address on the post wins: the approval request goes out and
// the reply notification is not considered. Without one, a notification needs the setting switched
// on, a parent id other than 0 and a yes from IsNotificationOn for that parent. Both senders fill
// the same m_objMAIL field by field before SendMail, and both return without any output when there
// is no mail object.
void TolvaForum::SendPostMail(const ConnectionPtr& connection, const PostedMessage& post) {
    if (!post.strModerator.empty()) {
        SendModerationRequest(connection, post);
    } else if (m_blnEnableReplyNotification && post.lngIdParent != 0) {
        // This check takes the connection, so it comes after the two tests that need only values
        // in memory; a post that starts a thread (parent 0) never reaches it.
        if (IsNotificationOn(connection, post.lngIdParent)) SendReplyNotification(connection, post);
    }
}

void TolvaForum::SendModerationRequest(const ConnectionPtr& connection, const PostedMessage& post) {
    if (!m_objMAIL) return;
    TolvaMail& mail = *m_objMAIL;
    mail.ServerAddress(m_strMailServerAddress);
    mail.ReplyTimeout(m_intMailServerTimeOut);

    // A failed lookup must not stop the request: poster then stays null, the two From calls are
    // skipped and the mail is still attempted.
    std::shared_ptr<Dictionary> poster;
    try {
        poster = GetAuthorFields(connection, "MSG", post.lngIdMessage);
    } catch (const std::exception&) {
    }
    if (poster) {
        mail.FromAddress(FieldText(poster, "EMAIL"));
        mail.FromName(PersonName(poster));
    }
    mail.ToAddress(post.strModerator);
    mail.ToName(Label("415"));
    mail.SubjectText(GetForumTitle(post.lngIdForum) + ": " + Label("418"));

    // The mail is read outside the site, so both links need the full address in front. For message
    // 42 the first ends in "?TYPE=MSG&ID=42"; the bare "&" suits the text body, and the HTML body
    // encodes it where the link is written.
    const std::string strSite = PublicAddress(post.strScheme);
    const std::string strModerateAddress = strSite + m_strModeratePath + "?TYPE=MSG&ID=" + std::to_string(post.lngIdMessage);
    const std::string strForumAddress = strSite + GetTemplatePath(post.lngIdForum) + "?ID_FORUM=" +
                                        std::to_string(post.lngIdForum);

    if (!IsOnText(m_strModerateMailHtml)) {
        std::string body = Label("406") + " : " + post.strSubject + "\r\n\r\n" + post.strBody + "\r\n\r\n";
        // For a reply, the message it answers is quoted as well. One try covers both lookups, so
        // when the author's throws the parent's is not attempted; the quoted block is added either
        // way.
        if (post.lngIdParent > 0) {
            std::shared_ptr<Dictionary> parentAuthor;
            std::shared_ptr<Dictionary> parent;
            try {
                parentAuthor = GetAuthorFields(connection, "MSG", post.lngIdParent);
                parent = GetMessageFields(connection, post.lngIdParent);
            } catch (const std::exception&) {
            }
            body += "\r\n\r\n" + PersonName(parentAuthor) + " <" + FieldText(parentAuthor, "EMAIL") + ">\r\n" +
                    Label("406") + " : " + FieldText(parent, "SUBJECT") + "\r\n" + FieldText(parent, "BODY") +
                    "\r\n\r\n";
        }
        body += "\r\n" + Label("416") + "\r\n" + strModerateAddress + "\r\n\r\n" + Label("417") + "\r\n" +
                strForumAddress;
        mail.BodyText(body);
    } else {
        // A colour of the page, quoted and encoded for the attribute it fills.
        const auto MailColor = [this](const char* key) { return "'" + AttributeText(Color(key)) + "'"; };
        // One caption cell, 80 pixels wide. The blank cell in front of the body further down
        // repeats that width to line the body up, so change the two together.
        auto caption = [&](const char* id) {
            return "<td width='80' align='right' bgcolor=" + MailColor("MESSAGE_CAPTION_BG") +
                   "><font face=helv,helvetica size='1' color=" + MailColor("MESSAGE_CAPTION_FONT") + ">&nbsp;" +
                   TextLabel(id) + " :&nbsp;</font></td>";
        };
        // Subject and body follow the encoding setting: with it off, markup typed by the poster
        // goes into the mail as markup. The author's name, the address and the file name are
        // encoded in either case.
        auto shown = [&](const std::string& text) { return m_blnHTMLEncode ? Server::HTMLEncode(text) : text; };
        const std::string strBg = MailColor("MESSAGE_BG");
        std::string html = "<HTML><BODY><table width='100%' bgcolor=" + MailColor("FILE_BG") +
                           " border=0 cellspacing=6 cellpadding=0>";
        const std::string strEmail = FieldText(poster, "EMAIL");
        const std::string strName = Server::HTMLEncode(PersonName(poster));
        html += "<tr><td width='60%' bgcolor=" + strBg + "><table border=0 cellspacing=0 cellpadding=2><tr>" +
                caption("400") + "<td bgcolor=" + strBg + ">";
        // Without an address a link would lead nowhere, so the name is plain text in the author
        // colour.
        if (!strEmail.empty()) {
            html += "<a href='mailto:" + Server::HTMLEncode(strEmail) + "'><font face=helv,helvetica size='1' color=" +
                    MailColor("MESSAGE_LINK_FONT") + ">" + strName + "</font></a>";
        } else {
            html += "<font face=helv,helvetica size='1' color=" + MailColor("MESSAGE_AUTHOR_FONT") + ">" + strName + "</font>";
        }
        html += "</td></tr></table></td></tr>";
        // This cell receives the attachment table when attachments are enabled and the subject
        // table when they are not.
        html += "<tr><td bgcolor=" + strBg + ">";
        if (IsOnText(m_strEnableAttachment)) {
            html += "<table border=0 cellspacing=0 cellpadding=2><tr>" + caption("409") + "<td bgcolor=" + strBg + ">";
            if (!TrimBlanks(post.strFileName).empty()) {
                // The name is cut before it is encoded, so the cut cannot fall inside an entity.
                // The link below still uses the full name.
                const std::string strShown = Server::HTMLEncode(TruncateText(post.strFileName, 75));
                // Only a path with a "/" is treated as a web path that can be linked; otherwise
                // the name alone is shown. With path "/up", forum 3, room 7 and file "a.txt", the
                // text handed to the URL encoder is "/up/Forum3/Room7/a.txt".
                if (m_strUploadPath.find('/') != std::string::npos) {
                    const std::string strAddress =
                        strSite + Server::URLPathEncode(m_strUploadPath + "/Forum" + std::to_string(post.lngIdForum) +
                                                        "/Room" + std::to_string(post.lngIdRoom) + "/" +
                                                        post.strFileName);
                    html += "<a href='" + Server::HTMLEncode(strAddress) +
                            "' TARGET=NEW><font face=helv,helvetica size='1' color=" + MailColor("MESSAGE_LINK_FONT") +
                            ">" + strShown + "</font></a>";
                } else {
                    html += "<font face=helv,helvetica size='1' color=" + MailColor("MESSAGE_ATTACH_FONT") + ">" +
                            strShown + "</font>";
                }
            }
            // Ends the attachment row and opens a fresh cell, so the subject table that follows
            // fits with or without attachments.
            html += "</td></tr></table></td></tr><tr><td bgcolor=" + strBg + ">";
        }
        html += "<table border=0 cellspacing=0 cellpadding=2><tr bgcolor=" + MailColor("MESSAGE_SUBJECT_BG") + ">" +
                caption("406") + "<td bgcolor=" + strBg + "><font face=helv,helvetica size='1' color=" +
                MailColor("MESSAGE_SUBJECT_FONT") + ">" + shown(post.strSubject) + "</font></td></tr></table></td></tr>";
        // Line breaks are replaced after the encoding step, because any markup put in for them
        // would otherwise be encoded too and show up as text.
        html += "<tr><td colspan=2 bgcolor=" + strBg + "><table border=0 cellspacing=0 cellpadding=2><tr bgcolor=" +
                MailColor("MESSAGE_BODY_BG") + "><td width='80' bgcolor=" + strBg +
                "><font face=helv,helvetica size='1' color=" + MailColor("MESSAGE_CAPTION_FONT") +
                ">&nbsp;</font></td><td bgcolor=" + MailColor("MESSAGE_BODY_BG") +
                "><font face=helv,helvetica size='1' color=" + MailColor("MESSAGE_BODY_FONT") + ">" +
                ReplaceCarriageReturns(shown(post.strBody)) + "</font></td></tr></table></td></tr></table>";
        html += "<font face=helv,helvetica size='1'><a href=\"" + Server::HTMLEncode(strModerateAddress) + "\">" +
                TextLabel("421") + "</a><br><br><a href=\"" + Server::HTMLEncode(strForumAddress) + "\">" + TextLabel("422") +
                "</a>\r\n</font></BODY></HTML>\r\n";
        // Only this branch sets a body type. Quoted-printable is applied last, over the finished
        // page, since it rewrites each "=" as "=3D" and the attributes are full of them.
        mail.BodyType("text/html");
        mail.BodyText(EncodeQuotedPrintable(html));
    }

    const SendStatus status = mail.SendMail();
    if (status != SendStatusSent) {
        // The alert reads as the status number, a dash, the label and the moderator's address. The
        // address lands inside a script string in apostrophes, hence its own encoding.
        Write("<script>alert('" + std::to_string(static_cast<int>(status)) + "-" + ScriptLabel("21") +
              ScriptStringText(post.strModerator) + "');</script>");
    } else {
        Write("<script>alert('" + ScriptLabel("420") + "');</script>");
    }
}

void TolvaForum::SendReplyNotification(const ConnectionPtr& connection, const PostedMessage& post) {
    if (!m_objMAIL) return;
    TolvaMail& mail = *m_objMAIL;
    mail.ServerAddress(m_strMailServerAddress);
    mail.ReplyTimeout(m_intMailServerTimeOut);
    std::shared_ptr<Dictionary> poster;
    std::shared_ptr<Dictionary> parentAuthor;
    // Sender and recipient are looked up in separate try blocks, so a failure with one does not
    // keep the other from being read.
    try {
        poster = GetAuthorFields(connection, "MSG", post.lngIdMessage);
    } catch (const std::exception&) {
    }
    try {
        parentAuthor = GetAuthorFields(connection, "MSG", post.lngIdParent);
    } catch (const std::exception&) {
    }
    mail.FromAddress(FieldText(poster, "EMAIL"));
    mail.FromName(PersonName(poster));
    mail.ToAddress(FieldText(parentAuthor, "EMAIL"));
    mail.ToName(PersonName(parentAuthor));
    // A configured subject and a configured body each replace the post's own independently: with
    // only the subject set, the mail carries that subject above the text of the new message.
    mail.SubjectText(m_strReplyNotificationSubject.empty() ? post.strSubject : m_strReplyNotificationSubject);
    mail.BodyText(m_strReplyNotificationBody.empty() ? post.strBody : m_strReplyNotificationBody);
    const SendStatus status = mail.SendMail();
    // Only a failure adds an alert here; a notification that was sent leaves the page as it is,
    // unlike the moderation request, which confirms success.
    if (status != SendStatusSent) {
        Write("<script>alert('" + std::to_string(static_cast<int>(status)) + "-" + ScriptLabel("21") +
              ScriptStringText(PersonName(parentAuthor)) + ScriptLabel("22") + "');</script>");
    }
}

}  // namespace tolva
