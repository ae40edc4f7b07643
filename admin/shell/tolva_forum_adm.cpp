/*
 * Carries the component from creation to page end. Construction takes the registry overrides and
 * defines the automation surface; OnStartPage binds the host objects and fills fresh colour and
 * label dictionaries from the settings as they stand then; OnEndPage lets go of the host objects
 * alone, so settings and dictionaries outlive the page.
 */
#include "admin/shell/tolva_forum_adm.h"

#include "admin/shell/tables/colors.h"
#include "admin/shell/tables/labels.h"
#include "platform/automation/error.h"

namespace tolva {

TolvaForumAdm::TolvaForumAdm() {
    LoadRegistryOverrides();
    DefineAutomationSurface();
}

// The colour table goes before the labels; the host objects are normally
// released by OnEndPage already.
TolvaForumAdm::~TolvaForumAdm() {
    m_dicCOLORS.reset();
    m_dicLABELS.reset();
}

void TolvaForumAdm::OnStartPage(const std::shared_ptr<ScriptingContext>& PassedScriptingContext) {
    if (!PassedScriptingContext) throw ComError(kErrObjectRequired, "OnStartPage needs a scripting context");
    m_Request = PassedScriptingContext->GetRequest();
    m_Response = PassedScriptingContext->GetResponse();
    m_Server = PassedScriptingContext->GetServer();
    if (!m_Request || !m_Response || !m_Server) {
        throw ComError(kErrObjectRequired, "The scripting context has no request, response or server");
    }

    auto colors = std::make_shared<Dictionary>();
    // Set while the dictionary is still empty, so that colour keys match in any letter case.
    colors->SetCompareMode(Dictionary::TextCompare);
    m_dicCOLORS = colors;
    m_dicLABELS = std::make_shared<Dictionary>();

    // The dictionary is new, so a language code outside the four known ones leaves it empty here.
    LoadAdminLabels(*m_dicLABELS, m_strLanguage);
    AddAdminColorDefaults(*m_dicCOLORS);
    SetImagePaths(m_strImagesPath);
}

void TolvaForumAdm::OnEndPage() {
    m_Request.reset();
    m_Response.reset();
    m_Server.reset();
}

void TolvaForumAdm::SetImagePaths(const std::string& strBase) { AdminImages::SetImagePaths(strBase); }

}  // namespace tolva
