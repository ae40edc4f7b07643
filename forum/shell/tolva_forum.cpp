#include "forum/shell/tolva_forum.h"

#include "forum/mail/tolva_mail.h"
#include "forum/shell/tables/colors.h"
#include "forum/shell/tables/labels.h"
#include "platform/automation/error.h"

namespace tolva {

TolvaForum::TolvaForum() {
    LoadRegistryOverrides();
    DefineAutomationSurface();
}

// The dictionaries and the mail sender go last, after the host objects that
// OnEndPage has normally dropped already.
TolvaForum::~TolvaForum() {
    m_dicCOLORS.reset();
    m_dicLABELS.reset();
    m_objMAIL.reset();
}

void TolvaForum::OnStartPage(const std::shared_ptr<ScriptingContext>& PassedScriptingContext) {
    if (!PassedScriptingContext) throw ComError(kErrObjectRequired, "OnStartPage needs a scripting context");
    m_Request = PassedScriptingContext->GetRequest();
    m_Response = PassedScriptingContext->GetResponse();
    m_Server = PassedScriptingContext->GetServer();

    m_objMAIL = std::make_unique<TolvaMail>();

    // The tables are built once per process and shared: a page pays for a
    // copy only of a table it changes (a page may change Colors).
    m_dicCOLORS = NewColorDictionary();
    m_dicLABELS = NewLabelDictionary(m_strLanguage, m_labelLanguages);
    SetImagePaths(m_strImagesPath);
}

void TolvaForum::OnEndPage() {
    m_Request.reset();
    m_Response.reset();
    m_Server.reset();
}

void TolvaForum::SetImagePaths(const std::string& strBase) {
    ForumImages::SetImagePaths(strBase);
}

}  // namespace tolva
