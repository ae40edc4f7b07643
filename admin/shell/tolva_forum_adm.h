#pragma once
// The administration component: one object per request, driven by the
// site's administration page. Its automation surface (the members a page
// reaches by name) is in automation_surface.cpp; the same settings have a
// typed C++ surface here so that tests drive the object without a page.
// Every request handler of the QUERY dispatch table (admin/shell/dispatch.cpp)
// is a private method declared below and defined in the file named beside it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admin/shell/tables/images.h"
#include "common/failure_state.h"
#include "platform/automation/dispatch.h"
#include "platform/data/data.h"
#include "platform/scripting/dictionary.h"
#include "platform/web/web.h"

namespace tolva {

class TolvaForumAdm : public DispatchObject, private AdminImages {
public:
    // Reads the registry overrides; a value that does not convert to its
    // setting's type makes the creation fail (ComError passes out).
    TolvaForumAdm();
    ~TolvaForumAdm() override;
    TolvaForumAdm(const TolvaForumAdm&) = delete;
    TolvaForumAdm& operator=(const TolvaForumAdm&) = delete;

    // ---- page hooks ----
    void OnStartPage(const std::shared_ptr<ScriptingContext>& PassedScriptingContext);
    void OnEndPage();

    // ---- settings (write-only to a page; typed here) ----
    void ForceAuthentication(bool value);
    void ConnectString(const std::string& value);
    void UploadPath(const std::string& value);
    void Language(const std::string& value);
    void ImagesPath(const std::string& value);
    void DefaultForumStatus(int16_t value);
    void DefaultSortField(int16_t value);
    void DefaultSortOrder(int16_t value);
    std::shared_ptr<Dictionary> Colors() const { return m_dicCOLORS; }  // null before the page start
    void AdminTemplatePath(const std::string& value);

    // ---- the one method that answers a request ----
    void ShowForumAdm();

    // ---- read-back, for tests and the host ----
    bool GetForceAuthentication() const { return m_blnForceAuthentication; }
    const std::string& GetConnectString() const { return m_strConnectString; }
    const std::string& GetUploadPath() const { return m_strUploadPath; }
    const std::string& GetLanguage() const { return m_strLanguage; }
    const std::string& GetImagesPath() const { return m_strImagesPath; }
    int16_t GetDefaultSortField() const { return m_intDefaultSortField; }
    int16_t GetDefaultSortOrder() const { return m_intDefaultSortOrder; }
    int16_t GetDefaultForumStatus() const { return m_intDefaultForumStatus; }
    const std::string& GetAdminTemplatePath() const { return m_strAdminTemplatePath; }
    const std::shared_ptr<Dictionary>& GetLabels() const { return m_dicLABELS; }
    const AdminImages& GetImages() const { return *this; }

private:
    friend struct TolvaForumAdmTestPeer;

    void DefineAutomationSurface();
    static bool RegistryBlocks(const char* valueName);
    void LoadRegistryOverrides();
    void SetImagePaths(const std::string& strBase);

    // ---- dispatch, authentication and tab frames (admin/shell/) ----
    bool CheckAuthentication();                 // admin/shell/dispatch.cpp
    void ShowAdminFrameset();                   // admin/shell/admin_frameset.cpp
    void ShowTabBar();                          // admin/shell/tab_bar.cpp

    // ---- forum workspace (admin/workspaces/) ----
    void ShowForumFrameset();                   // admin/workspaces/workspace_framesets.cpp
    void ShowTemplateFrameset();                // admin/workspaces/workspace_framesets.cpp
    void ShowForumParamFrame();                 // admin/workspaces/forum_param_frame.cpp
    void RedirectPreview();                     // admin/workspaces/preview_redirect.cpp
    void ShowForumFilter();                     // admin/workspaces/forum_filter.cpp
    void ShowForumList();                       // admin/workspaces/forum_list.cpp
    void ShowForumProperties();                 // admin/workspaces/forum_properties.cpp
    void SaveForumProperties();                 // admin/workspaces/forum_save.cpp
    void DeleteForum();                         // admin/workspaces/forum_delete.cpp
    void ShowRoomProperties();                  // admin/workspaces/room_properties.cpp
    void SaveRoomProperties();                  // admin/workspaces/room_save.cpp
    void DeleteRoom();                          // admin/workspaces/room_delete.cpp
    // ---- template workspace (admin/workspaces/template_*.cpp) ----
    void ShowTemplateParamFrame();              // admin/workspaces/template_controller.cpp
    void ShowTemplateList();                    // admin/workspaces/template_list.cpp
    void ShowTemplateProperties();              // admin/workspaces/template_form.cpp
    void SaveTemplateProperties();              // admin/workspaces/template_save.cpp
    void DeleteTemplate();                      // admin/workspaces/template_delete.cpp

    // The path of one template, "" when there is none (forum_properties.cpp).
    std::string GetTemplatePathById(int32_t lngIdTemplate);

    // ---- database helpers and error page (admin/shell/database_helpers.cpp) ----
    // Leaves the connection object in the variable even when opening fails
    // (then it raises); the caller tests right after the call.
    void OpenConnection(data::ConnectionPtr& connection);
    // Opens the connection as one step of the handler's failure state.
    data::ConnectionPtr OpenConnectionStep(FailureState& state);
    // The check right after the opening: when the opening or any step
    // before it failed, writes the error page of label "1" and gives null.
    data::ConnectionPtr OpenConnectionOrShowError(FailureState& state);
    // Takes the next id of table.column under the database's lock: the
    // connection then holds an open transaction that the caller commits once
    // the row that carries the id is stored (or rolls back).
    int32_t NextId(const data::ConnectionPtr& connection, const std::string& strTable, const std::string& strColumn);
    void ShowError(const std::string& strMessage);

    // ---- upload folders and room contents (admin/shell/upload_folders.cpp,
    //      admin/shell/room_contents.cpp) ----
    // The physical folder of a forum, or of a room when lngIdRoom is given.
    std::string ResolveUploadFolder(int32_t lngIdForum, std::optional<int32_t> lngIdRoom = std::nullopt) const;
    // True when that folder holds a read-only file, which the folder delete
    // (never forced) leaves: the caller then keeps the rows as well. A folder
    // that cannot be resolved here is left to the folder step after the commit.
    bool FolderKeepsReadOnlyFile(int32_t lngIdForum, std::optional<int32_t> lngIdRoom = std::nullopt) const;
    // The ordered deletes of the messages with their attachments, the
    // file-room entries and their association rows, for the rooms that the
    // SQL set names ("SELECT ID_ROOM FROM ..."), inside the caller's
    // transaction. Raises on the first failing statement.
    static void DeleteRoomContents(const data::ConnectionPtr& connection, const std::string& strRoomSet);
    // Opens the transaction of a delete of rooms and takes, in the one order
    // of every writer, the locks that new rooms (FORUM and ROOM, the forum's
    // only when blnForum) and posts into a room (MESSAGE, LINK) take, so a
    // post either lands before the delete and goes with its room, or checks
    // the room after the delete and finds it gone.
    static void BeginRoomDelete(const data::ConnectionPtr& connection, bool blnForum);

    // ---- page writing (admin/shell/page_helpers.cpp) ----
    void Write(std::string_view text);
    void WriteLine(std::string_view text);
    std::string Label(const char* id) const;
    std::string Color(const char* key) const;
    std::string ScriptName() const;
    std::string UserAgent() const;
    std::optional<std::string> RequestFieldIfPresent(std::string_view name) const;
    std::string RequestField(std::string_view name) const;   // "" when absent
    bool IsPost() const;
    // Handlers that change data act only on a POST: any other request gets
    // status 405 and an empty page, and changes nothing. False then.
    bool RequirePost();
    // A request field read as a 32-bit integer: the fallback when absent
    // (and, with blnEmptyIsAbsent, when empty); a value that does not read
    // as one marks the failure state and gives 0.
    int32_t Int32Field(FailureState& state, std::string_view name, int32_t lngAbsent, bool blnEmptyIsAbsent = false);
    // The status filter of a list request: -1 when absent or blank, nullopt
    // when it is no integer (which lists nothing).
    std::optional<int32_t> StatusFilterField(std::string_view name) const;
    // Null for the empty text: what a save stores for a field left empty.
    static Variant TextOrNullIfEmpty(const std::string& text);
    // The same-origin blank page that frames start on and that scripts may
    // write into (an image in a frame could not be written over).
    std::string BlankPageAddress() const;
    // Today as the date of the day that the administration stores.
    static Variant Today();
    // A stored date in the configured short date format; "" when not a date.
    static std::string ShortDateText(const Variant& value);

    // ---- host objects ----
    std::shared_ptr<Request> m_Request;
    std::shared_ptr<Response> m_Response;
    std::shared_ptr<Server> m_Server;

    // ---- settings ----
    bool m_blnForceAuthentication = false;
    std::string m_strConnectString;
    std::string m_strUploadPath;
    std::string m_strLanguage;
    std::string m_strImagesPath;
    std::shared_ptr<Dictionary> m_dicLABELS;
    std::shared_ptr<Dictionary> m_dicCOLORS;
    int16_t m_intDefaultSortField = 1;
    int16_t m_intDefaultSortOrder = 1;
    int16_t m_intDefaultForumStatus = 1;
    std::string m_strAdminTemplatePath;
};

}  // namespace tolva
