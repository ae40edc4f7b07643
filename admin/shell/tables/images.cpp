/*
 * Builds the addresses of the administration's pictures from one base path. Each table row ties a
 * file name to a member of AdminImages, and SetImagePaths walks the rows and writes through the
 * member pointers. A new picture therefore needs a member, a row and a larger array size in both
 * the header and here.
 */
#include "admin/shell/tables/images.h"

namespace tolva {

// The forum and template toolbars have their own New and Save members on
// the same files, so a site can restyle one toolbar by Colors alone.
const std::array<AdminImageEntry, 24> kAdminImageFiles{{
    {"null.gif", &AdminImages::m_strIMAGE_NULL},
    {"sort_up.gif", &AdminImages::m_strIMAGE_SORT_UP},
    {"sort_down.gif", &AdminImages::m_strIMAGE_SORT_DOWN},
    {"newa.gif", &AdminImages::m_strIMAGE_FORUM_NEWA},
    {"savea.gif", &AdminImages::m_strIMAGE_FORUM_SAVEA},
    {"saved.gif", &AdminImages::m_strIMAGE_FORUM_SAVED},
    {"newa.gif", &AdminImages::m_strIMAGE_TEMPLATE_NEWA},
    {"savea.gif", &AdminImages::m_strIMAGE_TEMPLATE_SAVEA},
    {"saved.gif", &AdminImages::m_strIMAGE_TEMPLATE_SAVED},
    {"deletea.gif", &AdminImages::m_strIMAGE_DELETEA},
    {"deleted.gif", &AdminImages::m_strIMAGE_DELETED},
    {"disca.gif", &AdminImages::m_strIMAGE_DISCA},
    {"discd.gif", &AdminImages::m_strIMAGE_DISCD},
    {"filea.gif", &AdminImages::m_strIMAGE_FILEA},
    {"filed.gif", &AdminImages::m_strIMAGE_FILED},
    {"previewa.gif", &AdminImages::m_strIMAGE_PREVIEWA},
    {"previewd.gif", &AdminImages::m_strIMAGE_PREVIEWD},
    {"Ok.gif", &AdminImages::m_strIMAGE_OK},
    {"lineh.gif", &AdminImages::m_strIMAGE_LINEH},
    {"linevin.gif", &AdminImages::m_strIMAGE_LINEVIN},
    {"linevout.gif", &AdminImages::m_strIMAGE_LINEVOUT},
    {"linevshort.gif", &AdminImages::m_strIMAGE_LINEVSHORT},
    {"unselected.gif", &AdminImages::m_strIMAGE_UNSELECTED},
    {"selected.gif", &AdminImages::m_strIMAGE_SELECTED},
}};

// With the base /TolvaForum/images the first row sets m_strIMAGE_NULL to
// /TolvaForum/images/null.gif. A further call overwrites all addresses. The array must have as
// many rows as its size says, as a missing one would leave a null member pointer here.
void AdminImages::SetImagePaths(const std::string& strBasePath) {
    for (const AdminImageEntry& entry : kAdminImageFiles) this->*entry.member = strBasePath + "/" + entry.file;
}

}  // namespace tolva
