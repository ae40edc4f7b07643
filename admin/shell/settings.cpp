// The settings of the administration component: defaults, the registry
// overrides under the component's own key and the rules of each setter.
#include "admin/shell/tables/labels.h"
#include "admin/shell/tolva_forum_adm.h"
#include "common/registry_conversion.h"
#include "common/registry_reader.h"
#include "platform/automation/error.h"

namespace tolva {

namespace {

Variant ReadAdminValue(const char* valueName) { return ReadRegistryValue(kAdminRegistryKey, valueName); }

template <typename T, typename Convert>
void LoadOverride(const char* valueName, T& member, T defaultValue, Convert convert) {
    const Variant value = ReadAdminValue(valueName);
    member = IsRegistryValueEmpty(value) ? defaultValue : convert(value);
}

}  // namespace

// A value that does not convert throws out of here, so the page sees a
// broken registry value instead of a silently ignored one.
void TolvaForumAdm::LoadRegistryOverrides() {
    LoadOverride("ForceAuthentication", m_blnForceAuthentication, false, RegistryValueToBool);
    LoadOverride("ImagesPath", m_strImagesPath, std::string("/TolvaForum/images"), RegistryValueToText);
    LoadOverride("Language", m_strLanguage, std::string("EN"), RegistryValueToText);
    LoadOverride<int16_t>("DefaultSortField", m_intDefaultSortField, 1, RegistryValueToInt16);
    LoadOverride<int16_t>("DefaultSortOrder", m_intDefaultSortOrder, 1, RegistryValueToInt16);
    // Differs from the forum's default only in letter case; the server maps
    // site paths without regard to case, so both name one folder.
    LoadOverride("UploadPath", m_strUploadPath, std::string("/tolvaforum/upload"), RegistryValueToText);
    LoadOverride<int16_t>("DefaultForumStatus", m_intDefaultForumStatus, 1, RegistryValueToInt16);
}

// Read again at each assignment: a value the administrator adds while the
// object lives blocks the page from then on.
bool TolvaForumAdm::RegistryBlocks(const char* valueName) {
    return !IsRegistryValueEmpty(ReadAdminValue(valueName));
}

// The site's page admits only its administrators before it creates the
// object, so a registry value here changes this check, never that one.
void TolvaForumAdm::ForceAuthentication(bool value) {
    if (RegistryBlocks("ForceAuthentication")) return;
    m_blnForceAuthentication = value;
}

void TolvaForumAdm::ConnectString(const std::string& value) { m_strConnectString = value; }

void TolvaForumAdm::UploadPath(const std::string& value) {
    if (RegistryBlocks("UploadPath")) return;
    m_strUploadPath = value;
}

void TolvaForumAdm::Language(const std::string& value) {
    if (RegistryBlocks("Language")) return;
    m_strLanguage = value;
    if (!m_dicLABELS) throw ComError(kErrObjectRequired, "Language is set before the page start");
    LoadAdminLabels(*m_dicLABELS, m_strLanguage);
}

void TolvaForumAdm::ImagesPath(const std::string& value) {
    if (RegistryBlocks("ImagesPath")) return;
    std::string path = value;
    if (!path.empty() && path.back() == '/') path.pop_back();
    m_strImagesPath = path;
    SetImagePaths(m_strImagesPath);
}

void TolvaForumAdm::DefaultForumStatus(int16_t value) {
    if (RegistryBlocks("DefaultForumStatus")) return;
    m_intDefaultForumStatus = value;
}

void TolvaForumAdm::DefaultSortField(int16_t value) {
    if (RegistryBlocks("DefaultSortField")) return;
    m_intDefaultSortField = value;
}

void TolvaForumAdm::DefaultSortOrder(int16_t value) {
    if (RegistryBlocks("DefaultSortOrder")) return;
    m_intDefaultSortOrder = value;
}

void TolvaForumAdm::AdminTemplatePath(const std::string& value) { m_strAdminTemplatePath = value; }

}  // namespace tolva
