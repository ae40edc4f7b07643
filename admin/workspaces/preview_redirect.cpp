// Preview and Manage: a page that sends the window "123456789" to the
// forum's own page or to the page that manages one forum. The address is
// made here from what the server holds (the forum's template path, or the
// AdminTemplatePath setting) and the forum's id: a posted address is never
// followed, and one that would leave this site is refused by the one rule
// of every redirect (platform/web/site_redirect.h).
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"
#include "platform/automation/ascii_text.h"
#include "platform/web/site_redirect.h"

namespace tolva {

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

    // Only an http(s) address is taken as absolute; anything else is a path
    // of this site ("javascript:x" too). The address then follows the rule
    // of every redirect: this site's public scheme, host and port only, and
    // no control character or blank anywhere.
    std::string strAddress = strPath + "?ID_FORUM=" + std::to_string(lngIdForum);
    const bool blnAbsolute = TargetNamesScheme(strAddress) && ToUpperAscii(strAddress.substr(0, 4)) == "HTTP";
    if (!blnAbsolute && strAddress[0] != '/') strAddress = "/" + strAddress;
    const PublicOrigin site = m_Request ? PublicOriginOf(m_Request->ServerVariables("SERVER_NAME"),
                                                         m_Request->ServerVariables("SERVER_PORT"),
                                                         m_Request->ServerVariables("HTTPS"))
                                        : PublicOrigin{};
    const bool blnSafe = !site.host.empty() && IsSiteRedirect(strAddress, site);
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
