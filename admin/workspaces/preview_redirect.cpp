// Preview and Manage: a page that sends the window "123456789" to the
// forum's own page or to the page that manages one forum. The address is
// made here from what the server holds (the forum's template path, or the
// AdminTemplatePath setting) and the forum's id: a posted address is never
// followed, and one that would leave this site is refused.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"
#include "platform/automation/ascii_text.h"

namespace tolva {

namespace {

// The host and port part of an absolute address, lower-cased; empty when
// the scheme is neither http nor https.
std::string AuthorityOf(const std::string& strAddress) {
    const std::string strLower = ToLowerAscii(strAddress);
    size_t start = 0;
    if (strLower.rfind("http://", 0) == 0) start = 7;
    else if (strLower.rfind("https://", 0) == 0) start = 8;
    else return {};
    const size_t end = strLower.find_first_of("/?#\\", start);
    return strLower.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

void TolvaForumAdm::RedirectPreview() {
    FailureState state;
    const int32_t lngIdForum = Int32Field(state, "ID_FORUM", 0);
    const bool blnManage = RequestField("KIND") == "MANAGE";

    std::string strPath;
    bool blnHasPath = false;
    if (!state.Failed()) {
        if (blnManage) {
            strPath = m_strAdminTemplatePath;
            blnHasPath = !strPath.empty();
        } else {
            data::ConnectionPtr connection = OpenConnectionStep(state);
            state.Step([&] {
                const Variant path = connection->Scalar(
                    "SELECT TEMPLATE.PATH FROM FORUM, TEMPLATE WHERE FORUM.ID_TEMPLATE = TEMPLATE.ID_TEMPLATE"
                    " AND FORUM.ID_FORUM = " + std::to_string(lngIdForum));
                blnHasPath = !path.IsEmpty();
                if (!path.IsNull() && !path.IsEmpty()) strPath = path.ToString();
            });
            if (connection) connection->Close();
        }
    }

    std::string strAddress = strPath + "?ID_FORUM=" + std::to_string(lngIdForum);
    bool blnSafe = true;
    if (ToUpperAscii(strAddress.substr(0, 4)) == "HTTP") {
        // An absolute address only to this site's own name and port.
        const std::string strHost = ToLowerAscii(m_Request ? m_Request->ServerVariables("SERVER_NAME") : "");
        const std::string strPort = m_Request ? m_Request->ServerVariables("SERVER_PORT") : "";
        const std::string strAuthority = AuthorityOf(strAddress);
        blnSafe = !strHost.empty() && (strAuthority == strHost || strAuthority == strHost + ":" + strPort);
    } else {
        if (strAddress.empty() || strAddress[0] != '/') strAddress = "/" + strAddress;
        blnSafe = strAddress.rfind("//", 0) != 0 && strAddress.rfind("/\\", 0) != 0;
    }
    if (state.Failed() || !blnHasPath || !blnSafe) {
        std::string strText = Label("1015");
        for (size_t at = strText.find("\\'"); at != std::string::npos; at = strText.find("\\'", at)) strText.erase(at, 1);
        ShowError(EncodeFor(Place::Text, strText));
        return;
    }
    Write(FillPage("<HTML><META HTTP-EQUIV='REFRESH' CONTENT='0;URL={{URL}}'><BODY BGCOLOR='#FFFFFF'></BODY></HTML>",
                   {{"URL", Place::Attribute, strAddress}}));
}

}  // namespace tolva
