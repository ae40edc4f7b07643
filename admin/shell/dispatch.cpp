// ShowForumAdm: the request field QUERY names the handler, compared exactly
// (letter case counts, no blank trimmed); any other value, or none, runs the
// top frameset. One line per QUERY value, naming the handler's file.
#include <string_view>

#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"

namespace tolva {

namespace {

// Pairs one QUERY value with the member function that answers it. The pointer type fixes the
// signature: a handler takes no argument and returns nothing, so it reads its input from the
// request and reports through the response. The view refers to a string literal, which lives as
// long as the program.
struct DispatchEntry {
    std::string_view strQUERY;
    void (TolvaForumAdm::*handler)();
};

}  // namespace

// Runs in three steps: the authentication check, a linear search of the table, then the fallback
// page. With QUERY=FORUMADM_TAB the first entry differs, the second matches and ShowTabBar runs;
// forumadm_tab matches no entry and gets the frameset.
void TolvaForumAdm::ShowForumAdm() {
    static constexpr DispatchEntry kDispatchTable[] = {
        {"FORUMADM_FRAMETAB", &TolvaForumAdm::ShowAdminFrameset},          // admin/shell/admin_frameset.cpp
        {"FORUMADM_TAB", &TolvaForumAdm::ShowTabBar},                      // admin/shell/tab_bar.cpp
        {"FORUMADM_FRAME", &TolvaForumAdm::ShowForumFrameset},             // admin/workspaces/workspace_framesets.cpp
        {"FORUMADM_PARAM", &TolvaForumAdm::ShowForumParamFrame},           // admin/workspaces/forum_param_frame.cpp
        {"FORUMADM_SEARCH", &TolvaForumAdm::ShowForumFilter},              // admin/workspaces/forum_filter.cpp
        {"FORUMADM_LISTE", &TolvaForumAdm::ShowForumList},                 // admin/workspaces/forum_list.cpp
        {"FORUMADM_AFFICHEFORUM", &TolvaForumAdm::ShowForumProperties},    // admin/workspaces/forum_properties.cpp
        {"FORUMADM_SAVEFORUM", &TolvaForumAdm::SaveForumProperties},       // admin/workspaces/forum_save.cpp
        {"FORUMADM_DELFORUM", &TolvaForumAdm::DeleteForum},                // admin/workspaces/forum_delete.cpp
        {"FORUMADM_AFFICHEROOM", &TolvaForumAdm::ShowRoomProperties},      // admin/workspaces/room_properties.cpp
        {"FORUMADM_SAVEROOM", &TolvaForumAdm::SaveRoomProperties},         // admin/workspaces/room_save.cpp
        {"FORUMADM_DELROOM", &TolvaForumAdm::DeleteRoom},                  // admin/workspaces/room_delete.cpp
        {"FORUMADM_PREVIEW", &TolvaForumAdm::RedirectPreview},             // admin/workspaces/preview_redirect.cpp
        {"TEMPLATE_FRAME", &TolvaForumAdm::ShowTemplateFrameset},          // admin/workspaces/workspace_framesets.cpp
        {"TEMPLATE_PARAM", &TolvaForumAdm::ShowTemplateParamFrame},        // admin/workspaces/template_controller.cpp
        {"TEMPLATE_LISTE", &TolvaForumAdm::ShowTemplateList},              // admin/workspaces/template_list.cpp
        {"TEMPLATE_AFFICHE", &TolvaForumAdm::ShowTemplateProperties},      // admin/workspaces/template_form.cpp
        {"TEMPLATE_SAVE", &TolvaForumAdm::SaveTemplateProperties},         // admin/workspaces/template_save.cpp
        {"TEMPLATE_DEL", &TolvaForumAdm::DeleteTemplate},                  // admin/workspaces/template_delete.cpp
    };

    // This stands before the search, so it covers the fallback page as well as the table's
    // handlers. With the setting off, CheckAuthentication is not called and the status stays
    // untouched.
    if (m_blnForceAuthentication && !CheckAuthentication()) return;

    const std::optional<std::string> strQUERY = RequestFieldIfPresent("QUERY");
    if (strQUERY) {
        // An empty QUERY is present and so enters the loop, but no entry has an empty name, and it
        // ends at the fallback like an absent one.
        for (const DispatchEntry& entry : kDispatchTable) {
            if (entry.strQUERY == *strQUERY) {
                (this->*entry.handler)();
                // Leaving here keeps the frameset below from being written after the handler's own
                // page.
                return;
            }
        }
    }
    ShowAdminFrameset();
}

// Answers whether the server has put a user name in REMOTE_USER; a missing request counts as no
// user. On false the reply is already written, so the caller must add nothing to it.
bool TolvaForumAdm::CheckAuthentication() {
    if (m_Request && !m_Request->ServerVariables("REMOTE_USER").empty()) return true;
    // The status goes first because in HTTP it precedes the body.
    if (m_Response) m_Response->SetStatus("401 Unauthorized");
    Write(FillPage("<font size=2 face=helv,helvetica color='{{ERR_MSG}}'><strong>{{TEXT}}</strong></font><br>",
                   {{"ERR_MSG", Place::Attribute, Color("ERR_MSG")}, {"TEXT", Place::Markup, Label("9000")}}));
    return false;
}

}  // namespace tolva
