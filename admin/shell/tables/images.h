#pragma once
// The administration's 24 pictures: fixed file names below ImagesPath.
#include <array>
#include <string>

namespace tolva {

struct AdminImages {
    std::string m_strIMAGE_NULL;
    std::string m_strIMAGE_SORT_UP;
    std::string m_strIMAGE_SORT_DOWN;
    std::string m_strIMAGE_FORUM_NEWA;
    std::string m_strIMAGE_FORUM_SAVEA;
    std::string m_strIMAGE_FORUM_SAVED;
    std::string m_strIMAGE_TEMPLATE_NEWA;
    std::string m_strIMAGE_TEMPLATE_SAVEA;
    std::string m_strIMAGE_TEMPLATE_SAVED;
    std::string m_strIMAGE_DELETEA;
    std::string m_strIMAGE_DELETED;
    std::string m_strIMAGE_DISCA;
    std::string m_strIMAGE_DISCD;
    std::string m_strIMAGE_FILEA;
    std::string m_strIMAGE_FILED;
    std::string m_strIMAGE_PREVIEWA;
    std::string m_strIMAGE_PREVIEWD;
    std::string m_strIMAGE_OK;
    std::string m_strIMAGE_LINEH;
    std::string m_strIMAGE_LINEVIN;
    std::string m_strIMAGE_LINEVOUT;
    std::string m_strIMAGE_LINEVSHORT;
    std::string m_strIMAGE_UNSELECTED;
    std::string m_strIMAGE_SELECTED;

    // Every member from the base address, used as it stands (the ImagesPath
    // setter has already removed one trailing "/").
    void SetImagePaths(const std::string& strBasePath);
};

struct AdminImageEntry {
    const char* file;
    std::string AdminImages::*member;
};

extern const std::array<AdminImageEntry, 24> kAdminImageFiles;

}  // namespace tolva
