// Pieces of page that every handler shares: writing, labels, colours, the
// error page and the anti-double-click script.
#include "common/output_encoding.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"

namespace tolva {

namespace {

// Long enough for a restarted database or a pooled session replaced.
constexpr int kDatabaseRetryAfterSeconds = 30;

}  // namespace

// Raises instead of dropping the text when no page has started. The other writers here send their
// text through it, so this one check covers them too.
void TolvaForum::Write(std::string_view text) {
    if (!m_Response) throw ComError(kErrObjectRequired, "No response object: the page has not started");
    m_Response->Write(text);
}

void TolvaForum::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

// Without a dictionary the result is an empty string, so an error page can still be written before
// the labels are loaded. The text comes back unescaped: use ScriptLabel inside a script string and
// TextLabel between tags.
std::string TolvaForum::Label(const char* id) const {
    return m_dicLABELS ? m_dicLABELS->Text(id) : std::string();
}

std::string TolvaForum::ScriptLabel(const char* id) const { return ScriptStringText(Label(id)); }

std::string TolvaForum::TextLabel(const char* id) const { return ElementText(Label(id)); }

// Unescaped like Label, so callers that put a colour inside an attribute pass it through
// AttributeText first.
std::string TolvaForum::Color(const char* key) const {
    return m_dicCOLORS ? m_dicCOLORS->Text(key) : std::string();
}

std::string TolvaForum::ScriptName() const {
    return m_Request ? m_Request->ServerVariables("SCRIPT_NAME") : std::string();
}

std::optional<std::string> TolvaForum::RequestFieldIfPresent(std::string_view name) const {
    if (!m_Request) return std::nullopt;
    return m_Request->Item(name);
}

// Folds an absent field and a present but empty one into the same empty string. A caller that must
// tell them apart uses RequestFieldIfPresent.
std::string TolvaForum::RequestField(std::string_view name) const {
    return RequestFieldIfPresent(name).value_or(std::string());
}

// Beside the host page, so it shares the page's origin: script of the other
// frames can write into a frame that still shows it (an image could not be).
std::string TolvaForum::BlankPageAddress() const {
    // Keeps everything up to and including the last slash: "/forum/main.asp" has it at index 6, so
    // the first 7 characters give "/forum/" and the result is "/forum/blank.html". A name without
    // a slash, or no request at all, gives "/blank.html".
    const std::string strScript = ScriptName();
    const size_t slash = strScript.rfind('/');
    const std::string strFolder = slash == std::string::npos ? std::string("/") : strScript.substr(0, slash + 1);
    return strFolder + "blank.html";
}

void TolvaForum::MarkDatabaseUnavailable() {
    // Returns quietly, unlike Write, because the status is only an addition to the page.
    if (!m_Response) return;
    m_Response->SetStatus("503 Service Unavailable");
    m_Response->AddHeader("Retry-After", std::to_string(kDatabaseRetryAfterSeconds));
}

// Takes the message as plain text and escapes it itself, so pass Label and not TextLabel, which
// would escape it twice. The status and header are set before the first WriteLine because they
// must precede the body.
void TolvaForum::ShowError(const std::string& strMessage) {
    // Label "1" is the database's absence, whichever handler shows it.
    if (strMessage == Label("1")) MarkDatabaseUnavailable();
    WriteLine("<HTML>");
    WriteLine("<BODY bgcolor='" + AttributeText(Color("ERR_BG")) + "' vlink=#0000FF>");
    WriteLine("<table border='0' cellpadding='0' cellspacing='0' width='540' bgcolor='" + AttributeText(Color("ERR_BG")) + "'>");
    WriteLine("<tr>");
    Write("<td width='430'>");
    WriteLine("<table cellpadding='0' cellspacing='0' border='0' width='550' bgcolor='" + AttributeText(Color("ERR_TITLE_BG")) + "'>");
    Write("<tr><td width='100%' bgcolor='" + AttributeText(Color("ERR_TITLE_BG")) + "'><img src='" +
          Server::HTMLEncode(m_strIMAGE_NULL) + "' width='4' height='1'>");
    WriteLine("<font color='" + AttributeText(Color("ERR_TITLE")) + "' size='2' face='Arial'><strong>" + TextLabel("9999") +
              "</strong></font>");
    WriteLine("</td></tr>");
    WriteLine("</table>");
    WriteLine("</td>");
    WriteLine("</tr>");
    WriteLine("<tr><td>&nbsp;</td></tr>");
    WriteLine("<tr><td bgcolor='" + AttributeText(Color("ERR_MSG_BG")) + "'><font color='" + AttributeText(Color("ERR_MSG")) +
              "' size='2' face='Arial'><strong>" + ElementText(strMessage) + "</strong></font></td></tr>");
    WriteLine("</table>");
    WriteLine("</BODY>");
    WriteLine("</HTML>");
}

// The script function returns the flag as it stood before the call: the first noMultiClick('set')
// gets false, and another gets true until a release has cleared it.
void TolvaForum::WriteNoMultiClickScript() {
    WriteLine("<SCRIPT>");
    WriteLine("var isClicked= false");
    WriteLine("function noMultiClick(str)");
    WriteLine("{");
    WriteLine("var isClickedTmp=isClicked");
    WriteLine("if (str=='set') isClicked=true");
    WriteLine("else isClicked=false");
    WriteLine("setTimeout(\"noMultiClick('release')\",1000);");
    WriteLine("return isClickedTmp;}");
    WriteLine("</SCRIPT>");
}

}  // namespace tolva
