// SendLinkModerationMail: in a moderated forum the moderator is asked to
// approve a new file-room entry, in plain text or HTML as ModerateMailHtml
// says; the answer page then tells the poster whether the mail went out.
#include <string>

#include "common/page_template.h"
#include "common/text_helpers.h"
#include "forum/library/file_room.h"
#include "forum/mail/person_fields.h"
#include "forum/mail/quoted_printable.h"
#include "forum/mail/tolva_mail.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

// One block of the HTML mail: a caption cell and its value, in an inner table.
const char* const kBlock = R"HTML(<td align='left' bgcolor='{{BG}}'{{WIDTH}}><table border=0 cellspacing=0 cellpadding=2><tr{{ROWBG}}><td width=80 align='right' bgcolor='{{CAPTIONBG}}'><font face='helv,helvetica' size=1 color='{{CAPTIONFONT}}'>{{LEAD}}{{CAPTION}} :&nbsp;</font></td><td align='left' bgcolor='{{BG}}'><font face='helv,helvetica' size=1 color='{{VALUEFONT}}'>{{VALUE}}</font></td></tr></table></td>)HTML";

}  // namespace

// The shared mail object gets its sender, recipient and subject first, then one of two bodies, and
// is sent at the end. An empty strFileName means that the entry has no stored file. strModerator
// serves both as the recipient's address and as the name shown when sending fails. Nothing is
// returned, so the outcome reaches only the page, as an alert.
void TolvaForum::SendLinkModerationMail(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom,
                                        int32_t lngIdLink, const std::string& strDescription,
                                        const std::string& strFileName, int32_t lngFileSize, const std::string& strLink,
                                        const std::string& strModerator) {
    // Without a mail object the method ends silently: no mail goes out and the poster sees no
    // alert either.
    if (!m_objMAIL) return;
    std::shared_ptr<Dictionary> author;
    try {
        // A failed lookup must not cost the moderator the mail. The pointer is then empty, and
        // FieldText and PersonName below are called with it as it is.
        author = GetAuthorFields(connection, "LINK", lngIdLink);
    } catch (const std::exception&) {
        author.reset();
    }
    TolvaMail& mail = *m_objMAIL;
    // NotifyOnApproval fills the same member object, so server, sender, recipient and subject are
    // set anew here and not taken over from an earlier mail.
    mail.ServerAddress(m_strMailServerAddress);
    mail.ReplyTimeout(m_intMailServerTimeOut);
    mail.FromAddress(FieldText(author, "EMAIL"));
    mail.FromName(PersonName(author));
    mail.ToAddress(strModerator);
    mail.ToName(Label("415"));
    mail.SubjectText(GetForumTitle(lngIdForum) + ": " + Label("419"));

    // The condition groups as (request present and HTTPS equal to ON), in upper or lower case. A
    // missing request or another value gives http.
    const std::string strScheme =
        m_Request && UpperAscii(m_Request->ServerVariables("HTTPS")) == "ON" ? "https://" : "http://";
    const std::string strSite = PublicAddress(strScheme);
    // The moderation page gets the entry's type and id in the query: entry 12 gives
    // "?TYPE=LINK&ID=12". Moderate compares the type with "MSG" alone and handles other values as
    // file-room entries.
    const std::string strModerateAddress = strSite + m_strModeratePath + "?TYPE=LINK&ID=" + std::to_string(lngIdLink);
    const std::string strForumAddress = strSite + GetTemplatePath(lngIdForum) + "?ID_FORUM=" + std::to_string(lngIdForum);
    const std::string strSize = library::SizeText(Variant(lngFileSize));
    const bool blnFile = !strFileName.empty();
    // An upload path with a slash is taken as one below the site, so the file can be given as a
    // full address. Without a slash only its name is shown.
    const bool blnSitePath = m_strUploadPath.find('/') != std::string::npos;
    // For forum 2, room 3 and "a.txt" this ends in "/Forum2/Room3/a.txt", the layout that
    // ReadStoredFileAddress takes apart again. Change both together, or the mailed links answer
    // 404. The string is built for a link entry too, but used only when blnFile holds.
    const std::string strFilePath = m_strUploadPath + "/Forum" + std::to_string(lngIdForum) + "/Room" +
                                    std::to_string(lngIdRoom) + "/" + strFileName;

    if (!IsOnText(m_strModerateMailHtml)) {
        std::string body = Label("402") + " : " + strDescription + "\r\n";
        if (blnFile) {
            body += Label("403") + " : " + strFileName + " (" + Label("404") + " : " + strSize + ")\r\n";
            // The public address whole, as the moderation link below has it: a
            // bare host name loses the port and the scheme, and the file.
            body += (blnSitePath ? strSite + Server::URLPathEncode(strFilePath) : Server::URLPathEncode(strFileName)) +
                    "\r\n";
        } else {
            // The plain text names either the file or the link, while the HTML form below has a
            // row for each.
            body += Label("405") + " : " + strLink + "\r\n\r\n";
        }
        body += "\r\n\r\n" + Label("416") + "\r\n" + strModerateAddress + "\r\n\r\n" + Label("417") + "\r\n" +
                strForumAddress;
        mail.BodyType("text/plain");
        mail.BodyText(body);
    } else {
        const std::string strBg = Color("FILE_BG");
        // Builds one caption and value pair from kBlock. An empty rowBg or a null width drops that
        // attribute altogether. The value is placed as markup because cells may hold anchors and
        // font tags, so plain text such as a name has to pass through ElementText before it gets
        // here.
        auto block = [&](const char* caption, bool blnLead, const std::string& rowBg, const char* width,
                         const char* valueFont, const std::string& value) {
            return FillPage(kBlock, {{"BG", Place::Attribute, strBg},
                                     {"WIDTH", Place::Markup, width ? std::string(" width='") + width + "'" : ""},
                                     {"ROWBG", Place::Markup, rowBg.empty() ? "" : " bgcolor='" + AttributeText(rowBg) + "'"},
                                     {"CAPTIONBG", Place::Attribute, Color("FILE_CAPTION_BG")},
                                     {"CAPTIONFONT", Place::Attribute, Color("FILE_CAPTION_FONT")},
                                     {"LEAD", Place::Markup, blnLead ? "&nbsp;" : ""},
                                     {"CAPTION", Place::Text, Label(caption)},
                                     {"VALUEFONT", Place::Attribute, Color(valueFont)},
                                     {"VALUE", Place::Markup, value}});
        };
        // The author's name is always text, whatever HTMLEncode says.
        const std::string strName = ElementText(PersonName(author));
        const std::string strEmail = FieldText(author, "EMAIL");
        // With an address the name becomes a mailto link in the link colour; without one it is
        // only coloured text, so no empty mailto is written.
        const std::string strAuthor =
            strEmail.empty() ? FillPage("<font color='{{F}}'>{{N}}</font>", {{"F", Place::Attribute, Color("FILE_AUTHOR_FONT")},
                                                                          {"N", Place::Markup, strName}})
                             : FillPage("&nbsp;<a href='mailto:{{A}}'><font color='{{F}}'>{{N}}</font></a>",
                                        {{"A", Place::Attribute, strEmail},
                                         {"F", Place::Attribute, Color("FILE_LINK_FONT")},
                                         {"N", Place::Markup, strName}});
        // Encoding comes first: the other way round, markup put in for the line breaks would
        // itself be encoded and show up as text.
        const std::string strShownDescription =
            ReplaceCarriageReturns(m_blnHTMLEncode ? Server::HTMLEncode(strDescription) : strDescription) + "\r\n";
        std::string strFileCell;
        if (blnFile) {
            // The name is cut to 75 before it is escaped, so the cut cannot fall inside an entity.
            // Only the shown name is shortened; the address below keeps the whole one.
            const std::string strShownName = ElementText(TruncateText(strFileName, 75));
            strFileCell = blnSitePath
                              ? FillPage("<a href=\"{{A}}\" TARGET=NEW><font color='{{F}}'>{{N}}</font></a>",
                                         {{"A", Place::Attribute, strSite + Server::URLPathEncode(strFilePath)},
                                          {"F", Place::Attribute, Color("FILE_LINK_FONT")},
                                          {"N", Place::Markup, strShownName}})
                              : FillPage("<font color='{{F}}'>{{N}}</font>",
                                         {{"F", Place::Attribute, Color("FILE_NAME_FONT")}, {"N", Place::Markup, strShownName}});
        }
        std::string strLinkCell;
        if (!strLink.empty()) {
            const std::string strShownLink = ElementText(strLink);
            // An address that fails the check is still shown to the moderator, but as escaped text
            // without an anchor.
            strLinkCell = library::IsSafeLinkAddress(strLink)
                              ? FillPage("<a href=\"{{A}}\" TARGET=NEW>{{N}}</a>",
                                         {{"A", Place::Attribute, library::LinkAddress(strLink)}, {"N", Place::Markup, strShownLink}})
                              : strShownLink;
        }
        std::string html = FillPage("<HTML><BODY><table width='100%' bgcolor='{{BG}}' border=0 cellspacing=6 cellpadding=0>",
                                    {{"BG", Place::Attribute, strBg}});
        html += "<tr>" + block("400", true, Color("FILE_DESC_BG"), "60%", "FILE_DESC_FONT", strAuthor) + "</tr>";
        html += "<tr>" + block("402", true, Color("FILE_DESC_BG"), "60%", "FILE_DESC_FONT", strShownDescription) + "</tr>";
        // The file and link rows are written for every entry, with an empty cell where there is no
        // file or no link, so the table keeps its shape.
        html += "<tr>" + block("403", true, Color("FILE_NAME_BG"), "60%", "FILE_LINK_FONT", strFileCell) +
                block("404", false, std::string(), "20%", "FILE_SIZE_FONT", strSize) + "</tr>";
        html += "<tr>" + block("405", true, Color("FILE_NAME_BG"), nullptr, "FILE_LINK_FONT", strLinkCell) + "</tr>";
        html += "</table>";
        html += FillPage("<font face='helv,helvetica' size=1><a href=\"{{M}}\">{{L421}}</a><br><br><a href=\"{{F}}\">{{L422}}</a>\r\n</font>",
                         {{"M", Place::Attribute, strModerateAddress},
                          {"L421", Place::Text, Label("421")},
                          {"F", Place::Attribute, strForumAddress},
                          {"L422", Place::Text, Label("422")}});
        html += "</BODY></HTML>\r\n";
        mail.BodyType("text/html");
        // This has to be the last step on the page. Quoted-printable writes "=" as "=3D", so it
        // must cover the finished HTML with all its attributes, and only once.
        mail.BodyText(EncodeQuotedPrintable(html));
    }

    const SendStatus status = mail.SendMail();
    if (status == SendStatusSent) {
        Write("<script>alert('" + ScriptLabel("420") + "');</script>");
    } else {
        // The number in front is the SendStatus value. The moderator's address stands inside a
        // quoted script string, hence ScriptStringText and not HTML escaping.
        Write("<script>alert('" + std::to_string(static_cast<int>(status)) + "-" + ScriptLabel("21") +
              ScriptStringText(strModerator) + "');</script>");
    }
}

}  // namespace tolva
